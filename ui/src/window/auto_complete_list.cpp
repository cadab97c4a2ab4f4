/*
 * Shows a popup list of suggestions under a text field and reports the row that is highlighted or
 * clicked. AttachEdit or AttachComboBox comes first: it creates the window once and measures the
 * row height. ShowAllItems then copies all_ into shown_, places the window and starts a timer that
 * hides it when the field's parent moves or changes size. top_, rowsPerPage_ and selection_ tie
 * scrolling, hit testing and painting together, so a change to shown_ or the window size has to
 * pass through SetScrollRange. HidePopup resets selection_ and top_.
 */
#include "ui/auto_complete_list.h"

#include <wx/app.h>
#include <wx/combo.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "kit/draw_text.h"
#include "kit/wx_text.h"

namespace ui {
namespace {

// An unsupported metric comes back as -1; zero is refused as well, so the sizes built on it stay
// positive.
int Metric(wxSystemMetric m, int fallback) {
    const int v = wxSystemSettings::GetMetric(m);
    return v > 0 ? v : fallback;
}

constexpr uint32_t kRowFormat = kit::DT_SINGLELINE | kit::DT_VCENTER | kit::DT_NOPREFIX | kit::DT_END_ELLIPSIS;

}  // namespace

CAutoCompleteListBox::CAutoCompleteListBox() : timer_(this, kTimerId) {}

CAutoCompleteListBox::~CAutoCompleteListBox() {
    timer_.Stop();
    if (appBound_ && wxTheApp) wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CAutoCompleteListBox::OnActivateApp, this);
}

void CAutoCompleteListBox::SetListFont(const wxFont* font) {
    if (font && font->IsOk()) font_ = *font;
}

bool CAutoCompleteListBox::CreatePopup() {
    if (GetHandle()) return true;
    if (!edit_) return false;
    if (!wxPopupWindow::Create(wxGetTopLevelParent(edit_), wxBORDER_NONE)) return false;
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    bar_ = new wxScrollBar(this, 0, wxPoint(0, 0), wxSize(Metric(wxSYS_VSCROLL_X, 17), 100), wxSB_VERTICAL);
    Bind(wxEVT_PAINT, &CAutoCompleteListBox::OnPaint, this);
    Bind(wxEVT_SIZE, &CAutoCompleteListBox::OnSize, this);
    Bind(wxEVT_TIMER, &CAutoCompleteListBox::OnTimer, this, kTimerId);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (gripDrag_) {
            const wxPoint d = ClientToScreen(e.GetPosition()) - gripMouse_;
            const wxSize min = MinTrackSize();
            // The top-left corner stays put: a start width of 200 and a mouse 30 pixels to the
            // right give 230, with MinTrackSize as the lower limit.
            SetSize(gripStart_.x, gripStart_.y, std::max(min.x, gripStart_.width + d.x),
                    std::max(min.y, gripStart_.height + d.y));
            return;
        }
        OnMouseMove(e.GetPosition());
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (!BeginGripDrag(e.GetPosition())) OnLeftDown(e.GetPosition());
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        if (!gripDrag_) return;
        gripDrag_ = false;
        if (HasCapture()) ReleaseMouse();
    });
    // wxWidgets requires a window that captures the mouse to handle losing it. The drag ends
    // without a ReleaseMouse, as the capture is already gone.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { gripDrag_ = false; });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) { HidePopup(); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE) HidePopup();
        else e.Skip();
    });
    bar_->Bind(wxEVT_SCROLL_LINEUP, &CAutoCompleteListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_LINEDOWN, &CAutoCompleteListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_PAGEUP, &CAutoCompleteListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_PAGEDOWN, &CAutoCompleteListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_THUMBTRACK, &CAutoCompleteListBox::OnScroll, this);
    return true;
}

