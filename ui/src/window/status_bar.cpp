/*
 * Lays out a status bar whose fields can hold child windows, and draws two kinds of such panes: a
 * progress bar and a row of image buttons. New sizes, widths and panes, and a field turning empty
 * or filled, lead to RecalcLayout, which settles the field widths first and then places the panes.
 * The button pane records in Draw how wide each button came out, and hit testing reads those
 * widths, so a button can be hit only once it has been painted. A completed click goes as a menu
 * command to the bar's parent.
 */
#include "ui/status_bar.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <vector>

#include "kit/wx_text.h"
#include "ui/res_string.h"
#include "ui/ribbon_rules.h"

namespace ui {

// ---- CXTPStatusBarEx ----

CXTPStatusBarEx::CXTPStatusBarEx(wxWindow* parent, wxWindowID id) : wxStatusBar(parent, id) {
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        RecalcLayout();
        e.Skip();
    });
}

// A null pane empties the field again: layout skips it, and FieldEmpty then goes by the text
// alone.
void CXTPStatusBarEx::SetPaneWindow(int field, wxWindow* pane) {
    panes_[field] = pane;
    RecalcLayout();
}

// Keeps the widths asked for apart from those applied, because a narrow bar gets reduced ones. The
// toolkit receives them in ApplyWidths, reached through RecalcLayout.
void CXTPStatusBarEx::SetStatusWidths(int n, const int widths[]) {
    // No widths: fields of equal shares, as the toolkit takes them.
    if (widths) wanted_.assign(widths, widths + n);
    else wanted_.assign(static_cast<size_t>(std::max(n, 0)), -1);
    RecalcLayout();
}

bool CXTPStatusBarEx::FieldEmpty(int field) const {
    const auto it = panes_.find(field);
    return GetStatusText(field).empty() && (it == panes_.end() || !it->second);
}

void CXTPStatusBarEx::ApplyWidths() {
    const int count = GetFieldsCount();
    // When the number of fields has changed, the stored requests no longer match them, so they are
    // all read anew from the toolkit.
    if (static_cast<int>(wanted_.size()) != count) {
        wanted_.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) wanted_[static_cast<size_t>(i)] = GetStatusWidth(i);
    }
    // Without fields, the code below would ask for the rectangle of field -1.
    if (count == 0) return;
    // Remembers which fields were empty at this layout; DoUpdateStatusText compares against it to
    // see whether a new text calls for another one.
    emptyApplied_.assign(static_cast<size_t>(count), false);
    for (int i = 0; i < count; ++i) emptyApplied_[static_cast<size_t>(i)] = FieldEmpty(i);
    // The qualified call goes straight to the toolkit. The override would store the widths again
    // and come back here through RecalcLayout.
    wxStatusBar::SetStatusWidths(count, wanted_.data());
    // How far the last field reaches past the bar, with every field as wide as it asks.
    wxRect last;
    const int width = GetClientSize().x;
    if (width <= 0 || !GetFieldRect(count - 1, last)) return;
    // GetRight is the last pixel inside the field, hence the + 1. With a right edge at 319, a
    // border of 2 and a client width of 300, the overflow is 319 + 1 + 2 - 300 = 22.
    const int overflow = last.GetRight() + 1 + GetBorderX() - width;
    if (overflow <= 0) return;
    // The reduced widths go to the toolkit only. wanted_ stays as it is, so the fields get their
    // room back when the bar grows.
    const std::vector<int> fitted = FitStatusWidths(wanted_, emptyApplied_, overflow);
    wxStatusBar::SetStatusWidths(count, fitted.data());
}

