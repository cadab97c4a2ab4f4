// What a user cannot see in a window: the road driver walks the window tree of the window on
// top and names each shown control that lies partly outside what its parents show, each pair
// of shown siblings that overlap, and each label, button, check box, radio button or combo box
// whose text is wider or taller than the control shows it, measured with the control's own
// font. Windows known to break a rule on purpose are listed, with the reason, in one table in
// layout_check.cpp.
#pragma once

#include <string>
#include <vector>

class wxWindow;

namespace road {

// One line a problem: the control (class, id, text), the rule it breaks and the rectangles.
std::vector<std::string> LayoutProblems(wxWindow* top);

}  // namespace road
