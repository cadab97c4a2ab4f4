// "HMHLTR01.CEC": the 512-byte control header of a card with files. Little-endian; every byte
// not named here is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexmod::cec {

inline constexpr const char* kFileName = "HMHLTR01.CEC";
inline constexpr size_t kSize = 512;

inline constexpr size_t kCounter = 0;          // u32; low 5 bits = current log slot
inline constexpr size_t kCounterXorTag = 4;    // u32
inline constexpr size_t kSampleSectors = 8;    // u32; sample-file size / 512
inline constexpr size_t kRecordCount = 12;     // u16; preparations, wraps
inline constexpr size_t kCrcOfFatCrcs = 19;    // u8; CRC-8 of bytes 20..275
inline constexpr size_t kFatSectorCrcs = 20;   // 256 x u8
inline constexpr size_t kFatSectorCrcCount = 256;
inline constexpr size_t kOne = 276;            // u8; always 1
inline constexpr size_t kPartialFatCrc = 277;  // u8
inline constexpr size_t kFirstCluster = 384;   // u16; of the sample file
inline constexpr size_t kControlValue = 400;   // u32
inline constexpr size_t kFixedBlock = 404;     // 32 bytes
inline constexpr size_t kFixedBlockSize = 32;
inline constexpr uint8_t kFixedBlockStart[5] = {1, 2, 2, 2, 2};
inline constexpr size_t kLinkWord = 498;       // u16; first cluster XOR record count
inline constexpr size_t kFlags = 500;          // u32
inline constexpr size_t kCheckBytes = 504;     // 4 x u8
inline constexpr size_t kFamilyTag = 508;      // u32

inline constexpr uint32_t kTagTwelveLead = 0xA1C9F6D0;
inline constexpr uint32_t kTagThreeChannel = 0xA1C9F6D7;
inline constexpr uint32_t kFlagCheckBytes = 0x1;
inline constexpr uint32_t kFlagBackupInUse = 0x2;
inline constexpr uint32_t kSampleSectorCap = 1080000;
inline constexpr uint32_t kSlotMask = 31;

static_assert(kFamilyTag + 4 == kSize);
static_assert(kFatSectorCrcs + kFatSectorCrcCount == kOne);

}  // namespace plexmod::cec
