#include "kit/scrolled_form.h"

namespace kit {

void ScrolledForm::ScrollWindow(int dx, int dy, const wxRect*) {
    if (!dx && !dy) return;
    for (wxWindow* c : GetChildren())
        if (!c->IsTopLevel()) c->Move(c->GetPosition() + wxPoint(dx, dy));
    Refresh();
}

}  // namespace kit
