/*
 * Writes values of several widths with ByteWriter and reads them back in the same order with
 * ByteReader, then asks a three-byte buffer for more than it holds.
 */
#include "os/bytes.h"

#include <gtest/gtest.h>

using namespace os;

TEST(Bytes, WriterAndReaderAgreeOnLittleEndianLayout) {
    ByteWriter w;
    w.U8(1);
    w.U16(0x0302);
    w.U32(0x07060504);
    w.I64(-2);
    w.F32(1.5f);
    w.U16String(u"中");
    const std::vector<uint8_t>& b = w.Buffer();
    ASSERT_EQ(b.size(), 1u + 2 + 4 + 8 + 4 + 2);
    EXPECT_EQ(b[1], 2);
    // Offset 3 follows the one-byte and two-byte values, so it holds the low byte of 0x07060504.
    EXPECT_EQ(b[3], 4);
    ByteReader r(b);
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int64_t i64;
    float f;
    std::u16string s;
    ASSERT_TRUE(r.U8(u8) && r.U16(u16) && r.U32(u32) && r.I64(i64) && r.F32(f) &&
                r.U16String(1, s));
    EXPECT_EQ(u16, 0x0302);
    EXPECT_EQ(u32, 0x07060504u);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(s, u"中");
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok());
}

TEST(Bytes, ReadsPastTheEndFailWithoutTouchingOutput) {
    const uint8_t data[3] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    uint32_t v = 99;
    EXPECT_FALSE(r.U32(v));
    EXPECT_EQ(v, 99u);
    EXPECT_FALSE(r.Ok());
    std::u16string s;
    ByteReader r2(data, sizeof data);
    EXPECT_FALSE(r2.U16String(0x7FFFFFFF, s));  // a hostile count allocates nothing
    EXPECT_TRUE(s.empty());
    // The failed read consumed nothing: four bytes are still too many, yet all three can be
    // skipped.
    EXPECT_FALSE(r2.Skip(4));
    EXPECT_TRUE(r2.Skip(3));
}
