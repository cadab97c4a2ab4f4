#include "drawn_texts.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace {

// Texts are kept only while a window is asked to paint for them.
bool g_recording = false;
std::vector<std::string> g_texts;

}  // namespace

// The toolkit draws every text of a window's own painting through this function of its text
// library; the driver, loaded first, is called in its place and hands the text on.
extern "C" __attribute__((visibility("default"))) void pango_cairo_show_layout(void* cairo, void* layout) {
    using Show = void (*)(void*, void*);
    using Text = const char* (*)(void*);
    static const Show show = reinterpret_cast<Show>(::dlsym(RTLD_NEXT, "pango_cairo_show_layout"));
    static const Text text = reinterpret_cast<Text>(::dlsym(RTLD_DEFAULT, "pango_layout_get_text"));
    if (g_recording && text && layout)
        if (const char* t = text(layout)) g_texts.emplace_back(t);
    if (show) show(cairo, layout);
}

namespace road {

std::vector<std::string> DrawnTexts(wxWindow* w) {
    g_texts.clear();
    if (!w || !w->IsShownOnScreen()) return {};
    g_recording = true;
    w->Refresh(false);
    w->Update();
    g_recording = false;
    return std::move(g_texts);
}

bool EndsInDots(const std::string& text) { return text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0; }

}  // namespace road
