// A plain child window that hosts a scroll bar for another window: the bar's scroll events go
// to the target as the window system's WM_HSCROLL or WM_VSCROLL (wParam = scroll code, with
// the thumb position in the high word while the thumb moves; lParam = the bar).
#pragma once

#include <wx/window.h>

#include "kit/message_bridge.h"

class wxScrollBar;
class wxScrollEvent;

namespace ui {

class CControlMsgHelper : public wxWindow {
public:
    using PaintCallback = void (*)(void* user, wxDC& dc);

    CControlMsgHelper() = default;
    bool Create(wxWindow* parent, wxWindowID id = 0);

    void SetTarget(const kit::WindowRef& target) { target_ = target; }
    void SetScrollBar(wxScrollBar* bar) { bar_ = bar; }
    wxScrollBar* GetScrollBar() const { return bar_; }
    // 0 forwards a horizontal bar's events, 1 a vertical bar's.
    void SetDirection(int direction) { direction_ = direction; }
    void SetPaintCallback(PaintCallback callback, void* user) {
        paint_ = callback;
        user_ = user;
    }
    // Moves the window under another parent; returns the previous one.
    wxWindow* ReParent(wxWindow* parent);

private:
    void OnScroll(wxScrollEvent& e);
    void OnPaint(wxPaintEvent&);

    kit::WindowRef target_;
    wxScrollBar* bar_ = nullptr;
    int direction_ = 0;
    PaintCallback paint_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace ui
