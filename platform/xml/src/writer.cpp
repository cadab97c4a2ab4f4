/*
 * Builds an XML document as UTF-16 text in pending_ and sends it, encoded, to the stream when
 * Flush is called. Each open element has a frame in open_ that records its name, its attributes
 * and whether it has content or text; bindings_ holds the namespace declarations in force. A start
 * tag stays unclosed until content or an end arrives, so attributes can still be added to it.
 * SetOutput must come first, and WriteEndDocument does not flush. A call that would make the
 * document malformed goes through Fail.
 */
#include "xml/writer.h"

#include <algorithm>

#include "os/text.h"
#include "xml/chars.h"

namespace xml {

namespace {

// Deeper levels are indented as this one: indentation then costs at most this much per line,
// so a document of any depth is written in time and memory linear in its size.
constexpr size_t kMaxIndentLevel = 32;

// Escapes what a parser would otherwise change. A bare carriage return is normalised to a line
// feed everywhere, while tabs and line feeds turn into spaces only in attribute values. Escaping
// '>' keeps "]]>" out of text.
void AppendEscaped(std::u16string& out, std::u16string_view text, bool attribute) {
    for (const char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'\r': out += u"&#xD;"; break;
            case u'"':
                if (attribute) out += u"&quot;";
                else out += c;
                break;
            case u'\n':
                if (attribute) out += u"&#xA;";
                else out += c;
                break;
            case u'\t':
                if (attribute) out += u"&#x9;";
                else out += c;
                break;
            default: out += c;
        }
    }
}

// "p" and "a" give "p:a"; an empty prefix gives just "a".
std::u16string QName(std::u16string_view prefix, std::u16string_view local) {
    std::u16string q;
    if (!prefix.empty()) {
        q.assign(prefix);
        q += u':';
    }
    q += local;
    return q;
}

}  // namespace

HResult XmlWriter::SetOutput(IStream& stream, std::u16string_view encoding) {
    return Guard([&]() -> HResult {
        // Checked before anything is reset, so a rejected encoding leaves the current document as
        // it was.
        const bool utf16 = os::EqualsNoCase(encoding, u"utf-16");
        if (!utf16 && !os::EqualsNoCase(encoding, u"utf-8")) return kInvalidArg;
        *this = XmlWriter();  // a fresh document
        utf16_ = utf16;
        // Kept as the caller spelled it, because it is copied into the XML declaration.
        encoding_.assign(encoding);
        // Only the address is kept: the stream must outlive the last Flush.
        stream_ = &stream;
        return kOk;
    });
}

// Marks the writer as failed as well as returning the error; the tests expect WriteEndDocument to
// fail after it.
HResult XmlWriter::Fail() {
    failed_ = true;
    return kXmlWriteError;
}

// Must run before any content is appended to pending_, or the content would end up inside the tag.
// It does nothing when the tag is already closed.
void XmlWriter::CloseStartTag() {
    if (!open_.empty() && open_.back().startOpen) {
        pending_ += u'>';
        open_.back().startOpen = false;
    }
}

void XmlWriter::NewLine(size_t depth) {
    if (!indent_) return;
    // Added whitespace would alter mixed content. Only the innermost open element is asked.
    if (!open_.empty() && open_.back().hasText) return;
    // After a Flush pending_ is empty too, but bomWritten_ shows that output has begun, so the
    // break is still written.
    if (!started_ && pending_.empty() && !bomWritten_) return;  // nothing before: no break
    pending_ += u"\r\n";
    // Two spaces a level: depth 3 gives 6, depth 40 gives 64.
    pending_.append(std::min(depth, kMaxIndentLevel) * 2, u' ');
}

// Whether the prefix needs a declaration for `uri` on the element being written; false
// when it may be written as it is. An empty `uri` takes whatever the prefix is bound to.
bool XmlWriter::NeedsDeclaration(std::u16string_view prefix, std::u16string_view uri) const {
    if (prefix == u"xml") return false;
    // The innermost binding decides, even when an outer one has the wanted namespace.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->first == prefix) return !uri.empty() && it->second != uri;
    return !uri.empty();
}

bool XmlWriter::Bound(std::u16string_view prefix) const {
    if (prefix.empty() || prefix == u"xml") return true;
    for (const auto& binding : bindings_)
        if (binding.first == prefix) return true;
    return false;
}

