// What the import page settles before a reading starts: how much of the card to read and the
// parts the recording becomes, each named in the record folder. A recording read by duration
// (or a record kept in several parts) is cut by the part length: the patient file's own
// length when it has one, else the record-split settings.
#pragma once

#include <string>
#include <vector>

#include "card/acquisition_engine.h"
#include "card/acquisition_plan.h"
#include "records/record_files.h"

namespace card {

struct AcquisitionPartsRequest {
    // Rate, stored channels, samples per sector, recorded sectors, twelve-lead and the
    // several-parts flag of the record; hoursToRead is the sheet's recording length.
    ReadingPlanInput reading;
    int channelCount = 3;      // the card's lead value, or the record's channel count
    int recordingKind = 7;     // of the hookup
    SplitSettings split;       // as the main frame copied them
    int patientPartHours = 0;  // the patient file's part length, 0 when it has none
    std::u16string folder;     // the record folder, with a trailing separator
    std::u16string recordName; // the sheet's name of the new record
    RecordNameKey key;         // the patient file's id: names of the parts
};

struct AcquisitionPartsPlan {
    ReadingPlan plan;
    std::vector<AcquisitionPart> parts;  // at least one
    // The record's name: the sheet's, or the base name of a record kept in several parts.
    std::u16string recordName;
};

AcquisitionPartsPlan PlanAcquisitionParts(const AcquisitionPartsRequest& request);

}  // namespace card
