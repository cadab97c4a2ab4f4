// The window system's scroll-bar information on the toolkit's scroll bars, mapped in one
// place: a bar with range nMin..nMax and page nPage scrolls from nMin to nMax - nPage + 1.
// The program's bars always start at 0, so nMin is 0 here.
#pragma once

#include <cstdint>

class wxScrollBar;
class wxWindow;

namespace ui {

inline constexpr uint32_t SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                          SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;

struct ScrollInfo {
    uint32_t fMask = 0;
    int nMin = 0;
    int nMax = 0;
    uint32_t nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// A scroll-bar control, or one direction of a window's own scroll bars.
class ScrollBarRef {
public:
    static ScrollBarRef Control(wxScrollBar* bar);
    static ScrollBarRef Window(wxWindow* window, bool vertical);

    bool IsValid() const { return bar_ || window_; }
    // Fills the parts `info.fMask` asks for; false without a bar.
    bool GetInfo(ScrollInfo& info) const;
    // Sets the parts `info.fMask` names, keeping the rest; returns the resulting position.
    // A range not starting at 0 is refused (returns the current position unchanged).
    int SetInfo(const ScrollInfo& info, bool redraw);
    // Returns the previous position.
    int SetPos(int pos, bool redraw);
    // The largest position the thumb can reach.
    int GetLimit() const;

private:
    void Read(int& max, uint32_t& page, int& pos) const;
    void Write(int max, uint32_t page, int pos, bool redraw);
    wxScrollBar* bar_ = nullptr;
    wxWindow* window_ = nullptr;
    bool vertical_ = false;
};

}  // namespace ui
