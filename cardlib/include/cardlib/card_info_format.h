// The raw card information area: where its redundant records lie (on the whole card, or in
// the image file "ZIZE.BIN" that holds the area from raw sector kImageBase on) and the layout
// of the card-information record. Every area record is 512 bytes and ends with the CRC-16
// (CardCrc16, initial 0xFFFF) of bytes 0-509, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plexmod::area {

inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kCrcOffset = 510;  // u16, CRC-16 of bytes 0-509
inline constexpr uint16_t kCrcInitial = 0xFFFF;

// Image sector = raw sector - kImageBase.
inline constexpr uint32_t kImageBase = 0x1CE000;
inline constexpr const char* kImageFileName = "ZIZE.BIN";

// A record kept as 4 consecutive copies at each of two starts; 8 copies are voted on.
struct TwinRun {
    uint32_t first, second;
};
inline constexpr size_t kCopiesPerRun = 4;
inline constexpr size_t kCopies = 2 * kCopiesPerRun;

inline constexpr TwinRun kProbeZize = {0x1D0000, 0x1E0000};
inline constexpr TwinRun kProbeVuzo = {0x207000, 0x217000};  // raw card only
inline constexpr TwinRun kParameter = {0x200000, 0x210000};
inline constexpr TwinRun kCardInfo = {0x220000, 0x230000};

inline constexpr uint32_t kSignatureZize = 0x455A495A;  // "ZIZE" as the first 32 bits
inline constexpr uint32_t kSignatureVuzo = 0x4F5A5556;  // "VUZO"

// Raw cards: the card's volume must be at most this large (the area lies behind it).
inline constexpr uint64_t kRawCardVolumeLimit = 0x3A000000;

// The 8 sectors of a twin run in the numbering of the handle (raw, or image when `image`).
inline std::array<uint32_t, kCopies> CopySectors(TwinRun run, bool image) {
    std::array<uint32_t, kCopies> s{};
    const uint32_t base = image ? kImageBase : 0;
    for (uint32_t i = 0; i < kCopiesPerRun; ++i) {
        s[i] = run.first - base + i;
        s[kCopiesPerRun + i] = run.second - base + i;
    }
    return s;
}
inline uint32_t AreaSector(uint32_t raw, bool image) { return image ? raw - kImageBase : raw; }

// The parameter record: only the option flags are read (the field of the parameter file).
inline constexpr size_t kParameterFlags = 12;  // u32

}  // namespace plexmod::area

namespace plexmod::cardinfo {

inline constexpr size_t kSize = 512;
inline constexpr uint32_t kTag = 0xB5A4C3E2;

inline constexpr size_t kRecordedLength = 0;  // u32, sectors
inline constexpr size_t kTagOffset = 4;       // u32
inline constexpr size_t kErrors = 14;         // 16 x {u8 code, u32 sector}
inline constexpr size_t kErrorCount = 16;
inline constexpr size_t kBatteryStart = 104;  // u8, volts x 102
inline constexpr size_t kBatteryEnd = 105;    // u8
inline constexpr size_t kSampleRate = 114;    // u16
inline constexpr size_t kEventCount = 118;    // u16, event records of the recording
inline constexpr size_t kLeadValue = 120;     // u8
inline constexpr size_t kRecorderType = 121;  // u8, also the format code
inline constexpr size_t kRecordingFlags = 288;  // u32
inline constexpr size_t kCardValue = 336;     // i32; -1 after preparation
inline constexpr size_t kPrepareTime = 400;   // i64, seconds since 1970 UTC
inline constexpr size_t kLengthCode = 408;    // u8: 1 = 24 h, 2 = 48 h, 7 = 168 h
inline constexpr size_t kPacemaker = 409;     // u8: 0, 1, 2 or 5
inline constexpr size_t kFlags = 410;         // u32, unaligned
inline constexpr size_t kPrepareCount = 414;  // u16
inline constexpr size_t kState = 424;         // u8
inline constexpr size_t kLongRecording = 432; // u32
inline constexpr size_t kField436 = 436;      // u32, 31 after preparation
inline constexpr size_t kTimeZone = 440;      // i8, seconds west of UTC / 360
inline constexpr size_t kNumber = 442;        // u32, unaligned
inline constexpr size_t kPatientId = 448;     // 16 x UTF-16, at most 15 and a 0
inline constexpr size_t kPatientIdUnits = 16;

inline constexpr uint32_t kFlagTimeZoneValid = 0x1;
inline constexpr uint32_t kRecordingFlagMotion = 0x2;  // in kRecordingFlags
inline constexpr uint32_t kField436Value = 31;

inline constexpr uint8_t kLength24h = 1, kLength48h = 2, kLength168h = 7;
inline constexpr uint8_t kPacemakerOther = 5;
inline constexpr uint8_t kStateRecorded = 1;

// CardAreaPrepareRequest::resultFlags
inline constexpr uint32_t kResultHistoryFailed = 0x20;

static_assert(kErrors + kErrorCount * 5 == 94);
static_assert(kPatientId + kPatientIdUnits * 2 == 480);

}  // namespace plexmod::cardinfo
