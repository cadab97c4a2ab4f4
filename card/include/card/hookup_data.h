// What a hookup or a card initialisation writes to a recorder's card: the recording settings,
// the patient file and the values of the preparation, and the two preparation requests of the
// card library built from them.
#pragma once

#include <cstdint>
#include <string>

#include "card/patient_file.h"
#include "cardlib/plexmod_types.h"

namespace card {

// Answer of CardSession::GetCardFamily.
enum CardFamily : int32_t {
    kFamilyThreeChannel = 0,  // card with files, 3-channel control header
    kFamilyTwelveLead = 1,    // card with files, 12-lead control header
    kFamilyArea = 2,          // raw area card or area image
};

// Recording kinds: cards with files 0-6, area cards 7-9.
enum RecordingKind : int32_t {
    kKindTwoChannel24h = 0,
    kKindTwoChannel48h = 1,
    kKindThreeChannel24h = 2,
    kKindThreeChannel48h = 3,
    kKindLongRecording = 4,
    kKindTwelveLead24h = 5,
    kKindTwelveLead48h = 6,
    kKindArea24h = 7,
    kKindArea48h = 8,
    kKindArea168h = 9,
};

inline constexpr int32_t kPacemakerOff = 0;
inline constexpr int32_t kPacemakerOn = 1;
inline constexpr int32_t kPacemakerAreaForced = 5;
inline constexpr int32_t kSpeedReduced = 2;  // the long recording's reduced rate

struct RecordingSettings {
    int32_t kind = kKindArea24h;
    int32_t pacemakerMode = 0;
    int32_t speedCode = 0;  // 0 default rate, 2 reduced; read back from area cards also 1, 3, 4
    int32_t leadValue = 0;  // filled only when read back from an area card
};

struct HookupData {
    RecordingSettings settings;
    PatientFile patient;         // record time = the planned start
    int32_t initialState = 0;    // always 0 here
    int32_t longRecordingValue = 0;
    std::u16string patientId;    // written to the card as its patient identification
};

// Defaults of a card family: kind 2 (family 0), 5 (family 1), 7 (any other value).
void ResetHookupData(int32_t family, HookupData& data);

// "MiscFlag" bit that forces pacemaker detection.
inline constexpr uint32_t kMiscFlagForcePacemaker = 0x2;

// Bit 0 of the patient's flags = `forced`; the patient's value = the mode the user chose; a
// forced option then sets mode 5 on area cards and 1 on cards with files.
void ApplyPacemakerOption(HookupData& data, bool forced, bool areaCard);

// The request of CardPrepare for a card with files of `family` (0 or 1). Its patient id points
// into `data`, which must outlive the request.
CardPrepareRequest MakeCardPrepareRequest(const HookupData& data, char16_t drive, int32_t family, uint32_t number);
// The request of CardAreaPrepare; its patient id points into `data` as well.
CardAreaPrepareRequest MakeAreaPrepareRequest(const HookupData& data, uint32_t number);

}  // namespace card
