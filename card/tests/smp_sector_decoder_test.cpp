/*
 * Builds single 512-byte sectors in word and packed layouts, decodes them and checks samples, pace
 * frames and the error state. PutWord or PackTwelveBitPair fills the data, and Seal then writes
 * the check word, so it comes after every byte the check covers. DecodeSmpSector tests that word,
 * splits the samples into the channels and fills the marks, while the counts in the context and
 * the last error carry on from sector to sector. A failed check zeroes the sector in place, so
 * later steps see zeros.
 */
#include "card/smp_sector_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "sector_test_support.h"

namespace {

namespace ss = card::smp_sector;
using ss::SmpLayout;

// Stores the check word that makes the sector pass with the seed.
void Seal(uint8_t* sector, uint32_t words, uint16_t seed) {
    // words counts 16-bit words from the start of the sector: 255 cover bytes 0 to 509, 248 stop
    // at byte 495.
    os::StoreU16(sector + 510, SmpSectorCheckWord(sector, words, seed));
}

void PutWord(uint8_t* sector, uint32_t index, uint16_t v) {
    sector[2 * index] = static_cast<uint8_t>(v >> 8);
    sector[2 * index + 1] = static_cast<uint8_t>(v);
}

struct SmpDecoding {
    explicit SmpDecoding(SmpLayout layout, uint16_t seed = 0) : layout(layout) {
        context.samplesPerSector = ss::Info(layout).samplesPerSector;
        context.sectorCheckSeed = seed;
        // Sized for Packed3, whose 112 frames are the most; 0xFFFF cannot come from 12-bit data,
        // so an unwritten place stands out.
        for (auto& c : storage) c.assign(ss::kPacked3.framesPerSector, 0xFFFF);
        // These point into storage, so a copy of the struct would still write to the first one's
        // channels.
        for (int i = 0; i < 8; ++i) channels[i] = storage[i].data();
    }
    void Decode(uint8_t* sector, uint32_t position = 0) {
        DecodeSmpSector(sector, layout, channels, 0, position, context, errors, marks);
    }
    std::vector<uint8_t> Pace() const { return {marks.pace.begin(), marks.pace.begin() + marks.paceCount}; }
    SmpLayout layout;
    CardReadingContext context;
    SmpErrorState errors;
    SmpSectorMarks marks;
    std::array<std::vector<uint16_t>, 8> storage;
    uint16_t* channels[8];
};

TEST(SmpSectorFormat, LayoutChoice) {
    // The second number does not mean packing by itself: 3 packs two channels but leaves twelve as
    // words, and 33 packs twelve but leaves one as words.
    EXPECT_EQ(ss::ChooseLayout(3, 0), SmpLayout::Word3);
    EXPECT_EQ(ss::ChooseLayout(2, 3), SmpLayout::Packed3);
    EXPECT_EQ(ss::ChooseLayout(1, 33), SmpLayout::Word3);
    EXPECT_EQ(ss::ChooseLayout(12, 3), SmpLayout::Word12);
    EXPECT_EQ(ss::ChooseLayout(12, 33), SmpLayout::Packed12);
    EXPECT_FALSE(ss::ChooseLayout(8, 33));
    EXPECT_FALSE(ss::ChooseLayout(0, 0));
}

TEST(SmpSectorCheck, SeedAndWordOrder) {
    CardReadingContext context;
    // The worked example: only bytes 0-1 = 00 01, seed 5, so the word must be 05 00.
    uint8_t sector[512] = {};
    sector[1] = 0x01;
    sector[510] = 0x05;
    context.sectorCheckSeed = 5;
    uint8_t copy[512];
    std::memcpy(copy, sector, 512);
    EXPECT_TRUE(CheckPackedSector(sector, context));
    EXPECT_EQ(std::memcmp(copy, sector, 512), 0);  // a good packed sector stays as it was
    sector[510] = 0x04;
    EXPECT_FALSE(CheckPackedSector(sector, context));
    EXPECT_EQ(sector[1], 0);  // zeroed
    EXPECT_EQ(context.sectorsChecked, 2u);
    EXPECT_EQ(context.sectorsFailed, 1u);

    // A zero sector passes only with seed 0.
    uint8_t zero[512] = {};
    EXPECT_FALSE(CheckPackedSector(zero, context));
    context.sectorCheckSeed = 0;
    EXPECT_TRUE(CheckPackedSector(zero, context));

    // The word check turns the words into host order even when the sector passes.
    context.samplesPerSector = ss::kWord3.samplesPerSector;
    uint8_t words[512] = {};
    PutWord(words, 0, 0x1234);
    PutWord(words, 254, 0x0FFF);
    Seal(words, 255, 0);
    ASSERT_TRUE(CheckWordSector(words, context));
    uint16_t host;
    std::memcpy(&host, words, 2);
    EXPECT_EQ(host, 0x1234);
    std::memcpy(&host, words + 508, 2);
    EXPECT_EQ(host, 0x0FFF);
}

TEST(DecodeSmpSector, SamplesAndPaceOfEachLayout) {
    {   // Word3: channel numbers in bits 12-13, pace in bit 14 of the channel-1 word.
        SmpDecoding d(SmpLayout::Word3);
        uint8_t s[512] = {};
        // 255 words, each sample holding its own index. Pace is set in frames 0 and 84, the first
        // and last, and bit 15 in every word, which must be ignored.
        for (uint32_t f = 0; f < 85; ++f)
            for (uint16_t ch = 0; ch < 3; ++ch)
                PutWord(s, f * 3 + ch, static_cast<uint16_t>((ch << 12) | ((f * 3 + ch) & 0xFFF) |
                                                            (ch == 1 && (f == 0 || f == 84) ? 0x4000 : 0) |
                                                            0x8000));
        Seal(s, 255, 0);
        d.Decode(s);
        EXPECT_TRUE(d.marks.passed);
        EXPECT_EQ(d.errors.kind, SmpErrorState::kNone);
        EXPECT_EQ(d.storage[2][84], 84 * 3 + 2);
        EXPECT_EQ(d.Pace(), (std::vector<uint8_t>{0, 84}));
    }
    {   // Word12: bytes 496-509 are outside both samples and check.
        SmpDecoding d(SmpLayout::Word12);
        uint8_t s[512] = {};
        // 248 words are 31 frames of eight channels; the last, 30 * 8 + 7, carries 247.
        for (uint32_t w = 0; w < 248; ++w) PutWord(s, w, static_cast<uint16_t>(0xB000 | w));  // bits 12, 13 and 15 mean nothing
        PutWord(s, 8 * 5 + 1, static_cast<uint16_t>(0x4000 | 41));
        Seal(s, 248, 0);
        // Written after the seal, so passing shows that the check leaves them out.
        for (int i = 496; i < 510; ++i) s[i] = 0xA5;
        d.Decode(s);
        EXPECT_TRUE(d.marks.passed);
        EXPECT_EQ(d.storage[7][30], 247);
        EXPECT_EQ(d.storage[1][5], 41);
        EXPECT_EQ(d.Pace(), (std::vector<uint8_t>{5}));
    }
    {   // Packed3: groups of two frames; pace byte 112 marks frame 111, 0 marks nothing.
        SmpDecoding d(SmpLayout::Packed3);
        uint8_t s[512] = {};
        // Nine bytes hold two frames of three channels; in the last group, g = 55, the value g +
        // 400 lands in channel 1 of frame 111 as 455.
        for (uint32_t g = 0; g < 56; ++g) {
            card::PackTwelveBitPair(uint16_t(g), uint16_t(g + 100), s + g * 9);
            card::PackTwelveBitPair(uint16_t(g + 200), uint16_t(g + 300), s + g * 9 + 3);
            card::PackTwelveBitPair(uint16_t(g + 400), uint16_t(0xFFF), s + g * 9 + 6);
        }
        // A pace byte is the frame plus one: 112, 1 and 56 give 111, 0 and 55 in byte order, and
        // the zeros are skipped.
        const uint8_t pace[6] = {112, 0, 1, 113, 0, 56};  // 113 lies beyond the sector
        std::memcpy(s + 504, pace, 6);
        Seal(s, 255, 0);
        d.Decode(s);
        EXPECT_TRUE(d.marks.passed);
        EXPECT_EQ(d.storage[0][0], 0);
        EXPECT_EQ(d.storage[1][0], 100);
        EXPECT_EQ(d.storage[2][0], 200);
        EXPECT_EQ(d.storage[0][1], 300);
        EXPECT_EQ(d.storage[1][111], 455);
        EXPECT_EQ(d.storage[2][111], 0xFFF);
        EXPECT_EQ(d.Pace(), (std::vector<uint8_t>{111, 0, 55}));
        // Six equal bytes give six marks: repeats are kept, and the count starts anew with each
        // sector.
        std::memset(s + 504, 7, 6);
        Seal(s, 255, 0);
        d.Decode(s);
        EXPECT_EQ(d.Pace().size(), 6u);
    }
    {   // Packed12: 13-byte frames, pace in bit 6 of byte 2, extra byte 507.
        SmpDecoding d(SmpLayout::Packed12);
        uint8_t s[512] = {};
        // 39 frames of 13 bytes end at byte 506, which leaves 507 for the extra byte.
        for (uint32_t f = 0; f < 39; ++f) {
            uint8_t* b = s + f * 13;
            b[0] = static_cast<uint8_t>(0xF0 | 0x1);  // high nibble is not sample data
            b[1] = static_cast<uint8_t>(f);
            // The low nibble and b[3] make channel 1, 0x222; bit 6 is the pace mark, here in the
            // last frame, and bit 7 must be ignored.
            b[2] = static_cast<uint8_t>((f == 38 ? 0x40 : 0) | 0x80 | 0x2);
            b[3] = 0x22;
            card::PackTwelveBitPair(0x333, 0x444, b + 4);
            card::PackTwelveBitPair(0x555, 0x666, b + 7);
            card::PackTwelveBitPair(0x777, uint16_t(f), b + 10);
        }
        s[507] = 0x9C;
        Seal(s, 255, 0);
        d.Decode(s);
        EXPECT_TRUE(d.marks.passed);
        EXPECT_EQ(d.storage[0][5], 0x105);
        EXPECT_EQ(d.storage[1][5], 0x222);
        EXPECT_EQ(d.storage[2][5], 0x333);
        EXPECT_EQ(d.storage[5][5], 0x666);
        EXPECT_EQ(d.storage[7][38], 38);
        EXPECT_EQ(d.Pace(), (std::vector<uint8_t>{38}));
        EXPECT_EQ(d.marks.extraByte, 0x9C);
    }
}

class SmpSectorFailure : public cardtest::DebugLogFixture {};

TEST_F(SmpSectorFailure, Word3WithAWrongCheckWordEndsWithKindOne) {
    SmpDecoding d(SmpLayout::Word3);
    uint8_t s[512];
    // Pace is set in every word, so a count of 0 later shows that zeroed words were read, not
    // these.
    for (uint32_t w = 0; w < 255; ++w) PutWord(s, w, static_cast<uint16_t>(((w % 3) << 12) | 0x4000 | 7));
    Seal(s, 255, 1);  // sealed for another seed
    d.Decode(s, 3 * 512);
    EXPECT_FALSE(d.marks.passed);
    EXPECT_EQ(d.context.sectorsFailed, 1u);
    for (int ch = 0; ch < 3; ++ch)
        for (int f = 0; f < 85; ++f) ASSERT_EQ(d.storage[ch][f], 0);
    EXPECT_EQ(d.marks.paceCount, 0u);
    // The wrong channel numbers found afterwards add no further line.
    EXPECT_EQ(CheckErrorLines(), 1u);
    // The zeroed words say channel 0; the last one tested is channel 2 of frame 84.
    EXPECT_EQ(d.errors.kind, SmpErrorState::kWrongChannel);
    EXPECT_EQ(d.errors.position, 3u * 512 + 254 * 2);
}

TEST_F(SmpSectorFailure, WrongChannelOfAGoodSectorIsLoggedAndKept) {
    SmpDecoding d(SmpLayout::Word3);
    uint8_t s[512];
    for (uint32_t w = 0; w < 255; ++w) PutWord(s, w, static_cast<uint16_t>(((w % 3) << 12) | 9));
    PutWord(s, 4, 0x2000 | 9);  // frame 1, channel 1 says 2
    Seal(s, 255, 0);
    d.Decode(s, 512);
    EXPECT_TRUE(d.marks.passed);
    // A wrong number does not move the sample: it goes to the channel of its place in the frame.
    EXPECT_EQ(d.storage[1][1], 9);
    EXPECT_EQ(d.errors.kind, SmpErrorState::kWrongChannel);
    EXPECT_EQ(d.errors.position, 512u + 8);
    EXPECT_EQ(CheckErrorLines(), 1u);
}

TEST_F(SmpSectorFailure, FromTheHundredthFailureNothingIsLoggedOrRecorded) {
    // With seed 1 a zero sector fails, so every Decode here is a failure.
    SmpDecoding d(SmpLayout::Packed3, 1);
    for (uint32_t i = 0; i < 99; ++i) {
        uint8_t s[512] = {};
        d.Decode(s, i * 512);
    }
    EXPECT_EQ(d.errors.kind, SmpErrorState::kCheckFailed);
    EXPECT_EQ(d.errors.position, 98u * 512);
    uint8_t s[512] = {};
    // The hundredth is still counted in the context, yet errors keeps the position of the
    // ninety-ninth.
    d.Decode(s, 99 * 512);
    EXPECT_EQ(d.context.sectorsFailed, 100u);
    EXPECT_EQ(d.errors.position, 98u * 512);
    EXPECT_EQ(CheckErrorLines(), 99u);
}

}  // namespace
