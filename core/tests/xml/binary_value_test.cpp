/*
 * Packs a fixed-size binary block into a node's text and unpacks it again. The text is the Base64
 * form of a four-byte little-endian length and LZO1X-1 data. The round trip uses the node in both
 * directions; the other tests mostly build the text with Packed and Pattern, so that the length
 * word and the data can disagree, and call UnpackBinaryValue alone.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <lzo/lzo1x.h>

#include <gtest/gtest.h>

#include "core/xml/base64.h"
#include "core/xml/xml_lite_node.h"

namespace {

// A stored value: length word, then the LZO1X-1 compression of `block`.
std::u16string Packed(uint32_t lengthWord, const std::vector<uint8_t>& block) {
    EXPECT_EQ(lzo_init(), LZO_E_OK);
    // LZO1X can enlarge data that does not compress, at worst by a sixteenth of its size plus 67
    // bytes; the leading 4 are the length word. A block of 600 bytes gets 4 + 600 + 37 + 64 + 3 =
    // 708.
    std::vector<uint8_t> out(4 + block.size() + block.size() / 16 + 64 + 3);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(lengthWord >> (8 * i));
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint n = out.size() - 4;
    EXPECT_EQ(lzo1x_1_compress(block.data(), block.size(), out.data() + 4, &n, work.data()), LZO_E_OK);
    std::u16string text;
    Base64Encode(out.data(), 4 + n, text);
    return text;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> b(size);
    // i * 31 alone would repeat every 256 bytes; the shifted term prevents that, so data from a
    // wrong offset shows.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 31) ^ (i >> 3));
    return b;
}

}  // namespace

TEST(BinaryValue, PackAndUnpackRoundTrip) {
    std::array<uint8_t, BinaryBlockSize> block{};
    block[0] = 0x12;
    const char16_t password[] = u"密码pass";
    std::memcpy(block.data() + 4, password, sizeof(password));
    XmlLiteNode n(u"Pwd");
    n.SetDataType(XmlDataType::B64C);
    ASSERT_TRUE(n.PackBinaryValue(block));
    EXPECT_EQ(n.GetDataType(), XmlDataType::B64C);
    EXPECT_EQ(n.GetValue().substr(0, 4), u"BAIA") << "length word 516, little-endian";
    std::array<uint8_t, BinaryBlockSize> back{};
    uint32_t length = 0;
    ASSERT_TRUE(n.UnpackBinaryValue(back, length));
    EXPECT_EQ(length, BinaryBlockSize);
    EXPECT_EQ(back, block);
}

TEST(BinaryValue, LongerBlockGivesItsFirstPartAndItsLength) {
    const auto block = Pattern(600);
    XmlLiteNode n(u"V");
    n.SetValue(Packed(600, block));
    std::array<uint8_t, BinaryBlockSize> back{};
    uint32_t length = 0;
    ASSERT_TRUE(n.UnpackBinaryValue(back, length));
    EXPECT_EQ(length, 600u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), block.begin()));
}

TEST(BinaryValue, DamagedValuesFailCleanly) {
    const auto block = Pattern(BinaryBlockSize);
    std::u16string truncated = Packed(516, block);
    // Cutting to a multiple of four characters keeps whole Base64 groups, so it is the compressed
    // data that ends early.
    truncated.resize(truncated.size() / 2 / 4 * 4);
    const struct {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"empty", u""},
        {"fewer than four bytes", u"AAA="},
        {"huge length word", Packed(0x7FFFFFFF, block)},
        {"length word beyond the limit", Packed(BinaryUnpackLimit + 1, Pattern(BinaryUnpackLimit + 1))},
        {"length word larger than the data", Packed(600, block)},
        {"length word smaller than the data", Packed(100, block)},
        {"truncated", truncated},
        {"not compressed at all", u"BAIAAP////////////////////8="},
    };
    for (const auto& c : cases) {
        XmlLiteNode n(u"V");
        n.SetValue(c.text);
        std::array<uint8_t, BinaryBlockSize> back{};
        // A failed call has to write the length too, hence a start value other than 0.
        uint32_t length = 99;
        EXPECT_FALSE(n.UnpackBinaryValue(back, length)) << c.what;
        EXPECT_EQ(length, 0u) << c.what;
    }
}
