// A panel that scrolls over a form of controls placed at fixed points (a template's). The
// toolkit's own scrolling shifts the allocation of every child widget, hidden ones too, which
// the toolkit refuses with a critical message for each hidden child and each step of the
// wheel; this panel moves its children itself, as a user's resize would.
#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

namespace kit {

class ScrolledForm : public wxScrolled<wxPanel> {
public:
    using wxScrolled<wxPanel>::wxScrolled;
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
};

}  // namespace kit