bool CAutoCompleteListBox::AttachEdit(wxWindow* edit) {
    if (edit && edit == attached_) return true;
    edit_ = nullptr;
    // A size dragged for the previous field does not carry over to the next one.
    userSize_ = wxRect();
    if (!edit) return false;
    edit_ = edit;
    if (!CreatePopup()) {
        edit_ = nullptr;
        return false;
    }
    if (metricsRead_) ReadMetrics();  // colours follow the system
    LayoutScrollBar();
    bar_->SetThumbPosition(0);
    SetScrollRange();
    wxClientDC dc(this);
    dc.SetFont(font_.IsOk() ? font_ : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Measured here and not in SetListFont, so the font has to be set before the field is attached
    // for the rows to fit it. The minimum of 1 keeps the division in SetScrollRange valid.
    rowHeight_ = std::max(1, dc.GetTextExtent("Hg").y);
    attached_ = edit;
    return true;
}

bool CAutoCompleteListBox::AttachComboBox(wxComboCtrl* combo) {
    if (combo && combo == attached_) return true;
    wxWindow* part = combo ? combo->GetTextCtrl() : nullptr;
    if (!part || part == combo) {
        edit_ = nullptr;
        attached_ = nullptr;
        userSize_ = wxRect();
        return false;
    }
    if (!AttachEdit(part)) return false;
    // AttachEdit stored the text part; storing the combo instead lets the early return above
    // recognise a repeated call.
    attached_ = combo;
    return true;
}

void CAutoCompleteListBox::ReadMetrics() {
    border_ = Metric(wxSYS_BORDER_Y, 1);
    cxHScroll_ = Metric(wxSYS_HSCROLL_ARROW_X, 17);
    cyHScroll_ = Metric(wxSYS_HSCROLL_Y, 17);
    cxVScroll_ = Metric(wxSYS_VSCROLL_X, 17);
    cyVScroll_ = Metric(wxSYS_VSCROLL_ARROW_Y, 17);
    back_ = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    text_ = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    selBack_ = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    selText_ = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    gripFace_ = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    gripShadow_ = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    frame_ = wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVEBORDER);
    metricsRead_ = true;
}

void CAutoCompleteListBox::ShowAllItems() {
    shown_ = all_;
    if (shown_.empty() || !edit_ || !GetHandle()) {
        HidePopup();
        return;
    }
    if (!metricsRead_) ReadMetrics();
    const int rows = std::min<int>(static_cast<int>(shown_.size()), kMaxRows);
    const wxRect field = edit_->GetScreenRect();
    // GetBottom is the last line of pixels inside the field, hence the + 1. Three rows of 16 with
    // a border of 1 give a height of 50.
    wxRect place(field.x, field.GetBottom() + 1, field.width, rows * rowHeight_ + 2 * border_);
    if (!userSize_.IsEmpty()) place.SetSize(userSize_.GetSize());
    SetSize(place);
    // Called directly because a size event may not come when the popup keeps its size, although
    // shown_ may have changed.
    LayoutScrollBar();
    SetScrollRange();
    Show();
    Raise();
    StartTracking();
    selection_ = 0;
    Refresh(false);
}

void CAutoCompleteListBox::StartTracking() {
    timer_.Start(kTimerPeriod);
    parentRect_ = edit_->GetParent() ? edit_->GetParent()->GetScreenRect() : wxRect();
    // Bound once and kept while the popup is hidden; that is why OnActivateApp checks IsShown.
    if (!appBound_) {
        wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CAutoCompleteListBox::OnActivateApp, this);
        appBound_ = true;
    }
}

void CAutoCompleteListBox::StopTracking() {
    timer_.Stop();
    selection_ = -1;
    top_ = 0;
}

void CAutoCompleteListBox::HidePopup() {
    gripDrag_ = false;
    if (HasCapture()) ReleaseMouse();
    if (GetHandle()) Show(false);
    StopTracking();
}

void CAutoCompleteListBox::OnTimer(wxTimerEvent&) {
    const wxWindow* parent = edit_ ? edit_->GetParent() : nullptr;
    if (!parent || parent->GetScreenRect() != parentRect_) HidePopup();
}

void CAutoCompleteListBox::OnActivateApp(wxActivateEvent& e) {
    e.Skip();
    if (!e.GetActive() && IsShown()) HidePopup();
}

int CAutoCompleteListBox::ListWidth() const {
    const int w = GetClientSize().x;
    return ScrollBarShown() ? w - cyVScroll_ : w;
}

void CAutoCompleteListBox::LayoutScrollBar() {
    if (!bar_) return;
    const wxSize c = GetClientSize();
    const int left = c.x - cyVScroll_;
    bar_->SetSize(left, -1, c.x - left, std::max(1, c.y - cyHScroll_ + 1));
    bar_->SetThumbPosition(top_);
}

