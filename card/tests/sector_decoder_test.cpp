/*
 * Decodes hand-built 512-byte sectors and compares samples, pace positions, events, side bytes and
 * failure counts with what was put in. BuildAreaSector fills a sector and seals it with its check
 * word; DecodeCardSectors then adds a block of them to the channel buffers and to the decoder's
 * streams, which InterleaveChannels and SavePaceFile read afterwards. partByteOffset has to be set
 * before decoding, since pace positions, event sectors and failure positions are counted from it.
 * Bytes changed after the build need a new check word, unless the failure is the point.
 */
#include "card/sector_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sector_test_support.h"

namespace {

namespace as = card::area_sector;
using as::AreaLayout;
using cardtest::AreaSectorSpec;
using cardtest::BuildAreaSector;

struct Decoding {
    explicit Decoding(int channels) : buffers(channels), decoder(buffers, context) {
        decoder.sideBytesOn = decoder.paceMarksOn = decoder.eventsOn = decoder.checkOn = true;
    }
    std::vector<uint64_t> PaceMarks() {
        std::vector<uint64_t> marks;
        const uint8_t* p = decoder.paceMarks.GetBufferPtr();
        for (uint64_t i = 0; i < decoder.paceMarks.GetLength(); i += 8) marks.push_back(os::LoadU64(p + i));
        return marks;
    }
    // Declared in this order because members are initialised in it: the decoder is given the
    // context and the buffers, so both must exist first.
    CardReadingContext context;
    ChannelBufferSet buffers;
    SectorDecoder decoder;
};

TEST(AreaSectorFormat, CrcIsTheCcittFalseVariant) {
    const char digits[] = "123456789";
    // Nine bytes leave out the array's closing zero; 0x29B1 is the variant's well-known check
    // value for these digits.
    EXPECT_EQ(cardtest::Crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x29B1);
}

TEST(ChannelBufferSet, ReadBufferSuitsDirectIo) {
    ChannelBufferSet one(1), eight(8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one.ReadBuffer()) % ChannelBufferSet::kReadAlignment, 0u);
    EXPECT_EQ(one.ChannelCapacity(), 3145728u);
    // With eight channels, each gets half the room of a single one.
    EXPECT_EQ(eight.ChannelCapacity(), 1572864u);
    EXPECT_NE(eight.Channel(7), nullptr);
    // Channel answers null past the last index, here 7, and for a released set.
    EXPECT_EQ(eight.Channel(8), nullptr);
    eight.Release();
    EXPECT_EQ(eight.ReadBuffer(), nullptr);
    EXPECT_EQ(eight.Channel(0), nullptr);
}

struct PaceCase {
    const char* name;
    AreaLayout layout;
    std::vector<uint8_t> pace;
    // One-based number of the first pace byte that counts from 256; 0 means none. With 1, {10, 0,
    // 63} gives 266 and 319, the zero byte being an empty slot.
    int highMark;
    // A mark at sample 0 looks like an empty byte, so a flag bit announces it. When the first byte
    // is set, as in {7, 0}, the flag adds no second mark.
    uint8_t flag;
    std::vector<uint64_t> expected;  // relative to the sector's base
};

TEST(DecodeCardSectors, PaceMarksOfEachLayout) {
    const PaceCase cases[] = {
        {"high mark 3: third byte counts from 256", AreaLayout::OneLead, {10, 200, 40}, 3, 0, {10, 200, 296}},
        {"high mark 0: every byte from 0", AreaLayout::OneLead, {10, 200, 40}, 0, 0, {10, 200, 40}},
        {"high mark 1: all bytes from 256", AreaLayout::OneLead, {10, 0, 63}, 1, 0, {266, 319}},
        {"flag bit 1 with first byte 0", AreaLayout::ThreeLead, {0, 9}, 0, as::kFlagPaceAtStart, {0}},
        {"flag bit 1 with first byte set", AreaLayout::ThreeLead, {7, 0}, 0, as::kFlagPaceAtStart, {7}},
        {"first byte without flag", AreaLayout::ThreeLead, {7, 0}, 0, 0, {7}},
        {"twelve-lead bytes in byte order", AreaLayout::TwelveLead, {3, 0, 0, 0, 0, 0, 0, 40}, 0, 0, {3, 40}},
        {"one-lead flag bit 1", AreaLayout::OneLead, {}, 0, as::kFlagPaceAtStart, {0}},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& info = as::Info(c.layout);
        Decoding d(static_cast<int>(info.channels));
        // The block starts at sector 5 of the part, so base = 5 x samples per channel; the
        // marks of the second sector add one more sector's samples.
        d.decoder.partByteOffset = 5 * 512;
        uint8_t sectors[1024];
        BuildAreaSector(c.layout, {{}, c.pace, c.highMark, c.flag, 0}, sectors);
        BuildAreaSector(c.layout, {{}, {1}, 0, 0, 0}, sectors + 512);
        ASSERT_EQ(DecodeCardSectors(d.decoder, c.layout, sectors, 2), 2u);
        std::vector<uint64_t> expected;
        // For ThreeLead, with 110 samples per channel, byte 7 becomes 5 * 110 + 7 = 557, and the
        // second sector's mark becomes 6 * 110 + 1 = 661.
        for (uint64_t e : c.expected) expected.push_back(5 * info.samplesPerChannel + e);
        expected.push_back(6 * info.samplesPerChannel + 1);
        EXPECT_EQ(d.PaceMarks(), expected);
    }
}

