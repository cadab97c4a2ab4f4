// What the twelve texts of a record hold, by their place in RecordInfo::texts (text n is
// texts[n - 1]), and where the other patient-page values go. Every writer of a new record and
// every reader that shows a field by its meaning use these names, so the texts of stored
// records keep one meaning.
#pragma once

#include <cstdint>

namespace record_field {

inline constexpr int kAge = 0;             // text 1
inline constexpr int kHeight = 1;          // text 2
inline constexpr int kWeight = 2;          // text 3
inline constexpr int kPatientNumber = 3;   // text 4
inline constexpr int kAnalyst = 4;         // text 5
inline constexpr int kRecorderModel = 5;   // text 6
inline constexpr int kRemarks = 6;         // text 7
inline constexpr int kConclusion = 7;      // text 8
inline constexpr int kBedNumber = 8;       // text 9
inline constexpr int kCustom1 = 9;         // texts 10 to 12: custom fields A to C
// The data source is the record's extra text; the pacemaker flag its option byte.

// Custom values the patient page fills.
inline constexpr uint32_t kKeySampling = 1;       // the recorder's speed: 500, 100, 125 or 250
inline constexpr uint32_t kKeyCustomD = 3;        // 3 to 9: custom fields D to J
inline constexpr uint32_t kKeyMedication = 10;
inline constexpr uint32_t kKeyAgeUnit = 11;       // the display value's key
inline constexpr uint32_t kKeyPacemakerMode = 14;

// The card's error log kept with the record: one 16-byte entry of RecordInfo::entries per
// error, the 16-bit code at 0 and the 32-bit position in milliseconds of the record at 4 (-1
// when the card did not say), little-endian, the other bytes 0.
inline constexpr uint32_t kErrorEntryCode = 0;
inline constexpr uint32_t kErrorEntryPosition = 4;

}  // namespace record_field
