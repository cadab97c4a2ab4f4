#include "drawn_texts.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace {

// Texts are kept only while a window is asked to paint for them.
bool g_recording = false;
std::vector<road::DrawnText> g_texts;

template <typename Fn>
Fn Library(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

// The toolkit draws every text of a window's own painting through this function of its text
// library; the driver, loaded first, is called in its place and hands the text on. The text
// starts at the drawing's current point.
extern "C" __attribute__((visibility("default"))) void pango_cairo_show_layout(void* cairo, void* layout) {
    using Show = void (*)(void*, void*);
    static const Show show = reinterpret_cast<Show>(::dlsym(RTLD_NEXT, "pango_cairo_show_layout"));
    static const auto text = Library<const char* (*)(void*)>("pango_layout_get_text");
    static const auto point = Library<void (*)(void*, double*, double*)>("cairo_get_current_point");
    static const auto clip = Library<void (*)(void*, double*, double*, double*, double*)>("cairo_clip_extents");
    static const auto size = Library<void (*)(void*, int*, int*)>("pango_layout_get_pixel_size");
    if (g_recording && text && layout)
        if (const char* t = text(layout)) {
            road::DrawnText drawn;
            drawn.text = t;
            if (point && clip && cairo) {
                double x = 0, y = 0, x2 = 0, y2 = 0;
                point(cairo, &x, &y);
                drawn.left = x;
                drawn.top = static_cast<int>(y);
                clip(cairo, &x, &y, &x2, &y2);
                drawn.clipLeft = x;
            }
            if (size) {
                int w = 0, h = 0;
                size(layout, &w, &h);
                drawn.width = w;
            }
            g_texts.push_back(std::move(drawn));
        }
    if (show) show(cairo, layout);
}

namespace road {

std::vector<DrawnText> DrawnTextsWithPlaces(wxWindow* w) {
    g_texts.clear();
    if (!w || !w->IsShownOnScreen()) return {};
    g_recording = true;
    w->Refresh(false);
    w->Update();
    g_recording = false;
    return std::move(g_texts);
}

std::vector<std::string> DrawnTexts(wxWindow* w) {
    std::vector<std::string> texts;
    for (DrawnText& t : DrawnTextsWithPlaces(w)) texts.push_back(std::move(t.text));
    return texts;
}

bool EndsInDots(const std::string& text) { return text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0; }

bool CutAtTheLeft(const DrawnText& text) { return text.left < text.clipLeft - 0.5; }

}  // namespace road
