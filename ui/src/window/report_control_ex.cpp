/*
 * Extends the report control with scroll bars placed outside it, column and selection helpers, and
 * message fonts. A placed bar sits in a host window that is a sibling of the control; its scroll
 * messages come in through OnScrollMessage, which leads to SetTopRow or SetLeftOffset. Those store
 * the position and call AdjustScrollBars, the one place that works out ranges, clamps positions
 * and decides whether a bar is needed. LayoutHosts places the hosts beside the list and may shrink
 * the list to make room. BarFor hides from the rest whether a bar is a placed one or the window's
 * own.
 */
#include "ui/report_control_ex.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <unordered_set>

#include "kit/kit_calls.h"
#include "ui/control_msg_helper.h"

namespace ui {

using kit::ReportRecord;
using kit::ReportRow;

// Group rows have a fixed height, while other rows are measured by the base class.
int CXTPReportPaintManagerEx::GetRowHeight(wxDC& dc, const ReportRow& row, int totalWidth) {
    if (row.IsGroupRow()) return groupRowHeight;
    return kit::ReportPaintManager::GetRowHeight(dc, row, totalWidth);
}

CXTPReportControlEx::CXTPReportControlEx() {
    messages_.On(kit::WM_VSCROLL, [this](uintptr_t w, intptr_t l) { return OnScrollMessage(true, w, l); });
    messages_.On(kit::WM_HSCROLL, [this](uintptr_t w, intptr_t l) { return OnScrollMessage(false, w, l); });
}

CXTPReportControlEx::~CXTPReportControlEx() {
    // The hosts belong to the parent's window tree but live as long as the control; the bars
    // in them belong to the owner and go back to the parent first.
    for (auto [host, bar] : {std::pair{hHost_, hBar_}, std::pair{vHost_, vBar_}}) {
        if (!host) continue;
        // Destroying the host would destroy the bar with it, since wx deletes child windows with
        // their parent.
        if (bar && bar->GetParent() == host && host->GetParent()) bar->Reparent(host->GetParent());
        host->Destroy();
    }
}

bool CXTPReportControlEx::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style) {
    // Without a parent no hosts are made, and PlaceScrollBars then returns without doing anything.
    if (!kit::ReportControl::Create(parent, id, pos, size, style | wxVSCROLL | wxHSCROLL)) return false;
    if (parent) {
        hHost_ = new CControlMsgHelper;
        vHost_ = new CControlMsgHelper;
        hHost_->Create(parent, 0);
        vHost_->Create(parent, 0);
    }
    // The hosts are siblings of the control, so they do not move with it and must be placed again.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        LayoutHosts();
        e.Skip();
    });
    return true;
}

// ---- scroll bars ----

void CXTPReportControlEx::PlaceScrollBars(int kind, wxScrollBar* bar) {
    CControlMsgHelper* host = kind == 0 ? hHost_ : vHost_;
    wxScrollBar*& slot = kind == 0 ? hBar_ : vBar_;
    if (!host) return;
    // The replaced bar goes back to the parent, so its owner still has a live window.
    if (slot && slot != bar && slot->GetParent() == host) slot->Reparent(GetParent());
    slot = bar;
    host->SetScrollBar(bar);
    host->SetDirection(kind == 0 ? 0 : 1);
    host->SetTarget(MessageRef());
    if (bar) {
        bar->Reparent(host);
        // The control's own bar of that direction gives way to the placed one.
        wxWindow::SetScrollbar(kind == 0 ? wxHORIZONTAL : wxVERTICAL, 0, 0, 0);
    } else {
        host->Hide();
    }
    LayoutHosts();
    AdjustScrollBars();
}

