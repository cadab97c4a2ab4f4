// The kit's themed workspace background, painted behind the views of the main window.
#pragma once

#include <wx/dc.h>

namespace kit {

// Paints `client` with the workspace background; the gradient runs over the height of
// `firstPane` (the frame's first pane, in the same coordinates) when it is not empty, so
// views side by side line up.
void PaintWorkspaceBackground(wxDC& dc, const wxRect& client, const wxRect& firstPane);
// The two colours of the workspace gradient, top and bottom.
wxColour WorkspaceTopColour();
wxColour WorkspaceBottomColour();

}  // namespace kit
