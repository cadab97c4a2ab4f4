// A panel that scrolls over a form of controls placed at fixed points (a template's). The
// toolkit's own scrolling shifts the allocation of every child widget, hidden ones too, which
// the toolkit refuses with a critical message for each hidden child and each step of the
// wheel; this panel moves its children itself, as a user's resize would.
// Its bars are always drawn while there is something to scroll to.
#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

namespace kit {

// The toolkit's bars of a window that scrolls show whenever there is something to scroll
// to, not only under the pointer (where the desktop draws them so): a window cut at its edge
// shows that more lies past it.
void ShowScrollBarsWhenNeeded(wxWindow& scrolled);

class ScrolledForm : public wxScrolled<wxPanel> {
public:
    using wxScrolled<wxPanel>::wxScrolled;
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
    // Its bars show whenever there is something to scroll to (ShowScrollBarsWhenNeeded).
    void AdjustScrollbars() override;

private:
    bool barsShown_ = false;
};

}  // namespace kit
