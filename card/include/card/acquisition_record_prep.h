// The new record of an acquisition as the patient page prepares it on Next: its signal
// format, channels and length from the recording kind, and the patient page's entries in
// their record fields. No window here: the page reads its controls into the input and calls
// PrepareAcquisitionRecord.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "records/ole_date.h"

struct RecordInfo;

namespace card {

struct RecordPreparationInput {
    int recordingKind = 2;     // of the hookup: 0-6 a card with files, 7-9 an area card
    int formatCode = 0;        // the card's (a long three-channel recording when 3)
    int speedCode = 0;         // 1-4; 2 with a long recording is 100 Hz
    int areaLeadValue = 3;     // the channel count of kinds 7 to 9
    bool twoBoxNames = false;  // first and last name kept apart
    std::u16string name;       // the one name box
    std::u16string firstName, lastName;
    std::optional<OleDate> birthDate;  // in birth-date mode, when valid
    std::u16string patientNumber, age, analyst;
    int ageUnit = -1;          // 0-3 years to days, 4 blank, -1 none chosen
    int sex = -1;              // 0 male, 1 female, 2 unknown, -1 none chosen
    std::u16string recorderModel, remarks, bedNumber, medication;
    int64_t startTime = 0;     // the record-time picker
    int64_t now = 0;           // the acquisition time
    std::array<bool, 10> customShown{};
    std::array<std::u16string, 10> custom;  // fields A to J
    std::optional<std::u16string> height, weight;  // when the page has those fields
    bool pacemaker = false;
    std::u16string pacemakerMode;
};

// The recording length (hours, -1 none) and channel count of a kind; false for a kind that
// is not known.
bool RecordingKindShape(int kind, int areaLeadValue, int& channels, int& hours);

// Fills `record` for the acquisition (reset for the kind's channels with its current flags
// kept) and gives the recording length the sheet reads. False, the record untouched, for a
// recording kind that is not known: the page stays.
bool PrepareAcquisitionRecord(RecordInfo& record, const RecordPreparationInput& in, int& hours);

}  // namespace card
