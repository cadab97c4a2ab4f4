/*
 * Draws and drives a multi-column list of records that may nest as a tree, be grouped under
 * caption rows, sorted, and scrolled by row and by pixel. records_ owns the records and sorted_
 * keeps them in order; allRows_ owns the rows, topRows_ and children_ link them into a tree, and
 * rows_ is that tree flattened to what is expanded. Painting, hit testing and scrolling walk rows_
 * from topRow_, since row heights may differ. New records and new sort or group columns show once
 * Populate or PopulateAppended has run, and changes to the links need LinkRows and then Flatten.
 * Column widths come from LayoutColumns, which AdjustScrollBars calls before it sets the bars.
 */
#include "kit/report_control.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "kit/draw_text.h"
#include "kit/report_drag_window.h"
#include "kit/report_sort.h"
#include "kit/wx_text.h"

namespace kit {

wxDEFINE_EVENT(EVT_REPORT_CHECKED, ReportEvent);
wxDEFINE_EVENT(EVT_REPORT_ROW_RCLICK, ReportEvent);
wxDEFINE_EVENT(EVT_REPORT_ROW_DBLCLICK, ReportEvent);
// SelectTo sends this after each click or key move, even when the same rows stay selected.
wxDEFINE_EVENT(EVT_REPORT_SELCHANGED, ReportEvent);
wxDEFINE_EVENT(EVT_REPORT_SORT_CHANGED, ReportEvent);
wxDEFINE_EVENT(EVT_REPORT_COLUMNS_CHANGED, ReportEvent);
wxDEFINE_EVENT(EVT_REPORT_CLICK, ReportEvent);
// The column is null when the click falls right of the last column.
wxDEFINE_EVENT(EVT_REPORT_HEADER_RCLICK, ReportEvent);

namespace {

constexpr int kCellPad = ReportControl::kCellPad;
constexpr int kExpanderSize = 9;
constexpr int kExpanderRoom = ReportControl::kTreeRoom;
constexpr int kGroupByMargin = 5;

}  // namespace

int ReportRow::GetIndex() const {
    // Appends put rows into rows_ without numbering them again, so the numbers are brought up to
    // date here, when one is asked for. A row inside a collapsed parent has index -1.
    if (owner_) owner_->EnsureRowIndices();
    return index_;
}

ReportControl::ReportControl() { Init(); }

ReportControl::ReportControl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
    Init();
    Create(parent, id, pos, size, style);
}

ReportControl::~ReportControl() {
    if (dragWindow_) dragWindow_->Destroy();
}

void ReportControl::Init() {
    paint_ = std::make_unique<ReportPaintManager>();
    // Started by PopulateAppended when a batch changed the screen too soon after the last paint.
    // If the list is locked when it fires, RedrawControl just marks it dirty and EndUpdate paints.
    heldPaint_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RedrawControl(); });
}

bool ReportControl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
    // wxAutoBufferedPaintDC in OnPaint needs this style. The background is then not erased
    // beforehand, so DrawRows has to fill its whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxWANTS_CHARS brings the arrow keys to OnKeyDown instead of letting a dialog use them to
    // move between controls. A full repaint on resize is needed because column widths follow the
    // list's width.
    if (!wxWindow::Create(parent, id, pos, size, style | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE)) return false;
    Bind(wxEVT_PAINT, &ReportControl::OnPaint, this);
    Bind(wxEVT_SIZE, &ReportControl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &ReportControl::OnMouseDown, this);
    Bind(wxEVT_LEFT_UP, &ReportControl::OnMouseUp, this);
    Bind(wxEVT_MOTION, &ReportControl::OnMouseMove, this);
    Bind(wxEVT_LEFT_DCLICK, &ReportControl::OnDoubleClick, this);
    Bind(wxEVT_RIGHT_DOWN, &ReportControl::OnRightDown, this);
    Bind(wxEVT_MOUSEWHEEL, &ReportControl::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &ReportControl::OnKeyDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ReportControl::OnCaptureLost, this);
    // The scroll events share one handler, which tells them apart by their type.
    for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                      wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                      wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &ReportControl::OnScrollWin, this);
    return true;
}

// ---- columns ----

ReportColumn* ReportControl::AddColumn(std::unique_ptr<ReportColumn> column) {
    if (!column) return nullptr;
    columns_.push_back(std::move(column));
    // The measures are kept by column position, so a new column makes them start over;
    // AdjustScrollBars then lays the columns out.
    needsMeasured_ = false;
    AdjustScrollBars();
    RedrawControl();
    return columns_.back().get();
}

ReportColumn* ReportControl::GetColumn(int index) const {
    if (index < 0 || index >= GetColumnCount()) return nullptr;
    return columns_[static_cast<size_t>(index)].get();
}

// Looks a column up by the item it shows, which stays the same when MoveColumn changes its
// position. With two columns for one item the leftmost in the list is returned.
ReportColumn* ReportControl::FindColumn(int itemIndex) const {
    for (const auto& c : columns_)
        if (c->itemIndex_ == itemIndex) return c.get();
    return nullptr;
}

int ReportControl::GetColumnIndex(const ReportColumn* column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].get() == column) return static_cast<int>(i);
    return -1;
}

void ReportControl::RemoveAllColumns() {
    CancelColumnDrag();
    if (HasCapture()) ReleaseMouse();  // a resize in progress loses its column
    // The sort and group orders and the fields below hold plain pointers into columns_, so they
    // are emptied before the columns are destroyed. builtOrder_ still holds old pointers; clearing
    // rowsBuilt_ keeps RowsFollowOrder from relying on them.
    sortOrder_.clear();
    groupOrder_.clear();
    treeColumn_ = focusedColumn_ = nullptr;
    pressedColumn_ = nullptr;
    headerMode_ = HeaderMode::None;
    // The rows' order named these columns.
    rowsBuilt_ = false;
    columns_.clear();
    AdjustScrollBars();
    RedrawControl();
}

void ReportControl::SetColumnVisible(ReportColumn* column, bool visible) {
    if (!column || column->visible_ == visible) return;
    column->visible_ = visible;
    // A hidden column's cells were skipped in measuring, so a column that shows again needs the
    // records measured from the first.
    needsMeasured_ = false;
    AdjustScrollBars();
    RedrawControl();
}

// newIndex names a gap between columns, counted before the move, from 0 to the column count. With
// A B C, moving A to gap 2 becomes index 1 once A is taken out and gives B A C; gaps 0 and 1 leave
// A where it is. The measures need no reset here, as MeasureColumnNeeds notices that the columns'
// positions changed.
void ReportControl::MoveColumn(ReportColumn* column, int newIndex) {
    const int old = GetColumnIndex(column);
    if (old < 0) return;
    newIndex = std::clamp(newIndex, 0, GetColumnCount());
    if (old < newIndex) --newIndex;
    if (old == newIndex) return;
    auto owned = std::move(columns_[static_cast<size_t>(old)]);
    columns_.erase(columns_.begin() + old);
    columns_.insert(columns_.begin() + newIndex, std::move(owned));
    RedrawControl();
}

void ReportControl::SetAutoColumnSizing(bool on) {
    autoSize_ = on;
    if (on) leftOffset_ = 0;
    AdjustScrollBars();
    RedrawControl();
}

// When the auto-sized columns do not fit, this makes them shrink in LayoutColumns; without it they
// keep their widths and the list scrolls sideways.
void ReportControl::SetColumnsFitWidth(bool on) {
    fitWidth_ = on;
    AdjustScrollBars();
    RedrawControl();
}

// Adds up the widths LayoutColumns last worked out, so it is right only after a layout. Hidden
// columns have a display width too, but it is left out.
int ReportControl::GetTotalColumnWidth() const {
    int total = 0;
    for (const auto& c : columns_)
        if (c->visible_) total += c->displayWidth_;
    return total;
}

namespace {

// The room, in pixels, a column may take above what its texts need rather than measure one
// more of them: a text whose bound lies within it widens the column to the bound.
constexpr int kBoundRoom = 4;
// Widths are kept in 64ths of a pixel.
constexpr int kGlyphScale = 64;
// Pairs of these characters have their kerning in a table, the others in a map.
constexpr char16_t kPairTableEnd = 128;

// Letters of these scripts stand side by side, each moved only by the kerning of the pair it
// makes with the letter before it: Latin, Greek, Cyrillic, punctuation, and the ideographs,
// kana, Hangul and full-width forms. A text with a letter of a script that joins or reorders
// its letters, or one outside the basic plane (a surrogate), is measured whole.
bool StandsSideBySide(char16_t ch) {
    // Surrogates lie in the gap between 0xD7B0 and 0xF900, and the joining scripts from 0x0590 up
    // to 0x2000 in another, so both come out false.
    return ch < 0x0590 || (ch >= 0x2000 && ch < 0x2070) || (ch >= 0x2E80 && ch < 0xA000) ||
           (ch >= 0xAC00 && ch < 0xD7B0) || (ch >= 0xF900 && ch < 0xFB00) || (ch >= 0xFF00 && ch < 0xFFF0);
}

// A text's width in 64ths of a pixel, rounded up. The DC's graphics context lays it out to a
// fraction of a pixel, kerning included, as it is drawn.
int64_t Width64(wxGraphicsContext& gc, const wxString& text) {
    wxDouble w = 0, h = 0;
    gc.GetTextExtent(text, &w, &h);
    // A width of 7.3 pixels is 467.2 in 64ths and becomes 468. Rounding up keeps a sum of such
    // widths from falling short.
    return static_cast<int64_t>(std::ceil(w * kGlyphScale));
}

}  // namespace

// Measures one letter and keeps the result for later texts in the same font: a width of 468 is
// stored as 469. glyphBounds_ must already have its 0x10000 entries, which TextWidthBound sees to.
uint32_t ReportControl::GlyphBound(wxGraphicsContext& gc, char16_t ch) {
    // One 64th above the width, so that 0 stays "not measured" and the sum of a text's bounds
    // makes up for the rounding of its pairs (below).
    return glyphBounds_[ch] = static_cast<uint32_t>(std::max<int64_t>(Width64(gc, wxString(wchar_t(ch))), 0)) + 1;
}

// Both letters must have been through GlyphBound first, since their stored widths are subtracted
// here, less the 64th added to each. With letters 468 and 404 wide and a pair 860 wide the result
// is -12: the letters move closer by 12/64 of a pixel.
int32_t ReportControl::PairKerning(wxGraphicsContext& gc, char16_t a, char16_t b) {
    // What the pair's layout adds to its letters' widths: kerning, in either direction.
    auto measure = [&] {
        return static_cast<int32_t>(Width64(gc, wxString(wchar_t(a)) + wxString(wchar_t(b))) -
                                    (glyphBounds_[a] - 1) - (glyphBounds_[b] - 1));
    };
    if (a < kPairTableEnd && b < kPairTableEnd) {
        // The table of 128 by 128 entries is made at the first pair that needs it. Its rows are
        // the first letter: 'A' (65) and 'V' (86) are at 65 * 128 + 86 = 8406.
        if (pairKerning_.empty()) pairKerning_.assign(size_t(kPairTableEnd) * kPairTableEnd, kKerningUnknown);
        int32_t& k = pairKerning_[size_t(a) * kPairTableEnd + b];
        if (k == kKerningUnknown) k = measure();
        return k;
    }
    // The first letter goes in the upper 16 bits, so a pair and its reverse have different keys,
    // as their kerning may differ: U+0416 before U+0430 gives 0x04160430.
    const uint32_t key = uint32_t(a) << 16 | b;
    auto found = otherPairKerning_.find(key);
    if (found == otherPairKerning_.end()) found = otherPairKerning_.emplace(key, measure()).first;
    return found->second;
}

