// The report control: columns over records, rows made by Populate (sorted, grouped, with
// child rows under a tree column), scrolled by top row and left offset. Only the rows in view
// are measured and painted, so it stays smooth with many thousands of rows.
//
// Scrolling goes through virtual steps (AdjustScrollBars, SetTopRow, SetLeftOffset, the wheel
// and window-scroll handlers) so that a program can move the scroll bars elsewhere. Created
// with wxVSCROLL | wxHSCROLL, the control uses its own window scroll bars.
#pragma once

#include <wx/font.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/report_column.h"
#include "kit/report_events.h"
#include "kit/report_paint_manager.h"
#include "kit/report_record.h"
#include "kit/scroll_codes.h"

class wxGraphicsContext;
class wxImageList;

namespace kit {

class ReportDragWindow;
class ReportOrderKey;

class ReportRow {
public:
    ReportRecord* GetRecord() const { return record_; }
    bool IsGroupRow() const { return group_; }
    const std::u16string& GetGroupCaption() const { return caption_ ? *caption_ : kNoCaption; }
    // Position among the rows shown, -1 while a collapsed parent hides it.
    int GetIndex() const;
    int GetTreeDepth() const { return depth_; }
    bool IsExpanded() const { return expanded_; }
    bool HasChildren() const { return !children_.empty(); }
    ReportRow* GetParentRow() const { return parent_; }
    bool IsSelected() const { return selected_; }

private:
    friend class ReportControl;
    inline static const std::u16string kNoCaption;
    const ReportControl* owner_ = nullptr;
    ReportRecord* record_ = nullptr;
    // The group's caption (a record's row: its record's group), one string the control keeps
    // for every row of that group: a list of 100,000 rows keeps a few captions, not a copy in
    // each row. Null: none.
    const std::u16string* caption_ = nullptr;
    ReportRow* parent_ = nullptr;
    std::vector<ReportRow*> children_;
    int depth_ = 0;
    int index_ = -1;
    bool group_ = false;
    bool expanded_ = true;
    bool selected_ = false;
};

class ReportControl : public wxWindow {
public:
    // A cell's text keeps kCellPad from the cell's sides; in the tree's column it begins
    // kTreeRoom (a tree button's room) further in than its depth puts it.
    static constexpr int kCellPad = 3, kTreeRoom = 14;

    ReportControl();
    ReportControl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0);
    ~ReportControl() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Columns, in display order. The control owns them.
    ReportColumn* AddColumn(std::unique_ptr<ReportColumn> column);
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    ReportColumn* GetColumn(int index) const;
    ReportColumn* FindColumn(int itemIndex) const;
    int GetColumnIndex(const ReportColumn* column) const;
    void RemoveAllColumns();
    void SetColumnVisible(ReportColumn* column, bool visible);
    void MoveColumn(ReportColumn* column, int newIndex);
    // Auto-sized columns are never narrower than their caption and their cells' texts need
    // (what the widest of them need, in the list's fonts; of a reading's batches, the widest of
    // a sample of each: PopulateAppended), and widen in proportion to fill a
    // wider list. A list too narrow for them scrolls sideways, unless the columns fit the
    // width (below).
    void SetAutoColumnSizing(bool on);
    bool IsAutoColumnSizing() const { return autoSize_; }
    // Auto-sized columns also give up what they have above their texts' needs to fit a list
    // narrower than their widths (a dialog's list that shows all its columns).
    void SetColumnsFitWidth(bool on);
    int GetTotalColumnWidth() const;
    // Whether the header lets the user hide a column by dragging it out (each column may
    // refuse as well).
    void SetAllowColumnRemove(bool on) { allowRemove_ = on; }
    bool IsAllowColumnRemove() const { return allowRemove_; }
    void SetTreeColumn(ReportColumn* column) {
        treeColumn_ = column;
        needsMeasured_ = false;
    }
    ReportColumn* GetTreeColumn() const { return treeColumn_; }
    void SetTreeIndent(int pixels) {
        treeIndent_ = pixels;
        needsMeasured_ = false;
    }

