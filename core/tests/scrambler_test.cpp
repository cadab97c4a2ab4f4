/*
 * Pins the stored form of scrambled passwords, so that texts saved earlier can still be read. A
 * stored text is hex: one CRC byte first, then the password's bytes combined by XOR with a fixed
 * 256-byte keystream. Unscrambling is lenient and returns what it could read before the damage.
 */
#include "core/scrambler.h"

#include <gtest/gtest.h>

#include "os/text.h"

TEST(Scrambler, KnownAnswersPinTheGenerator) {
    const auto key = GenerateKeystream();
    EXPECT_EQ(HexEncode(std::string(key.begin(), key.begin() + 8)), "e6161d8cd22d3581");
    EXPECT_EQ(key[253], 161);
    EXPECT_EQ(key[254], 136);
    EXPECT_EQ(key[255], 0);
    struct Case {
        std::u16string password, stored;
    };
    // The password is scrambled as UTF-8: three Chinese characters and "Pw1" make 9 + 3 = 12
    // bytes, and with the CRC byte 26 digits.
    const Case cases[] = {
        {u"abc", u"5f87747e"},  // 3 characters: 8 digits
        {u"password", u"4f16350bd82743c165"},
        {u"心电图Pw1", u"3f03a99e6b4698d01a187d32a2"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.password));
        EXPECT_EQ(ScrambleString(c.password), c.stored);
        EXPECT_EQ(ScrambleString(c.password), c.stored);  // the same every time
        EXPECT_EQ(UnscrambleString(c.stored), c.password);
    }
}

TEST(Scrambler, UnscramblesDamagedOrOddlyWrittenTexts) {
    EXPECT_EQ(UnscrambleString(u"4F25366442BC1BC855"), u"password");  // upper case
    EXPECT_EQ(UnscrambleString(u"00aaff6b8003b8f981"), u"password");  // CRC not compared
    EXPECT_EQ(UnscrambleString(u"4f9677x6effa54247e5"), u"pa");       // stops at 'x'
    EXPECT_EQ(UnscrambleString(u"4f96776"), u"pa");                   // lone digit ignored
    EXPECT_EQ(UnscrambleString(u"4f"), u"");
    EXPECT_EQ(UnscrambleString(u"zz"), u"");
    // Trailing null characters are dropped before scrambling.
    EXPECT_EQ(ScrambleString(std::u16string(u"abc") + u'\0' + u'\0'), u"5f87747e");
}

TEST(Scrambler, LongPasswordsReuseTheKeystreamFromItsStart) {
    const std::u16string password(300, u'k');
    const std::u16string stored = ScrambleString(password);
    ASSERT_EQ(stored.size(), 2u * 301);
    std::string bytes;
    ASSERT_TRUE(HexDecode(os::ToUtf8(stored), bytes));
    const auto key = GenerateKeystream();
    EXPECT_EQ(static_cast<uint8_t>(bytes[1 + 255]), 'k');  // keystream byte 255 is 0
    EXPECT_EQ(static_cast<uint8_t>(bytes[1 + 256]), 'k' ^ key[0]);
    // Equal plain bytes 256 places apart scramble alike, because the keystream starts over.
    EXPECT_EQ(bytes.substr(1, 10), bytes.substr(257, 10));
    EXPECT_EQ(UnscrambleString(stored), password);
}

TEST(Scrambler, HexCodec) {
    // The length is passed because the text starts with a null byte, which would otherwise end it.
    EXPECT_EQ(HexEncode(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
    std::string bytes;
    EXPECT_TRUE(HexDecode("007F80fF", bytes));
    EXPECT_EQ(bytes, std::string("\x00\x7f\x80\xff", 4));
    EXPECT_FALSE(HexDecode("01g2", bytes));
    // On failure the bytes decoded before the bad digit stay in the output.
    EXPECT_EQ(bytes, "\x01");
}
