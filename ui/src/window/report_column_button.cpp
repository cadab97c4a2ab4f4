/*
 * Draws a button that stands for a report column and lets the user drag that column into a report
 * control. OnDown captures the mouse, OnMove starts the drag once the pointer has gone far enough
 * and passes each position to the control, and Finish ends it with a drop or a cancel. pressed_
 * covers the whole press and dragging_ only the part after the threshold, so a plain click never
 * reaches the control. Painting takes its colours and font from the control's paint manager, or
 * from one of the button's own while no control is set.
 */
#include "ui/report_column_button.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <cstdlib>

namespace ui {
namespace {

constexpr int kDragThreshold = 3;  // horizontal plus vertical pixels
constexpr uint32_t kGreyLight = 0xFAFAFA, kGreyDark = 0xD1D1D1, kGreyFrame = 0xC0C0C0, kGreyText = 0x92A1A1;

}  // namespace

CXTPReportColumnButton::~CXTPReportColumnButton() {
    // A wx window must not be destroyed while it holds the capture.
    if (HasCapture()) ReleaseMouse();
    if (dragWindow_) dragWindow_->Destroy();
    dragWindow_ = nullptr;
    if (dragging_ && dragControl_) dragControl_->CancelColumnDrag();
}

bool CXTPReportColumnButton::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                    const wxSize& size) {
    // The auto-buffered DC in OnPaint requires this style, which also stops the background being
    // erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    SetLabel(label);
    Bind(wxEVT_PAINT, &CXTPReportColumnButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CXTPReportColumnButton::OnDown, this);
    // The second press of a quick pair arrives as a double click instead of a button-down, so it
    // needs the same handler to begin a drag.
    Bind(wxEVT_LEFT_DCLICK, &CXTPReportColumnButton::OnDown, this);
    Bind(wxEVT_MOTION, &CXTPReportColumnButton::OnMove, this);
    Bind(wxEVT_LEFT_UP, &CXTPReportColumnButton::OnUp, this);
    Bind(wxEVT_KEY_DOWN, &CXTPReportColumnButton::OnKey, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CXTPReportColumnButton::OnCaptureLost, this);
    return true;
}

kit::ReportControl* CXTPReportColumnButton::GetReportControl() const {
    // The holder is read through on each call, so a control that is created or replaced later is
    // picked up. Without one the direct pointer is used, and the result may be null.
    if (reportControlHolder && *reportControlHolder) return *reportControlHolder;
    return reportControl;
}

kit::ReportPaintManager* CXTPReportColumnButton::PaintManager() {
    if (kit::ReportControl* control = GetReportControl()) return control->GetPaintManager();
    if (!ownPaint_) ownPaint_ = std::make_unique<kit::ReportPaintManager>();
    return ownPaint_.get();
}

void CXTPReportColumnButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void CXTPReportColumnButton::Render(wxDC& dc) {
    kit::ReportPaintManager* p = PaintManager();
    if (!p) return;
    const wxRect r(GetClientSize());
    wxColour from = p->headerLight.Get(), to = p->headerDark.Get(), frame = p->headerFrame.Get(),
             text = p->captionText.Get();
    double factor = p->headerGradientFactor;
    if (!IsEnabled()) {
        // This look flattens the gradient to the window colour but keeps the manager's frame and
        // text colours; the other disabled look replaces all of them.
        if (disabledWindowLook) {
            from = to = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
            factor = 0;
        } else {
            from = kit::FromColorref(kGreyLight);
            to = kit::FromColorref(kGreyDark);
            factor = 0.5;
            frame = kit::FromColorref(kGreyFrame);
            text = kit::FromColorref(kGreyText);
        }
    }
    kit::FillGradient(dc, r, from, to, factor);
    kit::Draw3dRect(dc, r, frame, frame);
    // Two pixels stay free on each side, and max keeps a very narrow button from asking for a
    // negative width.
    const auto [font, label] = FitButtonCaption(dc, p->GetCaptionFont(), GetLabel(), std::max(r.width - 4, 0));
    dc.SetFont(font);
    dc.SetTextForeground(text);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(label, &w, &h);
    dc.DrawText(label, r.x + (r.width - w) / 2, r.y + (r.height - h) / 2);
}

// Tries the caption in half-point steps down to three quarters of the font's size, and only then
// shortens it. A 9 point font is tried at 9, 8.5, 8, 7.5 and 7; the fallback is 6.75, where
// Ellipsize cuts the text only if it still does not fit.
std::pair<wxFont, wxString> FitButtonCaption(wxDC& dc, const wxFont& font, const wxString& caption, int width) {
    wxFont f = font;
    const double smallest = font.GetFractionalPointSize() * 3 / 4;
    for (double size = font.GetFractionalPointSize(); size >= smallest; size -= 0.5) {
        f.SetFractionalPointSize(size);
        dc.SetFont(f);
        if (dc.GetTextExtent(caption).x <= width) return {f, caption};
    }
    f.SetFractionalPointSize(smallest);
    dc.SetFont(f);
    return {f, wxControl::Ellipsize(caption, dc, wxELLIPSIZE_END, width)};
}

