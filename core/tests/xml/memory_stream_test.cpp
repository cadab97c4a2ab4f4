/*
 * Checks the in-memory stream's three separate numbers, capacity, size and position, as writes,
 * reads, seeks and resizes change them. Streams mostly come from Make, which copies the length of
 * a C string into the size. Writing moves all three when it passes the end, while seeking beyond
 * the size raises the capacity alone.
 */
#include "core/xml/memory_stream.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<MemoryStream> Make(const char* bytes) {
    std::unique_ptr<MemoryStream> stream;
    EXPECT_EQ(CreateMemoryStream(static_cast<uint32_t>(std::strlen(bytes)), bytes, stream), 0);
    return stream;
}

}  // namespace

TEST(MemoryStream, CreationSizesAndCapacity) {
    auto s = Make("0123456789");
    EXPECT_EQ(s->Capacity(), 10u);
    EXPECT_EQ(s->Size(), 10u);
    EXPECT_EQ(s->Position(), 0u);
    auto empty = Make("");
    EXPECT_EQ(empty->Capacity(), 1024u);
    EXPECT_EQ(empty->Size(), 0u);
    std::unique_ptr<MemoryStream> none;
    // A size without bytes to fill it is refused with 1, and the pointer stays null. Make("")
    // differs: it asks for size 0 and gets the 1024-byte minimum.
    EXPECT_EQ(CreateMemoryStream(4, nullptr, none), 1);
    EXPECT_EQ(none, nullptr);
}

TEST(MemoryStream, WriteGrowsByDoublingAndKeepsData) {
    auto s = Make("0123456789");
    uint64_t pos = 0;
    // Five bytes from position 8 end at 13, past the capacity of 10, so it doubles to 20. Bytes 8
    // and 9 are overwritten and 0 to 7 must survive the move.
    ASSERT_EQ(s->Seek(8, 0, &pos), xml::kOk);
    uint32_t done = 0;
    ASSERT_EQ(s->Write("abcde", 5, &done), xml::kOk);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(s->Capacity(), 20u);
    EXPECT_EQ(s->Size(), 13u);
    EXPECT_EQ(s->Position(), 13u);
    EXPECT_EQ(std::memcmp(s->Data(), "01234567abcde", 13), 0);
    uint64_t size = 0;
    EXPECT_EQ(s->Stat(&size), xml::kOk);
    EXPECT_EQ(size, 13u);
}

TEST(MemoryStream, ReadResults) {
    auto s = Make("hello");
    char buf[8] = {};
    uint32_t done = 99;
    EXPECT_EQ(s->Read(buf, 3, &done), xml::kOk);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(s->Read(buf, 8, &done), xml::kOk);  // short read: what is left
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_EQ(s->Read(buf, 8, &done), xml::kOk);  // at the end: S_OK with nothing
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s->Read(nullptr, 1, &done), xml::kFalse);
    uint64_t pos = 0;
    ASSERT_EQ(s->Seek(9, 0, &pos), xml::kOk);  // beyond the size: grows capacity, not size
    EXPECT_EQ(s->Size(), 5u);
    EXPECT_GE(s->Capacity(), 9u);
    EXPECT_EQ(s->Read(buf, 1, &done), xml::kFalse);
}

TEST(MemoryStream, SeekRules) {
    auto s = Make("0123456789");
    uint64_t pos = 0;
    EXPECT_EQ(s->Seek(4, 0, &pos), xml::kOk);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(s->Seek(-3, 1, &pos), xml::kOk);
    EXPECT_EQ(pos, 1u);
    const struct {
        int64_t move;
        uint32_t origin;
    } refused[] = {{2, 2}, {-1, 2}, {0, 3}, {int64_t{1} << 32, 0}, {-5, 1}, {-1, 0}};
    for (const auto& r : refused) {
        pos = 77;
        EXPECT_EQ(s->Seek(r.move, r.origin, &pos), xml::kFalse) << r.move << " " << r.origin;
        EXPECT_EQ(pos, 1u) << "a refused move reports the old position";
    }
    EXPECT_EQ(s->Seek(0, 2, &pos), xml::kOk);
    EXPECT_EQ(pos, 10u);
}

TEST(MemoryStream, SetSizeAndWriteLimits) {
    auto s = Make("0123456789");
    uint64_t pos = 0;
    s->Seek(8, 0, &pos);
    EXPECT_EQ(s->SetSize(4), xml::kOk);
    EXPECT_EQ(s->Size(), 4u);
    EXPECT_EQ(s->Position(), 4u);
    EXPECT_EQ(s->SetSize(uint64_t{1} << 32), xml::kFalse);
    EXPECT_EQ(s->SetSize(100), xml::kOk);
    // Doubling repeats until the size fits: 10, 20, 40, 80, 160.
    EXPECT_EQ(s->Capacity(), 160u);
    EXPECT_EQ(std::memcmp(s->Data(), "0123", 4), 0);
    uint32_t done = 7;
    EXPECT_EQ(s->Write(nullptr, 1, &done), xml::kFalse);
    EXPECT_EQ(done, 0u);
}

TEST(MemoryStream, GrowthNearTheTopOfThe32BitRangeDoesNotWrap) {
    EXPECT_EQ(MemoryStream::GrownCapacity(10, 13), 20u);
    // Doubling 0x80000000 in 32 bits would wrap to 0, so the result is capped at the largest
    // 32-bit value. A result of 0 means the needed size does not fit at all.
    EXPECT_EQ(MemoryStream::GrownCapacity(0x80000000u, 0x80000001u), 0xFFFFFFFFu);
    EXPECT_EQ(MemoryStream::GrownCapacity(0xC0000000u, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(MemoryStream::GrownCapacity(0x80000000u, uint64_t{1} << 32), 0u) << "cannot be held";
}
