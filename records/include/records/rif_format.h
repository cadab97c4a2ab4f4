// Constants and fixed layouts of the record information file (".rif"), shared by its reader
// and writer. See docs/formats/rif.md.
#pragma once

#include <cstdint>

namespace rif {

// Magic words (the first 32 bits, always stored plain).
constexpr uint32_t kMagicV1 = 0xAEDFCCAB;       // old layout 1: plain, no trailer
constexpr uint32_t kMagicV2 = 0xAEDFCCAC;       // old layout 2: trailer and scrambling
constexpr uint32_t kMagicCurrent = 0xAEDFCCAD;  // current layout
constexpr uint32_t kMagicAlt = 0xA2D104BB;      // current layout, alternative magic kept on save

// Versions: 1 and 2 for the old layouts, 0x10000 + minor for the current one.
constexpr uint32_t kVersionBase = 0x10000;
constexpr uint32_t kVersionFirst = 0x10001;
constexpr uint32_t kVersionImportTime = 0x10002;
constexpr uint32_t kVersionEntries = 0x10003;  // 16-byte entries, texts 9 to 12
constexpr uint32_t kVersionCustom = 0x10004;   // flags and custom values
constexpr uint32_t kVersionParts = 0x10005;
constexpr uint32_t kVersionTimeOffset = 0x10006;
constexpr uint32_t kVersionLeadNamesFixed = 0x10007;
constexpr uint32_t kVersionRecordBlock = 0x10008;
constexpr uint32_t kVersionExtraText = 0x10009;
constexpr uint32_t kVersionCurrent = 0x10009;  // the only version written

// Scrambling starts after the magic.
constexpr uint32_t kScrambleOffset = 4;
// The largest ".rif" a folder's scan reads: what a read by path takes too (a 32-bit length),
// so scan and database list the same records.
constexpr uint32_t kLargestScannedFile = UINT32_MAX - 1;

// Header block (item 2): 16-bit major, 16-bit minor, 32-bit header flags, 32-bit reserved.
constexpr uint32_t kHeaderSize = 12;
constexpr uint16_t kMajorCurrent = 1;
constexpr uint16_t kMajorRefused = 2;
constexpr uint32_t kHeaderFlagRefused = 0x8000;

// Fixed blocks.
constexpr uint32_t kChannelSize = 56;
constexpr uint32_t kChannelLeadNameOffset = 18;
constexpr uint32_t kLeadNameUnits = 18;
constexpr uint32_t kViewEntrySize = 8;
constexpr uint32_t kViewEntrySizeV1 = 2;  // version 1 keeps only bytes 0 and 1
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kRecordIdSize = 16;
constexpr uint32_t kRecordBlockSize = 64;
constexpr uint32_t kRecordBlockMagicOffset = 20;
constexpr uint32_t kRecordBlockCounterOffset = 24;
constexpr uint32_t kV1SkippedBytes = 44 + 4;  // 44 raw bytes and a 32-bit value

// Record id (item 15): 64-bit creation time, 32-bit milliseconds since system start,
// 32-bit random word.
constexpr uint32_t kIdTimeOffset = 0;
constexpr uint32_t kIdTickOffset = 8;
constexpr uint32_t kIdRandomOffset = 12;

// Parts (item 20): each starts with a 32-bit version word, major in bits 16 to 23.
constexpr uint32_t kPartVersion = 0x10001;

// Record status (item 9, and each part's): how far the record's analysis has come.
constexpr uint8_t kStatusNotAnalysed = 0;
constexpr uint8_t kStatusNotDiagnosed = 1;
constexpr uint8_t kStatusAnalysed = 2;
constexpr uint8_t kStatusPrinted = 3;
constexpr uint8_t kStatusReportOnly = 4;  // a report without samples

// Record flags.
constexpr uint32_t kFlagKindMask = 0x3;
constexpr uint32_t kFlagOption = 0x4;
constexpr uint32_t kFlagSubfolder = 0x8;
constexpr uint32_t kFlagMultiPart = 0x10;
constexpr uint32_t kFlagBackedUp = 0x20;
constexpr uint32_t kFlagReportUploaded = 0x40;
constexpr uint32_t kFlagHl7 = 0x80;

// Custom value keys used by the record store.
constexpr uint32_t kKeyTimeOffset = 2;
constexpr uint32_t kKeyDisplayValue = 11;
constexpr uint32_t kKeyGivenName = 12;
constexpr uint32_t kKeyBirthDate = 13;
constexpr uint32_t kKeyText14 = 14;
constexpr uint32_t kKeyValue64 = 21;

constexpr int32_t kDefaultDisplayValue = 4;

}  // namespace rif
