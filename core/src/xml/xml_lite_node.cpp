/*
 * Builds, edits and reads a tree of XML elements held as linked nodes. A node owns its first child
 * and its next sibling, while lastChild_ only marks where the next child is appended, so an append
 * must keep it on the true end of the chain. New children pass through AppendChildNode, and the
 * typed setters turn numbers into text before storing them. The typed getters go the other way:
 * they find a child, an attribute or the node's own value and parse its text on request. Deletion
 * runs through DeleteChain, which cuts a node's links before freeing it.
 */
#include "core/xml/xml_lite_node.h"

#include <climits>

#include "core/xml/base64.h"
#include "os/text.h"

XmlLiteNode::~XmlLiteNode() {
    // Deleting a node also deletes the siblings after it, so a node that is to go alone must first
    // be unlinked from its chain.
    XmlLiteNode* child = firstChild_;
    XmlLiteNode* sibling = nextSibling_;
    firstChild_ = lastChild_ = nextSibling_ = nullptr;
    DeleteChain(child);
    DeleteChain(sibling);
}

// The node keeps its own name, value, attributes and following siblings. Pointers to former
// children are dangling afterwards.
void XmlLiteNode::DeleteChildren() {
    XmlLiteNode* child = firstChild_;
    firstChild_ = lastChild_ = nullptr;
    DeleteChain(child);
}

void XmlLiteNode::ClearOwnFields() {
    name_.clear();
    value_.clear();
    attributes_.clear();
}

// The pending nodes are kept in a list of our own rather than on the call stack: a long
// sibling list or a deep tree from an outside file must not exhaust the stack.
void XmlLiteNode::DeleteChain(XmlLiteNode* first) {
    std::vector<XmlLiteNode*> pending;
    if (first) pending.push_back(first);
    while (!pending.empty()) {
        XmlLiteNode* node = pending.back();
        pending.pop_back();
        if (node->firstChild_) pending.push_back(node->firstChild_);
        if (node->nextSibling_) pending.push_back(node->nextSibling_);
        // The links are cut before the delete because the child and sibling are already in
        // pending. Left in place, the destructor would free them too and they would be deleted
        // twice.
        node->firstChild_ = node->lastChild_ = node->nextSibling_ = nullptr;
        delete node;  // has no links left, so its destructor does no further work
    }
}

namespace {

// _wtol-like reading with overflow detection: leading blanks, a sign, decimal digits.
bool ParseDecimal32(std::u16string_view text, int32_t& value) {
    // Reading stops at the first character that is not a digit, so "12ab" gives 12 and true. Text
    // without digits gives 0 and false.
    size_t i = 0;
    while (i < text.size() && os::IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t v = 0;
    bool digits = false, overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        digits = true;
        // Once the limit is passed v stops growing, so a very long run of digits cannot overflow
        // the 64-bit value.
        if (!overflow) {
            v = v * 10 + (text[i] - u'0');
            // The bound is one above INT32_MAX so that "-2147483648" gets through: v reaches
            // 2147483648 and is negated to INT32_MIN. The same digits without a minus are caught
            // by the range check below.
            if (v > int64_t{INT32_MAX} + 1) overflow = true;
        }
    }
    if (negative) v = -v;
    if (overflow || v > INT32_MAX || v < INT32_MIN) {
        // An out-of-range number still sets value to the nearest limit, although the result is
        // false.
        value = negative ? INT32_MIN : INT32_MAX;
        return false;
    }
    value = static_cast<int32_t>(v);
    return digits;
}

}  // namespace

// The tree owns the new node; the returned pointer is for filling it in and must not be deleted. A
// null name adds nothing, a null value leaves the node's value as constructed.
XmlLiteNode* XmlLiteNode::AddChild(const char16_t* name, const char16_t* value) {
    if (name == nullptr) return nullptr;
    auto node = std::make_unique<XmlLiteNode>(name);
    if (value) node->value_ = value;
    XmlLiteNode* added = node.get();
    AppendChildNode(std::move(node));
    return added;
}

