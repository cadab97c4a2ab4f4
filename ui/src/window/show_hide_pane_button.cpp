/*
 * Draws an arrow button that turns to the opposite direction on each completed click and then
 * sends wxEVT_BUTTON. Mouse events change the hover and press flags, and Render paints from hover
 * and direction. Hover and clicks are painted at once by RedrawNow, while changes made through the
 * setters wait for the next paint event. The glow appears only after the pointer has stayed over
 * the button for kHoverMs.
 */
#include "ui/show_hide_pane_button.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>

#include <cmath>
#include <memory>

#include "kit/report_paint_manager.h"

namespace ui {

bool CShowHidePaneButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    // Render fills the whole client area itself. This style stops the system from erasing the
    // background first, and wxAutoBufferedPaintDC requires it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE)) return false;
    hoverTimer_.SetOwner(this);
    Bind(wxEVT_PAINT, &CShowHidePaneButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CShowHidePaneButton::OnEnter, this);
    // Motion shares the enter handler, so hovering also starts if no enter event came; tracking_
    // keeps further moves from restarting the timer.
    Bind(wxEVT_MOTION, &CShowHidePaneButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CShowHidePaneButton::OnLeave, this);
    Bind(wxEVT_TIMER, &CShowHidePaneButton::OnHoverTimer, this);
    Bind(wxEVT_LEFT_DOWN, &CShowHidePaneButton::OnDown, this);
    // The second press of a quick pair arrives as a double click, not as LEFT_DOWN. Without this
    // binding, every other one of several fast clicks would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CShowHidePaneButton::OnDown, this);
    Bind(wxEVT_LEFT_UP, &CShowHidePaneButton::OnUp, this);
    return true;
}

void CShowHidePaneButton::SetDirection(int direction) {
    direction_ = direction;
    Refresh(false);
}

void CShowHidePaneButton::SetSolidBackground(bool on, uint32_t colorref) {
    solid_ = on;
    solidColour_ = colorref;
    Refresh(false);
}

void CShowHidePaneButton::OnEnter(wxMouseEvent& e) {
    if (!tracking_) {
        tracking_ = true;
        hoverTimer_.StartOnce(kHoverMs);
    }
    e.Skip();
}

void CShowHidePaneButton::OnHoverTimer(wxTimerEvent&) {
    // A timer event already on its way when the pointer left must not light the button again.
    if (!tracking_ || hovered_) return;
    hovered_ = true;
    RedrawNow();
}

void CShowHidePaneButton::OnLeave(wxMouseEvent& e) {
    hoverTimer_.Stop();
    tracking_ = false;
    hovered_ = false;
    RedrawNow();
    e.Skip();
}

void CShowHidePaneButton::OnDown(wxMouseEvent&) {
    pressed_ = true;
    // With the mouse captured, the release arrives even outside the button, so pressed_ is cleared
    // there too.
    if (!HasCapture()) CaptureMouse();
}

void CShowHidePaneButton::OnUp(wxMouseEvent& e) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (HasCapture()) ReleaseMouse();
    // Releasing outside the button cancels the click: the direction stays and no event is sent.
    if (!wasPressed || !GetClientRect().Contains(e.GetPosition())) return;
    // The direction turns before the event goes out, so a handler already sees the new one. A
    // value other than the four directions becomes kLeft.
    direction_ = direction_ == kUp ? kDown : direction_ == kDown ? kUp : direction_ == kLeft ? kRight : kLeft;
    RedrawNow();
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

void CShowHidePaneButton::RedrawNow() {
    if (!IsShownOnScreen()) return;
    wxClientDC client(this);
    wxBufferedDC dc(&client, GetClientSize());
    Render(dc);
}

void CShowHidePaneButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void CShowHidePaneButton::Render(wxDC& dc) {
    const wxSize size = GetClientSize();
    const double w = size.x, h = size.y;
    const wxColour back = solid_ ? kit::FromColorref(solidColour_)
                                 : (GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour());
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    // Without a graphics context only the background is painted.
    if (!gc) return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);

    const int dir = direction_;
    if (hovered_) {
        const wxColour deep(26, 143, 224), pale(212, 232, 246);
        const bool deepFirst = dir == kUp || dir == kLeft;
        gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, w, 0, deepFirst ? deep : pale, deepFirst ? pale : deep));
        // The glow is a pie of the client rectangle stretched away from the pointing side.
        double x = 0, y = 0, rw = w, rh = h;
        // Tripling one side moves the centre out of view. At height 20, kUp gives an ellipse 60
        // high centred at y 30, below the button; kDown starts at -40 and centres at -10, above
        // it.
        if (dir == kUp) rh = h * 3;
        else if (dir == kDown) y = -2 * h, rh = h * 3;
        else if (dir == kLeft) rw = w * 3;
        else x = -2 * w, rw = w * 3;
        const double start = (dir == kUp || dir == kDown) ? 270.0 : 180.0;
        const double sweep = (dir == kUp || dir == kDown) ? 90.0 : 360.0;
        const double cx = x + rw / 2, cy = y + rh / 2;
        wxGraphicsPath pie = gc->CreatePath();
        pie.MoveToPoint(cx, cy);
        constexpr int kSteps = 64;
        // The curve is built from 64 short lines because its two radii differ, which a circular
        // arc cannot follow. Angles run clockwise from the right, as y grows downwards.
        for (int i = 0; i <= kSteps; ++i) {
            const double a = (start + sweep * i / kSteps) * M_PI / 180.0;
            pie.AddLineToPoint(cx + rw / 2 * std::cos(a), cy + rh / 2 * std::sin(a));
        }
        pie.CloseSubpath();
        gc->FillPath(pie);
    }
    gc->SetBrush(wxBrush(hovered_ ? wxColour(255, 255, 255) : wxColour(50, 50, 50)));

    // Half the arrow's height, taken from the side along which it points. At width 10 and height
    // 60, kLeft gives k 6 and an arrow from y 24 to 36. For up and down, k exceeds half the
    // height, so the ends are clipped.
    const int k = static_cast<int>(0.6 * ((dir == kLeft || dir == kRight) ? w : h));
    const int cy = size.y / 2;
    const double l = 0, r = w, t = cy - k, b = cy + k, bw = r - l, bh = b - t;
    wxPoint2DDouble pts[4];
    // Each case lists the tip, one rear corner, the notch in the middle and the other rear corner.
    // This order makes a notched arrowhead; swapping points would make the outline cross itself.
    switch (dir) {
        case kUp: pts[0] = {l + bw / 2, t}, pts[1] = {r, b}, pts[2] = {l + bw / 2, t + bh / 2}, pts[3] = {l, b}; break;
        case kDown: pts[0] = {l + bw / 2, b}, pts[1] = {r, t}, pts[2] = {l + bw / 2, t + bh / 2}, pts[3] = {l, t}; break;
        case kLeft: pts[0] = {l, t + bh / 2}, pts[1] = {r, t}, pts[2] = {l + bw / 2, t + bh / 2}, pts[3] = {r, b}; break;
        default: pts[0] = {r, t + bh / 2}, pts[1] = {l, b}, pts[2] = {l + bw / 2, t + bh / 2}, pts[3] = {l, t}; break;
    }
    wxGraphicsPath arrow = gc->CreatePath();
    arrow.MoveToPoint(pts[0]);
    for (int i = 1; i < 4; ++i) arrow.AddLineToPoint(pts[i]);
    arrow.CloseSubpath();
    gc->FillPath(arrow, wxODDEVEN_RULE);
}

}  // namespace ui