void CAutoCompleteListBox::SetScrollRange() {
    const int rows = static_cast<int>(shown_.size());
    if (rows < 1 || !bar_) return;
    rowsPerPage_ = std::max(0, GetClientSize().y / rowHeight_);
    bar_->SetScrollbar(top_, std::max(1, rowsPerPage_), rows, std::max(1, rowsPerPage_));
    bar_->Show(rows - 1 >= rowsPerPage_);
    // Pulls the list back when it would end above the bottom of the page: 10 rows, 7 per page and
    // a top of 5 give 3.
    if (rows < top_ + rowsPerPage_) top_ = std::max(0, rows - rowsPerPage_);
    bar_->SetThumbPosition(top_);
}

void CAutoCompleteListBox::OnSize(wxSizeEvent&) {
    LayoutScrollBar();
    SetScrollRange();
    // A non-empty userSize_ marks a size chosen by dragging; automatic sizes leave it empty and
    // are not remembered.
    if (!userSize_.IsEmpty()) userSize_ = GetScreenRect();
    Refresh(false);
}

wxSize CAutoCompleteListBox::MinTrackSize() const {
    const int rows = static_cast<int>(shown_.size());
    const int sum = 2 * cyHScroll_ + Metric(wxSYS_FRAMESIZE_Y, 4) + Metric(wxSYS_HTHUMB_X, 17);
    const int fit = rows * rowHeight_ + 2 * border_;
    // A short list that fits may shrink to its exact height. With cyHScroll_ at 17 and the
    // fallback metrics, sum is 55: two rows of 16 with a border of 1 give 34, five rows give 55.
    const int height = rows <= rowsPerPage_ && fit < sum ? fit : sum;
    const int width = edit_ ? edit_->GetSize().x : 4 * cxHScroll_;
    return {width, height};
}

wxRect CAutoCompleteListBox::GripRect() const {
    const wxSize c = GetClientSize();
    return {c.x - cyVScroll_, c.y - cxVScroll_, cyVScroll_, cxVScroll_};
}

// Stores the window rectangle and the mouse in screen coordinates as the fixed base for the motion
// handler. Setting userSize_ here is what makes OnSize remember the sizes that follow.
bool CAutoCompleteListBox::BeginGripDrag(const wxPoint& client) {
    if (!GripRect().Contains(client)) return false;
    userSize_ = GetScreenRect();
    gripStart_ = userSize_;
    gripMouse_ = ClientToScreen(client);
    gripDrag_ = true;
    if (!HasCapture()) CaptureMouse();
    return true;
}

// Finding a row also selects it and posts a notice if the selection changed; a miss leaves the
// selection alone and returns -1. With rows of 16 and top_ at 3, y = 20 falls in the second
// visible row, so the result is 4.
int CAutoCompleteListBox::HitTest(const wxPoint& p) {
    const int rows = static_cast<int>(shown_.size());
    const int right = ScrollBarShown() ? GetClientSize().x - cyVScroll_ : GetClientSize().x;
    for (int row = top_, r = 0; row < rows; ++row, ++r) {
        const wxRect rect(wxPoint(2, r * rowHeight_), wxPoint(right - 1, (r + 1) * rowHeight_ - 1));
        if (!rect.Contains(p)) continue;
        if (row != selection_) {
            selection_ = row;
            notify.Post(kit::kMsg1153, kRowHighlighted, reinterpret_cast<intptr_t>(this));
        }
        return row;
    }
    return -1;
}

void CAutoCompleteListBox::OnMouseMove(const wxPoint& client) {
    if (HitTest(client) >= 0) Refresh(false);
}

void CAutoCompleteListBox::OnLeftDown(const wxPoint& client) {
    const int row = HitTest(client);
    if (row >= 0) {
        if (!ScrollIntoView(row)) Refresh(false);
        selection_ = row;
        // Sent while the popup is still open, because HidePopup clears the selection and
        // SelectedText returns nothing for a hidden list.
        notify.Send(kit::kMsg1153, kRowClicked, reinterpret_cast<intptr_t>(this));
        HidePopup();
        return;
    }
    if (!wxRect(GetClientSize()).Contains(client)) HidePopup();
}

void CAutoCompleteListBox::OnScroll(wxScrollEvent& e) {
    const int rows = static_cast<int>(shown_.size());
    int top = top_;
    const wxEventType t = e.GetEventType();
    if (t == wxEVT_SCROLL_LINEUP) --top;
    else if (t == wxEVT_SCROLL_LINEDOWN) ++top;
    else if (t == wxEVT_SCROLL_PAGEUP) top -= rowsPerPage_;
    else if (t == wxEVT_SCROLL_PAGEDOWN) top += rowsPerPage_;
    else if (t == wxEVT_SCROLL_THUMBTRACK) top = e.GetPosition();
    top = std::max(0, std::min(top, rows - rowsPerPage_));
    SetTop(top);
}