// Appends to pending_, so the start tag must still be open. The binding lasts until EndElement
// cuts bindings_ back to the element's mark.
void XmlWriter::Declare(std::u16string_view prefix, std::u16string_view uri) {
    bindings_.emplace_back(std::u16string(prefix), std::u16string(uri));
    pending_ += prefix.empty() ? u" xmlns=\"" : u" xmlns:";
    if (!prefix.empty()) {
        pending_ += prefix;
        pending_ += u"=\"";
    }
    AppendEscaped(pending_, uri, true);
    pending_ += u'"';
}

HResult XmlWriter::WriteStartDocument() {
    return Guard([&]() -> HResult {
        // The declaration has to be the very first output, so pending text or a second call makes
        // it fail.
        if (!Ready() || started_ || !pending_.empty()) return Fail();
        started_ = true;
        pending_ += u"<?xml version=\"1.0\" encoding=\"";
        pending_ += encoding_;
        pending_ += u"\"?>";
        return kOk;
    });
}

HResult XmlWriter::WriteProcessingInstruction(std::u16string_view name, std::u16string_view text) {
    return Guard([&]() -> HResult {
        // The name "xml" is reserved in any letter case, and "?>" inside the text would end the
        // instruction early.
        if (!Ready() || !IsNcName(name) || os::EqualsNoCase(name, u"xml") || !IsXmlText(text) ||
            text.find(u"?>") != std::u16string_view::npos)
            return Fail();
        CloseStartTag();
        if (!open_.empty()) open_.back().hasContent = true;
        NewLine(open_.size());
        pending_ += u"<?";
        pending_ += name;
        if (!text.empty()) {
            pending_ += u' ';
            pending_ += text;
        }
        pending_ += u"?>";
        return kOk;
    });
}

HResult XmlWriter::WriteStartElement(std::u16string_view prefix, std::u16string_view localName,
                                     std::u16string_view namespaceUri) {
    return Guard([&]() -> HResult {
        if (!Ready() || (open_.empty() && rootDone_) || !IsNcName(localName) ||
            (!prefix.empty() && (!IsNcName(prefix) || prefix == u"xmlns")) || !IsXmlText(namespaceUri))
            return Fail();
        CloseStartTag();
        if (!open_.empty()) open_.back().hasContent = true;
        // Runs before the new frame is pushed: the depth is then the number of ancestors, and the
        // text check looks at the parent.
        NewLine(open_.size());
        Frame frame;
        frame.qname = QName(prefix, localName);
        // Taken before Declare, so that the end of the element removes its own declaration as
        // well.
        frame.bindingsMark = bindings_.size();
        pending_ += u'<';
        pending_ += frame.qname;
        open_.push_back(std::move(frame));
        if (!Bound(prefix) && namespaceUri.empty()) return Fail();  // a prefix needs a namespace
        if (NeedsDeclaration(prefix, namespaceUri)) {
            Declare(prefix, namespaceUri);
            // Recorded as an attribute so that writing the same xmlns attribute by hand on this
            // element fails as a repeat.
            open_.back().attributeNames.insert(prefix.empty() ? u"xmlns" : QName(u"xmlns", prefix));
        }
        return kOk;
    });
}

HResult XmlWriter::WriteAttributeString(std::u16string_view prefix, std::u16string_view localName,
                                        std::u16string_view namespaceUri, std::u16string_view value) {
    return Guard([&]() -> HResult {
        if (!Ready() || open_.empty() || !open_.back().startOpen || !IsNcName(localName) ||
            (!prefix.empty() && !IsNcName(prefix)) || !IsXmlText(value) || !IsXmlText(namespaceUri))
            return Fail();
        Frame& frame = open_.back();
        const std::u16string qname = QName(prefix, localName);
        if (frame.attributeNames.contains(qname)) return Fail();
        // The caller may write xmlns attributes directly; these add a binding instead of needing
        // one.
        const bool declaration = prefix == u"xmlns" || (prefix.empty() && localName == u"xmlns");
        if (!declaration && !Bound(prefix) && namespaceUri.empty()) return Fail();
        // An unprefixed attribute causes no declaration, since the default namespace does not
        // apply to attributes.
        const bool needsBinding = !declaration && !prefix.empty() && NeedsDeclaration(prefix, namespaceUri);
        frame.attributeNames.insert(qname);
        pending_ += u' ';
        pending_ += qname;
        pending_ += u"=\"";
        AppendEscaped(pending_, value, true);
        pending_ += u'"';
        if (declaration) bindings_.emplace_back(prefix.empty() ? u"" : std::u16string(localName), value);
        if (needsBinding) {
            frame.attributeNames.insert(QName(u"xmlns", prefix));
            // The declaration follows the attribute that needs it, as in b:y="2" xmlns:b="urn:b".
            // That is valid because attribute order does not matter.
            Declare(prefix, namespaceUri);
        }
        return kOk;
    });
}

