/*
 * Reads and writes a scroll bar through range, page and position fields selected by a mask,
 * whether it is a separate control or one built into a window. Read and Write convert between
 * these fields and the toolkit's values; the public methods check IsValid() first and then go
 * through them.
 */
#include "ui/scroll_info.h"

#include <wx/scrolbar.h>
#include <wx/window.h>

#include <algorithm>

namespace ui {

ScrollBarRef ScrollBarRef::Control(wxScrollBar* bar) {
    ScrollBarRef r;
    r.bar_ = bar;
    return r;
}

ScrollBarRef ScrollBarRef::Window(wxWindow* window, bool vertical) {
    ScrollBarRef r;
    r.window_ = window;
    r.vertical_ = vertical;
    return r;
}

// The toolkit keeps range (nMax + 1), thumb size (nPage, at least 1 so that the thumb stops at
// nMax when the page is 0) and position.
void ScrollBarRef::Read(int& max, uint32_t& page, int& pos) const {
    int range = 0, thumb = 0;
    if (bar_) {
        range = bar_->GetRange();
        thumb = bar_->GetThumbSize();
        pos = bar_->GetThumbPosition();
    } else {
        const int orient = vertical_ ? wxVERTICAL : wxHORIZONTAL;
        range = window_->GetScrollRange(orient);
        thumb = window_->GetScrollThumb(orient);
        pos = window_->GetScrollPos(orient);
    }
    // A range of 100 gives a maximum of 99; a bar with no range gives 0, not -1.
    max = std::max(range - 1, 0);
    page = static_cast<uint32_t>(std::max(thumb, 0));
}

void ScrollBarRef::Write(int max, uint32_t page, int pos, bool redraw) {
    const int range = max + 1;
    // The page is capped before the cast, since a large unsigned value would turn negative. With
    // max 99 and page 10 the position is then held within 0 to 90.
    const int thumb = std::clamp(static_cast<int>(std::min<uint32_t>(page, 0x7FFFFFFF)), 1, std::max(range, 1));
    pos = std::clamp(pos, 0, std::max(range - thumb, 0));
    if (bar_) bar_->SetScrollbar(pos, thumb, range, thumb, redraw);
    else window_->SetScrollbar(vertical_ ? wxVERTICAL : wxHORIZONTAL, pos, thumb, range, redraw);
}

bool ScrollBarRef::GetInfo(ScrollInfo& info) const {
    if (!IsValid()) return false;
    int max = 0, pos = 0;
    uint32_t page = 0;
    Read(max, page, pos);
    if (info.fMask & SIF_RANGE) {
        info.nMin = 0;
        info.nMax = max;
    }
    if (info.fMask & SIF_PAGE) info.nPage = page;
    if (info.fMask & SIF_POS) info.nPos = pos;
    if (info.fMask & SIF_TRACKPOS) info.nTrackPos = pos;  // the toolkit moves the position while tracking
    return true;
}

int ScrollBarRef::SetInfo(const ScrollInfo& info, bool redraw) {
    if (!IsValid()) return 0;
    int max = 0, pos = 0;
    uint32_t page = 0;
    Read(max, page, pos);
    // Only ranges that start at 0 are supported. For another minimum nothing is written, not even
    // page or position, and the current position is returned.
    if ((info.fMask & SIF_RANGE) && info.nMin != 0) return pos;
    if (info.fMask & SIF_RANGE) max = std::max(info.nMax, 0);
    if (info.fMask & SIF_PAGE) page = info.nPage;
    if (info.fMask & SIF_POS) pos = info.nPos;
    Write(max, page, pos, redraw);
    // Reading back returns the position after clamping, whereas SetPos returns the one from before
    // the change.
    Read(max, page, pos);
    return pos;
}

int ScrollBarRef::SetPos(int pos, bool redraw) {
    if (!IsValid()) return 0;
    int max = 0, old = 0;
    uint32_t page = 0;
    Read(max, page, old);
    Write(max, page, pos, redraw);
    return old;
}

int ScrollBarRef::GetLimit() const {
    if (!IsValid()) return 0;
    int max = 0, pos = 0;
    uint32_t page = 0;
    Read(max, page, pos);
    // The highest position the thumb can reach: max 99 and page 10 give 99 - 9 = 90. A page of 0
    // or 1 gives max itself.
    return std::max(max - std::max(static_cast<int>(page) - 1, 0), 0);
}

}  // namespace ui
