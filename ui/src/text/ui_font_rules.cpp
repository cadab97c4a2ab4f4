/*
 * Turns font requests into UI font requests without changing the inputs, adjusting the face and
 * the height, and derives a cache key from a height.
 */
#include "ui/ui_font_rules.h"

#include "os/text.h"

namespace ui {

uint16_t UIFontCacheKey(int32_t height) { return static_cast<uint16_t>(static_cast<uint32_t>(height) & 0xFFFF); }

bool IsShellDlgFace(std::u16string_view face) { return face.find(u"MS Shell Dlg") != std::u16string_view::npos; }

int32_t GrowFontHeight(int32_t height, int32_t delta) {
    // Negative heights grow away from zero too: with a delta of 2, 12 gives 14 and -12 gives -14.
    // A height of 0 takes the negative branch.
    if (delta == 0) return height;
    return height > 0 ? height + delta : height - delta;
}

FontRequest MakeUIFontRequest(FontRequest request, const FontRequest& messageFont) {
    request.face = std::u16string(os::TruncateUnits(messageFont.face, kFaceNameChars - 1));
    if (messageFont.height < 0 && request.height > 0) request.height = -request.height;
    return request;
}

std::optional<FontRequest> UIFontRequestForForm(const FontRequest& formFont, int32_t delta) {
    if (!IsShellDlgFace(formFont.face)) return std::nullopt;
    FontRequest r = formFont;
    r.height = GrowFontHeight(r.height, delta);
    return r;
}

}  // namespace ui