void CXTPStatusBarEx::RecalcLayout() {
    // A button pane shows all its buttons: its field is as wide as they are plus the borders
    // the toolkit draws inside a field. The other fields keep the widths they ask for.
    const int count = GetFieldsCount();
    // Makes wanted_ as long as the field count before the loop below writes into it by index.
    if (static_cast<int>(wanted_.size()) != count) ApplyWidths();
    auto buttonsOf = [this](int field) {
        const auto it = panes_.find(field);
        return it == panes_.end() ? nullptr : dynamic_cast<CXTPStatusBarButtonListPane*>(it->second);
    };
    // The first pass uses the inset known so far and measures the real one; the second applies it.
    // With buttons 72 wide and an inset of 4, the field becomes 76; if its rectangle is then 70,
    // the inset is 6 and the second pass asks for 78, which leaves the full 72.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            auto* buttons = buttonsOf(i);
            if (buttons && buttons->PaneWidth() > 0) wanted_[static_cast<size_t>(i)] = buttons->PaneWidth() + fieldInset_;
        }
        ApplyWidths();
        // The inset is what the toolkit takes off a field's width for its rectangle.
        int inset = fieldInset_;
        for (int i = 0; i < count; ++i) {
            wxRect r;
            // Only a positive width is a pixel count that can be compared with the rectangle;
            // wxWidgets uses negative ones for proportional shares.
            if (buttonsOf(i) && GetStatusWidth(i) > 0 && GetFieldRect(i, r)) inset = GetStatusWidth(i) - r.width;
        }
        // An unchanged inset means the widths are settled. A negative one is no usable
        // measurement, so the old value stays.
        if (inset == fieldInset_ || inset < 0) break;
        fieldInset_ = inset;
    }
    for (const auto& [field, pane] : panes_) {
        wxRect r;
        // A pane may be registered for a field that does not exist yet; it is passed over until a
        // layout finds the field.
        if (!pane || field >= GetFieldsCount() || !GetFieldRect(field, r)) continue;
        // A field of width 0 (a hidden pane) has a rectangle narrower than nothing.
        r.width = std::max(r.width, 0);
        r.height = std::max(r.height, 0);
        pane->SetSize(r);
    }
}

// The toolkit stores the new text before this call, so FieldEmpty sees the new state while
// emptyApplied_ still holds that of the last layout.
void CXTPStatusBarEx::DoUpdateStatusText(int field) {
    // A field that gains or loses its only text may take or give back room on a narrow bar.
    if (field >= 0 && static_cast<size_t>(field) < emptyApplied_.size() &&
        emptyApplied_[static_cast<size_t>(field)] != FieldEmpty(field))
        RecalcLayout();
    wxRect r;
    if (!GetFieldRect(field, r) || r.width <= 0 || r.height <= 0) return;
    Refresh(true, &r);
}

// ---- CXTPStatusBarProgressPaneEx ----

CXTPStatusBarProgressPaneEx::CXTPStatusBarProgressPaneEx(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    // wxAutoBufferedPaintDC needs this background style. Nothing erases the window beforehand, so
    // Draw has to cover the whole rectangle itself, which it does first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        Draw(dc, wxRect(wxPoint(0, 0), GetClientSize()));
    });
}

void CXTPStatusBarProgressPaneEx::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    Refresh(false);
}

// The position is stored unclipped and turned into pixels only when drawn, so range and position
// can be set in either order.
void CXTPStatusBarProgressPaneEx::SetPos(int position) {
    pos_ = position;
    Refresh(false);
}

// Hides only the bar: the window stays shown and paints its plain background.
void CXTPStatusBarProgressPaneEx::SetProgressVisible(bool on) {
    visible_ = on;
    Refresh();
}

void CXTPStatusBarProgressPaneEx::SetWarningLook(bool on) {
    warning_ = on;
    Refresh(false);
}

void CXTPStatusBarProgressPaneEx::Draw(wxDC& dc, const wxRect& rect) const {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    if (!visible_) return;
    const wxRect bar = BarRect(rect);
    const int filled = ProgressFillWidth(bar.width, pos_, lower_, upper_);
    if (!warning_) {
        // The toolkit's plain look: a framed bar filled in the selection colour.
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // The frame is drawn one pixel outside the bar, on a copy of its rectangle, so the fill
        // does not cover it.
        dc.DrawRectangle(wxRect(bar).Inflate(1));
        if (filled > 0) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            dc.DrawRectangle(bar.x, bar.y, filled, bar.height);
        }
        return;
    }
    if (filled <= 0) return;
    // The warning look has a pale upper half and a strong red lower half. For an odd height the
    // lower one takes the extra pixel: 15 splits into 7 and 8.
    const int upper = bar.height / 2;
    dc.GradientFillLinear(wxRect(bar.x, bar.y, filled, upper), wxColour(255, 205, 205), wxColour(255, 139, 139),
                          wxEAST);
    dc.GradientFillLinear(wxRect(bar.x, bar.y + upper, filled, bar.height - upper), wxColour(230, 0, 0),
                          wxColour(255, 0, 0), wxEAST);
}

