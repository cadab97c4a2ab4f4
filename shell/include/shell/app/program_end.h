// The end of the program asked from outside (SIGTERM, SIGINT): open modal dialogs are
// cancelled first, innermost loops unwinding before anything else closes, and then the main
// window closes as its close box closes it, with everything its normal end saves.
#pragma once

namespace shell::app {

// On the user-interface thread.
void RequestProgramEnd();

}  // namespace shell::app
