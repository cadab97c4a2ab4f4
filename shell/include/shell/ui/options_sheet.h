// The options sheet of the program.
#pragma once

#include <wx/window.h>

namespace shell {

// Shows the sheet modally, starting on the page with `startPageId`; answers the sheet's result.
int ShowOptionsSheet(wxWindow* parent, int startPageId);

}  // namespace shell
