// The rules by which the program gives forms its UI font (the system message font) in place
// of the dialog font "MS Shell Dlg", without the window system: the window layer supplies
// the fonts, these functions decide heights, faces and cache keys.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// The part of a LOGFONT the rules look at; the rest is carried through by the caller.
struct FontRequest {
    int32_t height = 0;  // lfHeight: negative = character height, positive = cell height
    std::u16string face;
};

inline constexpr size_t kFaceNameChars = 32;  // with the terminator

// Key of the UI font cache: the low 16 bits of the requested height, as given.
uint16_t UIFontCacheKey(int32_t height);
// True when a face names the dialog font ("MS Shell Dlg", "MS Shell Dlg 2", ...).
bool IsShellDlgFace(std::u16string_view face);
// The height grown in magnitude by delta: a positive height gets delta added, zero or a
// negative one gets delta subtracted; delta 0 leaves it.
int32_t GrowFontHeight(int32_t height, int32_t delta);
// The font to create for a request: the message font's face (at most 31 characters), and
// the request's height, negated when the message font gives a character height (negative)
// and the request a cell height (positive).
FontRequest MakeUIFontRequest(FontRequest request, const FontRequest& messageFont);
// What a form with font `formFont` gets with `delta`: nothing unless the face is a dialog
// font; otherwise the request for the UI font cache (height grown by delta).
std::optional<FontRequest> UIFontRequestForForm(const FontRequest& formFont, int32_t delta);

// The process-wide UI font cache of the window layer: one font per key, made on first use.
// `Font` is the window layer's font type; the factory returns null when the font cannot be
// created, which is not cached.
template <typename Font>
class UIFontCache {
public:
    using Factory = std::function<std::unique_ptr<Font>(const FontRequest&)>;
    // `messageFont` is read once, the first time a font is made.
    UIFontCache(std::function<FontRequest()> messageFont, Factory make)
        : messageFontSource_(std::move(messageFont)), make_(std::move(make)) {}

    Font* Get(const FontRequest& request) {
        const uint16_t key = UIFontCacheKey(request.height);
        auto it = fonts_.find(key);
        if (it != fonts_.end()) return it->second.get();
        if (!messageFont_) messageFont_ = messageFontSource_();
        auto font = make_(MakeUIFontRequest(request, *messageFont_));
        if (!font) return nullptr;
        return fonts_.emplace(key, std::move(font)).first->second.get();
    }
    size_t Size() const { return fonts_.size(); }

private:
    std::function<FontRequest()> messageFontSource_;
    Factory make_;
    std::optional<FontRequest> messageFont_;
    std::map<uint16_t, std::unique_ptr<Font>> fonts_;
};

}  // namespace ui
