/*
 * Builds the rows, columns and painting of the record list. Rows share a source that resolves an
 * index to an entry, and they make a cell only when GetItem asks for it; captions, sort values and
 * groups can be had from the entry without a cell. Once made, a cell answers for itself and keeps
 * the time format, colours and date group of that moment, so a change to these settings reaches it
 * only after Forget(). Group captions and date bounds must be loaded before date groups are shown.
 * Column order must match the source's ids, since rows find cells by position.
 */
#include "shell/ui/record_list_rows.h"

#include <wx/settings.h>

#include "kit/font_record.h"
#include "kit/report_paint_manager.h"
#include "kit/wx_text.h"
#include "records/db/holter_record_manager.h"
#include "records/record_info.h"
#include "settings/misc_settings.h"
#include "ui/report_control_ex.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace shell {

namespace {

// Used both by wxDateTime::Format for date cells and by FormatTimeText for the print time column,
// so a format has to suit both.
std::u16string g_timeFormat = u"%Y-%m-%d %H:%M:%S";
StatusColours g_statusColours;
std::u16string g_groupCaptions[4];

// Ids other than the first three share the last slot, so an unknown group is captioned as the
// earlier one.
int CaptionSlot(uint32_t groupId) {
    switch (groupId) {
        case date_group::kToday: return 0;
        case date_group::kThisWeek: return 1;
        case date_group::kLastWeek: return 2;
        default: return 3;
    }
}

using Cell = std::unique_ptr<kit::ReportRecordItem>;

std::u16string TimeCaption(const wxDateTime& time) {
    if (!time.IsValid()) return {};
    return kit::FromWx(time.Format(kit::ToWx(g_timeFormat)));
}

std::u16string TimeCaption(int64_t unixTime) { return TimeCaption(wxDateTime(static_cast<time_t>(unixTime))); }

// Without given ids the source takes a copy of the configured ones, so a later layout change does
// not shift the cells of rows already built.
RecordListColumnIds IdsOrConfigured(RecordListColumnIds ids) {
    if (ids) return ids;
    auto configured = std::make_shared<std::vector<uint32_t>>();
    GetConfiguredColumnIds(*configured);
    return configured;
}

// The row of one part of a multi-part record: only the part columns have text.
class RecordPartRow : public RecordListRow {
public:
    RecordPartRow(RecordRows source, int32_t index, int part) : RecordListRow(std::move(source), index), part_(part) {}

private:
    // Has to agree with CellCaption: the list shows that caption until the cell exists, and the
    // cell's own afterwards. The time is tried first because PartCellText has no text for the time
    // columns.
    Cell MakeCell(const RecordListEntry& entry, uint32_t id) const override {
        if (auto t = PartCellTime(entry, part_, id)) return std::make_unique<CTQRecordItemDate>(*t);
        if (!IsPartColumn(id)) return std::make_unique<kit::ReportRecordItemText>();  // the empty cell
        return std::make_unique<kit::ReportRecordItemText>(PartCellText(entry, part_, id));
    }
    std::u16string CellCaption(const RecordListEntry& entry, uint32_t id) const override {
        if (auto t = PartCellTime(entry, part_, id)) return TimeCaption(*t);
        if (!IsPartColumn(id)) return {};
        return PartCellText(entry, part_, id);
    }
    std::optional<int64_t> CellTime(const RecordListEntry& entry, uint32_t id) const override {
        return PartCellTime(entry, part_, id);
    }

    // Counted from 0.
    int part_;
};

}  // namespace

// Caption and group are fixed here from the current format and date bounds. After either changes,
// the cell must be made anew to follow.
CTQRecordItemDate::CTQRecordItemDate(int64_t unixTime)
    : kit::ReportRecordItemDateTime(wxDateTime(static_cast<time_t>(unixTime))),
      time_(unixTime),
      groupId_(GetDateGroupId(unixTime)),
      caption_(TimeCaption(GetValue())) {}

