#include "ui/child_layout.h"

#include <wx/settings.h>

#include <algorithm>

namespace ui {

ChildLayout::ChildLayout() : background_(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)) {}

bool ChildLayout::AddControl(int controlId, const LayoutMargins& margins) {
    if (entries_.size() >= kMaxEntries) return false;
    Entry e;
    e.id = controlId;
    e.margins = margins;
    entries_.push_back(e);
    return true;
}

void ChildLayout::Attach(wxWindow* parent) {
    parent_ = parent;
    if (!parent) {
        entries_.clear();
        return;
    }
    // The parent's place within its own parent: only its edges' moves count, and it can be
    // read before the window is shown (a place on the screen cannot).
    lastRect_ = newRect_ = parent->GetRect();
    client_ = wxRect(wxPoint(0, 0), parent->GetClientSize());
    // A parent without size gives fractions of 0 rather than a division by zero.
    auto fraction = [](double v, int extent) { return extent > 0 ? v / extent : 0.0; };
    for (Entry& e : entries_) {
        e.window = parent->FindWindow(e.id);
        if (!e.window) continue;
        const wxRect r = e.window->GetRect();
        e.left = r.x - e.margins.left;
        e.top = r.y - e.margins.top;
        e.right = r.x + r.width + e.margins.right;
        e.bottom = r.y + r.height + e.margins.bottom;
        e.fracLeft = fraction(e.left, client_.width);
        e.fracRight = fraction(e.right, client_.width);
        e.fracTop = fraction(e.top, client_.height);
        e.fracBottom = fraction(e.bottom, client_.height);
    }
    attached_ = true;
}

void ChildLayout::Relayout(std::optional<wxRect> newParentRect) {
    if (!parent_) return;
    newRect_ = newParentRect ? *newParentRect : parent_->GetRect();
    changeBits_ = 0;
    if (newRect_.GetLeft() != lastRect_.GetLeft()) changeBits_ |= kLeftMoved;
    if (newRect_.GetRight() != lastRect_.GetRight()) changeBits_ |= kRightMoved;
    if (newRect_.GetTop() != lastRect_.GetTop()) changeBits_ |= kTopMoved;
    if (newRect_.GetBottom() != lastRect_.GetBottom()) changeBits_ |= kBottomMoved;
    widthChange_ = newRect_.width - lastRect_.width;
    heightChange_ = newRect_.height - lastRect_.height;
    client_.width += widthChange_;
    client_.height += heightChange_;

    // One pass over all controls with the parent frozen stands in for a deferred positioning.
    parent_->Freeze();
    for (Entry& e : entries_) {
        if (!e.window) continue;
        bool changed = false;
        if ((changeBits_ & (kLeftMoved | kRightMoved)) && widthChange_ != 0) {
            e.right += widthChange_;
            changed = true;
        }
        if ((changeBits_ & (kTopMoved | kBottomMoved)) && heightChange_ != 0) {
            e.bottom += heightChange_;
            changed = true;
        }
        if (!changed) continue;
        const int x = static_cast<int>(e.left + e.margins.left);
        const int y = static_cast<int>(e.top + e.margins.top);
        // The toolkit reads -1 as "keep the size": a control squeezed out of its margins is
        // given size 0, never a negative one.
        const int w = std::max(0, static_cast<int>(e.right - e.margins.right) - x);
        const int h = std::max(0, static_cast<int>(e.bottom - e.margins.bottom) - y);
        e.window->SetSize(x, y, w, h, wxSIZE_ALLOW_MINUS_ONE);
    }
    parent_->Thaw();
    lastRect_ = newRect_;
}

}  // namespace ui
