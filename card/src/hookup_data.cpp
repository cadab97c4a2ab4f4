/*
 * Sets hookup settings and patient data to their defaults and copies them into the two request
 * structs used to prepare a card. Both request builders only read HookupData, so its fields must
 * be settled beforehand. That includes ApplyPacemakerOption, which can replace the pacemaker mode
 * that the area request copies.
 */
#include "card/hookup_data.h"

namespace card {

void ResetHookupData(int32_t family, HookupData& d) {
    d.settings = {};
    d.settings.kind = family == kFamilyThreeChannel ? kKindThreeChannel24h
                      : family == kFamilyTwelveLead ? kKindTwelveLead24h
                                                    : kKindArea24h;
    d.patient.Reset();
    d.initialState = 0;
    d.longRecordingValue = 0;
    d.patientId.clear();
}

void ApplyPacemakerOption(HookupData& d, bool forced, bool areaCard) {
    d.patient.flags = (d.patient.flags & ~kPatientPacemakerForced) | (forced ? kPatientPacemakerForced : 0);
    // Keeps the mode as it was before forcing; the next line may overwrite it, so the order
    // matters.
    d.patient.value = d.settings.pacemakerMode;
    if (forced) d.settings.pacemakerMode = areaCard ? kPacemakerAreaForced : kPacemakerOn;
}

CardPrepareRequest MakeCardPrepareRequest(const HookupData& d, char16_t drive, int32_t family, uint32_t number) {
    CardPrepareRequest r{};
    r.drive = drive;
    r.state = d.initialState;
    r.cardValue = family == kFamilyTwelveLead ? -2 : -1;
    r.controlValue = static_cast<uint32_t>(d.longRecordingValue);
    r.flags = plexmod::kPrepareBackupInUse;
    if (family == kFamilyTwelveLead) r.flags |= plexmod::kPrepareTwelveLead;
    // Kind and speed must both match; a long kind at another speed leaves the sample size
    // uncapped.
    if ((d.settings.kind == kKindLongRecording || d.settings.kind == kKindArea168h) &&
        d.settings.speedCode == kSpeedReduced)
        r.flags |= plexmod::kPrepareCapSampleSize;
    r.recreate = 0;
    // Points into d.patientId, so it is good only while d lives and that string is unchanged.
    r.patientId = d.patientId.c_str();
    r.number = number;
    return r;
}

CardAreaPrepareRequest MakeAreaPrepareRequest(const HookupData& d, uint32_t number) {
    CardAreaPrepareRequest r{};
    r.kind = static_cast<uint32_t>(d.settings.kind);
    r.pacemakerMode = static_cast<uint32_t>(d.settings.pacemakerMode);
    r.state = static_cast<uint32_t>(d.initialState);
    r.longRecordingValue = static_cast<uint32_t>(d.longRecordingValue);
    r.patientId = d.patientId.c_str();
    r.number = number;
    return r;
}

}  // namespace card