// Places each host against the list's edge, and takes space from the list when the parent has too
// little beyond it. The horizontal part runs first, so the vertical bar gets the height that is
// left after it.
void CXTPReportControlEx::LayoutHosts() {
    if (!GetParent()) return;
    wxRect r = GetRect();
    if (hBar_ && hHost_) {
        // Never thinner than the toolkit draws a bar.
        const int least = std::max(wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this), hBar_->GetBestSize().y);
        int h = least;
        // The bar lies below the list: where the parent leaves less room there, it takes
        // what there is rather than reaching past the parent's edge; a bar that shows takes
        // its least height there, and its list gives up the rest.
        const int room = GetParent()->GetClientSize().y - (r.y + r.height);
        // With a bar of 17, a parent height of 300 and a list ending at 295, room is 5: the list
        // gives up 12 and the bar fills 283 to 300. The next call finds room 17 and changes
        // nothing. A list no taller than two bars is left alone.
        if (IsHScrollBarShown() && room >= 0 && room < least && r.height > 2 * least) {
            r.height -= least - room;
            SetSize(r);
            h = least;
        } else if (room > 0 && room < h) {
            h = room;
        }
        hHost_->SetSize(r.x, r.y + r.height, r.width, h);
        // The bar fills the host's client area; the list's width and the height h stand in while
        // that area is still empty.
        const wxSize inside = hHost_->GetClientSize();
        hBar_->SetSize(0, 0, inside.x > 0 ? inside.x : r.width, inside.y > 0 ? inside.y : h);
        hHost_->Show(IsHScrollBarShown());
    }
    if (vBar_ && vHost_) {
        const int w = std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this), vBar_->GetBestSize().x);
        // The bar lies right of the list: where the parent leaves less room there (a dialog's
        // list ends a margin short of its edge), the list gives up what the bar lacks.
        const int room = GetParent()->GetClientSize().x - (r.x + r.width);
        if (IsVScrollBarShown() && room >= 0 && room < w && r.width > 2 * w) {
            r.width -= w - room;
            SetSize(r);
        }
        vHost_->SetSize(r.x + r.width, r.y, w, r.height);
        vBar_->SetSize(0, 0, w, r.height);
        vHost_->Show(IsVScrollBarShown());
    }
}

ScrollBarRef CXTPReportControlEx::BarFor(int which) {
    const bool vertical = which == kit::SB_VERT;
    wxScrollBar* bar = vertical ? vBar_ : hBar_;
    return bar ? ScrollBarRef::Control(bar) : ScrollBarRef::Window(this, vertical);
}

// Returns false when no bar is placed at all. The window's own bars are shown and hidden through
// their range in AdjustScrollBars instead.
bool CXTPReportControlEx::ShowScrollBar(int which, bool show) {
    if (!hBar_ && !vBar_) return false;
    if ((which == kit::SB_VERT || which == kit::SB_BOTH) && vBar_) {
        if (vHost_) vHost_->Show(show);
        vBar_->Show(show);
    }
    if ((which == kit::SB_HORZ || which == kit::SB_BOTH) && hBar_) {
        // Read before Show, because only a bar that was hidden calls for a new layout.
        const bool was = hBar_->IsShown();
        if (hHost_) hHost_->Show(show);
        hBar_->Show(show);
        // A bar that comes may need room the list gives up.
        if (show && !was) LayoutHosts();
    }
    return true;
}

bool CXTPReportControlEx::EnableScrollBarCtrl(int which, unsigned arrows) {
    // The toolkit cannot disable a window's own scroll bars; they are only shown or hidden.
    if (!hBar_ && !vBar_) return false;
    // Arrows cannot be disabled one by one here: any value but ESB_ENABLE_BOTH disables the whole
    // bar.
    const bool enable = arrows == kit::ESB_ENABLE_BOTH;
    if ((which == kit::SB_VERT || which == kit::SB_BOTH) && vBar_) vBar_->Enable(enable);
    if ((which == kit::SB_HORZ || which == kit::SB_BOTH) && hBar_) hBar_->Enable(enable);
    return true;
}

int CXTPReportControlEx::GetScrollLimit(int which) { return BarFor(which).GetLimit(); }

bool CXTPReportControlEx::GetScrollInfo(int which, ScrollInfo* info, uint32_t mask) {
    if (!info) return false;
    // GetInfo receives only the structure, so the mask must be in it before the call.
    info->fMask = mask;
    return BarFor(which).GetInfo(*info);
}

