/*
 * Works out which recording kinds can be offered, turns a filled form into HookupData and words a
 * one-string summary. The kind in the form steers the speed code and long recording value, which
 * MakeCardPrepareRequest reads later. No state is kept between calls, and BuildHookupData resets
 * its target before filling it.
 */
#include "card/hookup_logic.h"

#include <algorithm>

#include "core/timetext.h"
#include "os/clock.h"
#include "os/format.h"
#include "ui/res_string.h"

namespace card {
namespace {

constexpr int kBtn2ch24 = 1194, kBtn2ch48 = 1196, kBtn3ch24 = 1195, kBtn3ch48 = 1197, kBtnUnlimited = 1204;
constexpr int kBtn12ch24 = 1202, kBtn12ch48 = 1203;
constexpr uint32_t kStrFourteenDays = 350, kStr24h = 351, kStr48h = 352, kStrAreaUnlimited = 353;
constexpr uint32_t kStrSummary = 2095, kStrOff = 461, kStrOn = 462;
constexpr int32_t kSummaryDateFormat = 7;
constexpr uint32_t kParamLongRecording = 0x1;

}  // namespace

// The same button can stand for different kinds: kBtn3ch24 is kind 2 for three channels but kind 7
// for the area family, where it also gets its own label. An unknown family gets the offer as
// constructed, with nothing added.
HookupKindOffer OfferedHookupKinds(int family, bool recorderTypeThree, uint32_t parameterFlags) {
    HookupKindOffer o;
    const bool longRecording = (parameterFlags & kParamLongRecording) != 0;
    switch (family) {
        case kFamilyThreeChannel:
            // The long recording parameter bit is not consulted here; the fifth option is offered
            // regardless.
            if (recorderTypeThree) {
                // Only the long recording fits this recorder; the others stay visible, greyed.
                o.options = {{kBtn2ch24, 0, 0, false}, {kBtn2ch48, 1, 0, false}, {kBtn3ch24, 2, 0, false},
                             {kBtn3ch48, 3, 0, false}, {kBtnUnlimited, 4, kStrFourteenDays, true}};
                o.checkedKind = kKindLongRecording;
                o.spread = true;
            } else {
                o.options = {{kBtn2ch24, 0}, {kBtn2ch48, 1}, {kBtn3ch24, 2}, {kBtn3ch48, 3}};
                if (longRecording) {
                    o.options.push_back({kBtnUnlimited, 4});
                    o.spread = true;
                }
                o.checkedKind = kKindThreeChannel24h;
            }
            break;
        case kFamilyTwelveLead:
            o.options = {{kBtn12ch24, 5}, {kBtn12ch48, 6}};
            o.checkedKind = kKindTwelveLead24h;
            break;
        case kFamilyArea:
            o.options = {{kBtn3ch24, 7, kStr24h}, {kBtn3ch48, 8, kStr48h}};
            if (longRecording) o.options.push_back({kBtnUnlimited, 9, kStrAreaUnlimited});
            o.checkedKind = kKindArea24h;
            break;
        default: break;
    }
    return o;
}

bool BuildHookupData(const HookupForm& f, HookupData& d) {
    // Checked before the reset, so d keeps its contents when the form is rejected.
    if (f.kind < 0 || (f.pacemakerMode != kPacemakerOff && f.pacemakerMode != kPacemakerOn)) return false;
    // Also empties textMap. SetValue ignores empty text, so without this a blank bed number would
    // leave the previous one in place.
    ResetHookupData(f.family, d);
    d.settings.kind = f.kind;
    d.settings.pacemakerMode = f.pacemakerMode;
    PatientFile& p = d.patient;
    if (f.pacemakerMode == kPacemakerOn && !f.paceModeText.empty()) p.SetValue(kKeyPacemakerText, f.paceModeText);
    p.texts[kTextName] = f.splitNames ? f.firstName + u'\n' + f.lastName : f.name;
    if (f.birthDateMode && f.birthDate.IsValid())
        p.SetValue(kKeyBirthDate, os::Format(u"%04d-%02d-%02d", f.birthDate.Year(), f.birthDate.Month(),
                                             f.birthDate.Day()));
    p.SetValue(kKeyAgeUnit, os::Format(u"%d", f.ageUnit));
    p.sex = f.sex;
    p.texts[kTextAge] = f.age;
    p.texts[kTextModel] = f.model;
    p.texts[kTextNumber] = f.patientNumber;
    p.recordTime = f.recordTime;
    p.SetValue(kKeyBedNumber, f.bedNumber);
    p.SetValue(kKeyRemarks, f.remarks);
    // A null entry is skipped, and entry 3 still goes under kKeyCustomFirst + 3 when entries 0 to
    // 2 are missing.
    for (int i = 0; i < 10; ++i)
        if (f.custom[i]) p.SetValue(kKeyCustomFirst + i, *f.custom[i]);

    d.settings.speedCode = 0;
    d.longRecordingValue = 0;
    if (f.kind == kKindLongRecording || f.kind == kKindArea168h) {
        // Long kinds set one of the two: recorder type three gets the reduced speed with
        // longRecordingValue 0, other recorders get value 1 with speed code 0. Other kinds leave
        // both at 0.
        if (f.recorderTypeThree) d.settings.speedCode = kSpeedReduced;
        else d.longRecordingValue = 1;
    }
    d.initialState = 0;
    // The name keeps its newline between first and last part, while the id gets a space: "A\nB"
    // becomes "A B".
    d.patientId = p.texts[kTextName];
    std::replace(d.patientId.begin(), d.patientId.end(), u'\n', u' ');
    return true;
}

std::u16string HookupSummary(const std::u16string& kindLabel, int pacemakerMode, const std::u16string& patientId,
                             int64_t recordTime) {
    const std::u16string time = FormatTimeText(ui::GetDateTimeFormatString(kSummaryDateFormat), os::LocalTime(recordTime));
    // The resource string has to take kind, pacemaker state, patient id and time in this order.
    return os::Format(ui::LoadResStringCopy(kStrSummary), kindLabel,
                      ui::LoadResStringCopy(pacemakerMode == kPacemakerOn ? kStrOn : kStrOff), patientId, time);
}

}  // namespace card