std::u16string CTQRecordItemDate::GetCaption(const kit::ReportColumn*) const { return caption_; }

std::u16string CTQRecordItemDate::GetGroupCaption(const kit::ReportColumn*) const {
    return DateGroupCaption(groupId_);
}

// Remembers the generation the list had at this moment; Entry() compares against it. As seen_ is
// read through generation_, generation_ must be declared before it in the class.
RecordRowSource::RecordRowSource(const CHolterRecordManager& list, RecordListColumnIds columnIds)
    : list_(&list), generation_(list.GetGeneration()), seen_(*generation_), ids_(IdsOrConfigured(std::move(columnIds))) {}

// Keeps its own entries and leaves list_ unset, which is how Entry() knows to index own_ and not
// to look at a generation.
RecordRowSource::RecordRowSource(const std::vector<RecordInfo>& records, RecordListColumnIds columnIds)
    : ids_(IdsOrConfigured(std::move(columnIds))) {
    own_.reserve(records.size());
    for (const RecordInfo& r : records) own_.emplace_back(r);
}

// Null for an index out of range in own_, and for any index once the list's generation has moved
// on, since the same index may then mean another record. Rows therefore have to cope with null at
// any time.
const RecordListEntry* RecordRowSource::Entry(int32_t index) const {
    if (!list_) return index >= 0 && static_cast<size_t>(index) < own_.size() ? &own_[static_cast<size_t>(index)] : nullptr;
    return *generation_ == seen_ ? list_->GetEntry(index) : nullptr;
}

RecordListRow::RecordListRow(RecordRows source, int32_t index) : source_(std::move(source)), index_(index) {}

// The row owns the cell; the pointer holds until Forget() or the end of the row. An index past the
// source's ids gives null.
kit::ReportRecordItem* RecordListRow::GetItem(int itemIndex) const {
    const std::vector<uint32_t>& ids = source_->Ids();
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= ids.size()) return nullptr;
    // One empty slot per column id, allocated on first use, so rows that are never asked for a
    // cell carry no array.
    if (!cells_) cells_ = std::make_unique<Cell[]>(ids.size());
    Cell& cell = cells_[static_cast<size_t>(itemIndex)];
    if (!cell) {
        const RecordListEntry* entry = Entry();
        // The slot stays empty, so a later call tries again.
        if (!entry) return nullptr;
        cell = MakeCell(*entry, ids[static_cast<size_t>(itemIndex)]);
        AttachItem(*cell);
    }
    return cell.get();
}

// Answers for a cell without making it. False means the index is out of range or the entry is
// gone, and caption and checkbox are then left alone.
bool RecordListRow::DescribeItem(int itemIndex, const kit::ReportColumn* column, std::u16string& caption,
                                 bool& checkbox) const {
    const std::vector<uint32_t>& ids = source_->Ids();
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= ids.size()) return false;
    // A cell once made may have been changed since: it says what it shows.
    if (cells_ && cells_[static_cast<size_t>(itemIndex)])
        return kit::ReportRecord::DescribeItem(itemIndex, column, caption, checkbox);
    const RecordListEntry* entry = Entry();
    if (!entry) return false;
    caption = CellCaption(*entry, ids[static_cast<size_t>(itemIndex)]);
    checkbox = false;
    return true;
}

// Finds the entry behind a cell that does not exist yet. Null covers three cases: a bad index, a
// cell already made, and an entry that is gone. Use id only when the result is not null.
const RecordListEntry* RecordListRow::UnmadeCell(int itemIndex, uint32_t& id) const {
    const std::vector<uint32_t>& ids = source_->Ids();
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= ids.size()) return nullptr;
    if (cells_ && cells_[static_cast<size_t>(itemIndex)]) return nullptr;  // the cell says
    id = ids[static_cast<size_t>(itemIndex)];
    return Entry();
}