    // The only sort column (null: unsorted) and its order; takes effect at Populate.
    void SetSortColumn(ReportColumn* column, bool ascending);
    const std::vector<ReportColumn*>& GetSortOrder() const { return sortOrder_; }
    void SetGroupColumn(ReportColumn* column, bool ascending);
    void ClearGroupOrder() { groupOrder_.clear(); }
    const std::vector<ReportColumn*>& GetGroupOrder() const { return groupOrder_; }

    // Records; the control owns them.
    ReportRecord* AddRecord(std::unique_ptr<ReportRecord> record);
    void RemoveAllRecords();
    // Room for `count` records and their rows, for a list that will grow to about that many a
    // batch at a time: its lists are not grown by doubling (which holds the old and the new
    // at once) nor left with spare room.
    void ReserveRecords(size_t count);
    // The records and their rows taken out whole, as they are sorted, grouped and measured: a
    // list that other records replace for a while (a search's results) comes back without its
    // rows made, sorted or measured again.
    class RecordsAside;
    // Leaves the control as RemoveAllRecords does, its records kept in what it gives.
    std::unique_ptr<RecordsAside> SetRecordsAside();
    // The records set aside take the place of those shown, which go: shown as Populate shows
    // records just made (nothing selected or focused, from the top, every row with children
    // open), sorted and grouped again only where the order changed meanwhile.
    void TakeBackRecords(std::unique_ptr<RecordsAside> aside);
    int GetRecordCount() const { return static_cast<int>(records_.size()); }
    ReportRecord* GetRecord(int index) const;

    // Rebuilds the rows from the records: sorted, grouped, expanded children. Selected and
    // focused records stay selected and focused.
    void Populate();
    // Populate after records were only added, those before left as they were: the rows of the
    // others stay (with their selection and what was collapsed), the new records take their
    // places in the order and groups, and only their texts are measured for the columns'
    // widths. A list filled a batch at a time costs in proportion to each batch. With `more`
    // (more batches follow soon: a list being read), a batch that changed nothing shown (its
    // rows went below the window) paints nothing, and one that did is painted no sooner than
    // kAppendPaintGap after the list's last paint asked: a list read in many batches is painted a
    // few times a second rather than after each; and its columns' widths are measured from a
    // sample of its records (kMeasuredOfABatch). PaintHeldAppends paints what they held back.
    void PopulateAppended(bool more = false);
    void PaintHeldAppends();
    // The paints of the whole control it has asked the toolkit for since it was made.
    uint64_t PaintsAsked() const { return paintsAsked_; }
    static constexpr int kAppendPaintGap = 200;  // ms
    // A record whose texts changed in place (a status) is measured again: a column that now
    // needs more room widens.
    void RefitRecord(const ReportRecord& record);
    // A record whose texts changed (its items made again by the record itself) moves to its
    // place in the order and groups and is measured again, as the one record it is: its rows
    // keep their selection, and the other rows stay as they are.
    void RefreshRecord(ReportRecord& record);
    // The record at `index` replaced by another (one of other child records): its rows go and
    // the new record's take their place in the order, with the old rows' selection and focus.
    void ReplaceRecord(int index, std::unique_ptr<ReportRecord> record);
    // The records at these indices go with their rows; the records after them move down. The
    // other rows stay as they are.
    void RemoveRecords(std::vector<int> indices);
    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    ReportRow* GetRow(int index) const;
    ReportRow* FindRow(const ReportRecord* record) const;
    void SetRowExpanded(ReportRow* row, bool expanded);

