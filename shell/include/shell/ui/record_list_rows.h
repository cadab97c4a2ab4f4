// The rows and columns of the record list in the report control: the row of one record with
// a child row per part, the date cell that groups by today / this week / last week / earlier,
// the columns of the layout settings and the list's look.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/report_record.h"
#include "records/record_list_entry.h"
#include "shell/ui/record_list_columns.h"

class CHolterRecordManager;
struct MiscSettings;
struct RecordInfo;

namespace ui {
class CXTPReportControlEx;
}

namespace shell {

class CTQRecordItemDate : public kit::ReportRecordItemDateTime {
public:
    // The group of the time as the bounds stand now; the text takes the list's date format,
    // formatted once: a painted cell gives it at every paint.
    explicit CTQRecordItemDate(int64_t unixTime);
    std::u16string GetCaption(const kit::ReportColumn* column) const override;
    std::u16string GetGroupCaption(const kit::ReportColumn* column) const override;
    uint32_t GroupId() const { return groupId_; }
    int64_t Time() const { return time_; }

private:
    int64_t time_;
    uint32_t groupId_;
    std::u16string caption_;
};

// The column ids the rows of one fill share: cell i shows column id i.
using RecordListColumnIds = std::shared_ptr<const std::vector<uint32_t>>;

// Where the rows of one fill find their records, by the record's index: the entries of a
// record list while it keeps the generation the rows were made for (afterwards, until the view
// fills the list again, a cell not made yet is missing rather than read from where the record
// was), or entries the source keeps of records given to it (a preview). With the column ids
// the rows' cells show.
class RecordRowSource {
public:
    RecordRowSource(const CHolterRecordManager& list, RecordListColumnIds columnIds);
    RecordRowSource(const std::vector<RecordInfo>& records, RecordListColumnIds columnIds);
    const RecordListEntry* Entry(int32_t index) const;
    const std::vector<uint32_t>& Ids() const { return *ids_; }
    const RecordListColumnIds& SharedIds() const { return ids_; }

private:
    const CHolterRecordManager* list_ = nullptr;
    std::shared_ptr<const uint64_t> generation_;
    uint64_t seen_ = 0;
    std::vector<RecordListEntry> own_;
    RecordListColumnIds ids_;
};
using RecordRows = std::shared_ptr<const RecordRowSource>;

// A row of the record list that refers to its record instead of copying it: a cell is made
// the first time the list asks for the cell itself (to paint it), and what sorting, grouping
// and measuring read is told from the record without making one, so filling a large list
// makes no cell for a row that is not painted.
class RecordListRow : public kit::ReportRecord {
public:
    kit::ReportRecordItem* GetItem(int itemIndex) const override;
    int GetItemCount() const override { return static_cast<int>(source_->Ids().size()); }
    bool DescribeItem(int itemIndex, const kit::ReportColumn* column, std::u16string& caption,
                      bool& checkbox) const override;
    bool DescribeOrder(int itemIndex, const kit::ReportColumn* column, kit::ReportOrderValue& value) const override;
    bool DescribeGroup(int itemIndex, const kit::ReportColumn* column, std::u16string& caption) const override;
    // The record's entry; null once the list moved its records.
    const RecordListEntry* Entry() const { return source_->Entry(index_); }
    int32_t ListIndex() const { return index_; }
    // The record's index in its list changed (records before it left the list).
    void SetListIndex(int32_t index);
    // The record changed: its cells (and its parts') are made again from it when next asked.
    void Forget();

protected:
    RecordListRow(RecordRows source, int32_t index);
    virtual std::unique_ptr<kit::ReportRecordItem> MakeCell(const RecordListEntry& entry, uint32_t id) const = 0;
    // The caption the cell MakeCell makes shows, without making it.
    virtual std::u16string CellCaption(const RecordListEntry& entry, uint32_t id) const = 0;
    // The time of a date cell; none for a text cell.
    virtual std::optional<int64_t> CellTime(const RecordListEntry& entry, uint32_t id) const = 0;
    // The entry and the column id of the cell at `itemIndex` when that cell is not made yet
    // (what it would show is told from the entry); null otherwise.
    const RecordListEntry* UnmadeCell(int itemIndex, uint32_t& id) const;
    // The cell of the first column with this id, made on demand; null without such a column.
    kit::ReportRecordItem* ItemOfColumn(uint32_t id) const;

    RecordRows source_;
    int32_t index_;

private:
    mutable std::unique_ptr<std::unique_ptr<kit::ReportRecordItem>[]> cells_;
};

class CHRInfoReportRecord : public RecordListRow {
public:
    // The record at `index` of the source; a multi-part record is expanded with one child row
    // per part.
    CHRInfoReportRecord(RecordRows source, int32_t index);
    // The status cell (column 2), null when the list has no such column.
    kit::ReportRecordItemText* StatusItem() const;

private:
    std::unique_ptr<kit::ReportRecordItem> MakeCell(const RecordListEntry& entry, uint32_t id) const override;
    std::u16string CellCaption(const RecordListEntry& entry, uint32_t id) const override;
    std::optional<int64_t> CellTime(const RecordListEntry& entry, uint32_t id) const override;
};

std::unique_ptr<kit::ReportRecord> MakePartRow(RecordRows source, int32_t index, int part);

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