// Gives a width in pixels that the text should not pass, by adding up stored values instead of
// laying the text out, or -1 where the text has to be measured whole. Letter bounds 469 and 405
// with kerning -12 make 862, which is 14 pixels rounded up, and 15 with the spare one.
int ReportControl::TextWidthBound(wxDC& dc, const std::u16string& text) {
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc) return -1;
    if (glyphBounds_.empty()) glyphBounds_.assign(0x10000, 0);
    // The letters' widths and the kerning of each pair of neighbours: the text's width as it
    // is laid out, each term rounded up; the 64th each letter adds covers the pairs' rounding.
    int64_t sum = 0;
    char16_t before = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i];
        if (!StandsSideBySide(ch)) return -1;
        const uint32_t b = glyphBounds_[ch];
        // GlyphBound fills in this letter's entry before PairKerning on the next line reads it;
        // the letter before had its entry filled in the last round.
        sum += b ? b : GlyphBound(*gc, ch);
        if (i > 0) sum += PairKerning(*gc, before, ch);
        before = ch;
    }
    // One pixel for the rounding of the whole text's width.
    return static_cast<int>((std::max<int64_t>(sum, 0) + kGlyphScale - 1) / kGlyphScale) + 1;
}

// Widens cellNeeds_ to take the record's texts and, by recursion, those of its children one level
// deeper. The DC must have the text font set, and cellNeeds_ must match columns_ position by
// position, as MeasureColumnNeeds leaves them.
void ReportControl::MeasureRecordCells(const ReportRecord& record, size_t depth, wxDC& dc) {
    Touch(1);
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ReportColumn* c = columns_[i].get();
        // A hidden column's texts are measured once it shows (the whole list then).
        if (!c->visible_) continue;
        std::u16string text;
        bool checkbox = false;
        if (!record.DescribeItem(c->itemIndex_, c, text, checkbox)) continue;
        CellNeeds& needs = cellNeeds_[i];
        // The room around the text follows DrawCell. In the tree column the indent and the
        // expander's room replace the left padding: at depth 2 that is two indents, kExpanderRoom
        // and the right-hand kCellPad.
        int extra = 2 * kCellPad;
        if (c == treeColumn_) extra += static_cast<int>(depth) * treeIndent_ + kExpanderRoom - kCellPad;
        if (checkbox) extra += kExpanderRoom + 2;
        if (text.empty()) {
            // A cell without text still needs its padding, indent and check box. UpdateColumnNeeds
            // takes the larger of floor and widest.
            needs.floor = std::max(needs.floor, extra);
            continue;
        }
        // Every text counts: one whose bound cannot pass the widest so far is skipped, one
        // whose bound passes it by a few pixels widens the column to the bound, and only a
        // text that may be wider still is measured.
        const int bound = TextWidthBound(dc, text);
        // With widest at 100 and extra at 10, a bound of 88 (98 in all) is skipped, a bound of 93
        // (103) widens the column to 103, and a bound of 95 (105) is past the 4 pixels of room and
        // has the text measured. A bound of -1 goes straight to measuring.
        if (bound >= 0 && bound + extra <= needs.widest) continue;
        if (bound >= 0 && bound + extra <= needs.widest + kBoundRoom) {
            needs.widest = bound + extra;
            continue;
        }
        needs.widest = std::max(needs.widest, dc.GetTextExtent(ToWx(text)).x + extra);
    }
    for (const auto& child : record.Children()) MeasureRecordCells(*child, depth + 1, dc);
}

// Measures just the records added since the last call while the fonts, the columns and the number
// of group levels are unchanged, and starts over otherwise. Needs only grow between full measures:
// a column keeps the room of a text that has gone until needsMeasured_ is cleared. Without a
// window there is no DC to measure with, and nothing happens.
void ReportControl::MeasureColumnNeeds() {
    if (!GetHandle()) return;
    const wxFont& textFont = paint_->GetTextFont();
    const wxFont& captionFont = paint_->GetCaptionFont();
    // The number of group levels counts because it sets how deep a record's row lies, and so its
    // indent in the tree column.
    bool same = needsMeasured_ && textFont == measuredText_ && captionFont == measuredCaption_ &&
                measuredLevels_ == groupOrder_.size() && cellNeeds_.size() == columns_.size() &&
                measuredRecords_ <= records_.size();
    for (size_t i = 0; same && i < columns_.size(); ++i) same = cellNeeds_[i].column == columns_[i].get();
    // Nothing new to measure: the needs worked out last time stand.
    if (same && measuredRecords_ == records_.size()) return;
    if (!same) {
        cellNeeds_.clear();
        for (const auto& c : columns_) cellNeeds_.push_back({c.get(), ReportColumn::kMinWidth, 0});
        measuredRecords_ = 0;
    }
    needsMeasured_ = true;
    measuredText_ = textFont;
    measuredCaption_ = captionFont;
    measuredLevels_ = groupOrder_.size();
    wxClientDC dc(this);
    dc.SetFont(textFont);
    // The letter widths and kernings belong to the font, not to the records, so they outlive a
    // full measure and are dropped when the text font changes.
    if (!(glyphFont_ == textFont)) {
        glyphBounds_.clear();
        pairKerning_.clear();
        otherPairKerning_.clear();
        glyphFont_ = textFont;
    }
    // The cells, with the tree's indent and expander before them. A record's row lies as deep
    // as the list has group levels. Of a reading's batch, a sample spread over it.
    const size_t fresh = records_.size() - measuredRecords_;
    const size_t stride = sampleAppends_ && fresh > kMeasuredOfABatch ? (fresh + kMeasuredOfABatch - 1) / kMeasuredOfABatch : 1;
    for (size_t r = measuredRecords_; r < records_.size(); r += stride) MeasureRecordCells(*records_[r], measuredLevels_, dc);
    // Records the stride passed over count as measured too; a wider text among them is found at
    // the next full measure.
    measuredRecords_ = records_.size();
    UpdateColumnNeeds(dc);
}

// Turns the measures into two needs per column: that of its cells, and that of its cells and
// header together. LayoutColumns shrinks a column to the larger one first and to the cells' need
// after that. The DC may be left with the caption font, so the cells are measured before this is
// called.
void ReportControl::UpdateColumnNeeds(wxDC& dc) {
    for (size_t i = 0; i < columns_.size() && i < cellNeeds_.size(); ++i) {
        ReportColumn* c = columns_[i].get();
        int header = 0;
        // The header: its caption between 4-pixel margins, the sort arrow, the icon.
        if (!c->caption_.empty()) {
            dc.SetFont(paint_->GetCaptionFont());
            // A caption 50 pixels wide in a sorted column with a 16-pixel icon needs 50 + 8 + 12 +
            // 16 + 2 = 88 pixels. A column without a caption asks for no header room, whatever its
            // icon.
            header = dc.GetTextExtent(ToWx(c->caption_)).x + 8;
            if (std::find(sortOrder_.begin(), sortOrder_.end(), c) != sortOrder_.end()) header += 12;
            if (images_ && c->iconId_ >= 0 && c->iconId_ < images_->GetImageCount()) {
                int iw = 0, ih = 0;
                images_->GetSize(c->iconId_, iw, ih);
                header += iw + 2;
            }
        }
        const CellNeeds& needs = cellNeeds_[i];
        c->cellsNeedWidth_ = std::max(needs.floor, needs.widest);
        c->needWidth_ = std::max(c->cellsNeedWidth_, header);
    }
}

// Makes room for one changed record without measuring the others again. Columns can only widen by
// this, as the texts that needed the present width are not known one by one.
void ReportControl::RefitRecord(const ReportRecord& record) {
    // Columns measured for other records, columns or fonts take every record's texts first.
    if (autoSize_) MeasureColumnNeeds();
    if (autoSize_ && needsMeasured_ && GetHandle()) {
        size_t depth = measuredLevels_;
        // The depth is the group levels plus the number of parents: a child of a top record in a
        // list with one group level lies at depth 2.
        for (const ReportRecord* p = record.parent_; p; p = p->parent_) ++depth;
        wxClientDC dc(this);
        dc.SetFont(paint_->GetTextFont());
        MeasureRecordCells(record, depth, dc);
        UpdateColumnNeeds(dc);
    }
    AdjustScrollBars();
    RedrawControl();
}

// Works out the columns' display widths from their set widths, their needs and the room in the
// list. Auto-sized columns start at the larger of set width and need, then are shrunk, widened or
// left to scroll; the others keep their set width. It starts from width_ on each call, so repeated
// calls do not add up.
void ReportControl::LayoutColumns() {
    if (autoSize_) MeasureColumnNeeds();
    const int area = GetRowsRect().width;
    int fixed = 0, scalable = 0;
    ReportColumn* last = nullptr;
    for (const auto& c : columns_) {
        c->displayWidth_ = c->width_;
        if (!c->visible_) continue;
        if (autoSize_ && c->autoSize_) {
            c->displayWidth_ = std::max(c->width_, c->needWidth_);
            scalable += c->displayWidth_;
            last = c.get();
        } else {
            fixed += c->width_;
        }
    }
    // Without auto-sized columns, or before the list has a size, the widths set above stay as they
    // are.
    if (!autoSize_ || scalable <= 0 || area <= 0) return;
    const int room = area - fixed;
    if (room < scalable && fitWidth_) {
        // Columns give up room in proportion to what they can spare: first what they have
        // above their texts' needs, then what only their captions need (a caption ends in
        // dots before a cell does); in a list narrower than even that, any of their width,
        // and a cell's text cut then ends in dots too.
        auto shrink = [this](int deficit, const std::function<int(const ReportColumn&)>& spare) {
            // Takes up to `deficit` pixels from the columns in proportion to what each can spare,
            // and tells how much it got. Spares of 30 and 10 with a deficit of 20 give 30 * 20 /
            // 40 = 15 from the first and the remaining 5 from the last, which makes up for the
            // rounding of the shares. Where nothing can be spared the deficit becomes 0, so there
            // is no division by a total of 0.
            int total = 0;
            ReportColumn* lastGiving = nullptr;
            for (const auto& c : columns_)
                if (c->visible_ && c->autoSize_ && spare(*c) > 0) {
                    total += spare(*c);
                    lastGiving = c.get();
                }
            deficit = std::min(deficit, total);
            int taken = 0;
            for (const auto& c : columns_) {
                const int can = c->visible_ && c->autoSize_ ? spare(*c) : 0;
                if (can <= 0 || deficit <= 0) continue;
                const int give = c.get() == lastGiving ? std::min(deficit - taken, can)
                                                       : static_cast<int>(int64_t(can) * deficit / total);
                c->displayWidth_ -= give;
                taken += give;
            }
            return taken;
        };
        // Each step starts from what the one before left over. A column 120 wide that needs 100
        // with its header and 80 for its cells gives up to 20 in the first step, 20 more in the
        // second, and in the third goes down as far as kMinWidth. What is still missing after that
        // is left for the list to scroll.
        int over = scalable - room;
        over -= shrink(over, [](const ReportColumn& c) { return c.displayWidth_ - c.needWidth_; });
        if (over > 0) over -= shrink(over, [](const ReportColumn& c) { return c.displayWidth_ - c.cellsNeedWidth_; });
        if (over > 0) shrink(over, [](const ReportColumn& c) { return c.displayWidth_ - ReportColumn::kMinWidth; });
        return;
    }
    // Auto sizing widens the columns to fill the list; columns that do not fit keep their
    // widths (never less than their texts need) and the list scrolls sideways.
    if (room <= scalable) return;
    // Columns of 100 and 200 in a room of 400: the first gets 100 * 400 / 300 = 133 and the last
    // the other 267, so rounding leaves no gap at the right edge.
    int given = 0;
    for (const auto& c : columns_) {
        if (!c->visible_ || !c->autoSize_) continue;
        if (c.get() == last) {
            c->displayWidth_ = std::max(room - given, ReportColumn::kMinWidth);
        } else {
            c->displayWidth_ = std::max(int(int64_t(c->displayWidth_) * room / scalable), ReportColumn::kMinWidth);
            given += c->displayWidth_;
        }
    }
}

// The distance from the left edge of the columns, before leftOffset_ is taken off. A hidden column
// gives the place where it would begin, and a column that is not in the list gives the total
// width.
int ReportControl::ColumnLeft(const ReportColumn* column) const {
    int x = 0;
    for (const auto& c : columns_) {
        if (c.get() == column) return x;
        if (c->visible_) x += c->displayWidth_;
    }
    return x;
}

