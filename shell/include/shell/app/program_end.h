// The end of the program asked from outside (SIGTERM, SIGINT): open pop-up menus and modal
// dialogs (the desktop's file and folder choosers among them) are closed first, as Escape and
// Cancel close them, innermost loops unwinding before anything else closes, and then the main
// window closes as its close box closes it, with everything its normal end saves.
#pragma once

namespace shell::app {

// From here on the end knows every modal dialog in the order its loop began. The desktop's
// choosers are no windows of the toolkit's own list: only this finds them. Called once, at the
// start, before any dialog shows.
void WatchModalDialogs();

// On the user-interface thread.
void RequestProgramEnd();

}  // namespace shell::app
