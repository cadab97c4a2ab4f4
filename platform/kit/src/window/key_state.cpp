#include "kit/key_state.h"

#include <dlfcn.h>
#include <wx/utils.h>

namespace kit {
namespace {

std::function<bool()>& Source() {
    static std::function<bool()> source;
    return source;
}

}  // namespace

bool KitIsCtrlKeyDown() {
    if (Source()) return Source()();
    return wxGetKeyState(WXK_CONTROL);
}

void SetCtrlKeySource(std::function<bool()> source) { Source() = std::move(source); }

LockKeys KitLockKeys() {
#ifdef __WXGTK__
    // The toolkit's keymap follows the lock keys from the display's own notices. Looked up in
    // the toolkit the window library brought in: the build needs none of its headers.
    using Display = void* (*)();
    using Keymap = void* (*)(void*);
    using State = int (*)(void*);
    static const auto display = reinterpret_cast<Display>(::dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto keymap = reinterpret_cast<Keymap>(::dlsym(RTLD_DEFAULT, "gdk_keymap_get_for_display"));
    static const auto caps = reinterpret_cast<State>(::dlsym(RTLD_DEFAULT, "gdk_keymap_get_caps_lock_state"));
    static const auto num = reinterpret_cast<State>(::dlsym(RTLD_DEFAULT, "gdk_keymap_get_num_lock_state"));
    if (display && keymap && caps && num)
        if (void* d = display())
            if (void* k = keymap(d)) return {caps(k) != 0, num(k) != 0};
#endif
    return {wxGetKeyState(WXK_CAPITAL), wxGetKeyState(WXK_NUMLOCK)};
}

}  // namespace kit
