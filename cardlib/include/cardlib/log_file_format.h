// "HMHLTR01.LOG": 32 log records of 512 bytes, slot n at n x 512. Little-endian unless noted;
// fields the recorder owns are read as they are and never interpreted here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexmod::logfile {

inline constexpr const char* kFileName = "HMHLTR01.LOG";
inline constexpr size_t kRecordSize = 512;
inline constexpr size_t kSlotCount = 32;
inline constexpr size_t kFileSize = kRecordSize * kSlotCount;

inline constexpr size_t kLength1 = 0;        // u32, recorded length in sectors, first copy
inline constexpr size_t kLastCluster = 4;    // recorder's
inline constexpr size_t kLastSector = 6;     // recorder's
inline constexpr size_t kState = 10;         // u8
inline constexpr size_t kErrors = 13;        // 16 x {u8 code, u32 sector}
inline constexpr size_t kErrorCount = 16;
inline constexpr size_t kErrorEntrySize = 5;
inline constexpr size_t kBatteryStart = 93;  // recorder's
inline constexpr size_t kBatteryEnd = 94;    // recorder's
inline constexpr size_t kTimeZone = 95;      // i8, seconds west of UTC / 360
inline constexpr size_t kStartTime = 96;     // i64, seconds since 1970 UTC
inline constexpr size_t kPatientId = 104;    // 12 x UTF-16
inline constexpr size_t kPatientIdUnits = 12;
inline constexpr size_t kMotionSectors = 128; // u32, sectors of "HMHLTR01.XLD"
inline constexpr size_t kRateGate = 136;     // u16; the rate at 138 counts only when >= 16
inline constexpr size_t kSampleRate = 138;   // u16
inline constexpr size_t kMotionRate = 140;   // u16, Hz
inline constexpr size_t kEventLimit = 142;   // u16, records of "HMMISC01.USD"
inline constexpr size_t kLength2 = 256;      // u32
inline constexpr size_t kLength3 = 260;      // u32
inline constexpr size_t kSerial = 400;       // recorder's, big-endian
inline constexpr size_t kFlags = 412;        // u32
inline constexpr size_t kFileFlags = 416;    // u32, the side files the recorder left
inline constexpr size_t kShutdownCode = 420; // recorder's
inline constexpr size_t kNumber = 439;       // u32, unaligned
inline constexpr size_t kCardValue = 500;    // i32
inline constexpr size_t kFormatCode = 504;   // i32; -1 / -2 = prepared, nothing recorded
inline constexpr size_t kTag = 508;          // u32

inline constexpr uint32_t kRecordTag = 0xB5A4C3E2;
inline constexpr uint32_t kFlagTimeZoneValid = 0x1;
inline constexpr uint32_t kFileFlagMotion = 0x2;      // "HMHLTR01.XLD" present
inline constexpr uint32_t kFileFlagSectorByte = 0x4;  // an extra byte per sample sector
inline constexpr uint32_t kFileFlagMotionBeq = 0x8;   // the motion file gives the ".beq"
inline constexpr uint32_t kFileFlagEvents = 0x10;     // "HMMISC01.USD" present
inline constexpr uint8_t kStateRecorded = 1;
inline constexpr uint8_t kStateReadBack = 2;

static_assert(kErrors + kErrorCount * kErrorEntrySize == kBatteryStart);
static_assert(kPatientId + kPatientIdUnits * 2 == 128);
static_assert(kTag + 4 == kRecordSize);

}  // namespace plexmod::logfile