int CXTPReportControlEx::SetScrollInfo(int which, const ScrollInfo* info, bool redraw) {
    return info ? BarFor(which).SetInfo(*info, redraw) : 0;
}

int CXTPReportControlEx::SetScrollBarPos(int which, int pos, bool redraw) {
    return BarFor(which).SetPos(pos, redraw);
}

// Brings both bars in line with the current rows, columns and size. Call it after any change to
// these; positions beyond the new limits are pulled back.
void CXTPReportControlEx::AdjustScrollBars() {
    if (!GetHandle()) return;
    LayoutColumns();
    // Leaves before BeginUpdate, so each BeginUpdate here is still matched by the EndUpdate at the
    // end.
    if (GetRowsRect().height < 1) return;
    BeginUpdate();
    const int n = GetRowCount();
    // The highest row index that may stand at the top; 0 means that everything fits and no bar is
    // needed.
    const int t = ComputeMaxTopRow();
    if (GetTopRowIndex() > t) {
        // Stored directly, because SetTopRow would call this method again.
        StoreTopRow(t);
        SetScrollBarPos(kit::SB_VERT, t, true);
    }
    const bool enabled = IsThisEnabled();
    bool needed = t > 0;
    if (needed) {
        // A scroll bar stops at max - page + 1. With 100 rows and t = 90 the range is 0 to 99 and
        // the page 10, so the thumb ends at 90, which is t.
        ScrollInfo si{SIF_RANGE | SIF_PAGE | SIF_POS, 0, n - 1, uint32_t(n - t), GetTopRowIndex(), 0};
        SetScrollInfo(kit::SB_VERT, &si, true);
    } else if (!vBar_) {
        // An empty range makes the toolkit hide the window's own bar.
        wxWindow::SetScrollbar(wxVERTICAL, 0, 0, 0);
    }
    // Must be read before ShowScrollBar, which shows the host.
    const bool vCame = needed && vHost_ && !vHost_->IsShown();
    ShowScrollBar(kit::SB_VERT, needed);
    EnableScrollBarCtrl(kit::SB_VERT, needed && enabled ? kit::ESB_ENABLE_BOTH : kit::ESB_DISABLE_BOTH);
    // LayoutHosts reads this flag, so it is set before the call below.
    SetVScrollBarShown(needed);
    // A vertical bar that comes may need room the list gives up.
    if (vCame) LayoutHosts();

    {
        // Auto sizing fills the width but never narrows a column: the bar shows what is left.
        const int w = GetRowsRect().width;
        // The part of the columns that does not fit: 500 pixels of columns in a width of 300 leave
        // 200 to scroll.
        const int e = std::max(GetTotalColumnWidth() - w, 0);
        if (GetLeftOffset() > e) {
            StoreLeftOffset(e);
            SetScrollBarPos(kit::SB_HORZ, e, true);
        }
        needed = e > 0;
        if (needed) {
            // The range ends at the last pixel (total width - 1), so the thumb stops at e.
            ScrollInfo si{SIF_RANGE | SIF_PAGE, 0, w + e - 1, uint32_t(w), 0, 0};
            // SIF_POS is absent from the mask, so the 0 given as position is ignored and the bar
            // keeps its place.
            SetScrollInfo(kit::SB_HORZ, &si, true);
        } else if (!hBar_) {
            wxWindow::SetScrollbar(wxHORIZONTAL, 0, 0, 0);
        }
        ShowScrollBar(kit::SB_HORZ, needed);
        SetHScrollBarShown(needed);
        EnableScrollBarCtrl(kit::SB_HORZ, needed && enabled ? kit::ESB_ENABLE_BOTH : kit::ESB_DISABLE_BOTH);
    }
    RedrawControl();
    EndUpdate();
}