// Just notes the order: the rows move at the next Populate or PopulateAppended, when
// RowsFollowOrder finds that the order differs from the built one. The measures are dropped
// because the sort arrow takes room in the header.
void ReportControl::SetSortColumn(ReportColumn* column, bool ascending) {
    sortOrder_.clear();
    needsMeasured_ = false;
    if (!column) return;
    column->ascending_ = ascending;
    sortOrder_.push_back(column);
}

// As with sorting, the rows follow at the next Populate or PopulateAppended. Null takes the
// grouping away.
void ReportControl::SetGroupColumn(ReportColumn* column, bool ascending) {
    groupOrder_.clear();
    if (!column) return;
    column->ascending_ = ascending;
    groupOrder_.push_back(column);
}

// ---- records and rows ----

ReportRecord* ReportControl::AddRecord(std::unique_ptr<ReportRecord> record) {
    if (!record) return nullptr;
    // index_ is the record's position in records_; it settles the order of records that compare
    // equal, and RefreshRecord tests it against builtRecords_. The record gets its row at the next
    // PopulateAppended or Populate.
    record->index_ = static_cast<int>(records_.size());
    records_.push_back(std::move(record));
    return records_.back().get();
}

// The aside that comes back is dropped at once, and the records and rows are destroyed with it.
void ReportControl::RemoveAllRecords() { SetRecordsAside(); }

// The records, rows, order and measures of the list, swapped with those of an aside.
void ReportControl::SwapRecords(RecordsAside& a) {
    // The built order and the measures travel with the rows, so after a swap back RowsFollowOrder
    // can tell whether the sorting or grouping changed meanwhile. The focus, the anchor and the
    // scroll position are not part of it: callers reset them.
    records_.swap(a.records_);
    allRows_.swap(a.allRows_);
    topRows_.swap(a.topRows_);
    rows_.swap(a.rows_);
    std::swap(indicesStale_, a.indicesStale_);
    sorted_.swap(a.sorted_);
    std::swap(builtRecords_, a.builtRecords_);
    std::swap(rowsBuilt_, a.rowsBuilt_);
    builtOrder_.swap(a.builtOrder_);
    std::swap(needsMeasured_, a.needsMeasured_);
    std::swap(measuredText_, a.measuredText_);
    std::swap(measuredCaption_, a.measuredCaption_);
    std::swap(measuredRecords_, a.measuredRecords_);
    std::swap(measuredLevels_, a.measuredLevels_);
    cellNeeds_.swap(a.cellNeeds_);
    // The rows point at their captions: they go together.
    captions_.swap(a.captions_);
}

// Empties the list by swapping it with a new, empty aside, so its cost does not grow with the
// number of records. The caller owns the result and may hand it to TakeBackRecords.
std::unique_ptr<ReportControl::RecordsAside> ReportControl::SetRecordsAside() {
    auto aside = std::make_unique<RecordsAside>();
    SwapRecords(*aside);
    // A press noted before this must not count as the first half of a double click, as its row may
    // be gone; DoubleClickedRow compares this number.
    ++removals_;
    SelectionChanged();
    focused_ = anchor_ = nullptr;
    topRow_ = 0;
    AdjustScrollBars();
    RedrawControl();
    return aside;
}

// Shows the records of an aside again, scrolled to the top, with nothing selected and each row
// that has children opened. The records on show until now are destroyed when the aside goes at the
// end.
void ReportControl::TakeBackRecords(std::unique_ptr<RecordsAside> aside) {
    if (!aside) return;
    // The records shown go with the aside.
    SwapRecords(*aside);
    ++removals_;
    SelectionChanged();
    focused_ = anchor_ = nullptr;
    topRow_ = 0;
    bool reopened = false;
    Touch(allRows_.size());
    for (const auto& r : allRows_) {
        r->selected_ = false;
        if (r->HasChildren() && !r->expanded_) {
            r->expanded_ = true;
            if (r->record_) r->record_->SetExpanded(true);
            reopened = true;
        }
    }
    // Rows still in the right order are flattened again to show what was opened. Otherwise
    // PopulateAppended builds the rows anew, and takes the open state from the records set above.
    if (reopened && RowsFollowOrder()) Flatten();
    PopulateAppended();
}

void ReportControl::ReserveRecords(size_t count) {
    records_.reserve(count);
    sorted_.reserve(count);
    // Group rows beside the records' rows: a few for most groupings.
    allRows_.reserve(count + 16);
    rows_.reserve(count + 16);
    // Without groups the top rows are the records' own rows, one for each; with groups they are
    // the group rows, whose number is not known yet.
    if (groupOrder_.empty()) topRows_.reserve(count);
}

ReportRecord* ReportControl::GetRecord(int index) const {
    if (index < 0 || index >= GetRecordCount()) return nullptr;
    return records_[static_cast<size_t>(index)].get();
}

// The index counts the rows on show, group rows included, so it is not a record's index.
ReportRow* ReportControl::GetRow(int index) const {
    if (index < 0 || index >= GetRowCount()) return nullptr;
    return rows_[static_cast<size_t>(index)];
}

// The record's own link to its row answers at once where it points back to the record; otherwise
// the rows are searched. The row found may lie in a collapsed parent and not be on show.
ReportRow* ReportControl::FindRow(const ReportRecord* record) const {
    if (!record) return nullptr;
    if (record->row_ && record->row_->record_ == record) return record->row_;
    Touch(allRows_.size());
    for (const auto& r : allRows_)
        if (r->record_ == record) return r.get();
    return nullptr;
}

ReportRow* ReportControl::NewRow() {
    Touch(1);
    // Rows are held by pointer, so the plain pointers in topRows_, children_ and rows_ stay good
    // while allRows_ grows.
    allRows_.push_back(std::make_unique<ReportRow>());
    allRows_.back()->owner_ = this;
    return allRows_.back().get();
}

// Makes a row for the record and, by recursion, for each record below it, collapsed or not:
// Flatten decides what shows. Given no parent, it leaves the top row unlinked for the caller to
// place.
void ReportControl::AddRecordRows(ReportRecord* record, ReportRow* parent, int depth) {
    ReportRow* row = NewRow();
    row->record_ = record;
    row->depth_ = depth;
    row->parent_ = parent;
    row->expanded_ = record->IsExpanded();
    record->row_ = row;
    // A top record's row is placed among the groups later.
    if (parent) parent->children_.push_back(row);
    for (const auto& child : record->Children()) AddRecordRows(child.get(), row, depth + 1);
}

// Group columns come before sort columns, so that sorting brings the records of a group together
// and orders them within it.
std::vector<const ReportColumn*> ReportControl::OrderColumns() const {
    std::vector<const ReportColumn*> order(groupOrder_.begin(), groupOrder_.end());
    order.insert(order.end(), sortOrder_.begin(), sortOrder_.end());
    return order;
}

// What the rows were built by, in a form that can be compared. The closing entry tells grouping by
// a column from sorting by it: both give the same column and direction, but one ends in true and
// the other in false.
std::vector<std::pair<const ReportColumn*, bool>> ReportControl::CurrentOrder() const {
    std::vector<std::pair<const ReportColumn*, bool>> order;
    for (const ReportColumn* c : OrderColumns()) order.emplace_back(c, c->IsSortedAscending());
    order.emplace_back(nullptr, groupOrder_.size() == 1);  // sort columns apart from group columns
    return order;
}

// Tells whether the rows can be changed in place instead of being built again. It is false after a
// change of sort column, direction or grouping, and with two or more group levels, where
// appending, refreshing and removing records take the full build.
bool ReportControl::RowsFollowOrder() const {
    // One level of groups at most: a record's group is one caption kept in its row.
    return rowsBuilt_ && groupOrder_.size() <= 1 && builtRecords_ <= records_.size() && builtOrder_ == CurrentOrder();
}

// The record may name its own group; if not, its item does. A record without an item in this
// column falls under the column's caption with nothing after the colon.
std::u16string ReportControl::GroupCaption(const ReportRecord& record, const ReportColumn* column) {
    std::u16string caption;
    if (record.DescribeGroup(column->itemIndex_, column, caption)) return caption;
    const ReportRecordItem* item = record.GetItem(column->itemIndex_);
    return item ? item->GetGroupCaption(column) : column->GetCaption() + u": ";
}

// LinkRows reads a record's group from its row's caption, so this has to run after AddRecordRows
// and again whenever the record's values change. Without exactly one group level it does nothing.
void ReportControl::KeepGroupCaption(ReportRecord& record) {
    if (groupOrder_.size() != 1) return;
    record.row_->caption_ = SharedCaption(GroupCaption(record, groupOrder_[0]));
}

// Keeps one copy of each caption and returns its address, so rows are in the same group when their
// caption pointers are equal and no texts need comparing. The copies have to live as long as the
// rows that point at them.
const std::u16string* ReportControl::SharedCaption(std::u16string caption) {
    return &*captions_.insert(std::move(caption)).first;
}

namespace {

// The first of `list` for which `stays` is false (`stays` true for a leading run, false for the
// rest), looked for from `hint` on: where it lies near `hint` it costs a few looks, not a search
// of the whole list. A hint past it costs a look more than a plain search.
template <typename T, typename Stays>
size_t PartitionPointFrom(const std::vector<T>& list, size_t hint, Stays stays) {
    const auto begin = list.begin();
    hint = std::min(hint, list.size());
    // The element before the hint already fails, so the place sought is at hint - 1 or earlier,
    // and a binary search of that part finds it.
    if (hint > 0 && !stays(list[hint - 1]))
        return static_cast<size_t>(std::partition_point(begin, begin + static_cast<std::ptrdiff_t>(hint - 1), stays) - begin);
    // Every element before `low` stays; steps that double each time find one that does not.
    size_t low = hint, step = 1, probe = hint;
    // With the hint at 500 and the answer at 503, the looks go to 500, 502 and 506. The last one
    // fails, and the binary search is left with 503 to 505.
    while ((probe = low + step - 1) < list.size() && stays(list[probe])) {
        low = probe + 1;
        step *= 2;
    }
    // The last step may have gone past the end of the list.
    const size_t high = std::min(probe, list.size());
    return static_cast<size_t>(std::partition_point(begin + static_cast<std::ptrdiff_t>(low),
                                                    begin + static_cast<std::ptrdiff_t>(high), stays) -
                               begin);
}

}  // namespace

// Gives the position at which the record belongs in sorted_. The record itself must not be in the
// list at the time, which is why RefreshRecord takes it out first.
size_t ReportControl::SortedPlace(const ReportRecord& record) const {
    const std::vector<const ReportColumn*> order = OrderColumns();
    // The record's values are told once for the whole search, not at each step.
    return SortedPlace(ReportOrderKey(record, order), order, 0);
}

size_t ReportControl::SortedPlace(const ReportOrderKey& key, const std::vector<const ReportColumn*>& order,
                                  size_t hint) const {
    const ReportRecord& record = key.Record();
    // Records that compare equal keep the order of their indices, as the full sort leaves them.
    return PartitionPointFrom(sorted_, hint, [&](const ReportRecord* b) {
        // True for the elements that stay before the record. Among equal records with indices 2, 5
        // and 9, one with index 7 goes between 5 and 9.
        const int r = key.Compare(*b, order);
        return r != 0 ? r > 0 : record.index_ >= b->index_;
    });
}

