// A pop-up list of suggestions that opens right below an edit field (or the edit part of a
// combo box) and lets the user pick an entry with the mouse. It draws its rows itself, has its
// own scroll bar and a resize grip, and closes when a row is chosen, on a right click, on
// Escape, when the user switches to another application and when the window under it moves
// or changes size (checked by timer 10 every 200 ms).
//
// It tells its notify window with message 1153: wParam 2 (posted) when the row under the mouse
// changed, wParam 1 (sent, before it closes) when a row was clicked; lParam is the pop-up.
// A receiver reads the choice through SelectedText, which is empty once the pop-up has closed
// or when no shown row is selected.
#pragma once

#include <wx/font.h>
#include <wx/popupwin.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "kit/message_bridge.h"

class wxComboCtrl;

namespace ui {

class CAutoCompleteListBox : public wxPopupWindow {
public:
    static constexpr int kTimerId = 10, kTimerPeriod = 200, kMaxRows = 10;
    static constexpr uintptr_t kRowClicked = 1, kRowHighlighted = 2;

    CAutoCompleteListBox();
    ~CAutoCompleteListBox() override;

    void SetListFont(const wxFont* font);
    bool AttachEdit(wxWindow* edit);
    // A combo box with an edit part; false for one without (a drop-down list).
    bool AttachComboBox(wxComboCtrl* combo);
    void SetItems(const std::vector<std::u16string>& items) { all_ = items; }
    void ShowAllItems();
    bool SetCurSel(int row);

    // The selected shown row, -1 when none (also for a selection at or past the last row).
    int GetCurSel() const;
    std::u16string SelectedText() const;
    const std::vector<std::u16string>& ShownItems() const { return shown_; }
    int TopIndex() const { return top_; }
    int RowHeight() const { return rowHeight_; }
    int RowsPerPage() const { return rowsPerPage_; }
    bool ScrollBarShown() const { return bar_ && bar_->IsShown(); }
    const wxTimer& Timer() const { return timer_; }
    wxWindow* Edit() const { return edit_; }

    kit::WindowRef notify;

    // What the window's events do, reachable for owners that forward input and for tests.
    void OnLeftDown(const wxPoint& client);
    void OnMouseMove(const wxPoint& client);
    // Starts a resize from the grip at that client point; false when the point is not on it.
    bool BeginGripDrag(const wxPoint& client);
    void HidePopup();

private:
    bool CreatePopup();
    void ReadMetrics();
    void LayoutScrollBar();
    void SetScrollRange();
    int HitTest(const wxPoint& client);
    bool ScrollIntoView(int row);
    void SetTop(int top);
    wxSize MinTrackSize() const;
    wxRect GripRect() const;
    int ListWidth() const;
    void Paint(wxDC& dc);
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnTimer(wxTimerEvent&);
    void OnScroll(wxScrollEvent& e);
    void OnActivateApp(wxActivateEvent& e);
    void StartTracking();
    void StopTracking();

    std::vector<std::u16string> all_, shown_;
    wxScrollBar* bar_ = nullptr;
    wxWindow* edit_ = nullptr;
    wxWindow* attached_ = nullptr;
    wxRect userSize_;
    wxRect parentRect_;
    wxTimer timer_;
    int top_ = 0, rowHeight_ = 16, rowsPerPage_ = 0, selection_ = -1;
    int border_ = 1, cxHScroll_ = 17, cyHScroll_ = 17, cxVScroll_ = 17, cyVScroll_ = 17;
    wxColour back_, text_, selBack_, selText_, gripFace_, gripShadow_, frame_;
    bool metricsRead_ = false;
    wxFont font_;
    // Grip drag: the window rectangle and the mouse at its start.
    bool gripDrag_ = false;
    wxRect gripStart_;
    wxPoint gripMouse_;
    bool appBound_ = false;
};

}  // namespace ui
