// The arrow button at the edge of a dialog that opens and closes its side pane: it points
// the way the pane will move and glows while the mouse rests on it. A click flips the arrow
// and reaches the parent as a button click.
#pragma once

#include <wx/control.h>
#include <wx/timer.h>

#include <cstdint>

namespace ui {

class CShowHidePaneButton : public wxControl {
public:
    enum Direction { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };
    static constexpr int kHoverMs = 10;

    CShowHidePaneButton() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    int GetDirection() const { return direction_; }
    void SetDirection(int direction);
    bool IsHovered() const { return hovered_; }
    void SetSolidBackground(bool on, uint32_t colorref);
    // Draws the button as it looks now.
    void Render(wxDC& dc);

private:
    void OnPaint(wxPaintEvent&);
    void OnEnter(wxMouseEvent&);
    void OnLeave(wxMouseEvent&);
    void OnHoverTimer(wxTimerEvent&);
    void OnDown(wxMouseEvent&);
    void OnUp(wxMouseEvent&);
    void RedrawNow();

    wxTimer hoverTimer_;
    bool tracking_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool solid_ = false;
    uint32_t solidColour_ = 0;
    int direction_ = kRight;
};

}  // namespace ui