// Makes topRows_ and the groups' children_ again from sorted_, in which the records' order must
// already be right. Group rows are used again where the caption matches, so they stay open or
// closed as they were. rows_ is not touched and may still name group rows destroyed at the end, so
// Flatten has to follow.
void ReportControl::LinkRows() {
    // The group rows there are, by caption, to be taken again in their order.
    std::unordered_map<const std::u16string*, std::vector<ReportRow*>> groups;
    Touch(topRows_.size() + sorted_.size());
    for (ReportRow* top : topRows_)
        if (top->group_) {
            top->children_.clear();
            groups[top->caption_].push_back(top);
        }
    // Two separate groups can have the same caption. Turning the lists round lets pop_back below
    // hand them out from the first on, so each keeps its place and state.
    for (auto& [caption, rows] : groups) std::reverse(rows.begin(), rows.end());
    topRows_.clear();
    const bool grouped = groupOrder_.size() == 1;
    ReportRow* open = nullptr;
    for (ReportRecord* record : sorted_) {
        ReportRow* row = record->row_;
        if (!grouped) {
            row->parent_ = nullptr;
            topRows_.push_back(row);
            continue;
        }
        // Captions are shared, so comparing pointers is enough to see where a new group begins.
        if (!open || open->caption_ != row->caption_) {
            std::vector<ReportRow*>& same = groups[row->caption_];
            if (!same.empty()) {
                open = same.back();
                same.pop_back();
            } else {
                open = NewRow();
                open->group_ = true;
                open->caption_ = row->caption_;
            }
            topRows_.push_back(open);
        }
        row->parent_ = open;
        open->children_.push_back(row);
    }
    // Group rows left without records go.
    std::unordered_set<const ReportRow*> unused;
    for (const auto& [caption, rows] : groups) unused.insert(rows.begin(), rows.end());
    if (unused.empty()) return;
    // The focus and the anchor are let go before the rows they point at are destroyed.
    if (unused.count(focused_)) focused_ = nullptr;
    if (unused.count(anchor_)) anchor_ = nullptr;
    std::erase_if(allRows_, [&](const auto& r) { return unused.count(r.get()) > 0; });
}

namespace {

// `list` with each of `inserts` (its position in `list`, in order, and what goes there) put in,
// the elements after each moved up in place: a list of 100,000 takes no new memory for it.
template <typename T>
void MergeInto(std::vector<T>& list, const std::vector<std::pair<size_t, T>>& inserts) {
    // Positions refer to the list as it was before any insert. Putting x at 1 and y at 3 into a b
    // c d works from the back: d moves to the end, y goes before it, b and c move up by one, then
    // x goes in, giving a x b c y d. Inserts at the same position keep their order.
    if (inserts.empty()) return;
    const size_t old = list.size();
    list.resize(old + inserts.size());
    auto read = list.begin() + static_cast<std::ptrdiff_t>(old);
    auto write = list.end();
    for (size_t k = inserts.size(); k-- > 0;) {
        const auto at = list.begin() + static_cast<std::ptrdiff_t>(inserts[k].first);
        write = std::move_backward(at, read, write);
        read = at;
        *--write = inserts[k].second;
    }
}

// Child rows are placed by their top record, as only top records are in sorted_.
const ReportRecord* TopOf(const ReportRecord* record) {
    while (record->GetParentRecord()) record = record->GetParentRecord();
    return record;
}

}  // namespace

// Gives rows to the records from builtRecords_ on and fits them among the rows there are.
// RowsFollowOrder must hold: the searches rely on sorted_ being in the present order.
void ReportControl::PlaceAppendedRows() {
    const size_t levels = groupOrder_.size();
    std::vector<ReportRecord*> added;
    added.reserve(records_.size() - builtRecords_);
    for (size_t i = builtRecords_; i < records_.size(); ++i) {
        ReportRecord* record = records_[i].get();
        AddRecordRows(record, nullptr, static_cast<int>(levels));
        KeepGroupCaption(*record);
        added.push_back(record);
    }
    builtRecords_ = records_.size();
    if (added.empty()) return;
    // The new records in their order among themselves, then each in its place among the others.
    const std::vector<const ReportColumn*> order = OrderColumns();
    SortReportRecords(added, order);
    // A new record is compared with many others to find its place and its rows' place: its own
    // values are told once for both.
    std::vector<ReportOrderKey> keys;
    keys.reserve(added.size());
    for (const ReportRecord* record : added) keys.emplace_back(*record, order);
    // In their order the new records' places never go back: each is looked for from the last
    // (a reading's batch often falls together, at one end of the list).
    std::vector<size_t> places(added.size());
    for (size_t i = 0; i < added.size(); ++i) places[i] = SortedPlace(keys[i], order, i > 0 ? places[i - 1] : 0);
    // This has to come before the merge into sorted_, since `places` counts positions in the list
    // without the new records. When it gives up it has changed none of the lists, and the rows are
    // linked again from the merged order.
    const bool inPlace = InsertAppendedRows(added, places, keys);
    std::vector<std::pair<size_t, ReportRecord*>> inserts(added.size());
    for (size_t i = 0; i < added.size(); ++i) inserts[i] = {places[i], added[i]};
    MergeInto(sorted_, inserts);
    if (inPlace) return;
    LinkRows();
    Flatten();
}

// Puts the new records' rows into topRows_, the groups and rows_ without making any of these
// again. It returns false where a new record would split a group, or where a neighbour has no row,
// and that is found out before the first list is changed.
bool ReportControl::InsertAppendedRows(const std::vector<ReportRecord*>& added, const std::vector<size_t>& places,
                                       const std::vector<ReportOrderKey>& keys) {
    const bool grouped = groupOrder_.size() == 1;
    const std::vector<const ReportColumn*> order = OrderColumns();
    // Records that compare equal keep the order of their indices; a new record's index is
    // above every older one's.
    const auto before = [&](const ReportRecord* a, const ReportRecord* b) {
        const int r = CompareReportRecords(*a, *b, order);
        return r != 0 ? r < 0 : a->index_ < b->index_;
    };
    const auto newBefore = [&](size_t k, const ReportRecord* b) {
        const int r = keys[k].Compare(*b, order);
        return r != 0 ? r < 0 : added[k]->index_ < b->index_;
    };
    // Each new record's group: its neighbour's in the order where that has its caption, else
    // a new group between its neighbours' groups (as Populate makes one where the caption
    // changes).
    std::vector<ReportRow*> groupOf(added.size(), nullptr);
    std::vector<std::unique_ptr<ReportRow>> fresh;
    std::unordered_set<const ReportRow*> freshSet;
    if (grouped) {
        for (size_t k = 0; k < added.size(); ++k) {
            const std::u16string* caption = added[k]->row_->caption_;
            // A record that falls in the same place as the new one before it follows that one, not
            // the older record. With captions A A C, two new B records both have place 2: the
            // first gets a fresh group between A and C, and the second finds that group through
            // groupOf.
            const bool afterNew = k > 0 && places[k - 1] == places[k];
            const ReportRecord* pred = afterNew ? added[k - 1] : places[k] > 0 ? sorted_[places[k] - 1] : nullptr;
            const ReportRecord* succ = places[k] < sorted_.size() ? sorted_[places[k]] : nullptr;
            if ((pred && !pred->row_) || (succ && !succ->row_)) return false;
            ReportRow* predGroup = afterNew ? groupOf[k - 1] : pred ? pred->row_->parent_ : nullptr;
            ReportRow* succGroup = succ ? succ->row_->parent_ : nullptr;
            if (predGroup && predGroup->caption_ == caption) {
                groupOf[k] = predGroup;
            } else if (succGroup && succGroup->caption_ == caption) {
                groupOf[k] = succGroup;
            } else if (predGroup && predGroup == succGroup) {
                // The same group lies on both sides and has another caption. LinkRows can make the
                // two parts and the new group between them, so it is left to that.
                return false;  // it would part the group it falls in
            } else {
                fresh.push_back(std::make_unique<ReportRow>());
                Touch(1);
                ReportRow* g = fresh.back().get();
                g->owner_ = this;
                g->group_ = true;
                g->caption_ = caption;
                groupOf[k] = g;
                freshSet.insert(g);
            }
        }
    }
    const auto isFresh = [&](const ReportRow* g) { return freshSet.count(g) > 0; };
    // The old rows stay where they are; each new record's rows go in before the first row that
    // comes after it: a row of a record after it, or a group after its own.
    // Looked for from the last new record's place on: in their order they seldom go back.
    size_t lastAfter = 0;
    const auto firstAfter = [&](size_t k) {
        const ReportRow* own = groupOf[k];
        const auto after = [&](const ReportRow* row) {
            // A group row is judged by its first record. The old groups' children are merged after
            // the main loop, so during it the first one is still an old record and rows_ stays in
            // order for the search.
            if (row->group_) return row != own && !row->children_.empty() && newBefore(k, row->children_.front()->record_);
            // Taking the top record keeps an older record and its open children in one piece:
            // nothing is put in between them.
            return newBefore(k, TopOf(row->record_));
        };
        lastAfter = PartitionPointFrom(rows_, lastAfter, [&](const ReportRow* r) { return !after(r); });
        return lastAfter;
    };
    std::vector<std::pair<size_t, ReportRow*>> shownInserts, topInserts;
    std::map<ReportRow*, std::vector<std::pair<size_t, ReportRow*>>> childInserts;
    std::vector<ReportRow*> shown;
    // Collects a row and what shows beneath it, in the order of the screen.
    const std::function<void(ReportRow*)> gather = [&](ReportRow* row) {
        shown.push_back(row);
        if (row->expanded_)
            for (ReportRow* child : row->children_) gather(child);
    };
    // Where a group's records begin in the order: a record's place there less that is its place
    // in its group.
    std::unordered_map<const ReportRow*, size_t> groupStart;
    const auto startOf = [&](const ReportRow* group) {
        const auto [it, unknown] = groupStart.try_emplace(group, 0);
        if (unknown) {
            const ReportRecord* first = group->children_.front()->record_;
            // If a group's first record is at 40 in the order, a new record with place 43 goes to
            // position 3 among the group's children.
            it->second = static_cast<size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), first, before) - sorted_.begin());
        }
        return it->second;
    };
    for (size_t k = 0; k < added.size(); ++k) {
        ReportRow* row = added[k]->row_;
        ReportRow* group = groupOf[k];
        row->parent_ = group;
        // True for the first record of a fresh group. It is asked before the record joins the
        // group's children, so the group row is put in once, however many records it gets.
        const bool newGroup = group && isFresh(group) && group->children_.empty();
        if (!group) {
            // Without groups topRows_ runs in step with sorted_, so the place is the same in both.
            topInserts.emplace_back(places[k], row);
        } else if (isFresh(group)) {
            group->children_.push_back(row);
        } else {
            childInserts[group].emplace_back(places[k] - startOf(group), row);
        }
        if (newGroup) {
            const auto at = std::partition_point(topRows_.begin(), topRows_.end(), [&](const ReportRow* g) {
                return g->children_.empty() || !newBefore(k, g->children_.front()->record_);
            });
            topInserts.emplace_back(static_cast<size_t>(at - topRows_.begin()), group);
        }
        if (group && !group->expanded_) continue;  // a collapsed group shows none of its records
        const size_t at = firstAfter(k);
        // The group row and its record get the same position; the group goes into the list first,
        // and the stable sort below keeps it above.
        if (newGroup) shownInserts.emplace_back(at, group);
        shown.clear();
        gather(row);
        Touch(shown.size());
        for (ReportRow* r : shown) shownInserts.emplace_back(at, r);
    }
    // The places never go down from one new record to the next, so each group's inserts are
    // already in the order MergeInto needs.
    for (auto& [group, inserts] : childInserts) MergeInto(group->children_, inserts);
    // Fresh groups among the top rows in their order: a later one never goes before an earlier.
    std::stable_sort(topInserts.begin(), topInserts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    MergeInto(topRows_, topInserts);
    std::stable_sort(shownInserts.begin(), shownInserts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    MergeInto(rows_, shownInserts);
    // Ownership passes to allRows_ last; the rows stay at the same addresses, so the links made
    // above hold.
    for (auto& g : fresh) allRows_.push_back(std::move(g));
    // Numbering the rows is left to EnsureRowIndices, so several batches in a row can share one
    // pass over the list.
    indicesStale_ = indicesStale_ || !shownInserts.empty();
    return true;
}

// Destroys the rows of a record and its children and takes the record out of sorted_. The record
// itself must still exist, and the caller has to run LinkRows and Flatten before the groups' links
// are used again.
void ReportControl::DropRecordRows(ReportRecord& record) {
    std::unordered_set<const ReportRow*> dropped;
    const std::function<void(ReportRecord&)> gather = [&](ReportRecord& r) {
        if (r.row_) dropped.insert(r.row_);
        r.row_ = nullptr;
        for (const auto& child : r.Children()) gather(*child);
    };
    gather(record);
    SelectionChanged();
    Touch(topRows_.size() + rows_.size() + allRows_.size() + sorted_.size());
    if (dropped.count(focused_)) focused_ = nullptr;
    if (dropped.count(anchor_)) anchor_ = nullptr;
    // Nothing keeps pointing at them: the rows' links are made again from the order after this.
    std::erase_if(topRows_, [&](const ReportRow* r) { return dropped.count(r) > 0; });
    std::erase_if(rows_, [&](const ReportRow* r) { return dropped.count(r) > 0; });
    std::erase_if(allRows_, [&](const auto& r) { return dropped.count(r.get()) > 0; });
    std::erase(sorted_, &record);
}

// Moves one record to where its changed values put it. Its rows are kept, so selection, focus and
// expansion stay with them. A child record, one without a row yet, or rows in another order lead
// to a full Populate.
void ReportControl::RefreshRecord(ReportRecord& record) {
    if (!RowsFollowOrder() || record.parent_ || record.index_ < 0 || static_cast<size_t>(record.index_) >= builtRecords_ ||
        !record.row_) {
        Populate();
        return;
    }
    // Taken out before the search: with its changed values it could stand out of order, and a
    // binary search needs an ordered list.
    std::erase(sorted_, &record);
    KeepGroupCaption(record);
    sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(SortedPlace(record)), &record);
    LinkRows();
    Flatten();
    RefitRecord(record);
}

