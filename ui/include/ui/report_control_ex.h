// The program's report control: scroll bars that live outside the control (in two host
// windows beside it, so the owner lays them out), a one-pixel frame, wheel scrolling through
// those bars, column helpers with captions from the string table and selection helpers for
// lists whose rows carry records. Without placed bars it scrolls with its own window bars.
#pragma once

#include <wx/scrolbar.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/message_bridge.h"
#include "kit/report_control.h"
#include "ui/scroll_info.h"
#include "ui/text_font.h"

namespace ui {

class CControlMsgHelper;

// Group rows get a height of their own.
class CXTPReportPaintManagerEx : public kit::ReportPaintManager {
public:
    int GetRowHeight(wxDC& dc, const kit::ReportRow& row, int totalWidth) override;
    int groupRowHeight = 0;  // pixels; the record list sets base row height + 5
};

class CXTPReportControlEx : public kit::ReportControl {
public:
    static constexpr uint32_t kNoColour = 0xFFFFFFFF;

    CXTPReportControlEx();
    ~CXTPReportControlEx() override;
    // Also makes the two bar hosts, as children of `parent`.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // kind 0 places the horizontal bar, 1 the vertical one; null clears that direction.
    virtual void PlaceScrollBars(int kind, wxScrollBar* bar);
    virtual bool ShowScrollBar(int which, bool show);
    virtual bool EnableScrollBarCtrl(int which, unsigned arrows);
    virtual int GetScrollLimit(int which);
    virtual bool GetScrollInfo(int which, ScrollInfo* info, uint32_t mask);
    virtual int SetScrollInfo(int which, const ScrollInfo* info, bool redraw);
    // Returns the previous position. (wxWindow::SetScrollPos takes the toolkit's orientations.)
    virtual int SetScrollBarPos(int which, int pos, bool redraw);
    virtual void OnHScroll(unsigned code, unsigned pos, wxScrollBar* bar);
    virtual void OnVScroll(unsigned code, unsigned pos, wxScrollBar* bar);
    int SetTopRow(int row) override;
    int SetLeftOffset(int x) override;
    void AdjustScrollBars() override;

    // Alignments are kit::kAlign*; a header alignment of -1 follows the cells.
    virtual kit::ReportColumn* AddColumn(int itemIndex, uint32_t captionId, int width, int headerAlignment,
                                         int alignment, bool autoSize, int iconId, bool sortable, bool visible);
    virtual kit::ReportColumn* AddColumn(int itemIndex, const std::u16string& caption, int width,
                                         int headerAlignment, int alignment, bool autoSize, int iconId,
                                         bool sortable, bool visible);
    using kit::ReportControl::AddColumn;

    kit::ReportRecord* GetFirstSelectedRecord() const;
    int GetFirstSelectedIndex() const;
    int GetSelectedRecordCount() const;
    void SelectRowAt(int index);
    void SelectRecordAt(int recordIndex);
    void SelectRecord(kit::ReportRecord* record);
    void SaveSelection();
    void RestoreSelection();

    wxScrollBar* GetHorizontalBar() const { return hBar_; }
    wxScrollBar* GetVerticalBar() const { return vBar_; }
    CControlMsgHelper* GetHorizontalHost() const { return hHost_; }
    CControlMsgHelper* GetVerticalHost() const { return vHost_; }
    // The scroll messages of the bar hosts arrive here.
    kit::WindowRef MessageRef() const { return kit::WindowRef(messages_); }

    // Frame colours (COLORREF); kNoColour = not set. With neither set the frame is the
    // button-shadow colour.
    uint32_t borderLight = kNoColour;
    uint32_t borderDark = kNoColour;

protected:
    int GetFrameWidth() const override { return 1; }
    void DrawFrame(wxDC& dc) override;
    void ScrollByWheel(int code) override;
    void HandleWindowScroll(int orient, int code, int pos) override;
    void OnControlSized() override { LayoutHosts(); }

private:
    ScrollBarRef BarFor(int which);
    void LayoutHosts();
    intptr_t OnScrollMessage(bool vertical, uintptr_t wParam, intptr_t lParam);

    wxScrollBar* hBar_ = nullptr;
    wxScrollBar* vBar_ = nullptr;
    CControlMsgHelper* hHost_ = nullptr;
    CControlMsgHelper* vHost_ = nullptr;
    int savedTop_ = -1;
    int savedSelection_ = -1;
    kit::MessageTarget messages_{this};
};

// The font of a control's text made from the message font's face; `larger` grows the height
// by one unit in magnitude (zero stays).
LogFont ReportMessageLogFont(const LogFont& current, const std::u16string& messageFace, bool larger);
// Gives the control's paint manager the system message font (read once per process) as text
// and caption font.
void SetReportMessageFont(kit::ReportControl* control, bool larger);

}  // namespace ui
