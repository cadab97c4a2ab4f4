// Layout of the beat table file ".ebt", shared by its reader and writer. Three file types:
// 0 and 1 hold 16-byte legacy records (type 1 with positions and sample counts doubled);
// 2 is the current form: a 24-byte header and 24-byte records, or, without the header's
// magic, bare 20-byte records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ebt {

constexpr uint32_t kMagic = 0xEB0A5F00;
constexpr uint32_t kVersion = 0x01000000;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kHeaderOffVersion = 4;
constexpr uint32_t kHeaderOffRecordSize = 8;
constexpr uint32_t kHeaderOffKeptValue = 12;

constexpr uint32_t kRecordSize = 24;           // the record in memory and in type 2
constexpr uint32_t kHeaderlessRecordSize = 20;  // type 2 without the header's magic
constexpr uint32_t kLegacyRecordSize = 16;      // types 0 and 1
constexpr uint32_t kLargestRecordSize = 480;    // larger stored records are refused

// Offsets inside a 24-byte record.
constexpr size_t kOffPosition = 0;
constexpr size_t kOffSampleCount = 4;
constexpr size_t kOffCode = 6;
constexpr size_t kOffLabelMarker = 7;
constexpr size_t kOffTemplate = 8;
constexpr size_t kOffSt = 10;  // three 16-bit ST words
constexpr size_t kOffStatMark = 16;
constexpr size_t kOffSpare = 17;
constexpr size_t kOffTimeCorrection = 18;
constexpr size_t kOffFlags = 19;
constexpr size_t kOffExtIndex = 20;

// Offsets inside a 16-byte legacy record.
constexpr size_t kLegacyOffCode = 0;
constexpr size_t kLegacyOffTemplate = 1;
constexpr size_t kLegacyOffSampleCount = 2;
constexpr size_t kLegacyOffPosition = 4;
constexpr size_t kLegacyOffFill1 = 8;
constexpr size_t kLegacyOffFill2 = 12;

constexpr uint16_t kNoStLevel = 0xFFFF;
constexpr uint8_t kNoLabel = 127;

// Legacy beat codes and the current codes they stand for.
constexpr uint8_t LegacyToCode(uint8_t legacy) {
    switch (legacy) {
        case 31: return 177;
        case 32: return 68;
        case 33: return 5;
        case 48: case 49: return 32;
        case 97: return 41;
        case 240: case 244: return 179;
        case 249: return 56;
        default: return 207;
    }
}

constexpr uint8_t CodeToLegacy(uint8_t code) {
    switch (code) {
        case 177: return 31;
        case 68: return 32;
        case 32: case 33: return 48;
        case 41: case 48: return 97;
        case 56: return 249;
        case 179: return 240;
        default: return 33;
    }
}

}  // namespace ebt
