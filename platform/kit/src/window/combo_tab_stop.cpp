#include "kit/combo_tab_stop.h"

#include <dlfcn.h>

#include <wx/combobox.h>

namespace kit {
namespace {

// The toolkit's own calls, looked up in the toolkit the window library brought in: the build
// needs none of its headers.
template <typename Fn>
Fn Toolkit(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

using TypeOf = unsigned long (*)();
using IsA = int (*)(void*, unsigned long);
using Callback = void (*)(void*, void*);
using ForAll = void (*)(void*, Callback, void*);
using SetCanFocus = void (*)(void*, int);

struct Calls {
    TypeOf buttonType = Toolkit<TypeOf>("gtk_button_get_type");
    TypeOf containerType = Toolkit<TypeOf>("gtk_container_get_type");
    TypeOf entryType = Toolkit<TypeOf>("gtk_entry_get_type");
    IsA isA = Toolkit<IsA>("g_type_check_instance_is_a");
    ForAll forAll = Toolkit<ForAll>("gtk_container_forall");
    SetCanFocus setCanFocus = Toolkit<SetCanFocus>("gtk_widget_set_can_focus");
    bool Complete() const { return buttonType && containerType && entryType && isA && forAll && setCanFocus; }
    int buttons = 0;
};

// Every button within the box's own parts (the toolkit's forall reaches them), the field apart.
void TakeButtonsOut(void* widget, void* data) {
    auto& calls = *static_cast<Calls*>(data);
    if (calls.isA(widget, calls.buttonType())) {
        calls.setCanFocus(widget, 0);
        ++calls.buttons;
    } else if (!calls.isA(widget, calls.entryType()) && calls.isA(widget, calls.containerType())) {
        calls.forAll(widget, &TakeButtonsOut, data);
    }
}

}  // namespace

bool MakeComboOneTabStop(wxComboBox& box) {
    Calls calls;
    void* widget = box.GetHandle();
    if (!widget || !calls.Complete() || !calls.isA(widget, calls.containerType())) return false;
    calls.forAll(widget, &TakeButtonsOut, &calls);
    return calls.buttons > 0;
}

}  // namespace kit
