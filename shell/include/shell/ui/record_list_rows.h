// The rows and columns of the record list in the report control: the row of one record with
// a child row per part, the date cell that groups by today / this week / last week / earlier,
// the columns of the layout settings and the list's look.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/report_record.h"
#include "shell/ui/record_list_columns.h"

struct MiscSettings;
struct RecordInfo;

namespace ui {
class CXTPReportControlEx;
}

namespace shell {

class CTQRecordItemDate : public kit::ReportRecordItemDateTime {
public:
    // The group of the time as the bounds stand now; the text takes the list's date format.
    explicit CTQRecordItemDate(int64_t unixTime);
    std::u16string GetCaption(const kit::ReportColumn* column) const override;
    std::u16string GetGroupCaption(const kit::ReportColumn* column) const override;
    uint32_t GroupId() const { return groupId_; }
    int64_t Time() const { return time_; }

private:
    int64_t time_;
    uint32_t groupId_;
};

// The column ids the rows of one fill share: cell i shows column id i.
using RecordListColumnIds = std::shared_ptr<const std::vector<uint32_t>>;

// Where a row's record lives: the record, and the generation of its list (null: a record
// that outlives the row) that tells whether the record is still where the row saw it.
struct RecordListSource {
    const RecordInfo* info = nullptr;
    std::shared_ptr<const uint64_t> generation;
    uint64_t seen = 0;
    RecordListSource(const RecordInfo& record, std::shared_ptr<const uint64_t> listGeneration)
        : info(&record), generation(std::move(listGeneration)), seen(generation ? *generation : 0) {}
    bool Valid() const { return !generation || *generation == seen; }
};

// A row of the record list that refers to its record instead of copying it: a cell is made
// the first time the list asks for it (the sort and group column for every row, the other
// columns only for rows that are painted), so filling a large list formats no text. Once
// the list was reloaded and before the view refills it, a cell not made yet is missing
// rather than read from where the record was.
class RecordListRow : public kit::ReportRecord {
public:
    kit::ReportRecordItem* GetItem(int itemIndex) const override;
    int GetItemCount() const override { return static_cast<int>(ids_->size()); }
    bool DescribeItem(int itemIndex, const kit::ReportColumn* column, std::u16string& caption,
                      bool& checkbox) const override;
    const RecordInfo* Info() const { return source_.Valid() ? source_.info : nullptr; }
    // The record changed: its cells (and its parts') are made again from it when next asked.
    void Forget();

protected:
    RecordListRow(RecordListSource source, RecordListColumnIds columnIds);
    virtual std::unique_ptr<kit::ReportRecordItem> MakeCell(const RecordInfo& info, uint32_t id) const = 0;
    // The caption the cell MakeCell makes shows, without making it.
    virtual std::u16string CellCaption(const RecordInfo& info, uint32_t id) const = 0;
    // The cell of the first column with this id, made on demand; null without such a column.
    kit::ReportRecordItem* ItemOfColumn(uint32_t id) const;

    RecordListSource source_;
    RecordListColumnIds ids_;

private:
    mutable std::vector<std::unique_ptr<kit::ReportRecordItem>> cells_;
};

class CHRInfoReportRecord : public RecordListRow {
public:
    // Null ids: the configured columns. A multi-part record is expanded with one child row
    // per part. `listGeneration`: the generation of the list that holds the record.
    CHRInfoReportRecord(const RecordInfo& info, RecordListColumnIds columnIds,
                        std::shared_ptr<const uint64_t> listGeneration = nullptr);
    // The status cell (column 2), null when the list has no such column.
    kit::ReportRecordItemText* StatusItem() const;

private:
    std::unique_ptr<kit::ReportRecordItem> MakeCell(const RecordInfo& info, uint32_t id) const override;
    std::u16string CellCaption(const RecordInfo& info, uint32_t id) const override;
};

std::unique_ptr<kit::ReportRecord> MakePartRow(RecordListColumnIds columnIds, const RecordListSource& source,
                                               int part);

// The date format of the list's date cells (strftime style).
void SetRecordListTimeFormat(const std::u16string& format);
const std::u16string& GetRecordListTimeFormat();
// The status colours the rows take (read from the settings at the view's first column set-up).
void SetRecordListStatusColours(const StatusColours& colours);
const StatusColours& GetRecordListStatusColours();
StatusColours ReadStatusColours(const MiscSettings& misc);
// The four captions in the UI language.
void LoadDateGroupCaptions();
const std::u16string& DateGroupCaption(uint32_t groupId);

inline constexpr uint32_t kAddRemainingHidden = 0x1;
// Rebuilds the control's columns from the layout (null: the global one). Column i shows the
// record item i, so rows must be built with the same id list (GetAllColumnIdsInOrder when
// kAddRemainingHidden is given, else the layout's ids).
void CreateRecordListColumns(ui::CXTPReportControlEx* control, bool keepHeaderRemove, const RecordListLayout* layout,
                             uint32_t options, const std::vector<std::u16string>* customLabels = nullptr);

inline constexpr uint32_t kPaintInstall = 0x1, kPaintFinish = 0x2;
// Display flag bits of the misc settings that the list reads.
inline constexpr uint32_t kDisplayStatusColours = 0x400, kDisplayListFont = 0x800;
void SetupRecordListPaintManager(ui::CXTPReportControlEx* control, uint32_t stages, const MiscSettings* misc);

}  // namespace shell
