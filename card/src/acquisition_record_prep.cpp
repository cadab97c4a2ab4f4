/*
 * Fills a record from the entered patient data and the recording kind before a card is read. The
 * kind decides channels and hours, which go into a reset of the record; the entered fields are
 * written only after that reset. An unknown kind returns false with the record untouched.
 */
#include "card/acquisition_record_prep.h"

#include "card/acquisition_plan.h"
#include "records/record_fields.h"
#include "records/record_info.h"

namespace card {

namespace rf = record_field;

bool RecordingKindShape(int kind, int areaLeadValue, int& channels, int& hours) {
    static constexpr int kChannels[7] = {2, 2, 3, 3, 3, 12, 12};
    static constexpr int kHours[10] = {24, 48, 24, 48, -1, 24, 48, 24, 48, -1};
    if (kind < 0 || kind > 9) return false;
    // Kinds 7 to 9 have no table entry and take the channel count from the area's lead value.
    channels = kind <= 6 ? kChannels[kind] : areaLeadValue;
    hours = kHours[kind];
    return true;
}

bool PrepareAcquisitionRecord(RecordInfo& record, const RecordPreparationInput& in, int& hours) {
    int channels = 0;
    if (!RecordingKindShape(in.recordingKind, in.areaLeadValue, channels, hours)) return false;
    RecordSignalParams params;
    uint32_t flags = record.flags;
    // Kind 4 has -1 hours in the table; with this format it gets 14 * 24 = 336 instead.
    if (in.recordingKind == 4 && in.formatCode == 3) {
        // Two weeks in parts; the slow recorder speed samples at 100 Hz.
        hours = 336;
        flags |= kRecordFlagSeveralParts;
        if (in.speedCode == 2) params.samplingRate = 100.0f;
    }
    // The rate and flags must be settled by now, because the reset takes them as its input.
    record.Reset(&params, channels, flags);
    static constexpr int kSampling[4] = {500, 100, 125, 250};
    // Codes count from 1, so code 3 stores 125; a code outside 1 to 4 stores nothing.
    if (in.speedCode >= 1 && in.speedCode <= 4) record.SetCustomInt(rf::kKeySampling, kSampling[in.speedCode - 1]);

    if (in.twoBoxNames) {
        record.familyName = in.firstName;
        record.givenName = in.lastName;
    } else {
        record.familyName = in.name;
    }
    if (in.birthDate) record.SetBirthDate(*in.birthDate);
    record.texts[rf::kPatientNumber] = in.patientNumber;
    record.texts[rf::kAge] = in.age;
    record.texts[rf::kAnalyst] = in.analyst;
    if (in.ageUnit >= 0 && in.ageUnit <= 4) {
        record.SetDisplayValue(in.ageUnit);
        if (in.ageUnit == 4) record.RemoveCustomValue(rf::kKeyAgeUnit);
    }
    record.sex = in.sex;
    record.texts[rf::kRecorderModel] = in.recorderModel;
    record.texts[rf::kRemarks] = in.remarks;
    record.texts[rf::kBedNumber] = in.bedNumber;
    // Empty text removes the key instead of storing an empty value.
    if (!in.medication.empty()) record.SetCustomValue(rf::kKeyMedication, in.medication);
    else record.RemoveCustomValue(rf::kKeyMedication);

    record.startTime = in.startTime;
    record.signal.startTime = in.startTime;
    record.importTime = in.now;
    MakeRecordId(record.recordId);
    for (int i = 0; i < 10; ++i) {
        // A field that is not shown is skipped, not emptied.
        if (!in.customShown[i]) continue;
        if (i < 3) {
            record.texts[rf::kCustom1 + i] = in.custom[i];
            continue;
        }
        // The first three fields are plain texts; fields 3 to 9 use seven consecutive keys, so
        // field 5 gets kKeyCustomD + 2.
        const uint32_t key = rf::kKeyCustomD + uint32_t(i - 3);
        if (!in.custom[i].empty()) record.SetCustomValue(key, in.custom[i]);
        else record.RemoveCustomValue(key);
    }
    record.flags |= kRecordFlagSubfolder;
    if (in.height) record.texts[rf::kHeight] = *in.height;
    if (in.weight) record.texts[rf::kWeight] = *in.weight;
    record.SetCustomText14(in.pacemakerMode);
    record.option = in.pacemaker ? 1 : 0;
    return true;
}

}  // namespace card
