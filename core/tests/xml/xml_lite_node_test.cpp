/*
 * Exercises a single node and its children without any document or file: building and finding
 * children, attributes, number parsing, typed values and Base64 blocks. Many cases start an output
 * variable at an odd value, because the accessors differ on failure: some clear or overwrite the
 * output and others leave it alone. The tests fix which does which, so callers can rely on it.
 */
#include "core/xml/xml_lite_node.h"

#include <array>

#include <gtest/gtest.h>

#include "core/xml/base64.h"

TEST(XmlLiteNode, BuildingChildren) {
    XmlLiteNode root(u"R");
    // A null name adds nothing, as the list of names below confirms.
    EXPECT_EQ(root.AddChild(nullptr), nullptr);
    EXPECT_EQ(root.AddChildInt(u"I", -5)->GetValue(), u"-5");
    EXPECT_EQ(root.AddChildUInt(u"U", 4000000000u)->GetValue(), u"4000000000");
    EXPECT_EQ(root.AddChildFloat(u"F", 1.5)->GetValue(), u"1.500000");
    EXPECT_EQ(root.AddChildFloat(u"G", 45.0, u"%.2f")->GetValue(), u"45.00");
    XmlLiteNode* t = root.AddChild(u"T", u"x");
    t->SetDataType(XmlDataType::Int);
    // Formatting a value also resets the type, here from Int to Plain, so a type has to be set
    // after it.
    t->FormatValue(u"%s-%d", u"a", 7);
    EXPECT_EQ(t->GetValue(), u"a-7");
    EXPECT_EQ(t->GetDataType(), XmlDataType::Plain);

    EXPECT_EQ(root.AppendChildNode(nullptr), 1);
    auto chain = std::make_unique<XmlLiteNode>(u"P");
    chain->AddChild(u"inner");
    EXPECT_EQ(root.AppendChildNode(std::move(chain)), 0);
    // Appending a ready-made node must also move the last-child link to it; otherwise this child
    // would not follow P.
    EXPECT_EQ(root.AddChild(u"Last")->GetName(), u"Last");  // appended after P
    std::vector<std::u16string> names;
    for (XmlLiteNode* n = root.GetFirstChild(); n; n = n->GetNextSibling()) names.push_back(n->GetName());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"I", u"U", u"F", u"G", u"T", u"P", u"Last"}));
    // The vector starts with an entry to show that FindChildren empties it even when nothing
    // matches.
    std::vector<XmlLiteNode*> found{&root};
    root.FindChildren(u"Z", found);
    EXPECT_TRUE(found.empty());
}

TEST(XmlLiteNode, AttributeRules) {
    XmlLiteNode n(u"N");
    EXPECT_FALSE(n.SetAttribute(nullptr, u"1"));
    EXPECT_FALSE(n.SetAttribute(u"a", nullptr));
    // Duplicates can only be pushed in directly here; SetAttribute then changes the first match
    // and leaves the second.
    n.GetAttributes().push_back({u"a", u"1", u"", u""});
    n.GetAttributes().push_back({u"a", u"2", u"", u""});
    EXPECT_TRUE(n.SetAttribute(u"a", u"3"));
    EXPECT_EQ(n.GetAttributes()[0].value, u"3");
    EXPECT_EQ(n.GetAttributes()[1].value, u"2");
    EXPECT_TRUE(n.SetAttributeInt(u"i", -1));
    EXPECT_TRUE(n.SetAttributeUInt(u"u", 7));
    EXPECT_TRUE(n.SetAttributeFloat(u"f", 0.25));
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    EXPECT_TRUE(n.GetAttributeInt(u"i", i));
    EXPECT_TRUE(n.GetAttributeUInt(u"u", u));
    EXPECT_TRUE(n.GetAttributeFloat(u"f", f));
    EXPECT_EQ(i, -1);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(f, 0.25f);
    std::u16string value = u"old";
    EXPECT_FALSE(n.GetAttribute(u"none", value));
    // A missing attribute clears the output, unlike GetChildText below, which keeps the old text.
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(n.GetAttribute(nullptr, value));

    n.SetOnlyAttribute(u"only", u"1");  // several: replaced by one
    ASSERT_EQ(n.GetAttributes().size(), 1u);
    n.SetOnlyAttribute(u"renamed", u"2");  // exactly one: renamed in place
    std::u16string name;
    EXPECT_TRUE(n.GetFirstAttribute(name, value));
    EXPECT_EQ(name + u"=" + value, u"renamed=2");
    // A null name changes nothing, so the single attribute stays.
    n.SetOnlyAttribute(nullptr, u"x");
    EXPECT_EQ(n.GetAttributes().size(), 1u);
    n.GetAttributes().clear();
    EXPECT_FALSE(n.GetFirstAttribute(name, value));
    EXPECT_EQ(name + value, u"");
}

