/*
 * Turns a request into a reading plan and the names of its parts, starting from a single part that
 * stands whenever no cutting is needed or no names can be made.
 */
#include "card/acquisition_parts.h"

namespace card {

AcquisitionPartsPlan PlanAcquisitionParts(const AcquisitionPartsRequest& r) {
    AcquisitionPartsPlan out;
    ReadingPlanInput in = r.reading;
    in.patientPartHours = r.patientPartHours;
    in.maxParts = 0;
    // This call may also change the hours to read and the part limit, so it has to run before
    // PlanReading.
    if (r.patientPartHours < 1)
        in.defaultPartHours = GetDefaultPartHours(r.channelCount, r.recordingKind, r.split, in.hoursToRead, in.maxParts);
    out.plan = PlanReading(in);
    out.recordName = r.recordName;
    out.parts = {{r.recordName, r.folder, 0}};
    if (out.plan.resultCode != 0 || !(out.plan.byDuration || in.severalParts)) return out;

    std::vector<std::u16string> names;
    std::u16string base;
    RecordFolderNameOptions options;
    options.count = static_cast<int32_t>(out.plan.split.partCount);
    options.grouped = in.severalParts;
    options.baseName = &base;
    if (!MakeRecordFolderName(r.folder, names, &options, r.key) || names.empty()) return out;
    out.parts.clear();
    for (const auto& name : names) out.parts.push_back({name, r.folder, 0});
    if (in.severalParts) out.recordName = base;
    return out;
}

}  // namespace card
