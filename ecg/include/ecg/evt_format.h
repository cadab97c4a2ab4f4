// Layout of the record's event file ".evt", shared by its reader and writer.
#pragma once

#include <cstdint>

namespace evt {

constexpr uint32_t kMagic = 0xF875A2B0;
constexpr uint32_t kSaveVersion = 0x00010004;
constexpr uint32_t kMajor = 1;
constexpr uint32_t kWithAutomaticFlag = 0x00010002;  // adds the automatic byte
constexpr uint32_t kWithSecondTable = 0x00010003;    // adds flags, option bytes, second table
constexpr uint32_t kWithLastOptionByte = 0x00010004;

// The fixed part of an event record (start, end, print byte, kind, option word, marker, and
// the two string counts of empty texts): the smallest record any version can have.
constexpr uint32_t kMinEventRecord = 4 + 4 + 1 + 4 + 4 + 4 + 4 + 4;
constexpr uint32_t kSecondRecordSize = 20;

constexpr uint32_t kSecondKindA = 100;
constexpr uint32_t kSecondKindB = 200;

}  // namespace evt
