// The font-and-colour interface of the program's text controls and the UI font helpers.
// Two fonts are shared by every text control: the default font and the UI font. They are
// reference-counted: the last text control drops them, but a holder that took one (through
// GetUIGdipFont or GetDefaultGdipFont) keeps it alive.
#pragma once

#include <wx/dc.h>
#include <wx/font.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

// Horizontal and vertical screen resolution, 96 x 96 until the first text control measures
// the screen.
struct ScreenDpiValue {
    float x = 96.0f, y = 96.0f;
};
extern ScreenDpiValue ScreenDpi;

// The part of a LOGFONT the program uses.
struct LogFont {
    int32_t height = 0;  // negative: character height in pixels
    int32_t weight = 400;
    bool italic = false;
    std::u16string face;
};

inline constexpr int32_t FW_BOLD = 700;
// Font units of SetFontByName.
inline constexpr int kUnitPixel = 2, kUnitPoint = 3;
// Font styles.
inline constexpr int kFontRegular = 0, kFontBold = 1, kFontItalic = 2, kFontBoldItalic = 3;

// The system message font, read at every call; bold sets the weight to 700.
void GetMessageLogFont(LogFont& out, bool bold);
// A height grown in magnitude by delta (0 or less decreased, positive increased).
int32_t GrowHeight(int32_t height, int32_t delta);
wxFont FontFromLogFont(const LogFont& lf);
LogFont LogFontFromFont(const wxFont& font);
bool CreateMessageFont(wxFont& font, int heightDelta, bool bold);
// The UI font, made once from the message font and kept for the run.
const wxFont* GetUIFont();
std::u16string GetUIFontFace();
std::shared_ptr<const wxFont> GetUIGdipFont();
std::shared_ptr<const wxFont> GetDefaultGdipFont();

class ITextFont {
public:
    explicit ITextFont(float pointSize);
    virtual ~ITextFont();
    ITextFont(const ITextFont&) = delete;
    ITextFont& operator=(const ITextFont&) = delete;

    virtual float GetFontSize() const;
    virtual bool SetFontSize(float points);
    virtual void SetTextColor(uint32_t colorref);
    virtual void SetTextColorArgb(uint32_t argb);
    virtual void SetDefaultGuiFont(wxDC* dc);
    virtual void SetMessageFont(int heightDelta, bool bold, wxDC* dc);
    bool SetFontByName(const std::u16string& family, float size, int style, int unit);
    std::u16string GetFontFamilyName() const;

    uint32_t TextColorArgb() const { return textColor_; }
    const wxFont* Font() const { return font_.get(); }
    // Whether this control's font is one of the shared ones.
    bool SharesDefaultFont() const;

    static int LiveCount();

protected:
    void ReplaceFont(std::shared_ptr<const wxFont> font) { font_ = std::move(font); }

private:
    uint32_t textColor_ = 0xFF000000;
    std::shared_ptr<const wxFont> font_;
};

}  // namespace ui