TEST(DecodeCardSectors, SamplesLandPerChannelInTimeOrder) {
    // Twelve-lead: one 12-byte group per time point, channels 0-7.
    Decoding d(8);
    std::vector<uint16_t> samples(328);
    // 37 is odd, so the 328 values all differ modulo 4096 and a sample in the wrong place shows.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 37) & 0xFFF);
    uint8_t sectors[1024];
    BuildAreaSector(AreaLayout::TwelveLead, {samples, {}, 0, 0, 0}, sectors);
    BuildAreaSector(AreaLayout::TwelveLead, {samples, {}, 0, 0, 0}, sectors + 512);
    // Bytes AB CD EF unpack to ABC and DEF, channels 0 and 1 at the first time point of the second
    // sector, index 41.
    sectors[512] = 0xAB, sectors[513] = 0xCD, sectors[514] = 0xEF;
    // The CRC is made anew over the 510 bytes before it; with the old one the sector would decode
    // to zeros.
    os::StoreU16(sectors + 512 + 510, cardtest::Crc16(sectors + 512, 510));
    ASSERT_EQ(DecodeCardSectors(d.decoder, AreaLayout::TwelveLead, sectors, 2), 2u);
    EXPECT_EQ(d.decoder.blockSampleIndex, 82u);
    for (uint32_t t = 0; t < 41; ++t)
        for (int ch = 0; ch < 8; ++ch) ASSERT_EQ(d.buffers.Channel(ch)[t], samples[t * 8 + ch]) << t << "/" << ch;
    EXPECT_EQ(d.buffers.Channel(0)[41], 0xABC);
    EXPECT_EQ(d.buffers.Channel(1)[41], 0xDEF);

    // The interleave buffer takes the eight channels per time point, channel 0 first.
    ASSERT_EQ(InterleaveChannels(d.decoder, 12, 41), 328u);
    EXPECT_EQ(std::vector<uint16_t>(d.buffers.InterleaveBuffer(), d.buffers.InterleaveBuffer() + 328), samples);
    EXPECT_EQ(InterleaveChannels(d.decoder, 2, 41), 0u);
}

TEST(DecodeCardSectors, OneAndThreeLeadSamples) {
    for (AreaLayout layout : {AreaLayout::OneLead, AreaLayout::ThreeLead}) {
        const auto& info = as::Info(layout);
        Decoding d(static_cast<int>(info.channels));
        std::vector<uint16_t> samples(info.SamplesPerSector());
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(4095 - i);
        uint8_t sector[512];
        BuildAreaSector(layout, {samples, {}, 0, 0, 0}, sector);
        ASSERT_EQ(DecodeCardSectors(d.decoder, layout, sector, 1), 1u);
        // Splitting by channel and interleaving again must give back the packed order.
        ASSERT_EQ(InterleaveChannels(d.decoder, info.leadValue, info.samplesPerChannel), samples.size());
        EXPECT_EQ(std::vector<uint16_t>(d.buffers.InterleaveBuffer(), d.buffers.InterleaveBuffer() + samples.size()),
                  samples);
    }
}

TEST(DecodeCardSectors, EventSectorNumbersCountFromThePartStart) {
    Decoding d(8);
    std::vector<uint8_t> block(3 * 512);
    for (int i = 0; i < 3; ++i)
        BuildAreaSector(AreaLayout::TwelveLead, {{}, {}, 0, uint8_t(i == 2 ? as::kFlagEvent : 0), 0},
                        block.data() + i * 512);
    d.decoder.partByteOffset = 6144 * 512;  // the second block of 6144 sectors
    DecodeCardSectors(d.decoder, AreaLayout::TwelveLead, block.data(), 3);
    ASSERT_EQ(d.decoder.events.size(), 1u);
    EXPECT_EQ(d.decoder.events[0].sector, 6146u);
    EXPECT_EQ(d.decoder.events[0].check, 6146);

    d.decoder.events.clear();
    d.decoder.partByteOffset = 0x10000u * 512;  // the check folds the high half in
    // The argument is the index within the block: sector 0x10000 + 2 has the halves 1 and 2, which
    // fold to 3.
    AddEventSector(d.decoder, 2);
    EXPECT_EQ(d.decoder.events[0].sector, 0x10002u);
    EXPECT_EQ(d.decoder.events[0].check, 3);

    d.decoder.eventsOn = false;
    AddEventSector(d.decoder, 0);
    EXPECT_EQ(d.decoder.events.size(), 1u);
}

