/*
 * Turns raw card sectors into one sample array per channel and collects the pace marks found on
 * the way. DecodeSmpSectors walks a block and hands each sector to DecodeSmpSector, which checks
 * it first and then picks the unpacker for its layout. The check is part of the decoding: it puts
 * word layouts into host byte order in place and zeroes a sector that fails. The failure count in
 * the shared CardReadingContext also limits how many failures are reported.
 */
#include "card/smp_sector_decoder.h"

#include <cstring>

#include "card/twelve_bit_packing.h"
#include "core/debuglog.h"
#include "os/bytes.h"

namespace ss = card::smp_sector;

namespace {

uint16_t LoadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Both sums wrap at 16 bits. For the words 3 and 4, sum is 7 and odd, which takes odd values
// alone, is 3; Expected with seed 10 gives (3 ^ 7) + 10 = 14.
struct CheckSums {
    uint16_t sum = 0;
    uint16_t odd = 0;
    void Add(uint16_t v) {
        sum = static_cast<uint16_t>(sum + v);
        if (v & 1) odd = static_cast<uint16_t>(odd + v);
    }
};

uint16_t Expected(const CheckSums& sums, uint16_t seed) { return static_cast<uint16_t>((sums.odd ^ sums.sum) + seed); }

// A failed sector is cleared, so the unpackers go on and write zero samples without pace marks,
// and later frames keep their places.
bool Judge(uint8_t* sector, uint16_t expected, CardReadingContext& context) {
    context.sectorsChecked.fetch_add(1);
    if (expected == os::LoadU16(sector + ss::kCheckWord)) return true;
    context.sectorsFailed.fetch_add(1);
    std::memset(sector, 0, ss::kSectorSize);
    return false;
}

}  // namespace

// Rewrites the summed words in host order for UnpackWords, so it must run once on a raw sector: on
// a little-endian host a second run would swap them back. Words past samplesPerSector are neither
// summed nor converted.
bool CheckWordSector(uint8_t* sector, CardReadingContext& context) {
    uint32_t words = context.samplesPerSector.load();
    if (words > ss::kCheckWord / 2) words = ss::kCheckWord / 2;  // never into the check word
    CheckSums sums;
    for (uint32_t i = 0; i < words; ++i) {
        const uint16_t v = LoadBigEndian16(sector + 2 * i);
        std::memcpy(sector + 2 * i, &v, sizeof v);
        sums.Add(v);
    }
    return Judge(sector, Expected(sums, context.sectorCheckSeed.load()), context);
}

// Leaves the sector unchanged, because the packed layouts are unpacked from their raw bytes. The
// loop's second bound keeps the check word out of its own sum.
uint16_t SmpSectorCheckWord(const uint8_t* sector, uint32_t words, uint16_t seed) {
    CheckSums sums;
    for (uint32_t i = 0; i < words && i < ss::kCheckWord / 2; ++i) sums.Add(LoadBigEndian16(sector + 2 * i));
    return Expected(sums, seed);
}

bool CheckPackedSector(uint8_t* sector, CardReadingContext& context) {
    return Judge(sector, SmpSectorCheckWord(sector, ss::kPackedCheckWords, context.sectorCheckSeed.load()), context);
}