// Gives the sort value without making a cell, so sorting a long list need not create one per row.
// False sends the caller to the cell itself, if there is one.
bool RecordListRow::DescribeOrder(int itemIndex, const kit::ReportColumn*, kit::ReportOrderValue& value) const {
    uint32_t id = 0;
    const RecordListEntry* entry = UnmadeCell(itemIndex, id);
    if (!entry) return false;
    if (auto t = CellTime(*entry, id)) {
        // As the date cell's value: a time of -1 is no time.
        value.kind = kit::ReportRecordItem::SortAs::kDate;
        const wxDateTime when(static_cast<time_t>(*t));
        value.dateValid = when.IsValid();
        // Milliseconds since 1970: a time of 1000 seconds gives 1000000. An invalid date gives 0
        // and is told apart by dateValid.
        value.date = value.dateValid ? when.GetValue().GetValue() : 0;
        return true;
    }
    value.kind = kit::ReportRecordItem::SortAs::kText;
    value.text = CellCaption(*entry, id);
    return true;
}

bool RecordListRow::DescribeGroup(int itemIndex, const kit::ReportColumn* column, std::u16string& caption) const {
    uint32_t id = 0;
    const RecordListEntry* entry = UnmadeCell(itemIndex, id);
    if (!entry) return false;
    if (auto t = CellTime(*entry, id)) {
        // Uses the current bounds, while a made date cell keeps its old group. After the bounds
        // are recomputed, Forget() keeps the two in step.
        caption = DateGroupCaption(GetDateGroupId(*t));
        return true;
    }
    // A text cell's group: the column's caption and the text, as the cell gives it.
    caption = column ? column->GetCaption() : std::u16string();
    // A column captioned Sex with the text Male gives "Sex: Male"; without a column the caption
    // starts at the colon.
    caption += u": ";
    caption += CellCaption(*entry, id);
    return true;
}

// Part rows hold the same index as their record, so they move along. Made cells are kept, which
// fits a record that only changed place; if the index now means another record, Forget() is needed
// too.
void RecordListRow::SetListIndex(int32_t index) {
    index_ = index;
    for (int i = 0; i < GetChildCount(); ++i)
        if (auto* part = dynamic_cast<RecordListRow*>(GetChild(i))) part->SetListIndex(index);
}

// Drops the made cells of this row and its parts, so the next request builds them from the current
// entry and settings. Cell pointers handed out before are invalid afterwards.
void RecordListRow::Forget() {
    cells_.reset();
    for (int i = 0; i < GetChildCount(); ++i)
        if (auto* part = dynamic_cast<RecordListRow*>(GetChild(i))) part->Forget();
}

// Makes the cell if needed. Null when the column is not among the source's ids or the entry is
// gone; if an id occurs twice, the first position counts.
kit::ReportRecordItem* RecordListRow::ItemOfColumn(uint32_t id) const {
    const std::vector<uint32_t>& ids = source_->Ids();
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return GetItem(static_cast<int>(i));
    return nullptr;
}

// Part rows are added once, here, so a record whose number of parts changes needs a new row. The
// base has taken over source by now, hence source_ below.
CHRInfoReportRecord::CHRInfoReportRecord(RecordRows source, int32_t index) : RecordListRow(std::move(source), index) {
    const RecordListEntry* entry = Entry();
    if (entry && entry->IsMultiPart()) {
        SetExpanded(true);
        for (size_t p = 0; p < entry->PartCount(); ++p) AddChild(MakePartRow(source_, index_, static_cast<int>(p)));
    }
}

Cell CHRInfoReportRecord::MakeCell(const RecordListEntry& entry, uint32_t id) const {
    if (auto t = RecordCellTime(entry, id)) return std::make_unique<CTQRecordItemDate>(*t);
    auto text = std::make_unique<kit::ReportRecordItemText>(RecordCellText(entry, id, g_timeFormat));
    // The colour is set only on a made cell; DescribeItem hands out plain text without it.
    if (id == column_id::kStatus)
        if (auto c = StatusCellColour(g_statusColours, entry)) text->SetTextColor(kit::FromColorref(*c));
    return text;
}