HResult XmlWriter::WriteString(std::u16string_view text) {
    return Guard([&]() -> HResult {
        if (!Ready() || !IsXmlText(text)) return Fail();
        // Returns before the start tag is closed, so an element given only empty strings can still
        // end as " />".
        if (text.empty()) return kOk;
        if (open_.empty()) return Fail();  // character data outside the root element
        CloseStartTag();
        open_.back().hasContent = true;
        open_.back().hasText = true;
        AppendEscaped(pending_, text, false);
        return kOk;
    });
}

// Ends the innermost element. The short form " />" is used only if the start tag is still open and
// full is false; otherwise a separate end tag is written.
HResult XmlWriter::EndElement(bool full) {
    return Guard([&]() -> HResult {
        if (!Ready() || open_.empty()) return Fail();
        Frame& frame = open_.back();
        if (frame.startOpen && !full) {
            pending_ += u" />";
        } else {
            const bool childElements = frame.hasContent && !frame.hasText;
            CloseStartTag();
            // The frame is lifted off while NewLine runs, so that the end tag is indented like its
            // start tag and the parent's text flag is the one tested. It goes back because the
            // name and the mark are still needed.
            Frame closing = std::move(open_.back());
            open_.pop_back();
            if (childElements) NewLine(open_.size());
            open_.push_back(std::move(closing));
            pending_ += u"</";
            pending_ += open_.back().qname;
            pending_ += u'>';
        }
        // Drops the declarations made on this element; outer ones apply again.
        bindings_.resize(open_.back().bindingsMark);
        open_.pop_back();
        if (open_.empty()) rootDone_ = true;
        return kOk;
    });
}

HResult XmlWriter::WriteEndElement() { return EndElement(false); }
HResult XmlWriter::WriteFullEndElement() { return EndElement(true); }

HResult XmlWriter::WriteEndDocument() {
    // Closes what is still open, innermost first, so callers may leave out the final end calls.
    while (Ready() && !open_.empty())
        if (Failed(EndElement(false))) return kXmlWriteError;
    if (!Ready() || !rootDone_) return Fail();
    return kOk;
}

// May be called in the middle of a document, even inside a start tag, as the state lives in open_
// and not in pending_.
HResult XmlWriter::Flush() {
    return Guard([&]() -> HResult {
        if (stream_ == nullptr) return kFail;
        std::string bytes;
        // Only the first successful flush writes the mark. UTF-16 goes out low byte first,
        // matching FF FE.
        if (!bomWritten_) bytes = utf16_ ? std::string("\xFF\xFE", 2) : std::string("\xEF\xBB\xBF");
        if (utf16_) {
            bytes.reserve(bytes.size() + pending_.size() * 2);
            for (const char16_t c : pending_) {
                bytes += static_cast<char>(c & 0xFF);
                bytes += static_cast<char>(c >> 8);
            }
        } else {
            bytes += os::ToUtf8(pending_);
        }
        size_t at = 0;
        while (at < bytes.size()) {
            // The stream takes a 32-bit count, so large output is sent in pieces of at most 1 GiB.
            const uint32_t count = static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1u << 30));
            uint32_t done = 0;
            const HResult hr = stream_->Write(bytes.data() + at, count, &done);
            // A short write, or a success code other than kOk, also counts as failure.
            if (hr != kOk || done != count) {
                failed_ = true;
                return Failed(hr) ? hr : kFail;
            }
            at += count;
        }
        bomWritten_ = true;
        pending_.clear();
        return kOk;
    });
}

}  // namespace xml
