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
// starts at the drawing's current point and reaches as wide as its layout.
extern "C" __attribute__((visibility("default"))) void pango_cairo_show_layout(void* cairo, void* layout) {
    using Show = void (*)(void*, void*);
    static const Show show = reinterpret_cast<Show>(::dlsym(RTLD_NEXT, "pango_cairo_show_layout"));
    static const auto text = Library<const char* (*)(void*)>("pango_layout_get_text");
    static const auto size = Library<void (*)(void*, int*, int*)>("pango_layout_get_pixel_size");
    static const auto point = Library<void (*)(void*, double*, double*)>("cairo_get_current_point");
    static const auto clip = Library<void (*)(void*, double*, double*, double*, double*)>("cairo_clip_extents");
    if (g_recording && text && layout)
        if (const char* t = text(layout)) {
            road::DrawnText drawn;
            drawn.text = t;
            if (size && point && clip && cairo) {
                int w = 0, h = 0;
                double x = 0, y = 0, x2 = 0, y2 = 0;
                size(layout, &w, &h);
                point(cairo, &x, &y);
                drawn.left = x;
                drawn.right = x + w;
                clip(cairo, &x, &y, &x2, &y2);
                drawn.clipLeft = x;
                drawn.clipRight = x2;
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

bool CutAtASide(const DrawnText& text) {
    // Half a pixel either way: a text's own width is measured in whole pixels.
    return text.right > text.left && (text.left < text.clipLeft - 0.5 || text.right > text.clipRight + 0.5);
}

}  // namespace road