// Only the lower bound is checked here; AdjustScrollBars applies the upper one. With 100 rows and
// a last top row of 90, asking for 95 returns 90, so callers should use the result.
int CXTPReportControlEx::SetTopRow(int row) {
    if (row == GetTopRowIndex()) return row;
    row = std::max(row, 0);
    StoreTopRow(row);
    SetScrollBarPos(kit::SB_VERT, row, true);
    AdjustScrollBars();
    return GetTopRowIndex();
}

int CXTPReportControlEx::SetLeftOffset(int x) {
    // Clamped before the comparison, so a step left at offset 0 ends here without a layout.
    x = std::max(x, 0);
    if (x == GetLeftOffset()) return x;
    StoreLeftOffset(x);
    SetScrollBarPos(kit::SB_HORZ, x, true);
    AdjustScrollBars();
    return GetLeftOffset();
}

void CXTPReportControlEx::OnVScroll(unsigned code, unsigned, wxScrollBar*) {
    const int c = static_cast<int>(code);
    int track = 0;
    if (c == kit::SB_THUMBPOSITION || c == kit::SB_THUMBTRACK) {
        ScrollInfo si;
        // The position in the message has only 16 bits, so row 70000 would arrive as 4464. The
        // full value is asked from the bar, and if that fails the list stays where it is.
        if (!GetScrollInfo(kit::SB_VERT, &si, SIF_TRACKPOS)) return;
        track = si.nTrackPos;
    }
    SetTopRow(NewTopRow(c, GetScrollLimit(kit::SB_VERT), track));
}

void CXTPReportControlEx::OnHScroll(unsigned code, unsigned pos, wxScrollBar*) {
    SetLeftOffset(NewLeftOffset(static_cast<int>(code), GetScrollLimit(kit::SB_HORZ), static_cast<int>(pos & 0xFFFF)));
}

intptr_t CXTPReportControlEx::OnScrollMessage(bool vertical, uintptr_t wParam, intptr_t lParam) {
    auto* bar = reinterpret_cast<wxScrollBar*>(lParam);
    // Bars other than the placed one of this direction are not ours to answer.
    if (bar != (vertical ? vBar_ : hBar_)) return 0;
    // The low word is the scroll code and the next one the position: 0x00780005 gives code 5 and
    // position 120.
    const unsigned code = wParam & 0xFFFF, pos = (wParam >> 16) & 0xFFFF;
    if (vertical) OnVScroll(code, pos, bar);
    else OnHScroll(code, pos, bar);
    return 1;
}

void CXTPReportControlEx::HandleWindowScroll(int orient, int code, int pos) {
    // These events come from the window's own bars, so there is no bar to pass on.
    if (orient == wxVERTICAL) OnVScroll(unsigned(code), unsigned(pos), nullptr);
    else OnHScroll(unsigned(code), unsigned(pos), nullptr);
}

void CXTPReportControlEx::ScrollByWheel(int code) { OnVScroll(unsigned(code), 0, nullptr); }

void CXTPReportControlEx::DrawFrame(wxDC& dc) {
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    // Each side falls back to the system shadow colour on its own, so one may be set without the
    // other.
    const wxColour light = borderLight == kNoColour ? shadow : kit::FromColorref(borderLight);
    const wxColour dark = borderDark == kNoColour ? shadow : kit::FromColorref(borderDark);
    kit::Draw3dRect(dc, wxRect(GetClientSize()), light, dark);
}

// ---- columns ----

kit::ReportColumn* CXTPReportControlEx::AddColumn(int itemIndex, uint32_t captionId, int width, int headerAlignment,
                                                  int alignment, bool autoSize, int iconId, bool sortable,
                                                  bool visible) {
    return AddColumn(itemIndex, kit::LoadFrameworkString(captionId), width, headerAlignment, alignment, autoSize,
                     iconId, sortable, visible);
}