// Puts a new record in an old one's place and takes ownership of it; the old one is destroyed.
// Selection, collapsed state, focus and anchor are noted by position before the old rows go, and
// given to the new rows at the same positions.
void ReportControl::ReplaceRecord(int index, std::unique_ptr<ReportRecord> record) {
    if (!record || index < 0 || index >= GetRecordCount()) return;
    ++removals_;
    ReportRecord& old = *records_[static_cast<size_t>(index)];
    record->index_ = index;
    if (!RowsFollowOrder() || static_cast<size_t>(index) >= builtRecords_ || !old.row_) {
        records_[static_cast<size_t>(index)] = std::move(record);
        if (rowsBuilt_) Populate();
        return;
    }
    // What the user made of the old rows passes to the new ones, part by part.
    std::vector<bool> selected, collapsed;
    int focusedAt = -2, anchorAt = -2;  // -1: the record's own row; n: its n-th child's
    const auto note = [&](const ReportRow* row, int at) {
        selected.push_back(row->selected_);
        collapsed.push_back(row->HasChildren() && !row->expanded_);
        if (focused_ == row) focusedAt = at;
        if (anchor_ == row) anchorAt = at;
    };
    note(old.row_, -1);
    for (int i = 0; i < old.GetChildCount(); ++i)
        if (const ReportRow* child = old.GetChild(i)->row_) note(child, i);
    ReportRecord* fresh = record.get();
    // The old rows and the entry in sorted_ go while the old record still exists; the next line
    // destroys it.
    DropRecordRows(old);
    records_[static_cast<size_t>(index)] = std::move(record);
    AddRecordRows(fresh, nullptr, static_cast<int>(groupOrder_.size()));
    KeepGroupCaption(*fresh);
    const auto restore = [&](ReportRow* row, size_t at, int code) {
        if (at < selected.size()) {
            // A collapsed row is closed again, but a row that was open does not open the new one:
            // there the record's own state stands.
            row->selected_ = selected[at];
            // Kept in the record too: a later Populate makes the rows from the records.
            if (collapsed[at]) {
                row->expanded_ = false;
                row->record_->SetExpanded(false);
            }
        }
        if (focusedAt == code) focused_ = row;
        if (anchorAt == code) anchor_ = row;
    };
    restore(fresh->row_, 0, -1);
    for (int i = 0; i < fresh->GetChildCount(); ++i)
        if (ReportRow* child = fresh->GetChild(i)->row_) restore(child, static_cast<size_t>(i) + 1, i);
    // The focused child has no counterpart in the new record, so the focus goes to the record's
    // own row. A focus elsewhere in the list leaves focusedAt at -2 and is not touched.
    if (focusedAt >= 0 && !focused_) focused_ = fresh->row_;
    if (anchorAt >= 0 && !anchor_) anchor_ = fresh->row_;
    sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(SortedPlace(*fresh)), fresh);
    LinkRows();
    Flatten();
    RefitRecord(*fresh);
}

// Takes indices into records_ in any order; repeated ones count once and those out of range are
// passed over. The lists are thinned out in one pass each, so removing many records costs about as
// much as removing a few.
void ReportControl::RemoveRecords(std::vector<int> indices) {
    std::vector<char> leaving(records_.size(), 0);
    bool any = false;
    for (int index : indices) {
        if (index < 0 || index >= GetRecordCount()) continue;
        leaving[static_cast<size_t>(index)] = 1;
        any = true;
    }
    if (!any) return;
    ++removals_;
    SelectionChanged();
    // Asked before records_ shrinks, because the answer compares its size with builtRecords_.
    const bool follow = RowsFollowOrder();
    std::unordered_set<const ReportRow*> dropped;
    std::unordered_set<const ReportRecord*> gone;
    const std::function<void(ReportRecord&)> gather = [&](ReportRecord& r) {
        if (r.row_) dropped.insert(r.row_);
        for (const auto& child : r.Children()) gather(*child);
    };
    for (size_t i = 0; i < records_.size(); ++i)
        if (leaving[i]) {
            gather(*records_[i]);
            gone.insert(records_[i].get());
        }
    if (dropped.count(focused_)) focused_ = nullptr;
    if (dropped.count(anchor_)) anchor_ = nullptr;
    Touch(topRows_.size() + rows_.size() + allRows_.size() + 2 * records_.size());
    // The lists let go of the rows and records here, before the loop below destroys the records.
    std::erase_if(topRows_, [&](const ReportRow* r) { return dropped.count(r) > 0; });
    std::erase_if(rows_, [&](const ReportRow* r) { return dropped.count(r) > 0; });
    std::erase_if(allRows_, [&](const auto& r) { return dropped.count(r.get()) > 0; });
    std::erase_if(sorted_, [&](const ReportRecord* r) { return gone.count(r) > 0; });
    size_t kept = 0, builtGone = 0, measuredGone = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        if (leaving[i]) {
            // Of 10 records with 8 built, removing 2 and 9 leaves 8 with 7 built: the old record
            // 8, now at index 7, is still the first one without a row.
            builtGone += i < builtRecords_;
            measuredGone += i < measuredRecords_;
            continue;
        }
        // Moving a record down destroys a leaving one in that slot; those still at the end go with
        // the resize. Until the first gap a record is moved onto itself, which a unique_ptr
        // survives unchanged.
        records_[kept] = std::move(records_[i]);
        records_[kept]->index_ = static_cast<int>(kept);
        ++kept;
    }
    records_.resize(kept);
    builtRecords_ -= builtGone;
    // The columns keep the room the records that went needed.
    measuredRecords_ -= measuredGone;
    if (follow) {
        LinkRows();
        Flatten();
    } else if (rowsBuilt_) {
        Populate();
        return;
    }
    AdjustScrollBars();
    RedrawControl();
}

// Makes the rows from nothing, with any number of group levels. allRows_ and topRows_ must be
// empty, as PopulateAppended leaves them. The record count and the order are noted so that later
// changes can be made in place.
void ReportControl::BuildRows() {
    std::vector<ReportRecord*> list;
    list.reserve(records_.size());
    Touch(records_.size());
    for (const auto& r : records_) list.push_back(r.get());
    SortReportRecords(list, OrderColumns());
    sorted_ = list;
    builtRecords_ = records_.size();
    builtOrder_ = CurrentOrder();
    rowsBuilt_ = true;

    allRows_.reserve(records_.size() + 16);
    std::vector<ReportRow*> open;  // the group row open at each level
    const int levels = static_cast<int>(groupOrder_.size());
    for (ReportRecord* record : list) {
        bool changed = false;
        for (int level = 0; level < levels; ++level) {
            const ReportColumn* c = groupOrder_[static_cast<size_t>(level)];
            const std::u16string* caption = SharedCaption(GroupCaption(*record, c));
            // A change at one level starts new groups at the levels below it too. After Red/Small,
            // Red/Large keeps Red and opens a new Large; Blue/Large then opens Blue and another
            // Large, although that caption is the same.
            if (!changed && level < static_cast<int>(open.size()) && open[static_cast<size_t>(level)]->caption_ == caption)
                continue;
            changed = true;
            open.resize(static_cast<size_t>(level));
            ReportRow* g = NewRow();
            g->group_ = true;
            g->caption_ = caption;
            g->depth_ = level;
            g->parent_ = open.empty() ? nullptr : open.back();
            (g->parent_ ? g->parent_->children_ : topRows_).push_back(g);
            open.push_back(g);
        }
        ReportRow* group = open.empty() ? nullptr : open.back();
        // Given no parent, AddRecordRows leaves the top row unlinked; the lines below put it in
        // its group or among the top rows.
        AddRecordRows(record, nullptr, levels);
        ReportRow* row = record->row_;
        row->parent_ = group;
        (group ? group->children_ : topRows_).push_back(row);
        // PlaceAppendedRows and LinkRows look for this caption in the record's row, and they work
        // with one group level at most.
        if (levels == 1) row->caption_ = group->caption_;
    }
}

// Adds the row and then, if it is open, its children, so a parent stands directly above what
// belongs to it.
void ReportControl::AppendRow(ReportRow* row) {
    Touch(1);
    row->index_ = static_cast<int>(rows_.size());
    rows_.push_back(row);
    if (!row->expanded_) return;
    for (ReportRow* child : row->children_) AppendRow(child);
}

// Makes rows_ again from topRows_ and the rows' open states. Rows it does not reach, inside a
// collapsed parent, keep index -1, which other methods read as not on show.
void ReportControl::Flatten() {
    SelectionChanged();
    Touch(allRows_.size());
    for (const auto& r : allRows_) r->index_ = -1;
    rows_.clear();
    rows_.reserve(allRows_.size());
    for (ReportRow* r : topRows_) AppendRow(r);
    indicesStale_ = false;
}

// The same numbering as Flatten gives, without rebuilding rows_; it costs a pass over the list
// just once after a run of appends.
void ReportControl::EnsureRowIndices() const {
    if (!indicesStale_) return;
    indicesStale_ = false;
    Touch(allRows_.size() + rows_.size());
    for (const auto& r : allRows_) r->index_ = -1;
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->index_ = static_cast<int>(i);
}

void ReportControl::Populate() {
    // The records' texts may have changed since they were measured, and their order with them.
    needsMeasured_ = false;
    // Makes RowsFollowOrder false, so PopulateAppended takes its full build.
    rowsBuilt_ = false;
    PopulateAppended();
}

// Shows records added since the last build. If the order still holds, the new rows are put in
// place; if not, the rows are built again. `more` says that further batches are coming, and then
// paints are spaced out and the columns may be measured by sample.
void ReportControl::PopulateAppended(bool more) {
    if (RowsFollowOrder()) {
        if (!more) {
            LayoutColumns();
            PlaceAppendedRows();
            AdjustScrollBars();
            RedrawControl();
            return;
        }
        // A paint the batch asks for (the scroll bars' adjustment asks for one) waits for what
        // the batch changed on the screen.
        const ShownRows before = Shown();
        const bool wasDirty = dirty_;
        BeginUpdate();
        sampleAppends_ = true;
        LayoutColumns();
        sampleAppends_ = false;
        PlaceAppendedRows();
        AdjustScrollBars();
        // Drops the paint that AdjustScrollBars asked for, but keeps one asked for earlier under
        // an outer BeginUpdate.
        dirty_ = wasDirty;
        appendsUnpainted_ = true;
        if (paintOwed_ || !(Shown() == before)) {
            paintOwed_ = true;
            // If the gap were 200 ms and the last paint 50 ms ago, the timer would be set for 150
            // ms. A batch that comes while it runs does not start it again, so a steady stream
            // cannot put the paint off for good.
            const auto due = lastPaint_ + std::chrono::milliseconds(kAppendPaintGap);
            const auto now = std::chrono::steady_clock::now();
            if (now >= due) {
                dirty_ = true;
            } else if (!heldPaint_.IsRunning()) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
                // Less than a millisecond left is cut to 0 by the cast, so the timer is given at
                // least 1.
                heldPaint_.StartOnce(std::max(static_cast<int>(wait), 1));
            }
        }
        EndUpdate();
        return;
    }
    SelectionChanged();
    Touch(2 * allRows_.size());
    // The rows are about to be destroyed, so selection, focus and anchor are remembered by record.
    // A focused group row has no record and loses the focus here.
    std::unordered_set<const ReportRecord*> selected;
    for (const auto& r : allRows_)
        if (r->selected_ && r->record_) selected.insert(r->record_);
    const ReportRecord* focusedRecord = focused_ ? focused_->record_ : nullptr;
    const ReportRecord* anchorRecord = anchor_ ? anchor_->record_ : nullptr;

    rows_.clear();
    topRows_.clear();
    allRows_.clear();
    // Emptied after the rows, which point at these captions.
    captions_.clear();
    focused_ = anchor_ = nullptr;
    LayoutColumns();
    BuildRows();
    Flatten();

    for (const auto& r : allRows_) {
        if (!r->record_) continue;
        if (!selected.empty() && selected.count(r->record_)) r->selected_ = true;
        if (r->record_ == focusedRecord) focused_ = r.get();
        if (r->record_ == anchorRecord) anchor_ = r.get();
    }
    AdjustScrollBars();
    RedrawControl();
}