    std::vector<ReportRow*> GetSelectedRows() const;
    // The rows (and records) the control has measured, made, placed or walked over since it
    // was made: what a batch appended costs is told by how much this grows with it. A search
    // by halves and a block of pointers moved at once count as nothing.
    uint64_t RowsTouched() const { return rowsTouched_; }
    // The records among the selected rows, a child's row counting as its top record; the
    // selected rows; the first of them (null: none). Kept while rows are only added (a batch of
    // a reading), so that a list filled a batch at a time, and asked after each batch and each
    // turn of the event loop, is walked for them once after each change of the selection.
    int CountSelectedTopRecords() const { return Tally().tops; }
    int CountSelectedRows() const { return Tally().rows; }
    ReportRow* GetFirstSelectedRow() const { return Tally().first; }
    void SelectRow(ReportRow* row, bool select = true);
    void ClearSelection();
    // Chooses every record's row; with no record's row in focus, the first one chosen takes
    // it, so what follows the focus (a delete) acts on the rows chosen.
    void SelectAllRows();
    void SetMultipleSelection(bool on) { multiSelect_ = on; }
    ReportRow* GetFocusedRow() const { return focused_; }
    void SetFocusedRow(ReportRow* row);
    void EnsureVisible(ReportRow* row);
    void SetFocusSubItems(bool on) { focusSubItems_ = on; }
    bool IsFocusSubItems() const { return focusSubItems_; }
    void SetFocusedColumn(ReportColumn* column) { focusedColumn_ = column; }
    ReportColumn* GetFocusedColumn() const { return focusedColumn_; }
    void AllowEdit(bool on) { allowEdit_ = on; }
    bool IsAllowEdit() const { return allowEdit_; }

    // The images of the columns' header icons (a column's icon id picks one); not owned.
    void SetImageList(wxImageList* images);
    wxImageList* GetImageList() const { return images_; }

    ReportPaintManager* GetPaintManager() const { return paint_.get(); }
    void SetPaintManager(std::unique_ptr<ReportPaintManager> manager);

    // Redraws wait while the lock is held; the last EndUpdate redraws once.
    void BeginUpdate() { ++lock_; }
    void EndUpdate();
    bool IsUpdateLocked() const { return lock_ > 0; }
    void RedrawControl();

    int GetTopRowIndex() const { return topRow_; }
    virtual int SetTopRow(int row);
    int GetLeftOffset() const { return leftOffset_; }
    virtual int SetLeftOffset(int x);
    int GetHScrollStep() const { return hStep_; }
    void SetHScrollStep(int pixels) { hStep_ = pixels > 0 ? pixels : 1; }
    // -1: a page per notch.
    int GetLinesPerWheelNotch() const { return wheelLines_; }
    void SetLinesPerWheelNotch(int lines) { wheelLines_ = lines; }
    // Rows that fit in the rows area counting down from `row`, or up from the row above it;
    // at least 1.
    int GetRowsPerPage(int row, bool down);
    bool IsVScrollBarShown() const { return vShown_; }
    bool IsHScrollBarShown() const { return hShown_; }
    wxRect GetRowsRect() const;
    wxRect GetHeaderRect() const;
    // The group-by box above the header: the columns the rows are grouped by, left to right.
    void ShowGroupBy(bool on);
    bool IsGroupByShown() const { return groupByShown_; }
    wxRect GetGroupByRect() const;
    // The largest top row that still fills the rows area (the last row when it alone is taller).
    int ComputeMaxTopRow();
    // Fits scroll bars and top row to rows, columns and size; runs after every such change.
    virtual void AdjustScrollBars();

    // Draws the whole control as its paint handler does (client coordinates).
    void PaintTo(wxDC& dc);

    ReportRow* HitTestRow(const wxPoint& client) const;
    ReportColumn* HitTestColumn(int clientX) const;
    wxRect GetCellRect(const ReportRow* row, const ReportColumn* column) const;

