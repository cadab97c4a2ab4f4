// What the record list shows, without windows: the 30 possible columns, the column ids of
// the layout settings, the text of a record's cell, the date groups (today, this week from
// Sunday, last week, earlier) and the colour of a status cell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_fields.h"
#include "records/record_list_entry.h"
#include "settings/settings_records.h"

namespace shell {

inline constexpr uint32_t kRecordListColumnCount = 30;

// Column ids with a meaning of their own in the view.
namespace column_id {
inline constexpr uint32_t kPatientName = 0, kImportTime = 1, kStatus = 2, kStartTime = 3, kRecordName = 4,
                          kSex = 5, kRecordInfo = 6, kEndTime = 16, kPrintTime = 28;
}

struct RecordListColumnInfo {
    uint32_t titleId;  // 0: the label of a custom field of the program settings
    bool required;
    bool groupable;
    int width;
    int alignment;  // 0 left, 1 centre, 2 right
    int headerAlignment;
};

// Null for an id of 30 or above.
const RecordListColumnInfo* GetRecordListColumnInfo(uint32_t id);

// The column ids of the global layout in display order.
void GetConfiguredColumnIds(std::vector<uint32_t>& out);
// The configured ids in order, then every other id below 30, ascending (null: the global
// layout).
void GetAllColumnIdsInOrder(const RecordListLayout* layout, std::vector<uint32_t>& out);
// For ids 17 to 26, the custom field (0 to 9) whose label is the title; -1 for the others.
int CustomFieldOfColumn(uint32_t id);

// Which of the record's twelve texts holds what (index into RecordInfo::texts; the entry's slot
// RecordListEntry::kText1 + the index).
// The places are the record store's own (records/record_fields.h); the names stay here for
// the list's cells.
namespace record_text {
inline constexpr int kPatientNumber = record_field::kPatientNumber, kRecorderModel = record_field::kRecorderModel,
                     kAge = record_field::kAge, kRemarks = record_field::kRemarks, kAnalyst = record_field::kAnalyst,
                     kHeight = record_field::kHeight, kWeight = record_field::kWeight,
                     kBedNumber = record_field::kBedNumber, kConclusion = record_field::kConclusion,
                     kCustom1 = record_field::kCustom1, kCustom2 = record_field::kCustom1 + 1,
                     kCustom3 = record_field::kCustom1 + 2;
}
// The data-source text is the record's extra text; the pacemaker flag its option byte.
bool IsPacemakerRecord(const RecordListEntry& record);

// The texts of a record's cells. Date columns (1, 3, 16) and the status column have cells
// of their own in the list and give their text here only for searching and tests; the print
// time (28) is formatted with `dateFormat` and is empty when the record has no value 21.
std::u16string RecordCellText(const RecordListEntry& record, uint32_t id, const std::u16string& dateFormat);
// The time of a date column (1, 3, 16); nothing for other columns.
std::optional<int64_t> RecordCellTime(const RecordListEntry& record, uint32_t id);

// Part rows fill columns 0, 2, 3, 4, 6 and 16 only.
bool IsPartColumn(uint32_t id);
std::u16string PartCellText(const RecordListEntry& record, int part, uint32_t id);
std::optional<int64_t> PartCellTime(const RecordListEntry& record, int part, uint32_t id);

// Date groups, by the string id of their caption.
namespace date_group {
inline constexpr uint32_t kToday = 2415, kThisWeek = 2406, kLastWeek = 2405, kEarlier = 2400;
}
struct DateGroupBounds {
    int64_t today = 0;     // local midnight
    int64_t thisWeek = 0;  // the Sunday of this week, 00:00 local
    int64_t lastWeek = 0;  // seven days earlier
};
DateGroupBounds ComputeDateGroupBounds(int64_t now);
// Recomputes the process-wide bounds from the clock (every fill of the list does).
void ComputeDateGroupBounds();
const DateGroupBounds& GetDateGroupBounds();
uint32_t GetDateGroupId(int64_t time, const DateGroupBounds& bounds);
uint32_t GetDateGroupId(int64_t time);

// The status-cell colours of the settings: with the switch on, status 0 to 4 get their
// colour (COLORREF). A record whose information is not loaded counts as status 0.
struct StatusColours {
    bool enabled = false;
    std::array<uint32_t, 5> colours{};
};
std::optional<uint32_t> StatusCellColour(const StatusColours& colours, const RecordListEntry& record);

}  // namespace shell