void CXTPReportColumnButton::OnDown(wxMouseEvent& e) {
    // Finish returns the focus to this window after a drag. The button itself is never recorded,
    // so a second click keeps the earlier window.
    if (wxWindow* focus = FindFocus(); focus != this) focusBefore_ = focus;
    SetFocus();
    // A second press while one is active must not capture the mouse again.
    if (!GetReportControl() || !IsEnabled() || pressed_) {
        e.Skip();
        return;
    }
    pressed_ = true;
    pressPoint_ = lastPoint_ = e.GetPosition();
    CaptureMouse();
}

void CXTPReportColumnButton::StartDrag() {
    dragging_ = true;
    clientRect_ = GetClientRect();
    kit::ReportControl* control = GetReportControl();
    kit::ReportColumn* column = control ? control->FindColumn(columnItemIndex) : nullptr;
    if (!column) return;
    control->BeginColumnDrag(column, false);
    // Remembered so that the destructor can cancel a drag that is still open in the control.
    dragControl_ = control;
    windowRect_ = GetScreenRect();
    dragWindow_ = new kit::ReportDragWindow(this, *column, *control->GetPaintManager(), windowRect_);
    const wxRect header = control->GetHeaderRect();
    // Both areas are taken in screen coordinates at the start, so OnMove can test the pointer
    // against them directly.
    headerArea_ = wxRect(control->ClientToScreen(header.GetPosition()), header.GetSize());
}

void CXTPReportColumnButton::OnMove(wxMouseEvent& e) {
    if (!pressed_) {
        e.Skip();
        return;
    }
    const wxPoint pt = e.GetPosition();
    if (pt == lastPoint_) return;
    lastPoint_ = pt;
    if (!dragging_) {
        // One pixel across and one down make 2 and still count as a click; two across and one down
        // make 3 and start the drag.
        if (std::abs(pt.x - pressPoint_.x) + std::abs(pt.y - pressPoint_.y) < kDragThreshold) return;
        StartDrag();
    }
    const wxPoint screen = ClientToScreen(pt);
    if (dragWindow_) dragWindow_->CentreOn(screen);
    if (kit::ReportControl* control = GetReportControl()) control->ColumnDragMove(control->ScreenToClient(screen));
    // This only picks the cursor. OnUp passes the release point on wherever it is, and the control
    // decides what the drop does.
    const bool allowed = windowRect_.Contains(screen) || headerArea_.Contains(screen);
    SetCursor(wxCursor(allowed ? wxCURSOR_ARROW : wxCURSOR_NO_ENTRY));
}

void CXTPReportColumnButton::OnUp(wxMouseEvent& e) {
    if (!pressed_) {
        e.Skip();
        return;
    }
    Finish(true, ClientToScreen(e.GetPosition()));
}

void CXTPReportColumnButton::OnKey(wxKeyEvent& e) {
    if (pressed_ && e.GetKeyCode() == WXK_ESCAPE) {
        Finish(false, wxPoint());
        return;
    }
    e.Skip();
}

void CXTPReportColumnButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    if (pressed_) Finish(false, wxPoint());
}

void CXTPReportColumnButton::Finish(bool drop, const wxPoint& screen) {
    const bool dragged = dragging_;
    // Cleared before the capture is released, so a capture-lost event arriving from that finds
    // pressed_ false and does not end the drag twice.
    pressed_ = dragging_ = false;
    if (HasCapture()) ReleaseMouse();
    SetCursor(wxNullCursor);
    if (!dragged) return;  // a plain click has no effect
    if (dragWindow_) {
        dragWindow_->Destroy();
        dragWindow_ = nullptr;
    }
    // The keyboard goes back where it was before the drag, so Escape and Return do there what
    // they did: the button keeps it only while it may be dragged, and once its column shows it
    // is made insensitive.
    if (wxWindow* before = focusBefore_.get(); before && before->IsEnabled() && before->IsShownOnScreen())
        before->SetFocus();
    kit::ReportControl* control = GetReportControl();
    // Forgotten before the control is told, so the destructor has no drag left to cancel if the
    // button is deleted during the drop.
    dragControl_ = nullptr;
    if (!control) return;
    if (drop) control->ColumnDragDrop(control->ScreenToClient(screen));
    else control->CancelColumnDrag();
}

}  // namespace ui
