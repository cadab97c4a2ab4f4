// A combo box with an edit field is one stop of the keyboard's tab order, as the window
// system's is: Tab from its field goes on to the next control. The toolkit makes the box's
// drop-down button a stop of its own, on which typed text would be lost; the button still
// opens the list to the pointer, and Alt+Down opens it from the field.
#pragma once

class wxComboBox;

namespace kit {

// Takes the toolkit's drop-down button of the box out of the tab order; false when the
// toolkit shows the box with no such button.
bool MakeComboOneTabStop(wxComboBox& box);

}  // namespace kit
