// What a user cannot see in a window: the road driver walks the window tree of the window on
// top and names the window when it reaches past the screen's free area (the work area) or
// lies over the title of the dialog it belongs to, each button off that area, each shown
// control that lies partly outside what its parents show (a window that scrolls shows as far
// as its bars reach, and shows its bars), each pair of shown siblings that overlap (a
// control that crosses a group box's edge among them), each label, button, check box, radio
// button or combo box whose text is wider or taller than the control shows it, measured with
// the control's own font, an empty field whose cue text it cuts, a status bar's text cut by
// its pane, a list's column narrower than a text it shows, a dialog's list scrolled
// sideways short of its last column or through a text at its left edge, a dialog's page
// that ends short of the line below it, and the tips: two shown at once, or one over a
// dialog. Windows known to break a rule on purpose are listed, with the reason, in one table
// in layout_check.cpp.
#pragma once

#include <wx/gdicmn.h>

#include <string>
#include <vector>

class wxWindow;

namespace road {

// One line a problem: the control (class, id, text), the rule it breaks and the rectangles.
std::vector<std::string> LayoutProblems(wxWindow* top);

// A tip that shows now: one of the program's own tip windows or one of the toolkit's tool tips.
struct ShownTip {
    wxRect rect;
    std::string text;
};
std::vector<ShownTip> ShownTips();
// What is wrong with the tips that show now over `top`: two at once, or one over a dialog.
std::vector<std::string> TipProblems(wxWindow* top);
// The cells and captions of the lists under `top` that their columns cut (drawn ending in
// dots), or, in a dialog, that its left edge cuts.
std::vector<std::string> ColumnTextProblems(wxWindow* top);

}  // namespace road
