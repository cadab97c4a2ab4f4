// The 512-byte sample sectors of an area card's sample window. Three layouts, chosen by the
// recording's lead value; samples are 12-bit pairs (twelve_bit_packing.h) in time order with
// the stored channels interleaved. The check word is CRC-16/CCITT (initial 0xFFFF, no final
// XOR) over bytes 0-509, stored little-endian at 510.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace card::area_sector {

inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kFlagByte = 508;
inline constexpr size_t kSideByte = 509;
inline constexpr size_t kCheckWord = 510;
inline constexpr uint16_t kCrcInitial = 0xFFFF;

inline constexpr uint8_t kFlagEvent = 0x01;       // an event mark falls in this sector
inline constexpr uint8_t kFlagPaceAtStart = 0x02;  // pace at sample 0 when pace byte 0 is 0

// A one-lead sector's pace bytes from index (high mark - 1) on count from this sample.
inline constexpr uint32_t kHighMarkBase = 256;

enum class AreaLayout { OneLead, ThreeLead, TwelveLead };

struct AreaLayoutInfo {
    int leadValue;                // the recording's lead value that selects the layout
    uint32_t channels;            // stored channels
    uint32_t samplesPerChannel;   // per sector
    uint32_t sampleBytes;         // bytes 0 .. sampleBytes-1 hold samples
    uint32_t paceFirst;           // first pace-mark byte
    uint32_t paceCount;           // pace-mark bytes
    int highMarkByte;             // -1 when the layout has none
    constexpr uint32_t SamplesPerSector() const { return channels * samplesPerChannel; }
};

inline constexpr AreaLayoutInfo kOneLead{1, 1, 320, 480, 480, 16, 496};
inline constexpr AreaLayoutInfo kThreeLead{3, 3, 110, 495, 500, 8, -1};
inline constexpr AreaLayoutInfo kTwelveLead{12, 8, 41, 492, 500, 8, -1};

static_assert(kOneLead.sampleBytes * 2 == kOneLead.SamplesPerSector() * 3);
static_assert(kThreeLead.sampleBytes * 2 == kThreeLead.SamplesPerSector() * 3);
static_assert(kTwelveLead.sampleBytes * 2 == kTwelveLead.SamplesPerSector() * 3);
static_assert(kOneLead.paceFirst + kOneLead.paceCount == 496);
static_assert(kThreeLead.paceFirst + kThreeLead.paceCount <= kFlagByte);

inline constexpr const AreaLayoutInfo& Info(AreaLayout layout) {
    return layout == AreaLayout::OneLead     ? kOneLead
           : layout == AreaLayout::ThreeLead ? kThreeLead
                                             : kTwelveLead;
}

// Lead values 1, 3 and 12 have a layout; any other is refused before decoding.
inline std::optional<AreaLayout> LayoutForLeadValue(int leadValue) {
    switch (leadValue) {
        case 1: return AreaLayout::OneLead;
        case 3: return AreaLayout::ThreeLead;
        case 12: return AreaLayout::TwelveLead;
        default: return std::nullopt;
    }
}

}  // namespace card::area_sector
