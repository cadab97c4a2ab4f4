// Records that cross the card library's boundary. They live in the caller's memory; the
// library fills or reads them during a call and keeps no pointer to them afterwards. Records
// that are stored on the card (control header, log record, information area) cross as plain
// 512-byte buffers; their layouts are in the per-file format headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// Reports read, write and copy-disagreement failures; see the event codes below.
typedef void (*CardLogCallback)(int32_t code, void* data, void* count);

// Raw access to a card's FAT16 volume.
struct CardVolume {
    intptr_t handle;  // descriptor of the volume device or image; -1 when closed
    uint32_t bytesPerSector;
    uint32_t sectorsPerCluster;
    uint32_t reservedSectors;
    uint32_t fatCount;
    uint32_t sectorsPerFat;
    uint32_t rootEntries;
    uint8_t kind;   // 2 = FAT volume, 0 = other
    uint8_t drive;  // drive letter
};

struct FatFingerprint {
    uint8_t sectorCrcs[256];  // CRC-8 of each sector of FAT copy 0; 0xFF past its end
    uint16_t firstCluster;
    uint32_t size;            // file size in 512-byte sectors
    uint8_t partialCrc;       // CRC-8 of FAT sector 0 without its first 4 bytes
};

// One entry of a recorder's error list, exactly as stored: a code byte and a little-endian
// sector position.
struct CardErrorEntry {
    uint8_t code;  // 0 = no entry
    uint8_t position[4];
};
static_assert(sizeof(CardErrorEntry) == 5);

struct CardPrepareRequest {
    uint32_t drive;         // drive letter in the low 16 bits
    int32_t state;          // state byte of the new log record; 1 is refused
    int32_t cardValue;      // -1 for a 3-channel card, -2 for a 12-lead card
    uint32_t controlValue;  // stored in the control header
    uint32_t flags;         // kPrepare* below
    uint8_t recreate;       // 1 = make the log and control files anew first
    const char16_t* patientId;  // null-terminated or null
    uint32_t number;            // written unchanged into the log record
    uint32_t resultFlags;       // out: kPrepareResult* below
};

struct LogSearchCriteria {
    uint32_t minimum;   // sectors (mode non-zero) or seconds (mode zero)
    uint8_t mode;
    float defaultRate;  // samples per second when the record gives none
};

struct CardAreaPrepareRequest {
    uint32_t kind;  // recording kind 7, 8 or 9
    uint32_t pacemakerMode;
    uint32_t state;
    uint32_t longRecordingValue;
    const char16_t* patientId;
    uint32_t number;
    uint32_t resultFlags;  // out: 0x20 = the history could not be written
};

}  // extern "C"

namespace plexmod {

inline constexpr intptr_t kInvalidHandle = -1;
inline constexpr size_t kRecordSize = 512;
inline constexpr size_t kLogImageSize = 16384;

// Event codes of CardLogCallback.
enum CardEvent : int32_t {
    kEventSectorRead = 1,        // data: 32-bit sector; count: null
    kEventSectorsRead = 2,       // data: 32-bit first sector; count: null
    kEventSectorWrite = 17,      // data: 32-bit first sector; count: null
    kEventBlobWrite = 18,        // data: 32-bit sector of the place; count: null
    kEventNoAgreement = 32,      // data: table of sectors; count: byte with the best agreement
    kEventPartialAgreement = 33, // data: table of sectors; count: byte with the chosen copy's agreement
    kEventUnsupportedFs = 48,    // data and count null
    kEventVolumeDamaged = 64,    // data: 32-bit damage kind (os::VolumeDamageKind); count: 32-bit cluster
};

// CardPrepareRequest::flags
inline constexpr uint32_t kPrepareTwelveLead = 0x1;
inline constexpr uint32_t kPrepareCapSampleSize = 0x2;
inline constexpr uint32_t kPrepareBackupInUse = 0x4;
// CardPrepareRequest::resultFlags
inline constexpr uint32_t kPrepareHeaderDiffered = 0x1;
inline constexpr uint32_t kPrepareHeaderRewritten = 0x2;
inline constexpr uint32_t kPrepareLogDiffered = 0x4;
inline constexpr uint32_t kPrepareLogRewritten = 0x8;

}  // namespace plexmod
