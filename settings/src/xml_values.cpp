/*
 * Turns XML element and attribute text into numbers, flags and strings, and writes them back. The
 * Read functions set a default first, replace it when the child is usable, and otherwise raise the
 * caller's changed flag; they never lower it, so one flag can gather the result of many reads.
 * Typed children must be paired: what AddBoolChild and AddIntChild mark with a data type is what
 * ReadBoolChild and ReadIntChild insist on.
 */
#include "settings/xml_values.h"

#include <charconv>
#include <string>

#include "os/format.h"
#include "os/text.h"
#include "xml/chars.h"

namespace {

size_t SkipSpace(std::u16string_view t, size_t p) {
    while (p < t.size() && os::IsSpace(t[p])) ++p;
    return p;
}

// One number at p (after white space); the position after it, or npos.
size_t ScanDouble(std::u16string_view t, size_t p, double& v) {
    // White space is skipped here and not in ScanList, which is why a space separator needs no
    // check there.
    p = SkipSpace(t, p);
    std::string a;
    size_t q = p;
    // Collects characters that could belong to a number and lets from_chars find the real end: for
    // 1-2 it takes the 1, and the next scan begins at -2. The test against 0x80 comes first
    // because isdigit and the cast to char need a small value.
    while (q < t.size() && t[q] < 0x80 &&
           (std::isdigit(static_cast<int>(t[q])) || t[q] == '.' || t[q] == '-' || t[q] == '+' ||
            t[q] == 'e' || t[q] == 'E'))
        a.push_back(static_cast<char>(t[q++]));
    size_t skip = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    if (!a.empty() && a[0] == '+') skip = 1;
    double d = 0;
    const auto r = std::from_chars(a.data() + skip, a.data() + a.size(), d);
    if (r.ec != std::errc() || r.ptr == a.data() + skip) return std::u16string_view::npos;
    v = d;
    // The distance is measured from the start of the copy, plus sign included, so it fits the
    // position in the text: +1.5 at p ends at p + 4.
    return p + static_cast<size_t>(r.ptr - a.data());
}

size_t ScanInt(std::u16string_view t, size_t p, int32_t& v) {
    p = SkipSpace(t, p);
    size_t q = p;
    if (q < t.size() && (t[q] == '-' || t[q] == '+')) ++q;
    const size_t digits = q;
    while (q < t.size() && t[q] >= '0' && t[q] <= '9') ++q;
    // A sign with no digit after it is not a number.
    if (q == digits) return std::u16string_view::npos;
    int32_t x = 0;
    // Sign and digits are cut out first, so whatever follows the number does not reach ScanOne.
    if (!os::ScanOne(t.substr(p, q - p), x)) return std::u16string_view::npos;
    v = x;
    return q;
}

// Reads up to n numbers and returns how many it got; entries of out beyond that count keep their
// old values. Text after the last number is ignored. A separator other than a space must follow
// the number directly: with a comma, "1, 2" gives two numbers but "1 ,2" gives one.
template <typename T, typename F>
int ScanList(std::u16string_view text, char16_t sep, T* out, int n, F scan) {
    size_t p = 0;
    int got = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && sep != u' ') {
            if (p >= text.size() || text[p] != sep) break;
            ++p;
        }
        T v{};
        const size_t q = scan(text, p, v);
        if (q == std::u16string_view::npos) break;
        out[i] = v;
        ++got;
        p = q;
    }
    return got;
}

}  // namespace

int ScanNumbers(std::u16string_view text, char16_t sep, double* out, int n) {
    return ScanList(text, sep, out, n, ScanDouble);
}

int ScanNumbers(std::u16string_view text, char16_t sep, int32_t* out, int n) {
    return ScanList(text, sep, out, n, ScanInt);
}

bool ReadTextChild(const XmlLiteNode& parent, std::u16string& text, std::u16string_view name,
                   const char16_t* def, bool& changed) {
    // A null default leaves the caller's text as it was. A child that exists but is empty still
    // counts as found and replaces the default.
    if (def) text = def;
    const XmlLiteNode* c = parent.FindChild(name);
    if (!c) {
        changed = true;
        return false;
    }
    text = c->GetValue();
    return true;
}

