/*
 * Turns a patient file, a card record or a GDT record into page field values, and the page's
 * choices into a pacemaker mode, a summary text and an analysis configuration. The functions keep
 * no state: what must last between calls, such as the birth date picker's state, is passed in by
 * the caller. Both kinds of card record are first reduced to CardTimes, which ApplyCardStartTimes
 * then merges into the patient file. The recording kind, 0 to 9, drives channels, hours and
 * analysis defaults alike, so a change to the kinds touches several functions here.
 */
#include "card/patient_page_logic.h"

#include <algorithm>

#include "card/card_start_times.h"
#include "card/hookup_data.h"
#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/format.h"
#include "records/record_texts.h"
#include "ui/res_string.h"

namespace card {
namespace {

constexpr uint32_t kStrOff = 461, kStrOn = 462;
constexpr uint32_t kStrSummaryHours = 2096, kStrSummaryUnlimited = 2097, kStrSummaryFourteenDays = 2098;
constexpr uint32_t kStrMotion = 2099;
constexpr int32_t kFormatFourteenDays = 3;
// In seconds, like the Unix times it is added to: 1800.
constexpr int64_t kEndTimeTolerance = 30 * 60;

// Record offsets of what only the page reads.
constexpr size_t kLogMotion = 416;      // u32, bit 1
constexpr size_t kLogIdNumber = 404;    // u64
constexpr size_t kLogIdFlag = 421;      // u8, bit 1
constexpr size_t kLogIdSet = 424;       // u8
constexpr uint32_t kLogFlagIdNumber = 0x4;
constexpr size_t kInfoMotion = 288;     // u32, bit 1
constexpr size_t kInfoIdNumber = 96;    // u64
constexpr size_t kInfoIdFlag = 298;     // u8, bit 1
constexpr size_t kInfoIdSet = 301;      // u8
constexpr uint32_t kInfoFlagIdNumber = 0x4;

// The patient file's time before anyone set it.
int64_t EmptyPatientTime() {
    // Midnight of 1 January 2009, local time. The month stays 0, which is January, but the day
    // must be set, as day 0 lies before the first of the month.
    std::tm tm{};
    tm.tm_year = 2009 - 1900;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return os::FromLocalTime(tm);
}

OleDate LocalDate(int64_t unixTime) { return OleDate::FromUnixLocal(unixTime); }

}  // namespace

// Age and unit are filled before the birth date because they are its fallback. A key the file
// lacks leaves its page field at the default.
PatientPageFields PageFieldsFromPatientFile(const PatientFile& p, bool twoBoxNames, bool birthDateMode,
                                            const std::array<bool, 10>& customShown) {
    PatientPageFields f;
    f.age = p.texts[kTextAge];
    f.patientNumber = p.texts[kTextNumber];
    int32_t unit = 0;
    if (p.GetIntValue(kKeyAgeUnit, unit)) f.ageUnit = unit;
    if (birthDateMode) {
        std::u16string text;
        OleDate d;
        // A stored text that does not parse is treated like a missing one.
        if (p.GetValue(kKeyBirthDate, text) && ParseDateText(text, d)) {
            f.birthDate = d;
        } else {
            // The date counted back from the age goes to birthDateReference, not to birthDate,
            // which keeps a worked-out date apart from a recorded one.
            const OleDate reference = LocalDate(p.recordTime);
            AgeToBirthDate(f.age, &reference, f.birthDateReference, f.ageUnit);
        }
    }
    const std::u16string& name = p.texts[kTextName];
    if (twoBoxNames) {
        const size_t lf = name.find(u'\n');
        // "Anna\nBerg" gives "Anna" and "Berg". Without a line feed, lf is npos and substr takes
        // the whole text as the first name.
        f.firstName = name.substr(0, lf);
        if (lf != std::u16string::npos && !f.firstName.empty()) f.lastName = name.substr(lf + 1);
    } else {
        f.name = name;
        std::replace(f.name.begin(), f.name.end(), u'\n', u' ');
    }
    f.sex = p.sex;
    f.recorder = p.texts[kTextModel];
    p.GetValue(kKeyBedNumber, f.bedNumber);
    p.GetValue(kKeyRemarks, f.remarks);
    // A custom field that is not shown is not read, even if the file holds a value for it.
    for (int i = 0; i < 10; ++i)
        if (customShown[i]) p.GetValue(kKeyCustomFirst + i, f.custom[i]);
    return f;
}

PacemakerControls PacemakerControlsFor(int mode, uint8_t areaPacemakerByte, uint32_t patientFlags) {
    PacemakerControls c;
    // A mode the page has no setting for is shown too: hidden, Next could never record it.
    const bool unmapped = mode != kPacemakerOff && mode != kPacemakerOn && mode != kPacemakerAreaForced;
    // With the mode off, only the card's area byte or the patient's flag brings the box up.
    c.shown = mode == kPacemakerOn || mode == kPacemakerAreaForced || unmapped ||
              areaPacemakerByte == plexmod::cardinfo::kPacemakerOther || (patientFlags & kPatientPacemakerForced);
    // A forced or unmapped mode shows an unticked box. If the user leaves it so,
    // PacemakerModeOnNext records kPacemakerOff in place of that mode.
    c.checked = mode == kPacemakerOn;
    return c;
}

int PacemakerModeOnNext(bool boxVisible, bool boxChecked, int cardMode) {
    // A hidden box says nothing about the user's wish, so the card's mode passes through
    // unchanged, whatever its value.
    if (!boxVisible) return cardMode;
    return boxChecked ? kPacemakerOn : kPacemakerOff;
}

int ChannelsOfKind(int kind, int areaLeadValue) {
    switch (kind) {
        case 0: case 1: return 2;
        case 2: case 3: case 4: return 3;
        case 5: case 6: return 12;
        // For these kinds the area's lead value is itself the channel count; a negative one counts
        // as no channels.
        case 7: case 8: case 9: return areaLeadValue < 0 ? 0 : areaLeadValue;
        default: return 0;
    }
}

int HoursOfKind(int kind) {
    switch (kind) {
        case 1: case 3: case 6: case 8: return 48;
        // -1 is a marker, not a duration: RecordingSummary then picks a text without hours. It
        // differs from 0, the answer for a kind outside 0 to 9.
        case 4: case 9: return -1;
        default: return kind >= 0 && kind <= 9 ? 24 : 0;
    }
}

// Kind 3 gives 3 channels and 48 hours. Kind 9 with lead value 12 gives 12 channels and no hours.
// A forced pacemaker mode reads as off, and an unknown mode leaves that part of the text empty.
std::u16string RecordingSummary(int kind, int areaLeadValue, int pacemakerMode, int32_t formatCode) {
    const int channels = ChannelsOfKind(kind, areaLeadValue);
    const int hours = HoursOfKind(kind);
    std::u16string pace;
    if (pacemakerMode == kPacemakerOff || pacemakerMode == kPacemakerAreaForced) pace = ui::LoadResStringCopy(kStrOff);
    else if (pacemakerMode == kPacemakerOn) pace = ui::LoadResStringCopy(kStrOn);
    // These texts receive two values, the hours text below three, so the string resources have to
    // match in number and order.
    if (hours == -1)
        return os::Format(ui::LoadResStringCopy(formatCode == kFormatFourteenDays ? kStrSummaryFourteenDays
                                                                                : kStrSummaryUnlimited),
                          channels, pace);
    return os::Format(ui::LoadResStringCopy(kStrSummaryHours), channels, hours, pace);
}

// No length is passed or checked: r must point at a whole log record.
CardTimes CardTimesFromLogRecord(const uint8_t* r) {
    namespace lf = plexmod::logfile;
    CardTimes t;
    t.motion = (os::LoadU32(r + kLogMotion) & 0x2) != 0;
    LogRecordStartTime(r, t.cardStart);
    LogRecordRecorderStartTime(r, t.recorderStart);
    // The record's flag word, the flag byte and the set byte must all agree before the number is
    // taken. Otherwise idNumber stays without a value, which is not the same as a number 0.
    if ((os::LoadU32(r + lf::kFlags) & kLogFlagIdNumber) && (r[kLogIdFlag] & 0x2) && r[kLogIdSet])
        t.idNumber = os::LoadU64(r + kLogIdNumber);
    return t;
}

// The same steps as for a log record, at the information record's offsets, so ApplyCardStartTimes
// need not know which record the values came from.
CardTimes CardTimesFromInfoRecord(const uint8_t* r) {
    CardTimes t;
    t.motion = (os::LoadU32(r + kInfoMotion) & 0x2) != 0;
    InfoRecordStartTime(r, t.cardStart);
    InfoRecordRecorderStartTime(r, t.recorderStart);
    if ((os::LoadU32(r + plexmod::cardinfo::kFlags) & kInfoFlagIdNumber) && (r[kInfoIdFlag] & 0x2) && r[kInfoIdSet])
        t.idNumber = os::LoadU64(r + kInfoIdNumber);
    return t;
}

std::u16string IdentificationNumberText(uint64_t number) {
    const uint32_t high = static_cast<uint32_t>(number >> 32);
    const uint32_t low = static_cast<uint32_t>(number);
    // The halves are printed side by side, not as one 64-bit decimal: high 1 and low 5 give
    // "1000000005". The padding to nine digits keeps the zeros between them.
    return high != 0 ? os::Format(u"%u%09u", high, low) : os::Format(u"%u", low);
}

// Returns true only when the recorder's start time was taken. The summary is appended to, so it
// must be built before this call, and a second call would add the motion text again.
bool ApplyCardStartTimes(const CardTimes& t, bool keepPlannedTime, PatientFile& patient, std::u16string& summary) {
    if (t.motion) summary += os::Format(ui::LoadResStringCopy(kStrMotion), ui::LoadResStringCopy(kStrOn));
    // Only a time still at its unset value gives way to the card's start. This happens even with
    // keepPlannedTime, which holds back just the recorder's time below.
    if (t.cardStart != 0 && patient.recordTime == EmptyPatientTime()) patient.recordTime = t.cardStart;
    bool fromRecorder = false;
    if (!keepPlannedTime && t.recorderStart != 0) {
        patient.recordTime = t.recorderStart;
        fromRecorder = true;
    }
    // A number already in the patient file wins over the card's.
    if (patient.texts[kTextNumber].empty() && t.idNumber) patient.texts[kTextNumber] = IdentificationNumberText(*t.idNumber);
    return fromRecorder;
}

GdtPageFields FillFromGdtRecord(const GdtRecord& record, bool twoBoxNames) {
    GdtPageFields f;
    std::u16string surname, given;
    const bool hasSurname = record.GetText(kGdtSurname, surname);
    const bool hasGiven = record.GetText(kGdtGivenName, given);
    // Either name part is enough to set hasName; the missing part is then an empty text.
    if (hasSurname || hasGiven) {
        f.hasName = true;
        if (twoBoxNames) {
            f.firstName = given;
            f.lastName = surname;
        } else {
            // "Berg" and "Anna" become "Anna Berg"; a surname alone gets no leading space.
            f.name = given.empty() ? surname : given + u' ' + surname;
        }
    }
    int sex = 2;
    if (record.GetSex(sex)) f.sex = sex;
    std::u16string number;
    if (record.GetText(kGdtPatientNumber, number)) f.patientNumber = number;
    OleDate d;
    // d serves both reads, so each field is assigned only after its own read succeeded.
    if (record.GetRecordTime(d)) f.recordTime = d;
    if (record.GetBirthDate(d)) f.birthDate = d;
    return f;
}

// Returns true only when the picker has to change its format. SyncAgeFromBirthDate reads the same
// flag, so calling this first makes it take the picked date instead of one derived from the age.
bool UpdateBirthDatePickerFormat(BirthDateState& s, const OleDate& date) {
    if (date.IsValid() && !s.pickerShowsDate) {
        s.pickerShowsDate = true;
        return true;
    }
    if (!date.IsValid() && s.pickerShowsDate) {
        s.pickerShowsDate = false;
        return true;
    }
    return false;
}

bool SyncAgeFromBirthDate(BirthDateState& s, const OleDate& date, const OleDate& recordTime, std::u16string& age,
                          int& ageUnit) {
    if (!date.IsValid()) return false;
    // The date is the one the age was last worked out from. Going on would only overwrite the age
    // text with a recomputed one.
    if (s.pickerShowsDate && date == s.stored) return false;
    OleDate birth = date;
    // While the picker shows no date, its value is not the user's choice: the age counted back
    // from the record time decides, and the picker is moved to the result.
    if (!s.pickerShowsDate) {
        AgeToBirthDate(age, &recordTime, birth, ageUnit);
        s.picker = birth;
    }
    s.stored = birth;
    // Locals take the result, so a failed conversion leaves the caller's age and unit as they
    // were, though the stored date has already changed.
    std::u16string text;
    int unit = 0;
    if (!BirthDateToAge(&recordTime, birth, text, unit)) return false;
    age = text;
    ageUnit = unit;
    return true;
}

std::array<bool, 10> ShownCustomFields(const std::array<std::u16string, 10>& names, const EntryRules& rules) {
    std::array<bool, 10> shown{};
    // Weight and height fields show even without a name of their own. A negative rule index
    // matches no field.
    for (int i = 0; i < 10; ++i) shown[i] = !names[i].empty() || i == rules.weightField || i == rules.heightField;
    return shown;
}

void LabelWeightHeightFields(const EntryRules& rules, IEntryFields& fields) {
    constexpr uint32_t kStrWeight = 240, kStrHeight = 239;
    // A negative index means the rules name no such field, and must not reach the control table.
    if (rules.weightField >= 0)
        fields.SetLabelText(GetFieldLabelId(kCustomFieldControls[rules.weightField], false),
                            ui::LoadResStringCopy(kStrWeight));
    if (rules.heightField >= 0)
        fields.SetLabelText(GetFieldLabelId(kCustomFieldControls[rules.heightField], false),
                            ui::LoadResStringCopy(kStrHeight));
}

int RemarksRow(const std::array<bool, 10>& shown) {
    int last = 0;  // 1-based, 0 = none
    for (int i = 0; i < 10; ++i)
        if (shown[i]) last = i + 1;
    // Gaps count: with only fields 0 and 2 shown the answer is 3. Once the ninth or tenth field is
    // shown it is -1.
    return last >= 9 ? -1 : last;
}

void ApplyAnalysisStandard(std::array<uint8_t, cfg::kThresholdsSize>& thresholds, const uint8_t* standardBlock) {
    constexpr size_t kStandardValues = 11 * 4;
    // Only the first 44 bytes are replaced; the rest of the thresholds, and all of them for a null
    // block, keep their values. A block that is given must hold at least 44 bytes.
    if (standardBlock) std::copy(standardBlock, standardBlock + kStandardValues, thresholds.begin());
}

std::u16string GetAnalysisStandardName(const std::vector<uint8_t>& entry) {
    constexpr uint32_t kKindBuiltin = 0, kKindUser = 1, kStrStandard = 427;
    // The only length check, so the name field read below has to lie within the head.
    if (entry.size() < scheme::kHeadSize) return {};
    switch (os::LoadU32(entry.data())) {
        case kKindBuiltin: return ui::LoadResStringCopy(kStrStandard);
        case kKindUser: {
            std::u16string name;
            // The name ends at a zero or at the end of its field; a name filling the field needs
            // no terminator.
            for (uint32_t at = scheme::kNameOffset; at + 2 <= scheme::kNameOffset + scheme::kNameSize; at += 2) {
                const char16_t c = os::LoadU16(entry.data() + at);
                if (c == 0) break;
                name += c;
            }
            return name;
        }
        default: return {};
    }
}

std::vector<std::u16string> AnalysisStandardNames(const ConfigSchemeSet& schemes) {
    std::vector<std::u16string> names;
    // An entry without a readable name still adds an empty text, which keeps list positions equal
    // to entry positions.
    for (const auto& entry : schemes.List(scheme::kThresholds).entries) names.push_back(GetAnalysisStandardName(entry));
    return names;
}

int DefaultAnalysisStandard(const ConfigSchemeSet& schemes) {
    const auto& entries = schemes.List(scheme::kThresholds).entries;
    // Searched from the end, so the last built-in entry wins: kinds 0, 0, 1 give index 1. With
    // none, the first entry is the default, and -1 means an empty list.
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].size() >= 4 && os::LoadU32(entries[i].data()) == 0) return static_cast<int>(i);
    return entries.empty() ? -1 : 0;
}

