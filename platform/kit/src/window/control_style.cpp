#include "kit/control_style.h"

#include <dlfcn.h>

namespace kit {
namespace {

// Fields, buttons and combo boxes lose the theme's least height and most of their inner
// space above and below the text; check marks and texts keep theirs.
constexpr char kStyle[] = R"(
entry, spinbutton, button, combobox button, combobox entry {
    min-height: 0;
    padding-top: 1px;
    padding-bottom: 1px;
}
spinbutton button {
    padding-top: 0;
    padding-bottom: 0;
}
)";

// The toolkit's own calls, looked up in the toolkit the window library brought in: the
// build needs none of its headers.
template <typename Fn>
Fn Toolkit(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

constexpr unsigned kApplicationPriority = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION

}  // namespace

bool UseTemplateControlSizes() {
    static bool applied = false;
    if (applied) return true;
    auto screenOf = Toolkit<void* (*)()>("gdk_screen_get_default");
    auto makeProvider = Toolkit<void* (*)()>("gtk_css_provider_new");
    auto load = Toolkit<int (*)(void*, const char*, long, void**)>("gtk_css_provider_load_from_data");
    auto add = Toolkit<void (*)(void*, void*, unsigned)>("gtk_style_context_add_provider_for_screen");
    auto unref = Toolkit<void (*)(void*)>("g_object_unref");
    if (!screenOf || !makeProvider || !load || !add || !unref) return false;
    // The toolkit makes its locale for numbers on the first number it reads, under a lock every
    // thread's first use of a type takes too; a wait for that lock can leave errno set, and the
    // style sheet's reader, which checks errno after a number it read well, would take it for a
    // bad number and drop the rule (the start's image reader thread makes such waits). A number
    // read here, whose errno nobody asks, makes the locale first.
    if (auto readNumber = Toolkit<double (*)(const char*, char**)>("g_ascii_strtod")) readNumber("0", nullptr);
    void* screen = screenOf();
    if (!screen) return false;
    void* provider = makeProvider();
    if (!provider) return false;
    const bool loaded = load(provider, kStyle, -1, nullptr) != 0;
    if (loaded) add(screen, provider, kApplicationPriority);
    unref(provider);
    applied = loaded;
    return loaded;
}

}  // namespace kit