    // Column drags into the header, from the header itself or from outside (client points).
    void BeginColumnDrag(ReportColumn* column, bool fromHeader = false);
    void ColumnDragMove(const wxPoint& client);
    void ColumnDragDrop(const wxPoint& client);
    void CancelColumnDrag();
    ReportColumn* GetDraggedColumn() const { return dragColumn_; }
    // x of the drop marker in client coordinates; -1 when none is shown.
    int GetDropMarkerX() const { return dropMarkerX_; }

protected:
    // Width of the frame drawn round the control inside its window (0: none).
    virtual int GetFrameWidth() const { return 0; }
    virtual void DrawFrame(wxDC&) {}
    // One step of a wheel turn (SB_LINEUP, SB_LINEDOWN, SB_PAGEUP or SB_PAGEDOWN).
    virtual void ScrollByWheel(int code);
    // A scroll of the control's own window bar, as a window-system scroll code.
    virtual void HandleWindowScroll(int orient, int code, int pos);
    // Runs after the control has handled a size change.
    virtual void OnControlSized() {}
    // The top row and left offset a scroll code leads to, from the current ones.
    int NewTopRow(int code, int limit, int trackPos);
    int NewLeftOffset(int code, int limit, int pos) const;
    // Stores the top row or left offset as given, for a program's own scrolling steps.
    void StoreTopRow(int row) { topRow_ = row; }
    void StoreLeftOffset(int x) { leftOffset_ = x; }
    void SetVScrollBarShown(bool on) { vShown_ = on; }
    void SetHScrollBarShown(bool on) { hShown_ = on; }
    // Lays out the columns (auto-sizing) without touching the scroll bars.
    void LayoutColumns();
    // Measures what each column's caption and cells need, when rows, columns or fonts changed.
    void MeasureColumnNeeds();
    void DrawRows(wxDC& dc);
    void DrawGroupBy(wxDC& dc);
    void DrawHeader(wxDC& dc);

private:
    friend class ReportRow;
    void Init();
    void BuildRows();
    // A row of the control's own.
    ReportRow* NewRow();
    // The rows of records appended since the rows were built placed among them.
    void PlaceAppendedRows();
    // The rows of the appended records (in their order, each at its place in `sorted_`, each
    // with its key) put in among the rows there are, which stay where they are: what a batch
    // costs does not grow with the rows listed. False, with nothing changed, where a record's
    // group would part a group there is (the rows are then linked again whole).
    bool InsertAppendedRows(const std::vector<ReportRecord*>& added, const std::vector<size_t>& places,
                            const std::vector<ReportOrderKey>& keys);
    // The rows' positions (ReportRow::GetIndex) once rows were put in or taken out.
    void EnsureRowIndices() const;
    int RowIndex(const ReportRow* row) const {
        EnsureRowIndices();
        return row->index_;
    }
    // The group and top rows made again from `sorted_`, keeping the group rows that stay.
    void LinkRows();
    // Whether the rows stand for the records and the order as they are now, so that records
    // can take their places among them one at a time.
    bool RowsFollowOrder() const;
    // The sort and group columns in their order, with their directions.
    std::vector<std::pair<const ReportColumn*, bool>> CurrentOrder() const;
    std::vector<const ReportColumn*> OrderColumns() const;
    // Where the record goes in `sorted_` (after those equal to it with a lower index).
    size_t SortedPlace(const ReportRecord& record) const;
    // The same for the key's record under `order`, looked for from `hint` on.
    size_t SortedPlace(const ReportOrderKey& key, const std::vector<const ReportColumn*>& order, size_t hint) const;
    // The record's group caption (one level of groups) kept in its row.
    void KeepGroupCaption(ReportRecord& record);
    // The one kept string of a group caption; it lasts until the rows are all made again.
    const std::u16string* SharedCaption(std::u16string caption);
    static std::u16string GroupCaption(const ReportRecord& record, const ReportColumn* column);
    // The record's rows taken out of the rows (not out of the records).
    void DropRecordRows(ReportRecord& record);
    void Flatten();
    void SwapRecords(RecordsAside& aside);
    void AppendRow(ReportRow* row);
    int RowHeight(wxDC& dc, const ReportRow& row);
    void SortChildren(std::vector<ReportRecord*>& list) const;
    void AddRecordRows(ReportRecord* record, ReportRow* parent, int depth);
    void SendEvent(wxEventType type, ReportRow* row, ReportColumn* column, ReportRecordItem* item,
                   const wxPoint& pt);
    void DrawRow(wxDC& dc, ReportRow& row, const wxRect& rect);
    void DrawCell(wxDC& dc, ReportRow& row, ReportColumn& column, const wxRect& cell);
    int ColumnLeft(const ReportColumn* column) const;
    int DropIndexAt(int clientX, int* markerX) const;
    void ClickRow(ReportRow* row, const wxMouseEvent& e);
    // A press on a row, which a double click that follows it opens: the row it chose, the
    // rows' band it hit as the list lay then (a press scrolls a row drawn in part into view),
    // where and when it came.
    struct RowPress {
        const ReportRow* row = nullptr;
        const ReportRecord* record = nullptr;
        int top = 0, bottom = 0;
        wxPoint point;
        long time = 0;
        uint64_t removals = 0;
    };
    // The client rows' band from `top` to `bottom` that `row` lies on as the list lies now.
    void RowBand(const ReportRow* row, int& top, int& bottom);
    // The row `press` chose, when `click` is its second click: on the rows' band the press
    // hit, within the toolkit's double-click time and distance, and the row still there.
    ReportRow* DoubleClickedRow(const RowPress& press, const wxMouseEvent& click) const;
    void MoveFocus(int index, bool extend);
    // Selects as a click does: `toggle` (control key) flips one row, `extend` (shift) selects
    // from the anchor; the row becomes focused and visible.
    void SelectTo(ReportRow* row, bool toggle, bool extend, const wxPoint& pt);
    bool ToggleCheck(ReportRow* row, const wxPoint& pt);

    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnMouseDown(wxMouseEvent&);
    void OnMouseUp(wxMouseEvent&);
    void OnMouseMove(wxMouseEvent&);
    void OnDoubleClick(wxMouseEvent&);
    void OnRightDown(wxMouseEvent&);
    void OnWheel(wxMouseEvent& e);
    void OnScrollWin(wxScrollWinEvent&);
    void OnKeyDown(wxKeyEvent&);
    void OnCaptureLost(wxMouseCaptureLostEvent&);

