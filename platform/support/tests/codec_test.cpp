// Known answers of the digest, the text encoding and the checksum, reached through the
// ordinal table as the program binds them. The digest values were computed independently
// (Python hashlib.pbkdf2_hmac with the same salt and iteration count).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/morlin.h"

namespace {

// Two lower-case digits per byte, high nibble first, to match the spelling of the expected
// strings: 0x5F gives "5f".
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        s += "0123456789abcdef"[b >> 4];
        s += "0123456789abcdef"[b & 15];
    }
    return s;
}

TEST(MorlinDigest, KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "528ee60b72059979b7889be2a176c767078a9846"},
        {"abc_0000002A_DEADBEEF", "1b71bfa999232a23b252fb4fb91c2e9311cc824f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Hex(morlin::Digest(c.input.data(), c.input.size())), c.digest);
    }
}

TEST(MorlinDigest, RefusesTooSmallBufferAndMissingInput) {
    auto digest = morlin::Entry<62>();
    ASSERT_NE(digest, nullptr);
    uint8_t out[morlin::kDigestBufferSize];
    // The fill makes writes visible: a refused call must leave the first byte at 0xAA, and a
    // successful one the byte at index 20, so the buffer has to be longer than the digest.
    std::memset(out, 0xAA, sizeof out);
    const uint8_t in[] = {'x'};
    EXPECT_EQ(digest(in, 1, out, morlin::kDigestSize - 1), 0);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(digest(nullptr, 1, out, sizeof out), 0);
    EXPECT_EQ(digest(in, 1, out, sizeof out), 20);
    EXPECT_EQ(out[20], 0xAA);  // nothing past the digest is touched
}

TEST(MorlinText, EncodesBlocksAsThirtyTwoCharactersAndBack) {
    struct Case {
        uint8_t first;  // the block is first, first+1, ..., first+23
        const char* text;
    };
    const Case cases[] = {
        {0, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"},
        {232, "6Onq6+zt7u/w8fLz9PX29/j5+vv8/f7/"},  // reaches '+' and '/'
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 24> block;
        // The second case ends at 232 + 23 = 255, so no value wraps; its last three bytes FD FE FF
        // encode as "/f7/".
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(c.first + i);
        EXPECT_EQ(morlin::EncodeText(block), c.text);
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(morlin::DecodeText(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, std::vector<uint8_t>(block.begin(), block.end()));
    }
}

// The long cases after the first keep the good text's 32 characters, so their length cannot be
// what gets them refused.
TEST(MorlinText, DecodingRejectsMalformedText) {
    using namespace std::string_literals;
    const std::string good = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
    // Each character carries 6 bits. 33 of them make 198, which is 24 bytes with 6 bits left over.
    // "AR" is 000000 010001: the byte 0x01, then 0001 left over, where "AQ" leaves 0000. "AAB"
    // gives two bytes and leaves 01.
    const std::string cases[] = {
        good + "A",                          // no whole number of bytes
        "AAECAwQFBgcICQoLDA0ODxAREhMUFQ==",  // padding
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRY-",  // URL-safe alphabet
        "AAECAwQFBgcICQoL DA0ODxAREhMUFRY",  // white space
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRY\0"s,
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRY\xC3"s,
        "AR",  // a second text for the byte 0x01 ("AQ"): stray bits
        "AAB",
    };
    for (const std::string& text : cases) {
        // Starts non-empty so that the check below proves a failed decode clears the vector.
        std::vector<uint8_t> decoded{1};
        EXPECT_FALSE(morlin::DecodeText(text, decoded)) << text;
        EXPECT_TRUE(decoded.empty());
    }
    // One byte takes two characters and no padding, so a length that is no multiple of 4 can still
    // be valid.
    std::vector<uint8_t> decoded;
    EXPECT_TRUE(morlin::DecodeText("AQ", decoded));
    EXPECT_EQ(decoded, std::vector<uint8_t>{1});
}

TEST(MorlinText, BuffersMustHoldTheResult) {
    auto encode = morlin::Entry<63>();
    auto decode = morlin::Entry<64>();
    ASSERT_NE(encode, nullptr);
    ASSERT_NE(decode, nullptr);
    // 24 zero bytes are 192 bits, hence 32 characters of value 0, each 'A'; with the terminator
    // the text needs 33.
    uint8_t block[24] = {};
    char text[33];
    EXPECT_EQ(encode(block, 24, text, 32), 0);  // no room for the terminator
    ASSERT_EQ(encode(block, 24, text, 33), 1);
    EXPECT_EQ(std::string(text), std::string(32, 'A'));
    uint8_t out[24];
    // A non-zero start shows that the failing call resets the count instead of leaving it alone.
    uint32_t count = 99;
    EXPECT_EQ(decode(text, 32, out, 23, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(decode(text, 32, out, 24, &count), 1);
    EXPECT_EQ(count, 24u);
}

TEST(MorlinChecksum, IsCrc32ContinuedFromTheCallersValue) {
    const std::string check = "123456789";
    uint32_t value = 0;
    ASSERT_TRUE(morlin::Checksum(check.data(), check.size(), value));
    EXPECT_EQ(value, 0xCBF43926u);

    // The result of the first 4 bytes is the starting value for the other 5, and must end equal to
    // one call over all 9, so data can be summed in chunks.
    uint32_t pieces = 0;
    ASSERT_TRUE(morlin::Checksum(check.data(), 4, pieces));
    ASSERT_TRUE(morlin::Checksum(check.data() + 4, 5, pieces));
    EXPECT_EQ(pieces, value);

    uint32_t empty = 0;
    ASSERT_TRUE(morlin::Checksum(nullptr, 0, empty));
    EXPECT_EQ(empty, 0u);
}

TEST(MorlinChecksum, RefusesWrongSizeAndMissingInput) {
    auto checksum = morlin::Entry<15>();
    ASSERT_NE(checksum, nullptr);
    // Must survive all three refusals. The first call fails on the size 8 alone, the other two
    // pass 4 and fail on a null pointer.
    uint32_t value = 7;
    const uint8_t in[] = {1, 2};
    EXPECT_EQ(checksum(in, 2, &value, 8), 0);
    EXPECT_EQ(checksum(nullptr, 2, &value, 4), 0);
    EXPECT_EQ(checksum(in, 2, nullptr, 4), 0);
    EXPECT_EQ(value, 7u);
}

}  // namespace
