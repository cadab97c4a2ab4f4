// A window kept hidden until a user asks for it (a pane the dock shows on a command) made
// ready for the screen beforehand. The toolkit builds a control's resources and looks up its
// theme's pictures (a check box's tick, drawn from a vector image) when the control is first
// shown: for a form of a few dozen controls that holds the window for tens of milliseconds at
// the moment the user asked for the form.
#pragma once

class wxWindow;

namespace kit {

// Builds the toolkit's resources of the window and of every window in it, shown or not; shows
// nothing and moves nothing. On the window's thread, once the window's frame is on the screen.
void PrepareUnshown(wxWindow& window);

}  // namespace kit