TEST(XmlLiteNode, ChildNumberAccessors) {
    XmlLiteNode n(u"N");
    // Parsing skips leading blanks and stops at the first character that is no digit, giving -12.
    n.AddChild(u"I", u" -12abc");
    n.AddChild(u"U", u"70000");
    n.AddChild(u"F", u"2.5");
    n.AddChild(u"X", u"abc");
    n.AddChild(u"Z", u"0");
    int32_t i = 99;
    EXPECT_TRUE(n.GetChildInt(u"I", i));
    EXPECT_EQ(i, -12);
    uint16_t s = 0;
    EXPECT_TRUE(n.GetChildUShort(u"U", s));
    // The value is cut to 16 bits, not refused: 70000 - 65536 = 4464.
    EXPECT_EQ(s, 4464);
    float f = 0;
    EXPECT_TRUE(n.GetChildFloat(u"F", f));
    EXPECT_EQ(f, 2.5f);
    bool flag = true;
    EXPECT_TRUE(n.GetChildFlag(u"Z", flag));
    EXPECT_FALSE(flag);
    i = 99;
    EXPECT_FALSE(n.GetChildInt(u"X", i));
    EXPECT_FALSE(n.GetChildInt(u"missing", i));
    // Neither text without digits nor a missing child touches the output.
    EXPECT_EQ(i, 99);
    std::u16string text = u"kept";
    EXPECT_FALSE(n.GetChildText(u"missing", text));
    EXPECT_EQ(text, u"kept");

    n.AddChild(u"B", u"Zm9vYmFy");
    uint8_t buffer[6];
    // The length goes in as the buffer's capacity and comes out as the bytes decoded. Zm9vYmFy
    // decodes to six, so a capacity of 5 is refused.
    uint32_t length = 6;
    EXPECT_TRUE(n.GetChildBase64(u"B", buffer, length));
    EXPECT_EQ(std::string(buffer, buffer + length), "foobar");
    length = 5;
    EXPECT_FALSE(n.GetChildBase64(u"B", buffer, length));
    EXPECT_FALSE(n.GetChildBase64(u"missing", buffer, length));
}

TEST(XmlLiteNode, TypedValueAccessors) {
    const struct {
        XmlDataType type;
        const char16_t* text;
        bool intOk;
        // Written even on failure: 0 when there are no digits, and the nearest limit when the
        // number is out of range, so 2147483648 gives INT32_MAX.
        int32_t intValue;
        // True just for a node of type Bool whose text is a number; the word true is not accepted.
        bool boolOk;
        // Needs the type Byte and a value from 0 to 255. The output is 0 whenever this fails,
        // replacing the 77 set below.
        bool byteOk;
        uint8_t byteValue;
    } cases[] = {
        {XmlDataType::Byte, u"255", true, 255, false, true, 255},
        {XmlDataType::Byte, u"256", true, 256, false, false, 0},
        {XmlDataType::Byte, u"-1", true, -1, false, false, 0},
        {XmlDataType::Plain, u"5", true, 5, false, false, 0},
        {XmlDataType::Bool, u"1", true, 1, true, false, 0},
        {XmlDataType::Bool, u"true", false, 0, false, false, 0},
        {XmlDataType::Int, u"2147483648", false, INT32_MAX, false, false, 0},
        {XmlDataType::Int, u"-2147483648", true, INT32_MIN, false, false, 0},
        {XmlDataType::Int, u"", false, 0, false, false, 0},
    };
    for (const auto& c : cases) {
        XmlLiteNode n(u"N");
        n.SetDataType(c.type);
        n.SetValue(c.text);
        int32_t v = 12345;
        EXPECT_EQ(n.GetValueInt(v), c.intOk) << (int)c.type << " " << (char)c.text[0];
        EXPECT_EQ(v, c.intValue) << "always written";
        bool b = false;
        EXPECT_EQ(n.GetValueBool(b), c.boolOk);
        uint8_t byte = 77;
        EXPECT_EQ(n.GetValueByte(byte), c.byteOk);
        EXPECT_EQ(byte, c.byteValue);
    }
    XmlLiteNode n(u"N");
    EXPECT_TRUE(n.SetDataTypeByName(u"USHORT"));
    EXPECT_EQ(n.GetDataType(), XmlDataType::UShort);
    // Type names are case-sensitive, and an unknown one keeps the current type, while an empty
    // name sets Plain.
    EXPECT_FALSE(n.SetDataTypeByName(u"ushort"));
    EXPECT_EQ(n.GetDataType(), XmlDataType::UShort);
    EXPECT_TRUE(n.SetDataTypeByName(u""));
    EXPECT_EQ(n.GetDataType(), XmlDataType::Plain);
}

TEST(XmlLiteNode, BinaryValueOfPlainAndB64Nodes) {
    std::array<uint8_t, BinaryValueSize> font{};
    for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>(i);
    std::u16string text;
    Base64Encode(font.data(), font.size(), text);
    for (const XmlDataType type : {XmlDataType::Plain, XmlDataType::B64, XmlDataType::String}) {
        XmlLiteNode n(u"Font");
        n.SetValue(text);
        n.SetDataType(type);
        std::array<uint8_t, BinaryValueSize> back{};
        // Plain and B64 nodes decode the same text; any other type, such as String here, is
        // refused before the content matters.
        EXPECT_EQ(n.GetBinaryValue(back), type != XmlDataType::String);
        if (type != XmlDataType::String) {
            EXPECT_EQ(back, font);
        }
    }
    XmlLiteNode tooLong(u"Font");
    std::array<uint8_t, BinaryValueSize + 1> longer{};  // one byte more than the block holds
    Base64Encode(longer.data(), longer.size(), text);
    tooLong.SetValue(text);
    std::array<uint8_t, BinaryValueSize> back{};
    EXPECT_FALSE(tooLong.GetBinaryValue(back));
}
