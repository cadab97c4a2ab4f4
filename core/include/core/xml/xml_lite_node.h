// One element of an XML document held in memory: name, value text, data type, attributes
// and children, with typed accessors that read and write numbers, flags and binary blocks.
// Nothing here throws; outcomes are booleans and result codes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_data_type.h"
#include "os/format.h"

struct XmlAttribute {
    std::u16string name;  // the local name
    std::u16string value;
    std::u16string prefix;
    std::u16string namespaceUri;
};

// The fixed block that PackBinaryValue and UnpackBinaryValue carry.
inline constexpr uint32_t BinaryBlockSize = 516;
// The block GetBinaryValue decodes (a font description record).
inline constexpr uint32_t BinaryValueSize = 92;
// The longest block UnpackBinaryValue accepts from a length word; anything longer is damage.
inline constexpr uint32_t BinaryUnpackLimit = 471798;

class XmlLiteNode {
public:
    XmlLiteNode() = default;
    explicit XmlLiteNode(std::u16string name) : name_(std::move(name)) {}
    // A node owns its first child and its next sibling: this deletes every descendant and
    // every sibling that follows, without recursing per node.
    virtual ~XmlLiteNode();
    XmlLiteNode(const XmlLiteNode&) = delete;
    XmlLiteNode& operator=(const XmlLiteNode&) = delete;

    const std::u16string& GetName() const { return name_; }
    const std::u16string& GetValue() const { return value_; }
    void SetValue(std::u16string value) { value_ = std::move(value); }
    XmlDataType GetDataType() const { return type_; }
    void SetDataType(XmlDataType type) { type_ = type; }
    std::vector<XmlAttribute>& GetAttributes() { return attributes_; }
    const std::vector<XmlAttribute>& GetAttributes() const { return attributes_; }
    XmlLiteNode* GetFirstChild() const { return firstChild_; }
    XmlLiteNode* GetNextSibling() const { return nextSibling_; }

    // Building. A null name gives no node; a new node belongs to this one at once.
    XmlLiteNode* AddChild(const char16_t* name, const char16_t* value = nullptr);
    XmlLiteNode* AddChildInt(const char16_t* name, int32_t value);
    XmlLiteNode* AddChildUInt(const char16_t* name, uint32_t value);
    // "%f" unless a format is given.
    XmlLiteNode* AddChildFloat(const char16_t* name, double value, const char16_t* format = nullptr);
    // Links a node (and the siblings it owns) as last children; 1 for a null node, else 0.
    int AppendChildNode(std::unique_ptr<XmlLiteNode> node);
    template <typename... A>
    void FormatValue(std::u16string_view format, const A&... args) {
        value_ = os::Format(format, args...);
        type_ = XmlDataType::Plain;
    }
    // Sets the first attribute of that name or appends one; false when either is null.
    bool SetAttribute(const char16_t* name, const char16_t* value);
    bool SetAttributeInt(const char16_t* name, int32_t value);
    bool SetAttributeUInt(const char16_t* name, uint32_t value);
    bool SetAttributeFloat(const char16_t* name, double value);
    // Renames and sets a single attribute, else replaces the list by this one attribute.
    void SetOnlyAttribute(const char16_t* name, const char16_t* value);
    // False, unchanged, for an unknown type name.
    bool SetDataTypeByName(std::u16string_view name);

    // Reading; names compare exactly. A missing child leaves the output untouched.
    XmlLiteNode* FindChild(std::u16string_view name) const;
    void FindChildren(std::u16string_view name, std::vector<XmlLiteNode*>& list) const;
    bool GetChildText(std::u16string_view name, std::u16string& text) const;
    // True when the child exists and one number could be read from the start of its text.
    bool GetChildInt(std::u16string_view name, int32_t& value) const;
    bool GetChildUInt(std::u16string_view name, uint32_t& value) const;
    bool GetChildFloat(std::u16string_view name, float& value) const;
    bool GetChildUShort(std::u16string_view name, uint16_t& value) const;  // the low 16 bits
    bool GetChildFlag(std::u16string_view name, bool& flag) const;         // set when not 0
    // `length`: capacity in, decoded bytes out.
    bool GetChildBase64(std::u16string_view name, uint8_t* buffer, uint32_t& length) const;
    // False for a null name; false with the value emptied when no attribute has the name.
    bool GetAttribute(const char16_t* name, std::u16string& value) const;
    bool GetAttributeInt(const char16_t* name, int32_t& value) const;
    bool GetAttributeUInt(const char16_t* name, uint32_t& value) const;
    bool GetAttributeFloat(const char16_t* name, float& value) const;
    bool GetFirstAttribute(std::u16string& name, std::u16string& value) const;
    // The value text as a decimal 32-bit number, whatever the type; the output is always
    // written (saturated on overflow); false without digits or on overflow.
    bool GetValueInt(int32_t& value) const;
    // Only for a Bool node with the text "1" or "0".
    bool GetValueBool(bool& flag) const;
    // Only for a Byte node with a decimal 0..255; the output is 0 otherwise.
    bool GetValueByte(uint8_t& value) const;
    // Only for a Plain or B64 node: its base64 text into the block.
    bool GetBinaryValue(std::span<uint8_t, BinaryValueSize> buffer) const;

    // The block, behind a 32-bit little-endian length word and compressed with LZO1X-1,
    // as base64 value text; the data type is left as it is.
    bool PackBinaryValue(std::span<const uint8_t, BinaryBlockSize> block);
    // The inverse. `length` is the stored block length (0 on failure); of a longer block
    // only the first BinaryBlockSize bytes are given. Damaged or oversized values fail.
    bool UnpackBinaryValue(std::span<uint8_t, BinaryBlockSize> buffer, uint32_t& length) const;

protected:
    // Deletes every child.
    void DeleteChildren();
    void ClearOwnFields();

private:
    static void DeleteChain(XmlLiteNode* first);

    std::u16string name_;
    std::u16string value_;
    XmlDataType type_ = XmlDataType::Plain;
    std::vector<XmlAttribute> attributes_;
    XmlLiteNode* firstChild_ = nullptr;
    XmlLiteNode* nextSibling_ = nullptr;
    XmlLiteNode* lastChild_ = nullptr;
};