XmlLiteNode* XmlLiteNode::AddChildInt(const char16_t* name, int32_t value) {
    return AddChild(name, os::Format(u"%d", value).c_str());
}

XmlLiteNode* XmlLiteNode::AddChildUInt(const char16_t* name, uint32_t value) {
    return AddChild(name, os::Format(u"%u", value).c_str());
}

// A caller's format must take exactly one double, since that is the single argument passed.
XmlLiteNode* XmlLiteNode::AddChildFloat(const char16_t* name, double value, const char16_t* format) {
    return AddChild(name, os::Format(format ? format : u"%f", value).c_str());
}

int XmlLiteNode::AppendChildNode(std::unique_ptr<XmlLiteNode> node) {
    if (!node) return 1;
    // The tree owns this node already, so the pointer is released, not freed. Going on would link
    // the node to itself and the walk to the end of the chain would never finish.
    if (node.get() == lastChild_) {  // already ours
        node.release();
        return 0;
    }
    XmlLiteNode* first = node.release();
    if (lastChild_) lastChild_->nextSibling_ = first;
    else firstChild_ = first;
    // The appended node may bring siblings of its own. Appending A with A->B->C behind it adds
    // three children, and lastChild_ must become C or a later append would cut off B and C.
    XmlLiteNode* last = first;
    while (last->nextSibling_) last = last->nextSibling_;
    lastChild_ = last;
    return 0;
}

bool XmlLiteNode::SetAttribute(const char16_t* name, const char16_t* value) {
    if (name == nullptr || value == nullptr) return false;
    // A known name is updated in place, so it keeps its position; GetFirstAttribute depends on
    // that order.
    for (XmlAttribute& a : attributes_) {
        if (a.name == name) {
            a.value = value;
            return true;
        }
    }
    attributes_.push_back(XmlAttribute{name, value, {}, {}});
    return true;
}

bool XmlLiteNode::SetAttributeInt(const char16_t* name, int32_t value) {
    return SetAttribute(name, os::Format(u"%d", value).c_str());
}

bool XmlLiteNode::SetAttributeUInt(const char16_t* name, uint32_t value) {
    return SetAttribute(name, os::Format(u"%u", value).c_str());
}

bool XmlLiteNode::SetAttributeFloat(const char16_t* name, double value) {
    return SetAttribute(name, os::Format(u"%f", value).c_str());
}

void XmlLiteNode::SetOnlyAttribute(const char16_t* name, const char16_t* value) {
    if (name == nullptr || value == nullptr) return;
    // A single existing entry is reused, which leaves its other two fields as they were. With none
    // or several, the list is rebuilt with one fresh entry.
    if (attributes_.size() == 1) {
        attributes_[0].name = name;
        attributes_[0].value = value;
        return;
    }
    attributes_.clear();
    attributes_.push_back(XmlAttribute{name, value, {}, {}});
}

// The type set here decides whether GetValueBool, GetValueByte and GetBinaryValue will read the
// value at all.
bool XmlLiteNode::SetDataTypeByName(std::u16string_view name) { return LookupXmlDataType(name, type_); }

// Looks at direct children only, compares names exactly and returns the first match when a name
// repeats.
XmlLiteNode* XmlLiteNode::FindChild(std::u16string_view name) const {
    for (XmlLiteNode* n = firstChild_; n; n = n->nextSibling_)
        if (n->name_ == name) return n;
    return nullptr;
}

void XmlLiteNode::FindChildren(std::u16string_view name, std::vector<XmlLiteNode*>& list) const {
    list.clear();
    for (XmlLiteNode* n = firstChild_; n; n = n->nextSibling_)
        if (n->name_ == name) list.push_back(n);
}

