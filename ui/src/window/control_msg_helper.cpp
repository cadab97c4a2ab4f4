/*
 * Passes the scroll events of one bar on to a target as scroll messages in the Windows form, and
 * hands painting to a callback. Events from other bars, of the other orientation or for a dead
 * target are dropped.
 */
#include "ui/control_msg_helper.h"

#include <wx/dcclient.h>
#include <wx/scrolbar.h>

#include "kit/scroll_codes.h"

namespace ui {

bool CControlMsgHelper::Create(wxWindow* parent, wxWindowID id) {
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxSize(0, 0), wxBORDER_NONE | wxTRANSPARENT_WINDOW))
        return false;
    Bind(wxEVT_PAINT, &CControlMsgHelper::OnPaint, this);
    for (auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                      wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
                      wxEVT_SCROLL_CHANGED})
        Bind(type, &CControlMsgHelper::OnScroll, this);
    return true;
}

// Hands back the former parent, so that the caller can restore it.
wxWindow* CControlMsgHelper::ReParent(wxWindow* parent) {
    wxWindow* previous = GetParent();
    Reparent(parent);
    return previous;
}

void CControlMsgHelper::OnScroll(wxScrollEvent& e) {
    if (!bar_ || e.GetEventObject() != bar_ || !target_.Alive()) return;
    const bool vertical = e.GetOrientation() == wxVERTICAL;
    if (vertical != (direction_ == 1)) return;
    const int code = kit::ScrollCodeOf(e.GetEventType(), false);
    if (code < 0) return;
    uintptr_t wParam = static_cast<uint16_t>(code);
    // Only the thumb codes carry a position, in the upper 16 bits: position 300 adds 300 << 16.
    // The cast keeps just the low 16 bits of it.
    if (code == kit::SB_THUMBTRACK || code == kit::SB_THUMBPOSITION)
        wParam |= uintptr_t(static_cast<uint16_t>(e.GetPosition())) << 16;
    target_.Send(vertical ? kit::WM_VSCROLL : kit::WM_HSCROLL, wParam, reinterpret_cast<intptr_t>(bar_));
}

void CControlMsgHelper::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (paint_) paint_(user_, dc);
}

}  // namespace ui