std::u16string CHRInfoReportRecord::CellCaption(const RecordListEntry& entry, uint32_t id) const {
    if (auto t = RecordCellTime(entry, id)) return TimeCaption(*t);
    return RecordCellText(entry, id, g_timeFormat);
}

std::optional<int64_t> CHRInfoReportRecord::CellTime(const RecordListEntry& entry, uint32_t id) const {
    return RecordCellTime(entry, id);
}

// The cast holds because MakeCell builds a text cell for the status column, which RecordCellTime
// does not treat as a time. Null if the column is absent or the entry is gone.
kit::ReportRecordItemText* CHRInfoReportRecord::StatusItem() const {
    return static_cast<kit::ReportRecordItemText*>(ItemOfColumn(column_id::kStatus));
}

std::unique_ptr<kit::ReportRecord> MakePartRow(RecordRows source, int32_t index, int part) {
    return std::make_unique<RecordPartRow>(std::move(source), index, part);
}

// Cells already made keep their captions in the old format until Forget().
void SetRecordListTimeFormat(const std::u16string& format) { g_timeFormat = format; }
const std::u16string& GetRecordListTimeFormat() { return g_timeFormat; }
void SetRecordListStatusColours(const StatusColours& colours) { g_statusColours = colours; }
const StatusColours& GetRecordListStatusColours() { return g_statusColours; }

StatusColours ReadStatusColours(const MiscSettings& misc) {
    StatusColours c;
    c.enabled = (misc.displayFlag & kDisplayStatusColours) != 0;
    c.colours = misc.autoSampleColors;
    return c;
}

// The group ids double as string resource ids. Until this has run the captions are empty, and it
// has to run again if the strings change.
void LoadDateGroupCaptions() {
    for (uint32_t id : {date_group::kToday, date_group::kThisWeek, date_group::kLastWeek, date_group::kEarlier})
        g_groupCaptions[CaptionSlot(id)] = ui::LoadResStringCopy(id);
}

const std::u16string& DateGroupCaption(uint32_t groupId) { return g_groupCaptions[CaptionSlot(groupId)]; }