void CAutoCompleteListBox::SetTop(int top) {
    const bool changed = top != top_;
    top_ = top;
    if (bar_) bar_->SetThumbPosition(top_);
    if (changed) Refresh(false);
}

// Scrolls just far enough to show the row: below the page it becomes the last visible row, above
// it the first. With 12 rows, 7 per page and top_ at 0, row 9 gives a top of 3. False means
// nothing moved and nothing was redrawn, so callers refresh for themselves.
bool CAutoCompleteListBox::ScrollIntoView(int row) {
    const int rows = static_cast<int>(shown_.size());
    if (row >= top_ && row <= top_ + rowsPerPage_ - 1) return false;
    if (row > top_) {
        SetTop(std::max(0, std::min(row - rowsPerPage_ + 1, rows - rowsPerPage_)));
    } else {
        SetTop(std::max(0, row));
    }
    Refresh(false);
    return true;
}

bool CAutoCompleteListBox::SetCurSel(int row) {
    const int rows = static_cast<int>(shown_.size());
    if (row > rows) return false;
    // -1 keeps the selection and scrolls back to it, yet returns false like a refused row.
    if (row == -1) {
        if (selection_ >= 0) ScrollIntoView(selection_);
        Refresh(false);
        return false;
    }
    if (row < 0) return false;
    // A row equal to the count is taken, as callers expect, but stands for no row.
    selection_ = row;
    if (!ScrollIntoView(row)) Refresh(false);
    return true;
}

// Turns the one-past-the-end row that SetCurSel accepts into -1, so shown_ is not indexed beyond
// its end.
int CAutoCompleteListBox::GetCurSel() const {
    return selection_ >= 0 && selection_ < static_cast<int>(shown_.size()) ? selection_ : -1;
}

std::u16string CAutoCompleteListBox::SelectedText() const {
    const int row = GetCurSel();
    return row >= 0 && IsShown() ? shown_[row] : std::u16string();
}

void CAutoCompleteListBox::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Paint(dc);
}

void CAutoCompleteListBox::Paint(wxDC& dc) {
    if (!metricsRead_) ReadMetrics();
    const wxSize c = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back_));
    dc.DrawRectangle(0, 0, c.x, c.y);
    dc.SetFont(font_.IsOk() ? font_ : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const int width = ListWidth();
    const int rows = static_cast<int>(shown_.size());
    // The height test lets a partly visible last row be drawn and skips those wholly below the
    // window.
    for (int row = top_, r = 0; row < rows && r * rowHeight_ < c.y; ++row, ++r) {
        wxRect rect(wxPoint(2, r * rowHeight_), wxPoint(width - 1, (r + 1) * rowHeight_ - 1));
        if (row == selection_) {
            dc.SetBrush(wxBrush(selBack_));
            dc.DrawRectangle(0, rect.y, width, rect.height);
            dc.SetTextForeground(selText_);
        } else {
            dc.SetTextForeground(text_);
        }
        kit::KitDrawText(dc, kit::ToWx(shown_[row]), rect, kRowFormat);
    }
    // The grip: diagonal lines in the bottom-right square.
    const wxRect grip(c.x - cxHScroll_, c.y - cyVScroll_, cxHScroll_, cyVScroll_);
    if (ScrollBarShown()) {
        dc.SetBrush(wxBrush(gripFace_));
        dc.DrawRectangle(grip);
    }
    {
        // The diagonal lines reach beyond the square; the clip keeps them off the rows and the
        // rest of the window.
        wxDCClipper clip(dc, grip);
        const wxColour pens[4] = {back_, gripFace_, gripShadow_, gripShadow_};
        for (int k = 0; k < 20; ++k) {
            dc.SetPen(wxPen(pens[k % 4]));
            dc.DrawLine(grip.x + k - 2, c.y - 1, grip.x + k + cxHScroll_ - 1, c.y - cxHScroll_ - 2);
        }
    }
    // Drawn last because the background and the highlight reach the window's edge and would cover
    // the frame.
    dc.SetPen(wxPen(frame_));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, c.x, c.y);
}

}  // namespace ui