    std::vector<std::unique_ptr<ReportColumn>> columns_;
    std::vector<std::unique_ptr<ReportRecord>> records_;
    std::vector<std::unique_ptr<ReportRow>> allRows_;
    std::vector<ReportRow*> topRows_;
    std::vector<ReportRow*> rows_;
    // The group captions the rows point at.
    std::unordered_set<std::u16string> captions_;
    // The rows' `index_` lag behind `rows_` (rows were put in among them).
    mutable bool indicesStale_ = false;
    mutable uint64_t rowsTouched_ = 0;
    void Touch(size_t rows) const { rowsTouched_ += rows; }
    // The selection as last counted (CountSelectedTopRecords and the others); counted again
    // once the selection or the rows shown changed.
    struct SelectionTally {
        int tops = 0, rows = 0;
        ReportRow* first = nullptr;
        bool counted = false;
    };
    mutable SelectionTally tally_;
    const SelectionTally& Tally() const;
    void SelectionChanged() { tally_.counted = false; }
    // The records in the order of their rows, and for which records and order the rows were
    // built: the first `builtRecords_` records, `builtOrder_`; none when `rowsBuilt_` is false.
    std::vector<ReportRecord*> sorted_;
    size_t builtRecords_ = 0;
    bool rowsBuilt_ = false;
    std::vector<std::pair<const ReportColumn*, bool>> builtOrder_;
    std::vector<ReportColumn*> sortOrder_, groupOrder_;
    std::unique_ptr<ReportPaintManager> paint_;
    wxImageList* images_ = nullptr;
    ReportColumn* treeColumn_ = nullptr;
    ReportColumn* focusedColumn_ = nullptr;
    ReportRow* focused_ = nullptr;
    ReportRow* anchor_ = nullptr;
    int treeIndent_ = 16;
    bool autoSize_ = true;
    bool fitWidth_ = false;
    // The columns' needs stand for the records, columns and fonts they were measured with:
    // the first `measuredRecords_` records at `measuredLevels_` group levels.
    bool needsMeasured_ = false;
    // Measuring a reading's batch (PopulateAppended with more): at most kMeasuredOfABatch of its
    // records, spread over it, are measured.
    bool sampleAppends_ = false;
    static constexpr size_t kMeasuredOfABatch = 128;
    wxFont measuredText_, measuredCaption_;
    size_t measuredRecords_ = 0;
    size_t measuredLevels_ = 0;
    // What one column's cells need: the room of its empty cells and of its widest text (with
    // the text's indent and glyphs), measured or bounded from above.
    struct CellNeeds {
        const ReportColumn* column = nullptr;
        int floor = 0;
        int widest = 0;
    };
    std::vector<CellNeeds> cellNeeds_;  // in the order of columns_
    // Upper bounds of the text font's character widths in 64ths of a pixel, by UTF-16 unit
    // (0: not measured yet), for `glyphFont_`.
    std::vector<uint32_t> glyphBounds_;
    // What a pair of neighbouring characters adds to their widths (kerning), in 64ths of a
    // pixel, for `glyphFont_`: pairs of ASCII characters in a table, the others in a map.
    static constexpr int32_t kKerningUnknown = INT32_MIN;
    std::vector<int32_t> pairKerning_;
    std::unordered_map<uint32_t, int32_t> otherPairKerning_;
    wxFont glyphFont_;
    // Measure a character's bound and a pair's kerning, and keep them.
    uint32_t GlyphBound(wxGraphicsContext& gc, char16_t ch);
    int32_t PairKerning(wxGraphicsContext& gc, char16_t a, char16_t b);
    // A width no text of these characters exceeds in the DC's font, as drawn; -1 when there
    // is none.
    int TextWidthBound(wxDC& dc, const std::u16string& text);
    void MeasureRecordCells(const ReportRecord& record, size_t depth, wxDC& dc);
    // The columns' needs from their cells' needs and their captions.
    void UpdateColumnNeeds(wxDC& dc);
    // The last two presses on rows; counts the removals of records, so a press on one since
    // removed is never taken for a press on another.
    RowPress lastPress_, pressBefore_;
    uint64_t removals_ = 0;
    bool allowRemove_ = true;
    bool multiSelect_ = true;
    bool focusSubItems_ = false;
    bool allowEdit_ = false;
    int lock_ = 0;
    bool dirty_ = false;
    // What a paint of the rows would show: the scroll place, the columns' widths, the rows in
    // view. A batch appended that leaves it as it was needs no paint.
    struct ShownRows {
        int top = 0, left = 0;
        wxSize size;
        std::vector<int> widths;
        std::vector<const ReportRow*> rows;
        bool operator==(const ShownRows&) const = default;
    };
    ShownRows Shown();
    void Repaint();
    // Appends whose paint was held back (PopulateAppended with more), those of them that
    // changed what is shown, the timer that paints them, and when the control last asked for a
    // paint of the whole.
    bool appendsUnpainted_ = false, paintOwed_ = false;
    uint64_t paintsAsked_ = 0;
    wxTimer heldPaint_;
    std::chrono::steady_clock::time_point lastPaint_;
    int topRow_ = 0;
    int leftOffset_ = 0;
    int hStep_ = 5;
    int wheelLines_ = 3;
    bool vShown_ = false, hShown_ = false;
    bool groupByShown_ = false;
    bool adjusting_ = false, adjustAgain_ = false;
    WheelAccumulator wheel_;