bool XmlLiteNode::GetChildText(std::u16string_view name, std::u16string& text) const {
    const XmlLiteNode* child = FindChild(name);
    // A missing child leaves text unchanged, whereas GetAttribute clears its output for a missing
    // attribute.
    if (!child) return false;
    text = child->value_;
    return true;
}

bool XmlLiteNode::GetChildInt(std::u16string_view name, int32_t& value) const {
    const XmlLiteNode* child = FindChild(name);
    return child && os::ScanOne(child->value_, value);
}

bool XmlLiteNode::GetChildUInt(std::u16string_view name, uint32_t& value) const {
    const XmlLiteNode* child = FindChild(name);
    return child && os::ScanOne(child->value_, value);
}

bool XmlLiteNode::GetChildFloat(std::u16string_view name, float& value) const {
    const XmlLiteNode* child = FindChild(name);
    return child && os::ScanOne(child->value_, value);
}

bool XmlLiteNode::GetChildUShort(std::u16string_view name, uint16_t& value) const {
    uint32_t v = 0;
    if (!GetChildUInt(name, v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool XmlLiteNode::GetChildFlag(std::u16string_view name, bool& flag) const {
    int32_t v = 0;
    if (!GetChildInt(name, v)) return false;
    // Numbers other than 0 count as true, so -1 and 2 both set the flag.
    flag = v != 0;
    return true;
}

bool XmlLiteNode::GetChildBase64(std::u16string_view name, uint8_t* buffer, uint32_t& length) const {
    const XmlLiteNode* child = FindChild(name);
    return child && Base64Decode(child->value_, buffer, length);
}

bool XmlLiteNode::GetAttribute(const char16_t* name, std::u16string& value) const {
    if (name == nullptr) return false;
    for (const XmlAttribute& a : attributes_) {
        if (a.name == name) {
            value = a.value;
            return true;
        }
    }
    value.clear();
    return false;
}

bool XmlLiteNode::GetAttributeInt(const char16_t* name, int32_t& value) const {
    std::u16string text;
    return GetAttribute(name, text) && os::ScanOne(text, value);
}

bool XmlLiteNode::GetAttributeUInt(const char16_t* name, uint32_t& value) const {
    std::u16string text;
    return GetAttribute(name, text) && os::ScanOne(text, value);
}

bool XmlLiteNode::GetAttributeFloat(const char16_t* name, float& value) const {
    std::u16string text;
    return GetAttribute(name, text) && os::ScanOne(text, value);
}

bool XmlLiteNode::GetFirstAttribute(std::u16string& name, std::u16string& value) const {
    if (attributes_.empty()) {
        name.clear();
        value.clear();
        return false;
    }
    name = attributes_[0].name;
    value = attributes_[0].value;
    return true;
}

// Because of ParseDecimal32, value is written even when the result is false: 0 for no digits, the
// nearest limit on overflow.
bool XmlLiteNode::GetValueInt(int32_t& value) const { return ParseDecimal32(value_, value); }

bool XmlLiteNode::GetValueBool(bool& flag) const {
    if (type_ != XmlDataType::Bool) return false;
    // Only the exact texts "1" and "0" are accepted; "true" or " 1" fails and leaves flag
    // unchanged.
    if (value_ == u"1") flag = true;
    else if (value_ == u"0") flag = false;
    else return false;
    return true;
}

bool XmlLiteNode::GetValueByte(uint8_t& value) const {
    // Cleared first so that each failure, whether wrong type, bad text or a number such as 256,
    // leaves 0.
    value = 0;
    if (type_ != XmlDataType::Byte) return false;
    int32_t v = 0;
    if (!ParseDecimal32(value_, v) || v < 0 || v > 255) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

bool XmlLiteNode::GetBinaryValue(std::span<uint8_t, BinaryValueSize> buffer) const {
    if (type_ != XmlDataType::Plain && type_ != XmlDataType::B64) return false;
    uint32_t length = BinaryValueSize;
    return Base64Decode(value_, buffer.data(), length);
}
