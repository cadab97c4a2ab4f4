// The 512-byte sectors of a card's sample file ("HMHLTR0n.SMP"). Four layouts, chosen once
// per reading from the record's channel count and the recording's format code. Sample
// fields are big-endian 12-bit values; the check word is little-endian at 510:
//   ((odd sum XOR sum) + seed) mod 65536, over big-endian words 0 .. W-1, where sum adds all
//   the words, odd sum those with bit 0 set, and W is the samples per sector for the word
//   layouts and always 255 for the packed ones; the seed is the control header's record count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace card::smp_sector {

inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kCheckWord = 510;
inline constexpr uint32_t kPackedCheckWords = 255;

enum class SmpLayout { Word3, Packed3, Word12, Packed12 };

struct SmpLayoutInfo {
    uint32_t samplesPerSector;  // all stored channels
    uint32_t channels;          // stored channels
    uint32_t framesPerSector;
    uint32_t sampleBytes;       // bytes 0 .. sampleBytes-1 hold samples
};

inline constexpr SmpLayoutInfo kWord3{255, 3, 85, 510};
inline constexpr SmpLayoutInfo kPacked3{336, 3, 112, 504};
inline constexpr SmpLayoutInfo kWord12{248, 8, 31, 496};
inline constexpr SmpLayoutInfo kPacked12{312, 8, 39, 507};

static_assert(kWord3.channels * kWord3.framesPerSector == kWord3.samplesPerSector);
static_assert(kPacked3.channels * kPacked3.framesPerSector == kPacked3.samplesPerSector);
static_assert(kWord12.channels * kWord12.framesPerSector == kWord12.samplesPerSector);
static_assert(kPacked12.channels * kPacked12.framesPerSector == kPacked12.samplesPerSector);
static_assert(kWord3.samplesPerSector * 2 == kWord3.sampleBytes);
static_assert(kWord12.samplesPerSector * 2 == kWord12.sampleBytes);

inline constexpr const SmpLayoutInfo& Info(SmpLayout layout) {
    switch (layout) {
        case SmpLayout::Word3: return kWord3;
        case SmpLayout::Packed3: return kPacked3;
        case SmpLayout::Word12: return kWord12;
        default: return kPacked12;
    }
}

// Word layouts: bits 0-11 sample, Word3 bits 12-13 the word's channel, bit 14 of a frame's
// channel-1 word a pace pulse.
inline constexpr uint16_t kSampleMask = 0x0FFF;
inline constexpr uint16_t kWordPace = 0x4000;
inline constexpr int kWordChannelShift = 12;
inline constexpr uint16_t kWordChannelMask = 0x3;

// Packed3: 56 groups of 9 bytes, two frames each, then six pace bytes; a value v of 1-112
// marks frame v-1.
inline constexpr size_t kPacked3GroupBytes = 9;
inline constexpr size_t kPacked3PaceFirst = 504;
inline constexpr size_t kPacked3PaceCount = 6;
static_assert(kPacked3.framesPerSector / 2 * kPacked3GroupBytes == kPacked3PaceFirst);

// Packed12: 39 frames of 13 bytes; bit 6 of the frame's byte 2 marks a pace pulse; byte 507
// is the sector's extra byte (".beq" entry).
inline constexpr size_t kPacked12FrameBytes = 13;
inline constexpr uint8_t kPacked12Pace = 0x40;
inline constexpr size_t kPacked12ExtraByte = 507;
static_assert(kPacked12.framesPerSector * kPacked12FrameBytes == kPacked12ExtraByte);

inline constexpr int kFormatCodePacked3 = 3;
inline constexpr int kFormatCodePacked12 = 33;

// Channel counts 1-3 read a three-channel layout, 12 an eight-channel one; others have none.
inline std::optional<SmpLayout> ChooseLayout(int recordChannels, int formatCode) {
    if (recordChannels >= 1 && recordChannels <= 3)
        return formatCode == kFormatCodePacked3 ? SmpLayout::Packed3 : SmpLayout::Word3;
    if (recordChannels == 12)
        return formatCode == kFormatCodePacked12 ? SmpLayout::Packed12 : SmpLayout::Word12;
    return std::nullopt;
}

}  // namespace card::smp_sector