// Opens a debug log for each test, so the lines counted in it belong to that test alone.
class AreaSectorFailure : public cardtest::DebugLogFixture {};

TEST_F(AreaSectorFailure, DamagedSectorDecodesToZerosAndKeepsItsSideByte) {
    Decoding d(3);
    std::vector<uint16_t> samples(330, 0x123);
    uint8_t sectors[1024];
    BuildAreaSector(AreaLayout::ThreeLead, {samples, {5}, 0, as::kFlagEvent, 0x5A}, sectors);
    BuildAreaSector(AreaLayout::ThreeLead, {samples, {}, 0, 0, 0x77}, sectors + 512);
    sectors[512 + 100] ^= 0x01;  // the second sector no longer matches its word
    d.decoder.partByteOffset = 10 * 512;
    // The damaged sector still counts as decoded and takes its 110 places, so later samples keep
    // their time.
    ASSERT_EQ(DecodeCardSectors(d.decoder, AreaLayout::ThreeLead, sectors, 2), 2u);
    EXPECT_EQ(d.context.sectorsChecked, 2u);
    EXPECT_EQ(d.context.sectorsFailed, 1u);
    EXPECT_EQ(d.decoder.state, SectorDecoder::kStateCheckFailed);
    // Sector 10 from the part offset plus index 1 in the block.
    EXPECT_EQ(d.decoder.lastFailurePosition, 11 * 512);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(d.buffers.Channel(ch)[0], 0x123);
        for (int t = 110; t < 220; ++t) ASSERT_EQ(d.buffers.Channel(ch)[t], 0) << t;
    }
    // Side bytes are kept for failed sectors too, one per sector, so a byte's index stays that of
    // its sector.
    EXPECT_EQ(d.decoder.sideByteCount, 2u);
    ASSERT_EQ(d.decoder.sideBytes.GetLength(), 2u);
    EXPECT_EQ(d.decoder.sideBytes.GetBufferPtr()[0], 0x5A);
    EXPECT_EQ(d.decoder.sideBytes.GetBufferPtr()[1], 0x77);
    EXPECT_EQ(d.PaceMarks(), (std::vector<uint64_t>{10 * 110 + 5}));
    EXPECT_EQ(d.decoder.events.size(), 1u);
    EXPECT_EQ(CheckErrorLines(), 1u);
}

TEST_F(AreaSectorFailure, OnlyTheFirst99FailuresOfAReadingAreLogged) {
    Decoding d(1);
    std::vector<uint8_t> block(101 * 512, 0xFF);  // no sector matches its word
    DecodeCardSectors(d.decoder, AreaLayout::OneLead, block.data(), 101);
    EXPECT_EQ(d.context.sectorsFailed, 101u);
    EXPECT_EQ(CheckErrorLines(), 99u);
    EXPECT_EQ(d.decoder.lastFailurePosition, 100 * 512);  // still recorded, only not logged
}

TEST(DecodeCardSectors, StopsAtTheChannelBufferEnd) {
    Decoding d(8);
    // Leaves room for 41 samples per channel, exactly one twelve-lead sector: the first call stops
    // after one, the second finds no room.
    d.decoder.blockSampleIndex = static_cast<uint32_t>(d.buffers.ChannelCapacity() - 41);
    std::vector<uint8_t> block(2 * 512);
    EXPECT_EQ(DecodeCardSectors(d.decoder, AreaLayout::TwelveLead, block.data(), 2), 1u);
    EXPECT_EQ(DecodeCardSectors(d.decoder, AreaLayout::TwelveLead, block.data(), 2), 0u);
}

TEST(SavePaceFile, WritesTheStreamOrReportsFailure) {
    const auto dir = cardtest::MakeTempFolder("pace");
    Decoding d(1);
    EXPECT_TRUE(SavePaceFile(d.decoder, FromPath(dir / "none.pac")));  // nothing to save
    EXPECT_FALSE(std::filesystem::exists(dir / "none.pac"));
    uint8_t sector[512];
    BuildAreaSector(AreaLayout::OneLead, {{}, {4, 9}, 0, 0, 0}, sector);
    DecodeCardSectors(d.decoder, AreaLayout::OneLead, sector, 1);
    ASSERT_TRUE(SavePaceFile(d.decoder, FromPath(dir / "r.pac")));
    const auto bytes = cardtest::ReadAll(dir / "r.pac");
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(os::LoadU64(bytes.data()), 4u);
    EXPECT_EQ(os::LoadU64(bytes.data() + 8), 9u);
    // The missing folder is not created for the caller, so the save fails.
    EXPECT_FALSE(SavePaceFile(d.decoder, FromPath(dir / "missing" / "r.pac")));
    std::filesystem::remove_all(dir);
}

}  // namespace
