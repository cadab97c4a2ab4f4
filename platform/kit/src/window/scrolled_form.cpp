#include "kit/scrolled_form.h"

#include <dlfcn.h>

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

void ScrolledForm::AdjustScrollbars() {
    if (!barsShown_) {
        barsShown_ = true;
        ShowScrollBarsWhenNeeded(*this);
    }
    wxScrolled<wxPanel>::AdjustScrollbars();
}

void ShowScrollBarsWhenNeeded(wxWindow& scrolled) {
    // The toolkit's scrolled window of the window; its functions are looked up at run time, as
    // they are not part of the kit's interface.
    using SetOverlay = void (*)(void*, int);
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    auto setOverlay = reinterpret_cast<SetOverlay>(::dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
    auto isA = reinterpret_cast<IsA>(::dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    auto scrolledType = reinterpret_cast<TypeOf>(::dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type"));
    void* widget = scrolled.GetHandle();
    if (setOverlay && isA && scrolledType && widget && isA(widget, scrolledType())) setOverlay(widget, 0);
}

}  // namespace kit