// ---- CXTPStatusBarButtonListPane ----

CXTPStatusBarButtonListPane::CXTPStatusBarButtonListPane(wxWindow* parent, ImageSource images, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), images_(std::move(images)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CXTPStatusBarButtonListPane::OnPaint, this);
    Bind(wxEVT_MOTION, &CXTPStatusBarButtonListPane::OnMotion, this);
    Bind(wxEVT_LEFT_DOWN, &CXTPStatusBarButtonListPane::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CXTPStatusBarButtonListPane::OnLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        if (pressing_ >= 0) OnCancel();
        else e.Skip();
    });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (pressing_ >= 0 && e.GetKeyCode() == WXK_ESCAPE) OnCancel();
        else e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        // The capture is gone already; only the press state is left to clear.
        if (pressing_ >= 0) buttons_[pressing_].pressed = false;
        pressing_ = -1;
        Refresh(false);
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        // During a press the captured mouse may leave the window, and the highlight must stay with
        // the held button.
        if (pressing_ < 0) SetHighlighted(-1);
        e.Skip();
    });
}

// Command ids are unique within the pane; a duplicate returns false and leaves the list unchanged.
// The field does not widen here, so the caller runs RecalcLayout after adding.
bool CXTPStatusBarButtonListPane::AddButton(const std::u16string& text, int commandId) {
    for (const Button& b : buttons_)
        if (b.command == commandId) return false;
    Button b;
    b.text = text;
    b.command = commandId;
    buttons_.push_back(b);
    Refresh(false);
    return true;
}

void CXTPStatusBarButtonListPane::SetChecked(int commandId, bool on) {
    for (Button& b : buttons_)
        if (b.command == commandId) b.checked = on;
    Refresh(false);
}

void CXTPStatusBarButtonListPane::EnableButton(int commandId, bool on) {
    for (Button& b : buttons_)
        if (b.command == commandId) b.enabled = on;
    Refresh(false);
}

// Each image gets one pixel of room on either side: four images 16 wide need 4 * 18 = 72. Buttons
// without an image add nothing, and at a sum of 0 RecalcLayout leaves the field's width alone.
int CXTPStatusBarButtonListPane::PaneWidth() const {
    int width = 0;
    for (const Button& b : buttons_) {
        const wxBitmap image = images_ ? images_(b.command, false) : wxBitmap();
        if (image.IsOk()) width += image.GetWidth() + 2;
    }
    return width;
}

// Adds up the widths from the last Draw, where a button left out counts 0. With drawn widths of 18
// and 18 and no offset, button 2 starts at x = 36.
wxRect CXTPStatusBarButtonListPane::ButtonRect(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return {};
    const wxSize client = GetClientSize();
    int x = offset_.x;
    for (int i = 0; i < index; ++i) x += buttons_[i].drawnWidth;
    return {x, offset_.y, buttons_[index].drawnWidth, client.y - offset_.y};
}

int CXTPStatusBarButtonListPane::HitTest(const wxPoint& point) const {
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        if (!buttons_[i].enabled || buttons_[i].drawnWidth == 0) continue;
        if (ButtonRect(i).Contains(point)) return i;
    }
    return -1;
}

void CXTPStatusBarButtonListPane::Draw(wxDC& dc, const wxRect& rect) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    int x = rect.x + offset_.x;
    const int right = rect.GetRight() + 1;
    for (Button& b : buttons_) {
        const wxBitmap image = images_ ? images_(b.command, !b.enabled) : wxBitmap();
        // A button is drawn whole or not at all. In a pane 50 wide with images of 16, two buttons
        // end at 36 and a third would end at 54, so its width becomes 0. As x does not advance, a
        // narrower button after it may still fit.
        if (!image.IsOk() || x + image.GetWidth() + 2 > right) {
            b.drawnWidth = 0;
            continue;
        }
        b.drawnWidth = image.GetWidth() + 2;
        const wxRect r(x, rect.y + offset_.y, b.drawnWidth, rect.height - offset_.y);
        // A button at rest is just its image; the native button face appears only when there is a
        // state to show.
        if (b.highlighted || b.pressed || b.checked) {
            int flags = wxCONTROL_CURRENT;
            if (b.pressed) flags |= wxCONTROL_PRESSED;
            if (b.checked) flags |= wxCONTROL_CHECKED;
            wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
        }
        dc.DrawBitmap(image, x + 1, r.y + (r.height - image.GetHeight()) / 2, true);
        x += b.drawnWidth;
    }
}

