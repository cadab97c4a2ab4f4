/*
 * Maps column ids to the texts, times and colours a record list shows. One id serves as table
 * index and cell selector: the time functions answer for columns that hold a time, the text
 * functions for the others, and single parts of a record have their own pair. Date grouping
 * compares a time with the bounds kept in g_bounds, so ComputeDateGroupBounds() has to run before
 * groups are asked for, and again when the day changes.
 */
#include "shell/ui/record_list_columns.h"

#include "core/timetext.h"
#include "os/clock.h"
#include "os/format.h"
#include "records/record_info.h"
#include "records/record_texts.h"

namespace shell {

namespace {

// The position of an entry is its column id, so entries must keep their order: the switches below
// and the layouts use the same numbers. The custom fields have title id 0, for which
// CreateRecordListColumns loads no string; their titles come from the caller's labels.
constexpr RecordListColumnInfo kColumns[kRecordListColumnCount] = {
    {231, true, false, 180, 0, 1},   // patient name
    {237, true, true, 130, 1, 1},    // import time
    {236, true, true, 120, 0, 1},    // status
    {234, false, true, 130, 1, 1},   // record time
    {230, false, false, 120, 1, 1},  // record name
    {233, false, true, 80, 1, 1},    // sex
    {235, false, false, 120, 1, 1},  // channels and duration
    {232, false, false, 80, 1, 1},   // age
    {239, false, false, 80, 1, 1},   // height
    {240, false, false, 80, 1, 1},   // weight
    {238, false, false, 100, 1, 1},  // patient number
    {241, false, false, 100, 1, 1},  // bed number
    {242, false, true, 120, 0, 1},   // analyst
    {243, false, true, 80, 1, 1},    // recorder model
    {244, false, false, 180, 0, 1},  // conclusion
    {229, false, false, 180, 0, 1},  // remarks
    {245, false, false, 130, 0, 1},  // record end time
    {0, false, false, 80, 1, 1},     {0, false, false, 80, 1, 1},  {0, false, false, 80, 1, 1},
    {0, false, false, 80, 1, 1},     {0, false, false, 80, 1, 1},  {0, false, false, 80, 1, 1},
    {0, false, false, 80, 1, 1},     {0, false, false, 80, 1, 1},  {0, false, false, 80, 1, 1},
    {0, false, false, 80, 1, 1},     // custom fields 1 to 10
    {2526, false, false, 80, 1, 1},  // electronic signature
    {226, false, false, 120, 1, 1},  // print time
    {225, false, false, 120, 1, 1},  // data source
};

DateGroupBounds g_bounds;

std::u16string CustomValue(const RecordListEntry& r, uint32_t key) {
    std::u16string text;
    r.CustomValue(key, text);
    return text;
}

std::u16string Text(const RecordListEntry& r, int text) {
    return r.Text(static_cast<RecordListEntry::Slot>(RecordListEntry::kText1 + text));
}

}  // namespace

const RecordListColumnInfo* GetRecordListColumnInfo(uint32_t id) {
    return id < kRecordListColumnCount ? &kColumns[id] : nullptr;
}

void GetConfiguredColumnIds(std::vector<uint32_t>& out) {
    out.clear();
    for (const auto& c : GetRecordListLayout().columns) out.push_back(c.id);
}

// Gives the layout's columns first, in their own order, then the table ids it does not use,
// ascending: a layout of 2, 0 yields 2, 0, 1, 3 and so on. CreateRecordListColumns relies on this
// split to find the hidden columns.
void GetAllColumnIdsInOrder(const RecordListLayout* layout, std::vector<uint32_t>& out) {
    const RecordListLayout& l = layout ? *layout : GetRecordListLayout();
    out.clear();
    bool used[kRecordListColumnCount] = {};
    for (const auto& c : l.columns) {
        out.push_back(c.id);
        // An id beyond the table stays in the output but must not index the flags.
        if (c.id < kRecordListColumnCount) used[c.id] = true;
    }
    for (uint32_t id = 0; id < kRecordListColumnCount; ++id)
        if (!used[id]) out.push_back(id);
}

// Id 17 gives field 0 and id 26 gives field 9; -1 means the column is no custom field.
int CustomFieldOfColumn(uint32_t id) { return id >= 17 && id <= 26 ? static_cast<int>(id - 17) : -1; }

bool IsPacemakerRecord(const RecordListEntry& record) { return record.Option() != 0; }

std::u16string RecordCellText(const RecordListEntry& r, uint32_t id, const std::u16string& dateFormat) {
    using namespace record_text;
    if (auto t = RecordCellTime(r, id)) return FormatTimeText(dateFormat, os::LocalTime(*t));
    switch (id) {
        case 0: return r.ListPatientName();
        case 2: return ListStatusText(r, -1);
        case 4: return r.Name();
        case 5: return GetSexText(r.Sex());
        case 6: return r.FormatChannelsAndDuration(-1);
        case 7: return Text(r, kAge);
        case 8: return Text(r, kHeight);
        case 9: return Text(r, kWeight);
        case 10: return Text(r, kPatientNumber);
        case 11: return Text(r, kBedNumber);
        case 12: return Text(r, kAnalyst);
        case 13: return Text(r, kRecorderModel);
        case 14: return Text(r, kConclusion);
        case 15: return Text(r, kRemarks);
        // The first three custom fields are texts of the entry, so id 18 reads kCustom1 + 1. The
        // other seven go through CustomValue in the default branch.
        case 17: case 18: case 19: return Text(r, kCustom1 + static_cast<int>(id - 17));
        case 27: return CustomValue(r, 15);
        case 28: {
            int64_t t = 0;
            // Without a print time the cell is empty. RecordCellTime does not know this column, so
            // rows sort and group it as text, not as a date.
            if (!r.PrintTime(t)) return {};
            std::u16string text = FormatTimeText(dateFormat, os::LocalTime(t));
            if (text.size() > 128) text.resize(128);
            return text;
        }
        case 29: return r.Text(RecordListEntry::kExtraText);
        default:
            if (id >= 20 && id <= 26) return CustomValue(r, id - 17);  // custom values 3 to 9
            return {};
    }
}

std::optional<int64_t> RecordCellTime(const RecordListEntry& r, uint32_t id) {
    switch (id) {
        case column_id::kImportTime: return r.ImportTime();
        case column_id::kStartTime: return r.StartTime();
        case column_id::kEndTime: return r.GetEndTime();
        default: return std::nullopt;
    }
}

bool IsPartColumn(uint32_t id) { return id == 0 || id == 2 || id == 3 || id == 4 || id == 6 || id == 16; }

// Parts count from 0 but are shown from 1: part 0 gets the suffix _1. The two time columns give an
// empty text here, so callers ask PartCellTime first.
std::u16string PartCellText(const RecordListEntry& r, int part, uint32_t id) {
    switch (id) {
        case 0: return os::Format(u"%s_%d", r.ListPatientName(), part + 1);
        case 2: return ListStatusText(r, part);
        case 4: return r.PartName(part);
        case 6: return r.FormatChannelsAndDuration(part);
        default: return {};
    }
}

std::optional<int64_t> PartCellTime(const RecordListEntry& r, int part, uint32_t id) {
    if (id == column_id::kStartTime) return r.GetPartStartTimeAsDate(part);
    if (id == column_id::kEndTime) return r.GetPartEndTime(part);
    return std::nullopt;
}

// Weeks start on Sunday. For a Wednesday the 15th (weekday 3), today is the 15th, thisWeek the
// 12th and lastWeek the 5th, each at local midnight.
DateGroupBounds ComputeDateGroupBounds(int64_t now) {
    std::tm t = os::LocalTime(now);
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    DateGroupBounds b;
    b.today = os::FromLocalTime(t);
    // Going back by calendar days (not by 86400 s) keeps midnight across a clock change.
    const int weekday = t.tm_wday;  // 0 = Sunday
    std::tm week = t;
    // Early in a month this drops below 1 (Wednesday the 2nd gives -1), so FromLocalTime has to
    // carry such days into the month before.
    week.tm_mday -= weekday;
    b.thisWeek = os::FromLocalTime(week);
    week.tm_mday -= 7;
    b.lastWeek = os::FromLocalTime(week);
    return b;
}

void ComputeDateGroupBounds() { g_bounds = ComputeDateGroupBounds(os::NowUnix()); }

const DateGroupBounds& GetDateGroupBounds() { return g_bounds; }

// The bounds ascend, lastWeek < thisWeek <= today, and the tests depend on that. A future time
// counts as today. On a Sunday thisWeek equals today, so nothing lands in kThisWeek.
uint32_t GetDateGroupId(int64_t time, const DateGroupBounds& b) {
    if (time < b.lastWeek) return date_group::kEarlier;
    if (time < b.thisWeek) return date_group::kLastWeek;
    if (time >= b.today) return date_group::kToday;
    return date_group::kThisWeek;
}

uint32_t GetDateGroupId(int64_t time) { return GetDateGroupId(time, g_bounds); }

// No value means the cell keeps its normal text colour: colouring is off, or the status is outside
// 0 to 4.
std::optional<uint32_t> StatusCellColour(const StatusColours& colours, const RecordListEntry& record) {
    if (!colours.enabled) return std::nullopt;
    // An entry that is not loaded takes the colour of status 0; its own status is not read.
    const int status = record.Loaded() ? record.Status() : 0;
    if (status < 0 || status > 4) return std::nullopt;
    return colours.colours[static_cast<size_t>(status)];
}

}  // namespace shell
