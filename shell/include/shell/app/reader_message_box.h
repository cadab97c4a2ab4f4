// The program's message box for the sample-data reader: what the reader says (the address
// range it could not reserve, the launcher's range it could not free) is shown as a box with
// an OK button, over the main window once there is one.
#pragma once

namespace shell::app {

// Makes the box the reader's message sink; what the reader said before is shown at once, in
// order.
void InstallReaderMessageBox();
// The reader holds its messages again (the windows are going).
void RemoveReaderMessageBox();

}  // namespace shell::app