// Notes the state in the record too, as rows built later take it from there. The flat list is then
// made again, since the number of rows on show changes.
void ReportControl::SetRowExpanded(ReportRow* row, bool expanded) {
    if (!row || row->expanded_ == expanded) return;
    row->expanded_ = expanded;
    if (row->record_) row->record_->SetExpanded(expanded);
    Flatten();
    // The focused row went out of sight in the collapsed one, so the focus moves to the row that
    // was closed.
    if (focused_ && focused_->index_ < 0) focused_ = row;
    AdjustScrollBars();
    RedrawControl();
}

// ---- selection ----

std::vector<ReportRow*> ReportControl::GetSelectedRows() const {
    // Goes through the rows on show, so a selected row inside a collapsed parent is left out.
    std::vector<ReportRow*> out;
    Touch(rows_.size());
    for (ReportRow* r : rows_)
        if (r->selected_) out.push_back(r);
    return out;
}

// Counts the selected rows on show, the first of them and the different top records they belong
// to, and keeps the answer while `counted` stays set. A record selected with two of its children
// gives 3 rows and 1 top record.
const ReportControl::SelectionTally& ReportControl::Tally() const {
    if (tally_.counted) return tally_;
    tally_ = {};
    std::unordered_set<const ReportRecord*> tops;
    Touch(rows_.size());
    for (ReportRow* row : rows_) {
        if (!row->selected_) continue;
        if (!tally_.first) tally_.first = row;
        ++tally_.rows;
        const ReportRecord* r = row->record_;
        if (!r) continue;
        while (r->parent_) r = r->parent_;
        tops.insert(r);
    }
    tally_.tops = static_cast<int>(tops.size());
    tally_.counted = true;
    return tally_;
}

void ReportControl::SelectRow(ReportRow* row, bool select) {
    // A group row stands for no record: choosing every row chooses the records only.
    if (!row || row->selected_ == select || (select && row->group_)) return;
    SelectionChanged();
    row->selected_ = select;
    RedrawControl();
}

void ReportControl::ClearSelection() {
    SelectionChanged();
    // Rows in collapsed parents are cleared too, so they do not come up selected when the parent
    // opens.
    Touch(allRows_.size());
    for (const auto& r : allRows_) r->selected_ = false;
    RedrawControl();
}

void ReportControl::SelectAllRows() {
    ReportRow* first = nullptr;
    Touch(rows_.size());
    for (ReportRow* r : rows_) {
        if (r->group_) continue;
        r->selected_ = true;
        if (!first && r->record_) first = r;
    }
    SelectionChanged();
    // The focus stays on a record's row that is on show; otherwise it goes to the first record,
    // with the anchor, so the keyboard has a place to start from.
    if (first && !(focused_ && focused_->record_ && RowIndex(focused_) >= 0)) focused_ = anchor_ = first;
    RedrawControl();
}

// The anchor goes along, so a later Shift selection starts from this row. The selection does not
// change and no event is sent.
void ReportControl::SetFocusedRow(ReportRow* row) {
    focused_ = row;
    anchor_ = row;
    RedrawControl();
}

// Scrolls as little as is needed. A row above the view becomes the top row, one that is wholly in
// view moves nothing, and one below is brought to the bottom.
void ReportControl::EnsureVisible(ReportRow* row) {
    if (!row || RowIndex(row) < 0) return;
    const int index = row->index_;
    if (index < topRow_) {
        SetTopRow(index);
        return;
    }
    if (index < topRow_ + GetRowsPerPage(topRow_, true)) return;
    // The lowest top row that shows the row whole at the bottom.
    const int above = GetRowsPerPage(index + 1, false);
    SetTopRow(std::max(index + 1 - above, 0));
}

void ReportControl::ClickRow(ReportRow* row, const wxMouseEvent& e) {
    SelectTo(row, e.ControlDown(), e.ShiftDown(), e.GetPosition());
}

// An index out of range is brought to the nearest row, so key handling can pass focus - 1 or focus
// + a page without checking.
void ReportControl::MoveFocus(int index, bool extend) {
    if (rows_.empty()) return;
    SelectTo(rows_[static_cast<size_t>(std::clamp(index, 0, GetRowCount() - 1))], false, extend, wxDefaultPosition);
}

// The one place where clicks and keys change the selection. Toggling changes a single row,
// extending selects the run from the anchor, and anything else selects the row alone. An anchor
// that is no longer on show makes extending act as a plain click.
void ReportControl::SelectTo(ReportRow* row, bool toggle, bool extend, const wxPoint& pt) {
    SelectionChanged();
    // A group row takes the focus but never the selection.
    if (multiSelect_ && toggle) {
        row->selected_ = !row->selected_ && !row->group_;
        anchor_ = row;
    } else if (multiSelect_ && extend && anchor_ && RowIndex(anchor_) >= 0) {
        Touch(allRows_.size());
        for (const auto& r : allRows_) r->selected_ = false;
        // From an anchor at 3, extending to row 7 selects 3 to 7. The anchor stays, so extending
        // to row 1 next selects 1 to 3.
        const int a = std::min(anchor_->index_, row->index_), b = std::max(anchor_->index_, row->index_);
        Touch(static_cast<size_t>(b - a + 1));
        for (int i = a; i <= b; ++i) rows_[static_cast<size_t>(i)]->selected_ = !rows_[static_cast<size_t>(i)]->group_;
    } else {
        Touch(allRows_.size());
        for (const auto& r : allRows_) r->selected_ = false;
        row->selected_ = !row->group_;
        anchor_ = row;
    }
    focused_ = row;
    EnsureVisible(row);
    RedrawControl();
    // Sent last, so a handler finds the new selection, focus and scroll position. After a key move
    // the point is wxDefaultPosition.
    SendEvent(EVT_REPORT_SELCHANGED, row, nullptr, nullptr, pt);
}

void ReportControl::SetImageList(wxImageList* images) {
    images_ = images;
    // A header icon's width is part of what its column needs.
    needsMeasured_ = false;
    RedrawControl();
}

void ReportControl::SetPaintManager(std::unique_ptr<ReportPaintManager> manager) {
    // Drawing and layout use paint_ without testing it, so a null manager leaves the present one
    // in place.
    if (!manager) return;
    paint_ = std::move(manager);
    needsMeasured_ = false;
    AdjustScrollBars();
    RedrawControl();
}

// ---- redraw and scrolling ----

void ReportControl::EndUpdate() {
    // Locks nest: after two BeginUpdate calls the second EndUpdate paints, once, if anything asked
    // for it. A call too many leaves the count at 0.
    if (lock_ > 0) --lock_;
    if (lock_ == 0 && dirty_) Repaint();
}

void ReportControl::RedrawControl() {
    if (lock_ > 0) {
        dirty_ = true;
        return;
    }
    Repaint();
}

// Asks for a paint of the whole window and resets what was held back. The drawing itself comes
// later in OnPaint, so lastPaint_ is the time of asking.
void ReportControl::Repaint() {
    dirty_ = false;
    // A paint of the whole paints what appends held back too.
    appendsUnpainted_ = paintOwed_ = false;
    heldPaint_.Stop();
    ++paintsAsked_;
    lastPaint_ = std::chrono::steady_clock::now();
    Refresh(false);
}

// Shows what batches left unpainted, without waiting for the timer.
void ReportControl::PaintHeldAppends() {
    if (appendsUnpainted_) RedrawControl();
}

// Notes what decides the look of the list: scroll position, window size, column widths and the
// rows in view. Rows are noted by address, so a change of text inside a row does not show in a
// comparison.
ReportControl::ShownRows ReportControl::Shown() {
    ShownRows shown{topRow_, leftOffset_, GetClientSize(), {}, {}};
    for (const auto& c : columns_)
        if (c->visible_) shown.widths.push_back(c->displayWidth_);
    const wxRect area = GetRowsRect();
    if (area.IsEmpty()) return shown;
    wxClientDC dc(this);
    dc.SetFont(paint_->GetTextFont());
    int y = area.y;
    for (int i = topRow_; i < GetRowCount() && y <= area.GetBottom(); ++i) {
        const ReportRow& row = *rows_[static_cast<size_t>(i)];
        shown.rows.push_back(&row);
        y += RowHeight(dc, row);
    }
    return shown;
}

wxRect ReportControl::GetGroupByRect() const {
    if (!groupByShown_) return {};
    wxRect r(GetClientSize());
    r.Deflate(GetFrameWidth());
    // Room for one row of column buttons with a margin round it.
    r.height = std::min(paint_->GetHeaderHeight() + 2 * kGroupByMargin, std::max(r.height, 0));
    return r;
}

wxRect ReportControl::GetHeaderRect() const {
    wxRect r(GetClientSize());
    r.Deflate(GetFrameWidth());
    const int above = GetGroupByRect().height;
    r.y += above;
    r.height = std::min(paint_->GetHeaderHeight(), std::max(r.height - above, 0));
    return r;
}

// The rows lie below the group box and the header, inside the frame. With a height of 300, a frame
// of 1, a header of 20 and a group box of 20 + 2 * 5, they start at 1 + 30 + 20 = 51 and are 298 -
// 50 = 248 high. In a window too low for the header the height is 0.
wxRect ReportControl::GetRowsRect() const {
    wxRect r(GetClientSize());
    r.Deflate(GetFrameWidth());
    const int above = GetGroupByRect().height + paint_->GetHeaderHeight();
    r.y += above;
    r.height = std::max(r.height - above, 0);
    r.width = std::max(r.width, 0);
    return r;
}

void ReportControl::ShowGroupBy(bool on) {
    if (groupByShown_ == on) return;
    groupByShown_ = on;
    AdjustScrollBars();
    RedrawControl();
}

void ReportControl::DrawGroupBy(wxDC& dc) {
    const wxRect area = GetGroupByRect();
    if (area.IsEmpty()) return;
    wxDCClipper clip(dc, area);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(paint_->groupBoxBack.Get()));
    dc.DrawRectangle(area);
    // The grouping columns as header cells in a row, each a step right of the one before.
    dc.SetFont(paint_->GetCaptionFont());
    int x = area.x + kGroupByMargin;
    const int h = paint_->GetHeaderHeight();
    for (const ReportColumn* c : groupOrder_) {
        const wxString caption = ToWx(c->caption_);
        // The caption is drawn kCellPad + 4 from the left, so this leaves the same margin on the
        // right.
        const int w = dc.GetTextExtent(caption).x + 2 * kCellPad + 8;
        const wxRect cell(x, area.y + kGroupByMargin, w, h);
        dc.SetBrush(wxBrush(paint_->groupBoxShade.Get()));
        dc.SetPen(wxPen(paint_->headerFrame.Get()));
        dc.DrawRectangle(cell);
        dc.SetTextForeground(paint_->captionText.Get());
        dc.DrawText(caption, cell.x + kCellPad + 4, cell.y + (cell.height - dc.GetCharHeight()) / 2);
        x += w + kGroupByMargin;
    }
}

