/*
 * Paints a vertical gradient from a lightened button-face colour down to the plain one. It spans
 * the height of the first pane, or the whole client area when that pane is empty.
 */
#include "kit/workspace_painter.h"

#include <wx/settings.h>

namespace kit {

wxColour WorkspaceTopColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE).ChangeLightness(115); }
wxColour WorkspaceBottomColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

void PaintWorkspaceBackground(wxDC& dc, const wxRect& client, const wxRect& firstPane) {
    if (client.IsEmpty()) return;
    const wxRect span = firstPane.IsEmpty() ? client : wxRect(client.x, firstPane.y, client.width, firstPane.height);
    dc.GradientFillLinear(span, WorkspaceTopColour(), WorkspaceBottomColour(), wxSOUTH);
    // Above and below the gradient the end colours continue.
    if (span.y > client.y) {
        dc.SetBrush(wxBrush(WorkspaceTopColour()));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(client.x, client.y, client.width, span.y - client.y);
    }
    if (span.GetBottom() < client.GetBottom()) {
        dc.SetBrush(wxBrush(WorkspaceBottomColour()));
        dc.SetPen(*wxTRANSPARENT_PEN);
        // GetBottom() is the last row inside a rectangle: with client rows 0 to 99 and a pane at
        // 20 of height 50, this band starts at 70 and is 99 - 69 = 30 high.
        dc.DrawRectangle(client.x, span.GetBottom() + 1, client.width, client.GetBottom() - span.GetBottom());
    }
}

}  // namespace kit
