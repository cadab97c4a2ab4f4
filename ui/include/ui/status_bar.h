// The program's status bar on the toolkit's status bar: pane windows laid over its fields, a
// progress pane with a warning look, and a pane of image buttons (the channel-display
// buttons) whose presses send their command to the frame.
#pragma once

#include <wx/statusbr.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

class CXTPStatusBarEx : public wxStatusBar {
public:
    explicit CXTPStatusBarEx(wxWindow* parent, wxWindowID id = wxID_ANY);
    // Lays `pane` (a child of this bar) over field `field`, and keeps it there.
    void SetPaneWindow(int field, wxWindow* pane);
    void RecalcLayout();
    // The widths the fields ask for; on a bar too narrow for them, fields with nothing to show
    // give up their room (FitStatusWidths) so that the others stay within the bar.
    void SetStatusWidths(int n, const int widths[]) override;

protected:
    // A field the bar has no room for (a hidden pane, the stretching one of a narrow frame) has
    // a rectangle narrower than nothing; its new text is nothing to redraw. Another field is
    // redrawn with the window's next paint: the toolkit's own bar paints at once, and with it
    // whatever else of the frame waits to be painted (a list that grew).
    void DoUpdateStatusText(int field) override;

private:
    void ApplyWidths();
    bool FieldEmpty(int field) const;

    std::map<int, wxWindow*> panes_;
    std::vector<int> wanted_;
    std::vector<bool> emptyApplied_;  // which fields were empty when the widths were last fitted
    int fieldInset_ = 0;  // a field's width less the width of its rectangle
};

class CXTPStatusBarProgressPaneEx : public wxWindow {
public:
    explicit CXTPStatusBarProgressPaneEx(wxWindow* parent, wxWindowID id = wxID_ANY);

    void SetRange(int lower, int upper);
    void SetPos(int position);
    void SetProgressVisible(bool on);
    void SetWarningLook(bool on);
    bool WarningLook() const { return warning_; }
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Pos() const { return pos_; }

    // Draws the pane into `rect`: nothing while the progress is hidden; in the warning look
    // the bar area (shrunk by 2 on each side) is filled in red tones up to the position.
    void Draw(wxDC& dc, const wxRect& rect) const;
    // The bar area of a pane rectangle.
    static wxRect BarRect(wxRect rect) { return rect.Deflate(2); }

private:
    int lower_ = 0, upper_ = 100, pos_ = 0;
    bool visible_ = true;
    bool warning_ = false;
};

class CXTPStatusBarButtonListPane : public wxWindow {
public:
    // The image of a command (the command bars' images); an invalid bitmap for none.
    using ImageSource = std::function<wxBitmap(int commandId, bool disabled)>;

    CXTPStatusBarButtonListPane(wxWindow* parent, ImageSource images, wxWindowID id = wxID_ANY);

    // False when a button with that command exists already.
    bool AddButton(const std::u16string& text, int commandId);
    void SetChecked(int commandId, bool on);
    void EnableButton(int commandId, bool on);
    // The sum of (image width + 2) over the buttons that have an image.
    int PaneWidth() const;

    struct Button {
        std::u16string text;
        int command = 0;
        int drawnWidth = 0;
        bool checked = false, highlighted = false, pressed = false, enabled = true;
    };
    const std::vector<Button>& Buttons() const { return buttons_; }
    // The first enabled button whose drawn rectangle holds the point, or -1.
    int HitTest(const wxPoint& point) const;
    wxRect ButtonRect(int index) const;
    void SetOffset(const wxPoint& offset) { offset_ = offset; }

    void Draw(wxDC& dc, const wxRect& rect);

private:
    void OnPaint(wxPaintEvent&);
    void OnMotion(wxMouseEvent& e);
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnCancel();
    void SetHighlighted(int index);

    ImageSource images_;
    std::vector<Button> buttons_;
    int highlighted_ = -1;
    int pressing_ = -1;  // the button held down, while the mouse is captured
    wxPoint offset_;
};

// Adds the four channel-display buttons (commands and texts of strings 1600 to 1603) and has
// the status bar lay out again; false at the first button that cannot be added.
bool AddChannelDisplayButtons(CXTPStatusBarButtonListPane& pane);

}  // namespace ui
