/*
 * Translates a wxWidgets scroll event type into an SB_ code through one of two separate chains,
 * picked by windowScroll: wxEVT_SCROLLWIN_ types for scrolled windows, wxEVT_SCROLL_ types for
 * scroll bar controls. A type from the chain not picked, or an unlisted one, gives -1.
 */
#include "kit/scroll_codes.h"

#include <wx/event.h>

namespace kit {

int ScrollCodeOf(int type, bool windowScroll) {
    // wxWidgets assigns event types at run time, so they could not be the case labels of a switch.
    if (windowScroll) {
        if (type == wxEVT_SCROLLWIN_LINEUP) return SB_LINEUP;
        if (type == wxEVT_SCROLLWIN_LINEDOWN) return SB_LINEDOWN;
        if (type == wxEVT_SCROLLWIN_PAGEUP) return SB_PAGEUP;
        if (type == wxEVT_SCROLLWIN_PAGEDOWN) return SB_PAGEDOWN;
        if (type == wxEVT_SCROLLWIN_THUMBRELEASE) return SB_THUMBPOSITION;
        if (type == wxEVT_SCROLLWIN_THUMBTRACK) return SB_THUMBTRACK;
        if (type == wxEVT_SCROLLWIN_TOP) return SB_TOP;
        if (type == wxEVT_SCROLLWIN_BOTTOM) return SB_BOTTOM;
        return -1;
    }
    if (type == wxEVT_SCROLL_LINEUP) return SB_LINEUP;
    if (type == wxEVT_SCROLL_LINEDOWN) return SB_LINEDOWN;
    if (type == wxEVT_SCROLL_PAGEUP) return SB_PAGEUP;
    if (type == wxEVT_SCROLL_PAGEDOWN) return SB_PAGEDOWN;
    if (type == wxEVT_SCROLL_THUMBRELEASE) return SB_THUMBPOSITION;
    if (type == wxEVT_SCROLL_THUMBTRACK) return SB_THUMBTRACK;
    if (type == wxEVT_SCROLL_TOP) return SB_TOP;
    if (type == wxEVT_SCROLL_BOTTOM) return SB_BOTTOM;
    if (type == wxEVT_SCROLL_CHANGED) return SB_ENDSCROLL;
    return -1;
}

}  // namespace kit