kit::ReportColumn* CXTPReportControlEx::AddColumn(int itemIndex, const std::u16string& caption, int width,
                                                  int headerAlignment, int alignment, bool autoSize, int iconId,
                                                  bool sortable, bool visible) {
    auto column = std::make_unique<kit::ReportColumn>(itemIndex, caption, width, autoSize, iconId, sortable, visible);
    column->SetHeaderAlignment(headerAlignment);
    column->SetAlignment(alignment);
    // The base class takes ownership, and the pointer returned is for use only. The alignments are
    // set first so that the column is complete when the control gets it.
    return kit::ReportControl::AddColumn(std::move(column));
}

// ---- selection ----

kit::ReportRecord* CXTPReportControlEx::GetFirstSelectedRecord() const {
    // Rows without a record can be selected too, so they are passed over here and in the two
    // methods below.
    for (ReportRow* row : GetSelectedRows())
        if (row->GetRecord()) return row->GetRecord();
    return nullptr;
}

// Gives the index of the row, not of the record, or -1 if no selected row has a record.
int CXTPReportControlEx::GetFirstSelectedIndex() const {
    for (ReportRow* row : GetSelectedRows())
        if (row->GetRecord()) return row->GetIndex();
    return -1;
}

int CXTPReportControlEx::GetSelectedRecordCount() const {
    int n = 0;
    for (ReportRow* row : GetSelectedRows()) n += row->GetRecord() ? 1 : 0;
    return n;
}

void CXTPReportControlEx::SelectRowAt(int index) {
    // Clears even when the index has no row, so a bad index leaves nothing selected. SelectRecord
    // differs: it keeps the old selection if the record has no row.
    ClearSelection();
    ReportRow* row = GetRow(index);
    if (!row) return;
    SelectRow(row);
    SetFocusedRow(row);
}

void CXTPReportControlEx::SelectRecordAt(int recordIndex) { SelectRecord(GetRecord(recordIndex)); }

void CXTPReportControlEx::SelectRecord(kit::ReportRecord* record) {
    ReportRow* row = FindRow(record);
    if (!row || row->GetIndex() < 0) return;
    ClearSelection();
    SelectRow(row);
    SetFocusedRow(row);
    EnsureVisible(row);
}

// Remembers row indexes rather than records, so after a deletion RestoreSelection selects whatever
// row has taken that place.
void CXTPReportControlEx::SaveSelection() {
    savedTop_ = GetTopRowIndex();
    savedSelection_ = GetFirstSelectedIndex();
}

void CXTPReportControlEx::RestoreSelection() {
    const int n = GetRowCount();
    if (n > 0) {
        if (savedTop_ >= 0 && savedTop_ < n) SetTopRow(savedTop_);
        // If row 9 was selected and 5 rows remain, row 4 is selected. SelectRowAt does not scroll,
        // so the top row restored above stays.
        if (savedSelection_ >= 0) SelectRowAt(std::min(savedSelection_, n - 1));
    }
    // Reset even when the list is empty, so a second restore without a new save does nothing.
    savedTop_ = savedSelection_ = -1;
}

// ---- fonts ----

LogFont ReportMessageLogFont(const LogFont& current, const std::u16string& messageFace, bool larger) {
    LogFont lf = current;
    lf.face = messageFace;
    // The sign of a LOGFONT height tells how it is measured, so the step goes away from zero: -12
    // becomes -13 and 12 becomes 13. A height of 0 means the default size and is kept.
    if (larger && lf.height != 0) lf.height += lf.height > 0 ? 1 : -1;
    return lf;
}

void SetReportMessageFont(kit::ReportControl* control, bool larger) {
    if (!control || !control->GetPaintManager()) return;
    // The UI font's face is the message font's, read once per process.
    kit::ReportPaintManager* paint = control->GetPaintManager();
    // The new font starts from the current text font, so each further call with larger set makes
    // it one step bigger.
    const wxFont font =
        FontFromLogFont(ReportMessageLogFont(LogFontFromFont(paint->GetTextFont()), GetUIFontFace(), larger));
    paint->SetTextFont(font);
    paint->SetCaptionFont(font);
    // A new font can change the row heights and with them the last top row, so the scroll ranges
    // are worked out again.
    control->AdjustScrollBars();
    control->RedrawControl();
}

}  // namespace ui