// Heights come from the paint manager and can differ from row to row, which is why methods that
// need a row's place add them up from topRow_.
int ReportControl::RowHeight(wxDC& dc, const ReportRow& row) {
    Touch(1);
    return paint_->GetRowHeight(dc, row, GetTotalColumnWidth());
}

// The top row at which the last row just fits at the bottom, found by adding heights from the end.
// In an area of 100 with ten rows of 30, rows 9, 8 and 7 fit and row 6 does not, so the answer is
// 7. It is 0 when the whole list fits, and the last row itself when that is higher than the area.
int ReportControl::ComputeMaxTopRow() {
    int h = GetRowsRect().height;
    if (h < 1 || rows_.empty()) return 0;
    wxClientDC dc(this);
    for (int k = GetRowCount() - 1; k >= 0; --k) {
        h -= RowHeight(dc, *rows_[static_cast<size_t>(k)]);
        if (h < 0) return k == GetRowCount() - 1 ? k : k + 1;
    }
    return 0;
}

// Counts the whole rows that fit going down from `row`, which is included, or going up from the
// one above it. The answer is at least 1, so paging still moves past a row higher than the list.
int ReportControl::GetRowsPerPage(int row, bool down) {
    const int area = GetRowsRect().height;
    wxClientDC dc(this);
    int count = 0, used = 0;
    if (down) {
        for (int i = std::max(row, 0); i < GetRowCount(); ++i) {
            used += RowHeight(dc, *rows_[static_cast<size_t>(i)]);
            if (used > area) break;
            ++count;
        }
    } else {
        for (int i = std::min(row, GetRowCount()) - 1; i >= 0; --i) {
            used += RowHeight(dc, *rows_[static_cast<size_t>(i)]);
            if (used > area) break;
            ++count;
        }
    }
    return std::max(count, 1);
}

// Lays out the columns, brings the scroll position into range and sets both bars. Setting a bar
// can change the window's size and so lead back here through OnSize: such a call just asks for
// another pass. Three passes are the limit, so two bars that make each other come and go cannot
// keep it running.
void ReportControl::AdjustScrollBars() {
    if (!GetHandle()) return;
    if (adjusting_) {
        adjustAgain_ = true;
        return;
    }
    adjusting_ = true;
    // A bar shown or hidden resizes the client area, which asks for one more pass.
    for (int pass = 0; pass < 3; ++pass) {
        adjustAgain_ = false;
        LayoutColumns();
        if (GetRowsRect().height < 1) break;
        BeginUpdate();
        const int n = GetRowCount();
        const int t = ComputeMaxTopRow();
        if (topRow_ > t) topRow_ = t;
        vShown_ = t > 0;
        if (HasFlag(wxVSCROLL)) {
            // A bar goes as far as its range less its thumb. With 10 rows and a last top row of 7
            // the thumb is 3, so the furthest position is 7.
            if (vShown_) SetScrollbar(wxVERTICAL, topRow_, n - t, n);
            else SetScrollbar(wxVERTICAL, 0, 0, 0);
        }
        {
            const int w = GetRowsRect().width, total = GetTotalColumnWidth();
            // The furthest the columns can move: 700 pixels of columns in 500 leave 200. An offset
            // beyond that, after the window grew or a column shrank, is pulled back.
            const int e = std::max(total - w, 0);
            if (leftOffset_ > e) leftOffset_ = e;
            hShown_ = e > 0;
            if (HasFlag(wxHSCROLL)) {
                if (hShown_) SetScrollbar(wxHORIZONTAL, leftOffset_, w, total);
                else SetScrollbar(wxHORIZONTAL, 0, 0, 0);
            }
        }
        dirty_ = true;
        EndUpdate();
        if (!adjustAgain_) break;
    }
    adjusting_ = false;
}

// A row too far down is accepted and then pulled back by AdjustScrollBars, so the returned value
// is where the list really stands.
int ReportControl::SetTopRow(int row) {
    if (row == topRow_) return row;
    topRow_ = std::max(row, 0);
    AdjustScrollBars();
    return topRow_;
}

int ReportControl::SetLeftOffset(int x) {
    x = std::max(x, 0);
    if (x == leftOffset_) return x;
    leftOffset_ = x;
    AdjustScrollBars();
    return leftOffset_;
}

// Works out where a scroll command leads without scrolling. A thumb position is passed on as it
// is, since SetTopRow brings it into range.
int ReportControl::NewTopRow(int code, int limit, int trackPos) {
    const int t = topRow_;
    switch (code) {
        case SB_LINEUP: return std::max(t - 1, 0);
        case SB_LINEDOWN: return std::min(t + 1, limit);
        case SB_PAGEUP: return std::max(t - GetRowsPerPage(t, false), 0);
        case SB_PAGEDOWN: return std::min(t + GetRowsPerPage(t, true), limit);
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: return trackPos;
        case SB_TOP: return 0;
        case SB_BOTTOM: return limit;
        default: return t;
    }
}

int ReportControl::NewLeftOffset(int code, int limit, int pos) const {
    const int x = leftOffset_, w = GetRowsRect().width;
    switch (code) {
        case SB_LINELEFT: return std::max(x - hStep_, 0);
        case SB_LINERIGHT: return std::min(x + hStep_, limit);
        case SB_PAGELEFT: return std::max(x - w, 0);
        case SB_PAGERIGHT: return std::min(x + w, limit);
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: return pos;
        case SB_LEFT: return 0;
        case SB_RIGHT: return limit;
        default: return x;
    }
}

// Vertical positions are counted in rows and horizontal ones in pixels.
void ReportControl::HandleWindowScroll(int orient, int code, int pos) {
    if (orient == wxVERTICAL) {
        SetTopRow(NewTopRow(code, ComputeMaxTopRow(), pos));
    } else {
        const int limit = std::max(GetTotalColumnWidth() - GetRowsRect().width, 0);
        SetLeftOffset(NewLeftOffset(code, limit, pos));
    }
}

void ReportControl::OnScrollWin(wxScrollWinEvent& e) {
    const int code = ScrollCodeOf(e.GetEventType(), true);
    if (code < 0) return;
    HandleWindowScroll(e.GetOrientation(), code, e.GetPosition());
}

void ReportControl::ScrollByWheel(int code) { HandleWindowScroll(wxVERTICAL, code, 0); }

void ReportControl::OnWheel(wxMouseEvent& e) {
    // With nothing to scroll, or a sideways wheel, the event is left to others.
    if (!vShown_ || e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
        e.Skip();
        return;
    }
    // Here -1 stands for a page at a time instead of a number of lines. A positive n scrolls up
    // and a negative one down; 0 does nothing.
    const bool pages = wheelLines_ == -1;
    const int n = wheel_.Take(e.GetWheelRotation(), pages ? 1 : wheelLines_);
    const int code = pages ? (n > 0 ? SB_PAGEUP : SB_PAGEDOWN) : (n > 0 ? SB_LINEUP : SB_LINEDOWN);
    // The steps run under one lock, so they end in a single paint, and Update draws it at once.
    BeginUpdate();
    for (int i = 0; i < std::abs(n); ++i) ScrollByWheel(code);
    EndUpdate();
    Update();
    e.Skip();
}

void ReportControl::OnSize(wxSizeEvent& e) {
    AdjustScrollBars();
    RedrawControl();
    // Called after the layout and the bars have been fitted to the new size.
    OnControlSized();
    e.Skip();
}

// ---- painting ----

void ReportControl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintTo(dc);
}

void ReportControl::PaintTo(wxDC& dc) {
    DrawRows(dc);
    DrawGroupBy(dc);
    DrawHeader(dc);
    DrawFrame(dc);
}

// The cell in window coordinates, found by adding up row heights from the top row. It is empty for
// a row above or below the view, and may reach past the sides when the list is scrolled sideways.
wxRect ReportControl::GetCellRect(const ReportRow* row, const ReportColumn* column) const {
    if (!row || !column || RowIndex(row) < topRow_) return {};
    const wxRect area = GetRowsRect();
    wxClientDC dc(const_cast<ReportControl*>(this));
    int y = area.y;
    for (int i = topRow_; i < GetRowCount() && y < area.GetBottom() + 1; ++i) {
        const int h = const_cast<ReportControl*>(this)->RowHeight(dc, *rows_[static_cast<size_t>(i)]);
        if (i == row->index_) return {area.x + ColumnLeft(column) - leftOffset_, y, column->displayWidth_, h};
        y += h;
    }
    return {};
}

void ReportControl::DrawRows(wxDC& dc) {
    const wxRect area = GetRowsRect();
    if (area.IsEmpty()) return;
    wxDCClipper clip(dc, area);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(paint_->controlBack.Get()));
    dc.DrawRectangle(area);
    dc.SetFont(paint_->GetTextFont());
    int y = area.y;
    // Goes on until a row starts below the area, so the last one may show in part.
    for (int i = topRow_; i < GetRowCount() && y <= area.GetBottom(); ++i) {
        ReportRow& row = *rows_[static_cast<size_t>(i)];
        const int h = RowHeight(dc, row);
        DrawRow(dc, row, wxRect(area.x, y, area.width, h));
        y += h;
    }
}

// Draws a group row as one band across the list, or a record's row cell by cell. `rect` spans the
// visible width; the cells begin left of it when the list is scrolled sideways.
void ReportControl::DrawRow(wxDC& dc, ReportRow& row, const wxRect& rect) {
    const int total = GetTotalColumnWidth();
    const int x0 = rect.x - leftOffset_;
    const int indentX = x0 + row.depth_ * treeIndent_;
    if (row.group_) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(row.selected_ ? paint_->highlight.Get() : paint_->groupBack.Get()));
        dc.DrawRectangle(rect);
        const wxRect box(indentX + 4, rect.y + (rect.height - kExpanderSize) / 2, kExpanderSize, kExpanderSize);
        wxRendererNative::Get().DrawTreeItemButton(this, dc, box, row.expanded_ ? int(wxCONTROL_EXPANDED) : 0);
        wxFont bold = paint_->GetTextFont().Bold();
        dc.SetFont(bold);
        dc.SetTextForeground(row.selected_ ? paint_->highlightText.Get() : paint_->groupText.Get());
        const int th = dc.GetCharHeight();
        dc.DrawText(ToWx(row.GetGroupCaption()), box.GetRight() + 6, rect.y + (rect.height - th) / 2);
        // DrawRows sets the text font once for its whole loop, so it has to be put back after the
        // bold caption.
        dc.SetFont(paint_->GetTextFont());
        dc.SetPen(wxPen(paint_->groupLine.Get()));
        dc.DrawLine(indentX, rect.GetBottom(), rect.GetRight() + 1, rect.GetBottom());
        // Never chosen, it shows the keyboard's place as a record's row does.
        if (focused_ == &row && HasFocus()) wxRendererNative::Get().DrawFocusRect(this, dc, rect);
        return;
    }
    if (row.selected_) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(paint_->highlight.Get()));
        dc.DrawRectangle(rect);
    }
    int x = x0;
    for (const auto& c : columns_) {
        if (!c->visible_) continue;
        const wxRect cell(x, rect.y, c->displayWidth_, rect.height);
        // Moved on before the test below, so cells out of sight still push the next ones to their
        // places.
        x += c->displayWidth_;
        if (cell.GetRight() < rect.x || cell.x > rect.GetRight()) continue;
        DrawCell(dc, row, *c, cell);
        if (paint_->GetVerticalGridStyle() != kGridNone) {
            dc.SetPen(wxPen(paint_->gridLine.Get()));
            dc.DrawLine(cell.GetRight(), cell.y, cell.GetRight(), cell.GetBottom() + 1);
        }
    }
    if (paint_->GetHorizontalGridStyle() != kGridNone) {
        dc.SetPen(wxPen(paint_->gridLine.Get()));
        dc.DrawLine(x0, rect.GetBottom(), x0 + total, rect.GetBottom());
    }
    if (focused_ == &row && HasFocus())
        wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(rect.x, rect.y, std::min(total, rect.width), rect.height));
}