namespace {

uint16_t HostWord(const uint8_t* sector, uint32_t index) {
    uint16_t v;
    std::memcpy(&v, sector + 2 * index, sizeof v);
    return v;
}

void UnpackWords(const uint8_t* sector, const ss::SmpLayoutInfo& info, bool channelNumbers,
                 uint16_t* const* channels, uint32_t firstFrame, uint32_t sectorPosition,
                 bool passed, CardReadingContext& context, SmpErrorState& errors,
                 SmpSectorMarks& marks) {
    for (uint32_t f = 0; f < info.framesPerSector; ++f) {
        for (uint32_t ch = 0; ch < info.channels; ++ch) {
            // Channels lie side by side within a frame: with 3 channels, frame 2 of channel 1 is
            // word 2 * 3 + 1 = 7, at byte 14.
            const uint32_t w = f * info.channels + ch;
            const uint16_t v = HostWord(sector, w);
            channels[ch][firstFrame + f] = v & ss::kSampleMask;
            // A zeroed sector reads as channel number 0 throughout and so mismatches for the other
            // channels; passed keeps that from being logged a second time.
            if (channelNumbers && ((v >> ss::kWordChannelShift) & ss::kWordChannelMask) != ch &&
                context.sectorsFailed.load() < CardReadingContext::kLoggedFailureLimit) {
                errors.kind = SmpErrorState::kWrongChannel;
                errors.position = sectorPosition + w * 2;
                if (passed) DebugPrintf(u"Check Error!=0x%X\n", errors.position);
            }
            if (ch == 1 && (v & ss::kWordPace)) marks.pace[marks.paceCount++] = static_cast<uint8_t>(f);
        }
    }
}

void UnpackPacked3(const uint8_t* sector, uint16_t* const* channels, uint32_t firstFrame,
                   SmpSectorMarks& marks) {
    uint32_t frame = firstFrame;
    for (size_t g = 0; g < ss::kPacked3PaceFirst; g += ss::kPacked3GroupBytes) {
        uint16_t v[6];
        card::UnpackTwelveBitPair(sector + g, v[0], v[1]);
        card::UnpackTwelveBitPair(sector + g + 3, v[2], v[3]);
        card::UnpackTwelveBitPair(sector + g + 6, v[4], v[5]);
        // Six values are two frames of three channels: v[4] goes to channel 4 % 3 = 1 of the
        // second frame, 4 / 3 = 1.
        for (int i = 0; i < 6; ++i) channels[i % 3][frame + i / 3] = v[i];
        frame += 2;
    }
    for (size_t i = 0; i < ss::kPacked3PaceCount; ++i) {
        // A value past the sector's last frame would mark a pulse in another sector.
        const uint8_t p = sector[ss::kPacked3PaceFirst + i];
        // The stored positions count from 1, and 0 means no pulse: a byte of 5 becomes mark 4.
        if (p != 0 && p <= ss::kPacked3.framesPerSector) marks.pace[marks.paceCount++] = static_cast<uint8_t>(p - 1);
    }
}

void UnpackPacked12(const uint8_t* sector, uint16_t* const* channels, uint32_t firstFrame,
                    SmpSectorMarks& marks) {
    for (uint32_t f = 0; f < ss::kPacked12.framesPerSector; ++f) {
        const uint8_t* b = sector + f * ss::kPacked12FrameBytes;
        uint16_t* const* c = channels;
        const uint32_t i = firstFrame + f;
        // The first two channels have two bytes each, with the value's top four bits in the low
        // half of the first: 0x17, 0x2A gives 0x72A = 1834. The high half is no part of the value.
        c[0][i] = static_cast<uint16_t>(((b[0] & 0x0F) << 8) | b[1]);
        c[1][i] = static_cast<uint16_t>(((b[2] & 0x0F) << 8) | b[3]);
        card::UnpackTwelveBitPair(b + 4, c[2][i], c[3][i]);
        card::UnpackTwelveBitPair(b + 7, c[4][i], c[5][i]);
        card::UnpackTwelveBitPair(b + 10, c[6][i], c[7][i]);
        if (b[2] & ss::kPacked12Pace) marks.pace[marks.paceCount++] = static_cast<uint8_t>(f);
    }
    marks.extraByte = sector[ss::kPacked12ExtraByte];
}

}  // namespace

void DecodeSmpSector(uint8_t* sector, ss::SmpLayout layout, uint16_t* const* channels,
                     uint32_t firstFrame, uint32_t sectorPosition, CardReadingContext& context,
                     SmpErrorState& errors, SmpSectorMarks& marks) {
    const bool words = layout == ss::SmpLayout::Word3 || layout == ss::SmpLayout::Word12;
    // Reset here because DecodeSmpSectors passes the same marks for every sector.
    marks = SmpSectorMarks{};
    marks.passed = words ? CheckWordSector(sector, context) : CheckPackedSector(sector, context);
    // Judge has already counted this failure, so a limit of N lets at most N - 1 failures through.
    // Decoding continues either way, on zeros.
    if (!marks.passed && context.sectorsFailed.load() < CardReadingContext::kLoggedFailureLimit) {
        errors.kind = SmpErrorState::kCheckFailed;
        errors.position = sectorPosition;
        DebugPrintf(u"Check Error!=0x%X\n", sectorPosition);
    }
    switch (layout) {
        case ss::SmpLayout::Word3:
        case ss::SmpLayout::Word12:
            UnpackWords(sector, ss::Info(layout), layout == ss::SmpLayout::Word3, channels, firstFrame,
                        sectorPosition, marks.passed, context, errors, marks);
            break;
        case ss::SmpLayout::Packed3: UnpackPacked3(sector, channels, firstFrame, marks); break;
        case ss::SmpLayout::Packed12: UnpackPacked12(sector, channels, firstFrame, marks); break;
    }
}

void DecodeSmpSectors(uint8_t* sectors, uint32_t n, ss::SmpLayout layout, uint16_t* const* channels,
                      uint32_t firstFrame, uint32_t blockPosition, CardReadingContext& context, SmpErrorState& errors,
                      std::vector<uint64_t>& paceFrames, uint8_t* extraBytes) {
    const uint32_t fps = ss::Info(layout).framesPerSector;
    SmpSectorMarks marks;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t first = firstFrame + i * fps;
        DecodeSmpSector(sectors + size_t{i} * ss::kSectorSize, layout, channels, first,
                        blockPosition + i * static_cast<uint32_t>(ss::kSectorSize), context, errors, marks);
        // Marks become absolute frame numbers in 64 bits and are appended to what paceFrames
        // holds. With firstFrame 1000 and 110 frames a sector, mark 4 of sector i = 2 becomes 1000
        // + 220 + 4 = 1224.
        for (uint32_t p = 0; p < marks.paceCount; ++p) paceFrames.push_back(uint64_t{first} + marks.pace[p]);
        if (extraBytes) extraBytes[i] = marks.extraByte;
    }
}
