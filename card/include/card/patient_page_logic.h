// What the acquisition patient page and the hookup dialog decide, without their windows:
// the values a card or a GDT request puts into the fields, the recording summary, the card's
// start times and identification number, birth date and age, and the decisions of Next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card/entry_rules.h"
#include "card/gdt_record.h"
#include "card/patient_file.h"
#include "records/ole_date.h"
#include "records/record_analysis_config.h"
#include "records/record_cfg_format.h"
#include "settings/config_scheme.h"

namespace card {

// Field values of the patient page taken from the card's patient file.
struct PatientPageFields {
    std::u16string name;                 // one-box mode: the whole name, line feeds as blanks
    std::u16string firstName, lastName;  // two-box mode: the parts before and after the line feed
    int sex = 2;
    std::u16string age;
    int ageUnit = 0;
    std::u16string patientNumber, bedNumber, remarks, recorder;
    std::array<std::u16string, 10> custom;  // only the shown fields are filled
    OleDate birthDate = OleDate::Invalid();  // birth-date mode: key 3 when valid
    OleDate birthDateReference = OleDate::Invalid();  // derived from age and unit when key 3 is not
};
PatientPageFields PageFieldsFromPatientFile(const PatientFile& patient, bool twoBoxNames, bool birthDateMode,
                                            const std::array<bool, 10>& customShown);

struct PacemakerControls {
    bool shown = false;
    bool checked = false;
};
// Shown for modes 1 and 5, an area card's pacemaker byte 5, forced detection, and any mode the
// page cannot map (so the user decides it on Next); checked for mode 1.
PacemakerControls PacemakerControlsFor(int mode, uint8_t areaPacemakerByte, uint32_t patientFlags);
// The mode Next records: the check box's when it is visible, else the card's.
int PacemakerModeOnNext(bool boxVisible, bool boxChecked, int cardMode);

// Channels and hours of a recording kind (hours -1: no time limit, 0: unknown kind).
int ChannelsOfKind(int kind, int areaLeadValue);
int HoursOfKind(int kind);
// Strings 2096 to 2098. `areaLeadValue` is -1 without a card record.
std::u16string RecordingSummary(int kind, int areaLeadValue, int pacemakerMode, int32_t formatCode);

// Start times, motion flag and identification number of the card's record.
struct CardTimes {
    bool motion = false;
    int64_t cardStart = 0;
    int64_t recorderStart = 0;
    std::optional<uint64_t> idNumber;
};
CardTimes CardTimesFromLogRecord(const uint8_t* logRecord512);
CardTimes CardTimesFromInfoRecord(const uint8_t* infoRecord512);

// The number as text: the high word, then the low word in nine digits; the low word alone
// when the high word is 0. Both unsigned.
std::u16string IdentificationNumberText(uint64_t number);

// Appends the motion note to the summary, takes the card's start for a patient time still at
// its empty default, the recorder's start unless `keepPlannedTime`, and the number for an
// empty patient number. True when the recorder's start was taken.
bool ApplyCardStartTimes(const CardTimes& times, bool keepPlannedTime, PatientFile& patient,
                         std::u16string& summary);

// Field values a GDT request brings; missing values stay empty.
struct GdtPageFields {
    bool hasName = false;
    std::u16string name, firstName, lastName;
    std::optional<int> sex;
    std::optional<std::u16string> patientNumber;
    std::optional<OleDate> recordTime;
    std::optional<OleDate> birthDate;
};
GdtPageFields FillFromGdtRecord(const GdtRecord& record, bool twoBoxNames);

// The birth-date picker and the age it was last synchronised with.
struct BirthDateState {
    OleDate stored = OleDate::Invalid();
    bool pickerShowsDate = false;  // false: the blank format " "
    OleDate picker = OleDate::Invalid();
};
// Switches the picker between date format 5 and the blank format; true when it switched.
bool UpdateBirthDatePickerFormat(BirthDateState& state, const OleDate& date);
// Takes `date` as the birth date (with a blank picker, the date the age gives instead) and
// derives age text and unit from it at the record time. False when nothing changed.
bool SyncAgeFromBirthDate(BirthDateState& state, const OleDate& date, const OleDate& recordTime,
                          std::u16string& age, int& ageUnit);

// The custom fields the page shows: the named ones, and the weight and height fields of the
// rules, which then carry strings 240 and 239 as labels (set through `fields`).
std::array<bool, 10> ShownCustomFields(const std::array<std::u16string, 10>& names, const EntryRules& rules);
void LabelWeightHeightFields(const EntryRules& rules, IEntryFields& fields);
// The custom-field row whose place the remarks take (0 = field A), or -1 when the last shown
// field is I or J and nothing moves.
int RemarksRow(const std::array<bool, 10>& shown);

// Decisions of Next before the record is prepared.
// A recording ending more than 30 minutes from now asks string 2074 first.
bool RecordEndNeedsConfirmation(int64_t start, int64_t recordedSeconds, int64_t now);
inline constexpr uint32_t kStrEndTimeQuestion = 2074;
// Kinds 0-9 can become records; any other gets the error box caption 2013, text 2089.
bool IsSupportedRecordingKind(int kind);
inline constexpr uint32_t kCaptionError = 2013;
inline constexpr uint32_t kStrCardReadError = 2089;
// Kinds 5, 6, and 7-9 with lead value 12.
bool IsTwelveChannelRecord(int kind, int leadValue);
// The mains-notch list as the page opens: disabled on "off" for the reduced rate, else the
// MainFreq setting (1 50 Hz, 2 60 Hz, anything else off).
struct NotchList {
    bool enabled = true;
    int index = 0;
};
NotchList InitialNotch(int speedCode, int mainFreq);

// The first eleven thresholds of the chosen analysis standard's block; without a choice (an
// empty standards list) the defaults stay.
void ApplyAnalysisStandard(std::array<uint8_t, cfg::kThresholdsSize>& thresholds, const uint8_t* standardBlock);

// The analysis standards are the entries of the settings' analysis-threshold schemes. An
// entry's kind (its flags word) decides its name: 0 the built-in standard (string 427), 1 a
// user's entry by its own name (at most 32 characters), any other kind none.
std::u16string GetAnalysisStandardName(const std::vector<uint8_t>& entry);
std::vector<std::u16string> AnalysisStandardNames(const ConfigSchemeSet& schemes);
// The standard chosen as the page opens: the last built-in one, else the first; -1 for none.
int DefaultAnalysisStandard(const ConfigSchemeSet& schemes);
// What Next prepares for the new record: the defaults, the current schemes, the channel
// visibility of a twelve-channel record (else the default gains), the chosen standard's
// thresholds (`standard` -1: none) and the pacemaker byte of modes 0 and 1.
void PrepareAnalysisConfig(RecordAnalysisConfig& config, const ConfigSchemeSet& schemes, int kind, int leadValue,
                           int standard, int pacemakerMode);
// The mains-notch choice of list index 0..2 (anything else off).
int NotchChoice(int index);

}  // namespace card