bool ReadBoolChild(const XmlLiteNode& parent, bool& value, std::u16string_view name, bool def,
                   bool& changed) {
    value = def;
    const XmlLiteNode* c = parent.FindChild(name);
    // A child without the Bool type is treated like a missing one and leaves the default in place.
    if (!c || c->GetDataType() != XmlDataType::Bool) {
        changed = true;
        return false;
    }
    if (c->GetValue() == u"1") {
        value = true;
    } else if (c->GetValue() == u"0") {
        value = false;
    } else {
        // Text other than 1 or 0 gives false, even when the default is true.
        value = false;
        changed = true;
        return false;
    }
    return true;
}

bool ReadIntChild(const XmlLiteNode& parent, int32_t& value, std::u16string_view name,
                  int32_t def, bool& changed) {
    value = def;
    const XmlLiteNode* c = parent.FindChild(name);
    int32_t v = 0;
    // The number goes into a local first, so a failed parse cannot disturb the default already
    // set.
    if (!c || c->GetDataType() != XmlDataType::Int || !c->GetValueInt(v)) {
        changed = true;
        return false;
    }
    value = v;
    return true;
}

// Asks for no data type, which suits AddUIntChild because it writes none.
bool ReadUIntChild(const XmlLiteNode& parent, uint32_t& value, std::u16string_view name,
                   uint32_t def, bool& changed) {
    value = def;
    const XmlLiteNode* c = parent.FindChild(name);
    uint32_t v = 0;
    if (!c || !os::ScanOne(c->GetValue(), v)) {
        changed = true;
        return false;
    }
    value = v;
    return true;
}

// Differs from ReadIntChild in accepting a child without a type, as AddSIntChild writes it.
bool ReadSIntChild(const XmlLiteNode& parent, int32_t& value, std::u16string_view name,
                   int32_t def, bool& changed) {
    value = def;
    const XmlLiteNode* c = parent.FindChild(name);
    int32_t v = 0;
    if (!c || !os::ScanOne(c->GetValue(), v)) {
        changed = true;
        return false;
    }
    value = v;
    return true;
}

XmlLiteNode* AddTextChild(XmlLiteNode& parent, const char16_t* name, std::u16string_view text) {
    return parent.AddChild(name, xml::ToXmlText(text).c_str());
}

void SetTextAttribute(XmlLiteNode& node, const char16_t* name, std::u16string_view value) {
    node.SetAttribute(name, xml::ToXmlText(value).c_str());
}

XmlLiteNode* AddBoolChild(XmlLiteNode& parent, const char16_t* name, bool value) {
    XmlLiteNode* c = parent.AddChild(name, value ? u"1" : u"0");
    // Without this type ReadBoolChild would refuse the element and report a change on the next
    // load.
    if (c) c->SetDataType(XmlDataType::Bool);
    return c;
}

XmlLiteNode* AddIntChild(XmlLiteNode& parent, const char16_t* name, int32_t value) {
    XmlLiteNode* c = parent.AddChild(name, os::Format(u"%d", value).c_str());
    if (c) c->SetDataType(XmlDataType::Int);
    return c;
}

XmlLiteNode* AddByteChild(XmlLiteNode& parent, const char16_t* name, uint8_t value) {
    XmlLiteNode* c = parent.AddChild(name, os::Format(u"%u", static_cast<uint32_t>(value)).c_str());
    // Byte is a type of its own, so ReadIntChild does not accept this element.
    if (c) c->SetDataType(XmlDataType::Byte);
    return c;
}

// Leaves the type off, so read it back with ReadSIntChild; ReadIntChild would fall back to its
// default.
XmlLiteNode* AddSIntChild(XmlLiteNode& parent, const char16_t* name, int32_t value) {
    return parent.AddChild(name, os::Format(u"%d", value).c_str());
}

XmlLiteNode* AddUIntChild(XmlLiteNode& parent, const char16_t* name, uint32_t value) {
    return parent.AddChild(name, os::Format(u"%u", value).c_str());
}

// On a missing or unreadable attribute the value stays untouched. There is no changed flag here,
// so the caller must act on the result.
bool ScanAttributeUInt(const XmlLiteNode& node, const char16_t* name, uint32_t& value) {
    std::u16string text;
    uint32_t v = 0;
    if (!node.GetAttribute(name, text) || !os::ScanOne(text, v)) return false;
    value = v;
    return true;
}

bool ScanAttributeInt(const XmlLiteNode& node, const char16_t* name, int32_t& value) {
    std::u16string text;
    int32_t v = 0;
    if (!node.GetAttribute(name, text) || !os::ScanOne(text, v)) return false;
    value = v;
    return true;
}
