#include "kit/scrolled_form.h"

namespace kit {

void ScrolledForm::ScrollWindow(int dx, int dy, const wxRect*) {
    if (!dx && !dy) return;
    // A child's new place may be -1, which a plain move takes for "keep the old place": the
    // child would stay behind while its neighbours scroll, and come back displaced.
    for (wxWindow* c : GetChildren())
        if (!c->IsTopLevel()) {
            const wxRect r = c->GetRect();
            c->SetSize(r.x + dx, r.y + dy, r.width, r.height, wxSIZE_ALLOW_MINUS_ONE);
        }
    Refresh();
}

}  // namespace kit