    // Header mouse state.
    enum class HeaderMode { None, Pressed, Resizing, Dragging };
    HeaderMode headerMode_ = HeaderMode::None;
    ReportColumn* pressedColumn_ = nullptr;
    wxPoint pressPoint_;
    int resizeStartWidth_ = 0;
    ReportColumn* dragColumn_ = nullptr;
    bool dragFromHeader_ = false;
    int dropMarkerX_ = -1;
    ReportDragWindow* dragWindow_ = nullptr;
};

class ReportControl::RecordsAside {
private:
    friend class ReportControl;
    std::vector<std::unique_ptr<ReportRecord>> records_;
    std::vector<std::unique_ptr<ReportRow>> allRows_;
    std::vector<ReportRow*> topRows_, rows_;
    bool indicesStale_ = false;
    std::vector<ReportRecord*> sorted_;
    size_t builtRecords_ = 0;
    bool rowsBuilt_ = false;
    std::vector<std::pair<const ReportColumn*, bool>> builtOrder_;
    bool needsMeasured_ = false;
    wxFont measuredText_, measuredCaption_;
    size_t measuredRecords_ = 0, measuredLevels_ = 0;
    std::vector<CellNeeds> cellNeeds_;
    std::unordered_set<std::u16string> captions_;
};

}  // namespace kit
