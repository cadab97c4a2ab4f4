// The window system's scroll-bar kinds and scroll codes, which scroll messages carry and the
// program's scrolling code is written in.
#pragma once

namespace kit {

inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                     SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
                     SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
inline constexpr unsigned ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3;
inline constexpr unsigned WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115;

// Scroll codes of the toolkit's scroll events (wxEVT_SCROLL_* or wxEVT_SCROLLWIN_*), -1 for
// an event that is none of them.
int ScrollCodeOf(int wxEventType, bool windowScroll);

// Turns wheel deltas (120 per notch, fractions of it from smooth scrolling) into whole steps:
// the remainder is kept for the next turn in the same direction.
class WheelAccumulator {
public:
    // `stepsPerNotch` steps are due per 120; positive results scroll up.
    int Take(int delta, int stepsPerNotch) {
        if ((rest_ > 0 && delta < 0) || (rest_ < 0 && delta > 0)) rest_ = 0;
        rest_ += stepsPerNotch * delta;
        const int steps = rest_ / 120;
        rest_ -= steps * 120;
        return steps;
    }
    void Reset() { rest_ = 0; }

private:
    int rest_ = 0;
};

}  // namespace kit