void CXTPStatusBarButtonListPane::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, wxRect(wxPoint(0, 0), GetClientSize()));
}

// Takes -1 or a valid index and keeps at most one button highlighted. The tooltip belongs to the
// whole pane, so it changes along with the highlight.
void CXTPStatusBarButtonListPane::SetHighlighted(int index) {
    if (index == highlighted_) return;
    if (highlighted_ >= 0 && highlighted_ < static_cast<int>(buttons_.size())) buttons_[highlighted_].highlighted = false;
    highlighted_ = index;
    if (index >= 0) {
        buttons_[index].highlighted = true;
        SetToolTip(buttons_[index].text.empty() ? wxString() : kit::ToWx(buttons_[index].text));
    } else {
        UnsetToolTip();
    }
    Refresh(false);
}

void CXTPStatusBarButtonListPane::OnMotion(wxMouseEvent& e) {
    if (pressing_ >= 0) {
        // While held, the button shows pressed only with the mouse inside it.
        Button& b = buttons_[pressing_];
        const bool inside = ButtonRect(pressing_).Contains(e.GetPosition());
        if (inside != b.pressed) {
            b.pressed = inside;
            Refresh(false);
        }
        return;
    }
    SetHighlighted(HitTest(e.GetPosition()));
}

void CXTPStatusBarButtonListPane::OnLeftDown(wxMouseEvent& e) {
    const int hit = HitTest(e.GetPosition());
    if (hit < 0) {
        e.Skip();
        return;
    }
    pressing_ = hit;
    buttons_[hit].pressed = true;
    // With the capture, moves and the release arrive even when the mouse is outside the pane.
    if (!HasCapture()) CaptureMouse();
    Refresh(false);
}

void CXTPStatusBarButtonListPane::OnLeftUp(wxMouseEvent& e) {
    if (pressing_ < 0) {
        e.Skip();
        return;
    }
    // Index and position are taken first because OnCancel sets pressing_ to -1. The press and the
    // capture end before the command runs, so its handler does not start with the mouse still
    // captured.
    const int index = pressing_;
    const bool inside = ButtonRect(index).Contains(e.GetPosition());
    OnCancel();
    if (!inside) return;
    // The command goes to the status bar's parent, the frame.
    wxWindow* bar = GetParent();
    wxWindow* frame = bar ? bar->GetParent() : nullptr;
    if (!frame) return;
    wxCommandEvent command(wxEVT_MENU, buttons_[index].command);
    command.SetEventObject(bar);
    frame->GetEventHandler()->ProcessEvent(command);
}

// Ends a press without sending a command; OnLeftUp uses it too and sends its command afterwards.
void CXTPStatusBarButtonListPane::OnCancel() {
    if (pressing_ >= 0) buttons_[pressing_].pressed = false;
    pressing_ = -1;
    if (HasCapture()) ReleaseMouse();
    Refresh(false);
}

// Each id serves both as the text's resource id and as the command. A duplicate id stops the loop
// and keeps the buttons added so far, without a new layout.
bool AddChannelDisplayButtons(CXTPStatusBarButtonListPane& pane) {
    for (int id = 1600; id <= 1603; ++id)
        if (!pane.AddButton(LoadResStringCopy(static_cast<uint32_t>(id)), id)) return false;
    // One layout after the last button is enough. It widens the field only if the pane was
    // registered through SetPaneWindow.
    if (auto* bar = dynamic_cast<CXTPStatusBarEx*>(pane.GetParent())) bar->RecalcLayout();
    return true;
}

}  // namespace ui