void PrepareAnalysisConfig(RecordAnalysisConfig& config, const ConfigSchemeSet& schemes, int kind, int leadValue,
                           int standard, int pacemakerMode) {
    // The order matters: defaults first, then the active schemes, then the chosen standard over
    // part of the thresholds, and the pacemaker flag last, as it lies in the same array.
    InitRecordAnalysisConfig(config);
    GetActiveSchemes(schemes, config);
    if (IsTwelveChannelRecord(kind, leadValue)) SetChannelVisibilityFromDefaults(config.channelView);
    else SetDefaultChannelGains(config.channelView);
    ApplyAnalysisStandard(config.thresholds, schemes.Payload(scheme::kThresholds, standard));
    // Any other mode, the forced one included, leaves the flag as the schemes set it.
    if (pacemakerMode == kPacemakerOn || pacemakerMode == kPacemakerOff)
        config.thresholds[cfg::kPaceFlagOffset] = pacemakerMode == kPacemakerOn ? 1 : 0;
}

bool RecordEndNeedsConfirmation(int64_t start, int64_t recordedSeconds, int64_t now) {
    // In 128 bits: the start may come from a card and the duration from its sector count.
    return static_cast<__int128>(start) + recordedSeconds > static_cast<__int128>(now) + kEndTimeTolerance;
}

bool IsSupportedRecordingKind(int kind) { return kind >= 0 && kind <= 9; }

bool IsTwelveChannelRecord(int kind, int leadValue) {
    // Agrees with ChannelsOfKind, which gives 12 in just these cases; keep the two in step.
    return kind == 5 || kind == 6 || (kind >= 7 && kind <= 9 && leadValue == 12);
}

NotchList InitialNotch(int speedCode, int mainFreq) {
    if (speedCode == kSpeedReduced) return {false, 0};
    return {true, NotchChoice(mainFreq)};
}

// Values other than 1 and 2, negative ones too, fall back to 0, so a stored setting out of range
// still gives a usable choice.
int NotchChoice(int index) { return index == 1 || index == 2 ? index : 0; }

}  // namespace card
