/*
 * Checks the CRC-32 and CRC-8 functions against known results.
 */
#include "core/checksum.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(Checksum, PublishedCheckValues) {
    const char* check = "123456789";
    EXPECT_EQ(Crc32Update(0, check, 9), 0xCBF43926u);  // CRC-32
    EXPECT_EQ(Crc8(check, 9), 0xF4);                   // CRC-8/SMBUS
    // Null data or a zero length hands back the starting value.
    EXPECT_EQ(Crc32Update(0, nullptr, 5), 0u);
    EXPECT_EQ(Crc32Update(0, check, 0), 0u);
}

TEST(Checksum, Crc32ContinuesFromAPartialValue) {
    const char* text = "The quick brown fox jumps over the lazy dog";
    const size_t n = std::strlen(text);
    const uint32_t whole = Crc32Update(1234, text, n);
    const uint32_t part = Crc32Update(1234, text, 10);
    // The result for the first 10 bytes seeds the remaining n - 10 and must match one pass over
    // the text.
    EXPECT_EQ(Crc32Update(part, text + 10, n - 10), whole);
}
