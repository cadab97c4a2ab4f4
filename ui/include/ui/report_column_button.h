// A push button outside a report control that stands for one of its columns: dragging the
// button into the control's header shows that column there. The drag follows the mouse
// capture (no loop of its own): Escape or a lost capture cancels it, and a quit request
// reaches the program's loop as usual.
#pragma once

#include <utility>

#include <wx/control.h>
#include <wx/weakref.h>

#include <memory>

#include "kit/report_control.h"
#include "kit/report_drag_window.h"

namespace ui {

// The font and text a button's caption is drawn in within `width`: its font as it is when
// the caption fits, else a smaller one, down to three quarters of its size, that fits; only
// a caption too wide even then ends in dots.
std::pair<wxFont, wxString> FitButtonCaption(wxDC& dc, const wxFont& font, const wxString& caption, int width);

class CXTPReportColumnButton : public wxControl {
public:
    CXTPReportColumnButton() = default;
    ~CXTPReportColumnButton() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // Filled by the owner. The holder, when set, is read at every use and wins.
    kit::ReportControl* reportControl = nullptr;
    kit::ReportControl** reportControlHolder = nullptr;
    // Disabled: false draws the grey look, true the window-colour look.
    bool disabledWindowLook = false;
    int columnItemIndex = -1;

    kit::ReportControl* GetReportControl() const;
    bool IsDragging() const { return dragging_; }
    // Draws the button as it looks now.
    void Render(wxDC& dc);

private:
    void OnPaint(wxPaintEvent&);
    void OnDown(wxMouseEvent& e);
    void OnMove(wxMouseEvent& e);
    void OnUp(wxMouseEvent& e);
    void OnKey(wxKeyEvent& e);
    void OnCaptureLost(wxMouseCaptureLostEvent&);
    void StartDrag();
    // Ends a press or drag; a drop hands the release to the control at `screen`.
    void Finish(bool drop, const wxPoint& screen);
    kit::ReportPaintManager* PaintManager();

    std::unique_ptr<kit::ReportPaintManager> ownPaint_;
    kit::ReportDragWindow* dragWindow_ = nullptr;
    wxWeakRef<kit::ReportControl> dragControl_;  // the control told of the drag
    wxWeakRef<wxWindow> focusBefore_;            // what had the keyboard before the press
    bool pressed_ = false;
    bool dragging_ = false;
    wxPoint pressPoint_, lastPoint_;
    wxRect clientRect_, windowRect_, headerArea_;
};

}  // namespace ui