// The expander is drawn even where the record has no item in this column, so a row with children
// can still be opened.
void ReportControl::DrawCell(wxDC& dc, ReportRow& row, ReportColumn& column, const wxRect& cell) {
    ReportRecordItem* item = row.record_ ? row.record_->GetItem(column.itemIndex_) : nullptr;
    wxRect text = cell;
    text.Deflate(kCellPad, 0);
    if (&column == treeColumn_) {
        const int indent = row.depth_ * treeIndent_;
        if (row.HasChildren()) {
            const wxRect box(cell.x + indent + 2, cell.y + (cell.height - kExpanderSize) / 2, kExpanderSize,
                             kExpanderSize);
            wxRendererNative::Get().DrawTreeItemButton(this, dc, box, row.expanded_ ? int(wxCONTROL_EXPANDED) : 0);
        }
        const int left = cell.x + indent + kExpanderRoom;
        // The width is worked out before x changes, because GetRight depends on both. A text area
        // from 4 to 95 whose left edge moves to 30 becomes 96 - 30 = 66 wide, with the same right
        // edge.
        text.width = text.GetRight() + 1 - left;
        text.x = left;
    }
    if (!item) return;
    ReportDrawArgs args{&dc, this, &row, &column, cell, text};
    if (item->GetHasCheckbox()) item->DrawCheckBox(args);
    const std::u16string caption = item->GetCaption(&column);
    if (caption.empty() || args.textRect.width <= 0) return;
    // On a selected row the highlight's text colour goes before the item's own, which in turn goes
    // before the default.
    const wxColour colour = row.selected_ ? paint_->highlightText.Get()
                            : item->GetTextColor().IsOk() ? item->GetTextColor()
                                                          : paint_->text.Get();
    dc.SetTextForeground(colour);
    const wxString s = ToWx(caption);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(s, &w, &h);
    int x = args.textRect.x;
    // A text 40 wide in a room of 100 moves 30 to the right when centred and 60 when aligned
    // right.
    if (column.alignment_ == kAlignCenter) x += (args.textRect.width - w) / 2;
    else if (column.alignment_ == kAlignRight) x += args.textRect.width - w;
    const int y = args.textRect.y + (args.textRect.height - h) / 2;
    if (w > args.textRect.width) {
        // A text wider than its cell ends in dots rather than in a cut letter.
        wxDCClipper clip(dc, args.textRect);
        wxRect r = args.textRect;
        KitDrawText(dc, s, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    } else {
        dc.DrawText(s, x, y);
    }
}

// Handlers run before this returns, so callers bring their own state up to date first.
void ReportControl::SendEvent(wxEventType type, ReportRow* row, ReportColumn* column, ReportRecordItem* item,
                              const wxPoint& pt) {
    ReportEvent e(type, GetId());
    e.SetEventObject(this);
    e.row = row;
    e.column = column;
    e.item = item;
    e.point = pt;
    ProcessWindowEvent(e);
}

// ---- rows: mouse and keys ----

ReportRow* ReportControl::HitTestRow(const wxPoint& pt) const {
    // Null above or below the rows and in the empty space under the last one. A row that shows in
    // part at the bottom can be hit.
    const wxRect area = GetRowsRect();
    if (!area.Contains(pt)) return nullptr;
    wxClientDC dc(const_cast<ReportControl*>(this));
    int y = area.y;
    for (int i = topRow_; i < GetRowCount() && y <= area.GetBottom(); ++i) {
        const int h = const_cast<ReportControl*>(this)->RowHeight(dc, *rows_[static_cast<size_t>(i)]);
        if (pt.y < y + h) return rows_[static_cast<size_t>(i)];
        y += h;
    }
    return nullptr;
}

// The row's vertical extent, with `top` inside it and `bottom` just past it. For a row that is not
// found the two are equal, and DoubleClickedRow then accepts no point.
void ReportControl::RowBand(const ReportRow* row, int& top, int& bottom) {
    wxClientDC dc(this);
    top = bottom = GetRowsRect().y;
    for (int i = topRow_; i < GetRowCount(); ++i) {
        bottom = top + RowHeight(dc, *rows_[static_cast<size_t>(i)]);
        if (rows_[static_cast<size_t>(i)] == row) return;
        top = bottom;
    }
    top = bottom;  // not in view: no band
}

// Takes the sideways scrolling into account and looks at x alone, so it serves both the header and
// the rows.
ReportColumn* ReportControl::HitTestColumn(int clientX) const {
    int x = GetRowsRect().x - leftOffset_;
    for (const auto& c : columns_) {
        if (!c->visible_) continue;
        if (clientX >= x && clientX < x + c->displayWidth_) return c.get();
        x += c->displayWidth_;
    }
    return nullptr;
}

// A click anywhere in the cell counts, not just on the box. It returns false and changes nothing
// where the item has no check box, cannot be edited or is disabled.
bool ReportControl::ToggleCheck(ReportRow* row, const wxPoint& pt) {
    ReportColumn* column = HitTestColumn(pt.x);
    if (!row->record_ || !column) return false;
    ReportRecordItem* item = row->record_->GetItem(column->itemIndex_);
    if (!item || !item->GetHasCheckbox() || !item->CanEdit(this, column) || !item->IsEnabled()) return false;
    item->SetChecked(!item->IsChecked());
    RedrawControl();
    SendEvent(EVT_REPORT_CHECKED, row, column, item, pt);
    return true;
}

// In the header, a press starts resizing or pressing a column. On a row it is noted for a later
// double click, then opens or closes the row if it hit the expander; otherwise it toggles a check
// box, selects the row and reports the click.
void ReportControl::OnMouseDown(wxMouseEvent& e) {
    SetFocus();
    const wxPoint pt = e.GetPosition();
    if (GetHeaderRect().Contains(pt)) {
        // A press near a column's right edge resizes it.
        int x = GetRowsRect().x - leftOffset_;
        for (const auto& c : columns_) {
            if (!c->visible_) continue;
            x += c->displayWidth_;
            // The right edge of a column from 0 to 100 is caught from 97 to 103. This is tested
            // before the press on a column, which covers the same pixels.
            if (std::abs(pt.x - x) <= 3) {
                headerMode_ = HeaderMode::Resizing;
                pressedColumn_ = c.get();
                pressPoint_ = pt;
                resizeStartWidth_ = c->displayWidth_;
                // With the mouse captured, moves and the release still arrive when the pointer
                // leaves the window.
                CaptureMouse();
                return;
            }
        }
        pressedColumn_ = HitTestColumn(pt.x);
        if (!pressedColumn_) return;
        headerMode_ = HeaderMode::Pressed;
        pressPoint_ = pt;
        CaptureMouse();
        RedrawControl();
        return;
    }
    ReportRow* row = HitTestRow(pt);
    if (!row) return;
    // The press before is kept too, as OnDoubleClick may need it when the second press has already
    // taken lastPress_.
    pressBefore_ = lastPress_;
    lastPress_ = {row, row->record_, 0, 0, pt, e.GetTimestamp(), removals_};
    // Noted before the click can open a row or scroll the list, so the second click is compared
    // with where the row was when pressed.
    RowBand(row, lastPress_.top, lastPress_.bottom);
    ReportColumn* column = HitTestColumn(pt.x);
    if (row->HasChildren()) {
        const int indent = GetRowsRect().x - leftOffset_ + row->depth_ * treeIndent_;
        const bool onTree = row->group_ || column == treeColumn_;
        const int left = row->group_ ? indent : indent + ColumnLeft(treeColumn_);
        // An expander's click does nothing else: the row is not selected and no click event is
        // sent. The area is 4 pixels wider than the expander's room. On a record's row the click
        // must be in the tree column.
        if (onTree && pt.x >= left && pt.x < left + kExpanderRoom + 4) {
            SetRowExpanded(row, !row->expanded_);
            return;
        }
    }
    ToggleCheck(row, pt);
    ClickRow(row, e);
    SendEvent(EVT_REPORT_CLICK, row, nullptr, nullptr, pt);
}

// The row of the first press if this click completes a double click on it, else null. The click
// must fall in the row's old band, near the first point and soon enough, with no records removed
// or replaced in between.
ReportRow* ReportControl::DoubleClickedRow(const RowPress& press, const wxMouseEvent& click) const {
    if (!press.row || press.removals != removals_) return nullptr;
    const wxPoint pt = click.GetPosition();
    if (pt.y < press.top || pt.y >= press.bottom) return nullptr;
    // The toolkit's distance is the side of the square around the first click.
    const int dx = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_X, this), 2) / 2,
              dy = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_Y, this), 2) / 2;
    if (std::abs(pt.x - press.point.x) > dx || std::abs(pt.y - press.point.y) > dy) return nullptr;
    const int most = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC, this);
    if (most > 0 && click.GetTimestamp() - press.time > most) return nullptr;
    // A group row has no record to follow it by; it counts while it is still the list's.
    if (!press.record) {
        Touch(rows_.size());
        for (ReportRow* r : rows_)
            if (r == press.row) return r;
        return nullptr;
    }
    // The rows may have been built again since the press, so the row is looked up by its record.
    // One that now lies in a collapsed parent does not count.
    ReportRow* row = FindRow(press.record);
    return row && RowIndex(row) >= 0 ? row : nullptr;
}

void ReportControl::OnDoubleClick(wxMouseEvent& e) {
    // The toolkit may pass the second press on before the double click it makes (at the same
    // moment and place); the first click is then the press before it.
    const bool secondPassed = lastPress_.row && lastPress_.time != 0 && lastPress_.time == e.GetTimestamp() &&
                              lastPress_.point == e.GetPosition();
    ReportRow* row = DoubleClickedRow(secondPassed ? pressBefore_ : lastPress_, e);
    // Two clicks on different rows, or too far apart, are two clicks: this one is a press.
    if (!row) {
        // If the second press has already come through as a press, it is not handled again.
        if (!secondPassed) OnMouseDown(e);
        return;
    }
    // The row the first click chose, wherever the list scrolled or rows moved since.
    ClickRow(row, e);
    SendEvent(EVT_REPORT_ROW_DBLCLICK, row, HitTestColumn(e.GetX()), nullptr, e.GetPosition());
}

void ReportControl::OnRightDown(wxMouseEvent& e) {
    const wxPoint pt = e.GetPosition();
    if (GetHeaderRect().Contains(pt)) {
        SendEvent(EVT_REPORT_HEADER_RCLICK, nullptr, HitTestColumn(pt.x), nullptr, pt);
        return;
    }
    ReportRow* row = HitTestRow(pt);
    // A right click on a selected row leaves the selection alone, so a menu can act on several
    // rows; on another row it selects that one first. In empty space the event goes out with a
    // null row.
    if (row && !row->selected_) ClickRow(row, e);
    SendEvent(EVT_REPORT_ROW_RCLICK, row, HitTestColumn(pt.x), nullptr, pt);
}

void ReportControl::OnKeyDown(wxKeyEvent& e) {
    // With no focus this is -1, so Down goes to the first row, and Up is brought to the first row
    // by MoveFocus.
    const int focus = focused_ ? RowIndex(focused_) : -1;
    const bool shift = e.ShiftDown();
    switch (e.GetKeyCode()) {
        case WXK_ESCAPE:
            if (headerMode_ == HeaderMode::Dragging) {
                CancelColumnDrag();
                return;
            }
            // Escape is used up while a column is being dragged; at other times it passes on
            // through Skip, for a dialog to close on, for example.
            break;
        case WXK_UP: MoveFocus(focus - 1, shift); return;
        case WXK_DOWN: MoveFocus(focus + 1, shift); return;
        case WXK_PAGEUP: MoveFocus(focus - GetRowsPerPage(std::max(focus, 0), false), shift); return;
        case WXK_PAGEDOWN: MoveFocus(focus + GetRowsPerPage(std::max(focus, 0), true), shift); return;
        case WXK_HOME: MoveFocus(0, shift); return;
        case WXK_END: MoveFocus(GetRowCount() - 1, shift); return;
        default: break;
    }
    e.Skip();
}

}  // namespace kit
