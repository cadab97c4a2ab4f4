// Shared between the session's parts: the serials published for the failure reports, and the
// fields of the area card's information record the session reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "card/patient_file.h"

namespace card {

inline constexpr size_t kInfoRecordedLength = 0;
inline constexpr size_t kInfoTag = 4;
inline constexpr size_t kInfoStartBattery = 104;
inline constexpr size_t kInfoEndBattery = 105;
inline constexpr size_t kInfoRecorderSerial = 106;  // unaligned
inline constexpr size_t kInfoSampleRate = 114;
inline constexpr size_t kInfoLeadValue = 120;
inline constexpr size_t kInfoRecorderType = 121;
inline constexpr size_t kInfoShutDown = 296;
inline constexpr size_t kInfoReplacementId = 297;
inline constexpr size_t kInfoCardPv = 336;
inline constexpr size_t kInfoSdCardSerial = 340;
inline constexpr size_t kInfoStartTime = 400;
inline constexpr size_t kInfoCrc = 510;

void PublishCurrentCard(const uint8_t* record);

// The patient id of a recording whose recorder replaced the hookup's patient file (the
// information record's replacement-id flag).
void ReplacementPatientId(const uint8_t* record, std::array<uint8_t, kPatientIdBytes>& id);
void ClearCurrentCard();

}  // namespace card

namespace card {
// The write protection of the volume the last scan accepted.
bool ScanWriteProtected();
}  // namespace card
