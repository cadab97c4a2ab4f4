/*
 * Checks Base64 encoding and decoding between bytes and UTF-16 text. The encoder replaces its
 * output string, while the decoder writes to a caller's buffer whose size it must respect.
 * Decoding is lenient about foreign characters and incomplete groups, and fails only for lack of
 * room in these tests.
 */
#include "core/xml/base64.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The length goes in as the buffer's capacity and comes back as the number of bytes written.
std::string Decode(std::u16string_view text, uint32_t capacity = 64) {
    std::vector<uint8_t> buffer(capacity);
    uint32_t length = capacity;
    if (!Base64Decode(text, buffer.data(), length)) return "<fail>";
    return std::string(buffer.begin(), buffer.begin() + length);
}

}  // namespace

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* bytes;
        const char16_t* text;
    } cases[] = {{"", u""},         {"f", u"Zg=="},         {"fo", u"Zm8="},         {"foo", u"Zm9v"},
                 {"foob", u"Zm9vYg=="}, {"fooba", u"Zm9vYmE="}, {"foobar", u"Zm9vYmFy"}};
    for (const auto& c : cases) {
        std::u16string text = u"junk";
        Base64Encode(c.bytes, std::char_traits<char>::length(c.bytes), text);
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_EQ(Decode(c.text), c.bytes) << c.bytes;
    }
}

TEST(Base64, AllByteValuesRoundTripWithoutLineBreaks) {
    std::vector<uint8_t> bytes(600);
    // Since 7 is odd, the first 256 bytes already take every value once.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    std::u16string text;
    Base64Encode(bytes.data(), bytes.size(), text);
    // Every 3 bytes become 4 characters: 600 / 3 * 4 = 800.
    EXPECT_EQ(text.size(), 800u);
    EXPECT_EQ(text.find_first_of(u"\r\n"), std::u16string::npos);
    std::vector<uint8_t> back(600);
    uint32_t length = 600;
    ASSERT_TRUE(Base64Decode(text, back.data(), length));
    EXPECT_EQ(length, 600u);
    EXPECT_EQ(back, bytes);
}

TEST(Base64, DecodingSkipsForeignCharactersAndDropsAnIncompleteGroup) {
    EXPECT_EQ(Decode(u" Zm9v\r\nYm\tFy \u4E2D"), "foobar");
    EXPECT_EQ(Decode(u"Zm9vYmF"), "foo");  // seven alphabet characters: the last three dropped
    EXPECT_EQ(Decode(u"Zm9vY"), "foo");
}

TEST(Base64, TooSmallBufferFailsAndKeepsTheLength) {
    std::vector<uint8_t> buffer(2);
    uint32_t length = 2;
    // Four characters without padding yield three bytes, one more than fits.
    EXPECT_FALSE(Base64Decode(u"Zm9v", buffer.data(), length));
    EXPECT_EQ(length, 2u);
    length = 3;
    buffer.resize(3);
    EXPECT_TRUE(Base64Decode(u"Zm9v", buffer.data(), length));
    EXPECT_EQ(length, 3u);
}

TEST(Base64, PaddingOnlyGroupWritesNothingPastTheBuffer) {
    // Three "=" lower the yield of later groups to nothing; the group must not write its
    // top byte into a full buffer.
    uint8_t buffer[1] = {0xAA};
    // "Zg==" already fills the single byte, so the second group has no room at all.
    uint32_t length = 1;
    ASSERT_TRUE(Base64Decode(u"Zg==AA=A", buffer, length));
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(buffer[0], 'f');
}
