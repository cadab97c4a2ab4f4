/*
 * Supplies fonts by height and face from a cache and applies them to the windows inside a form; it
 * also chooses the face for reports. ApplyUIFontToChildren turns the form's font into a request,
 * and GetCachedUIFont passes it to the cache, whose factory reads the remaining attributes from
 * g_pending.
 */
#include "ui/ui_fonts.h"

#include <wx/fontenum.h>

#include <functional>

#include "core/reportfont.h"
#include "kit/dialog_builder.h"
#include "kit/font_record.h"
#include "kit/wx_text.h"
#include "ui/res_string.h"
#include "ui/ui_font_rules.h"

namespace ui {

namespace {

constexpr uint32_t kReportFaceString = 780;

// The caller's full request; the cache's factory fills in what the rules do not decide.
LogFont g_pending;

UIFontCache<wxFont>& Cache() {
    static UIFontCache<wxFont> cache(
        [] {
            LogFont message;
            GetMessageLogFont(message, false);
            return FontRequest{message.height, message.face};
        },
        [](const FontRequest& r) -> std::unique_ptr<wxFont> {
            LogFont lf = g_pending;
            lf.height = r.height;
            lf.face = r.face;
            auto font = std::make_unique<wxFont>(FontFromLogFont(lf));
            // Null reports that no usable font could be made.
            if (!font->IsOk()) return nullptr;
            return font;
        });
    return cache;
}

// Reaches children at every depth but leaves the given window's own font alone.
void SetFontBelow(wxWindow& window, const wxFont& font) {
    for (wxWindow* child : window.GetChildren()) {
        child->SetFont(font);
        SetFontBelow(*child, font);
    }
}

}  // namespace

const wxFont* GetCachedUIFont(const LogFont& request) {
    // Must come before Get, because the factory may run inside that call and reads g_pending.
    g_pending = request;
    return Cache().Get(FontRequest{request.height, request.face});
}

size_t CachedUIFontCount() { return Cache().Size(); }

void ApplyUIFontToChildren(int delta, wxWindow* window) {
    if (!window || !window->GetFont().IsOk()) return;
    LogFont own = LogFontFromFont(window->GetFont());
    // The builder puts a real face in place of "MS Shell Dlg"; the template keeps the name.
    const std::u16string templateFace = kit::TemplateFaceOf(*window);
    if (!templateFace.empty()) own.face = templateFace;
    const auto request = UIFontRequestForForm(FontRequest{own.height, own.face}, delta);
    // Without a request from the rules the form keeps its fonts.
    if (!request) return;
    own.height = request->height;
    const wxFont* font = GetCachedUIFont(own);
    if (!font) return;
    SetFontBelow(*window, *font);
}

void BuildReportLogFont() {
    std::u16string face = LoadResStringCopy(kReportFaceString);
    // If the resource is empty or names a face that is not installed, the toolkit's sans-serif
    // face is used.
    if (face.empty() || !wxFontEnumerator::IsValidFacename(kit::ToWx(face))) {
        const wxFont sans(wxFontInfo().Family(wxFONTFAMILY_SWISS));
        face = kit::FromWx(sans.GetFaceName());
    }
    ::BuildReportLogFont(face, kit::ScreenDpiY());
}

}  // namespace ui