// Rebuilds all columns from the given layout, or the configured one if null. It styles the paint
// manager the control has now, so kPaintInstall of SetupRecordListPaintManager belongs before this
// call.
void CreateRecordListColumns(ui::CXTPReportControlEx* control, bool keepHeaderRemove, const RecordListLayout* layout,
                             uint32_t options, const std::vector<std::u16string>* customLabels) {
    const RecordListLayout& l = layout ? *layout : GetRecordListLayout();
    control->RemoveAllColumns();
    kit::ReportPaintManager* paint = control->GetPaintManager();
    paint->SetHorizontalGridStyle(l.showGrid ? kit::kGridSolid : kit::kGridNone);
    paint->SetColumnStyle(4);
    paint->RefreshMetrics();
    const int grid = ui::FindThemeColorIndex(u"TQC_RptCtrlGrid");
    // A negative index means the theme has no such colour, and the grid line keeps the one it had.
    if (grid >= 0) {
        const uint32_t argb = ui::GetThemeColor(grid);
        // The alpha byte is dropped: 0xFF102030 becomes red 16, green 32, blue 48.
        paint->gridLine.custom = wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    }
    if (!keepHeaderRemove) control->SetAllowColumnRemove(false);

    const bool grouping = (l.miscOption & 1) != 0;
    kit::ReportColumn* sortColumn = nullptr;
    auto add = [&](int index, uint32_t id, int width, int align, int headerAlign, bool visible) {
        const RecordListColumnInfo* info = GetRecordListColumnInfo(id);
        std::u16string title;
        if (info && info->titleId) title = ui::LoadResStringCopy(info->titleId);
        const int field = CustomFieldOfColumn(id);
        // A caller's label wins over the table title: column 18 is field 1 and takes the second
        // label. Too short a list leaves the title as it was.
        if (field >= 0 && customLabels && static_cast<size_t>(field) < customLabels->size())
            title = (*customLabels)[static_cast<size_t>(field)];
        kit::ReportColumn* c =
            control->AddColumn(index, title, width, headerAlign, align, true, -1, true, visible);
        if ((options & kAddRemainingHidden) && info && info->required) c->SetAllowRemove(false);
        c->SetGroupable(grouping && info && info->groupable);
        // The first column with the layout's sort id wins if the id occurs twice. If none matches,
        // the list is left without sort and group columns.
        if (static_cast<int32_t>(id) == l.sortColumn && !sortColumn) sortColumn = c;
        return c;
    };
    int index = 0;
    for (const auto& e : l.columns)
        add(index++, e.id, static_cast<int>(e.width), static_cast<int>(e.alignment), static_cast<int>(e.headerAlignment),
            true);
    if (options & kAddRemainingHidden) {
        std::vector<uint32_t> all;
        GetAllColumnIdsInOrder(&l, all);
        // The layout's own columns fill the front of all, so what follows is hidden. With a layout
        // of 0, 2 the loop starts at position 2 with id 1. These ids come from the table, so info
        // cannot be null here.
        for (size_t i = l.columns.size(); i < all.size(); ++i) {
            const RecordListColumnInfo* info = GetRecordListColumnInfo(all[i]);
            add(index++, all[i], info->width, info->alignment, info->headerAlignment, false);
        }
    }
    control->ClearGroupOrder();
    if (sortColumn) {
        control->SetSortColumn(sortColumn, l.sortOrder);
        // Grouping follows the sort column, in the same order, and only if the layout allows
        // grouping and the column is groupable.
        if (grouping && sortColumn->IsGroupable()) control->SetGroupColumn(sortColumn, l.sortOrder);
    }
    if (control->GetColumnCount() > 0) {
        control->SetTreeColumn(control->GetColumn(0));
        control->SetTreeIndent(10);
    }
}

// The stages are bits and may be given together; installing then comes first, so finishing works
// on the new paint manager. Without misc there is no list font.
void SetupRecordListPaintManager(ui::CXTPReportControlEx* control, uint32_t stages, const MiscSettings* misc) {
    const bool listFont = misc && (misc->displayFlag & kDisplayListFont);
    if (stages & kPaintInstall) {
        auto paint = std::make_unique<ui::CXTPReportPaintManagerEx>();
        // Light-grey group rows with dark-blue captions.
        paint->groupBack.custom = kit::FromColorref(0xF5F5F5);
        // The value is a COLORREF with red in the lowest byte: 0x934A15 is red 0x15, green 0x4A,
        // blue 0x93.
        paint->groupText.custom = kit::FromColorref(0x934A15);
        if (listFont) {
            const wxFont font = kit::FontFromLogFontRecord(misc->recordListFont);
            if (font.IsOk()) {
                paint->SetTextFont(font);
                paint->SetCaptionFont(font);
            }
        }
        paint->RefreshMetrics();
        // Taken after the font and metrics are set, because the base row height follows from them:
        // a base of 20 gives group rows of 25.
        paint->groupRowHeight = paint->GetBaseRowHeight() + 5;
        control->SetPaintManager(std::move(paint));
    }
    if (stages & kPaintFinish) {
        kit::ReportPaintManager* paint = control->GetPaintManager();
        paint->SetColumnStyle(4);
        paint->RefreshMetrics();
        if (!listFont) ui::SetReportMessageFont(control, false);
        // Worked out again because the font set above may change the base height. The cast skips a
        // control that uses another kind of paint manager.
        if (auto* ex = dynamic_cast<ui::CXTPReportPaintManagerEx*>(paint)) ex->groupRowHeight = paint->GetBaseRowHeight() + 5;
        control->SetFocusSubItems(false);
        control->AllowEdit(false);
        control->AdjustScrollBars();
    }
}

}  // namespace shell
