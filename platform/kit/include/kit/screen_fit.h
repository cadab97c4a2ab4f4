// Windows kept within the part of the screen that windows may take (the work area): a
// dialog measured for a taller font or shown on a small screen keeps its buttons in view and
// scrolls the rest of what it holds.
#pragma once

#include <wx/gdicmn.h>

class wxDialog;
class wxTopLevelWindow;
class wxWindow;

namespace kit {

// The work area of the screen the window (else its parent, else the first screen) shows on.
wxRect ScreenWorkArea(const wxWindow* window);

// The largest client size the window may have with its frame within the work area.
wxSize LargestClientSize(const wxTopLevelWindow& window);

// Centres the window over its parent when the parent shows, else over the work area, and
// keeps it within the work area (its frame included), top-left first.
void CentreWithinScreen(wxTopLevelWindow& window);

// The window manager may put a window that shows right after another one closed where it
// likes (the options opened as the about box goes came up in the screen's corner): once the
// window shows, it goes back to where it was put, once.
void KeepPlaceWhenShown(wxTopLevelWindow& window);

// A built dialog of controls at fixed places that is taller (or wider) than the work area
// allows: the controls above its bottom row of buttons move into a page that scrolls, the
// buttons stay below it, and the dialog takes the room the work area has; it is centred
// again. Returns that page, or null when the dialog fits as it is.
wxWindow* FitDialogToScreen(wxDialog& dialog);

// A built dialog of controls at fixed places made wider by `by` pixels, as far as the work
// area allows: the controls of its right half move with its right edge, those across its
// middle widen with it (in the page FitDialogToScreen made, as well); it is centred again.
// Returns the pixels it grew by.
int WidenDialog(wxDialog& dialog, int by);

}  // namespace kit
