/*
 * Derives the interface fonts from the system's default GUI font and gives each text control an
 * ITextFont, which holds a font and a colour. Fonts are shared as pointers to const: a change puts
 * a new font in place of the old one, so other holders are not affected. The default and UI fonts
 * shared this way are made on demand and dropped with the last ITextFont, while the font and face
 * behind GetUIFont stay for the run.
 */
#include "ui/text_font.h"

#include <wx/dcscreen.h>
#include <wx/fontenum.h>
#include <wx/settings.h>

#include <cmath>

#include "kit/font_record.h"
#include "kit/wx_text.h"
#include "ui/ui_font_rules.h"

namespace ui {

// Filled in by the ITextFont constructor when it finds no default font yet.
ScreenDpiValue ScreenDpi;

namespace {

std::shared_ptr<const wxFont> g_defaultFont;
std::shared_ptr<const wxFont> g_uiGdipFont;
int g_liveCount = 0;


int ScreenDpiY() { return kit::ScreenDpiY(); }

wxFontStyle StyleOf(int style) { return (style & kFontItalic) ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL; }
wxFontWeight WeightOf(int style) { return (style & kFontBold) ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL; }

}  // namespace

// With bold false the system font's own weight is kept, not forced to normal.
void GetMessageLogFont(LogFont& out, bool bold) {
    out = LogFontFromFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    if (bold) out.weight = FW_BOLD;
}

int32_t GrowHeight(int32_t height, int32_t delta) { return GrowFontHeight(height, delta); }

// Through the kit's one conversion of font records.
LogFont LogFontFromFont(const wxFont& font) {
    const LogFontRecord r = kit::LogFontRecordFromFont(font, ScreenDpiY());
    LogFont lf;
    lf.height = r.height;
    lf.weight = r.weight;
    lf.italic = r.italic != 0;
    lf.face = r.faceName;
    return lf;
}

wxFont FontFromLogFont(const LogFont& lf) {
    LogFontRecord r;
    // A height of 0 names no size, so 12 takes its place; other heights, negative ones included,
    // pass through unchanged.
    r.height = lf.height ? lf.height : 12;
    r.weight = lf.weight;
    r.italic = lf.italic ? 1 : 0;
    r.faceName = lf.face;
    return kit::FontFromLogFontRecord(r, ScreenDpiY());
}

// The caller's font is cleared first, so after a failure it does not still hold the earlier one.
bool CreateMessageFont(wxFont& font, int heightDelta, bool bold) {
    font = wxNullFont;
    LogFont lf;
    GetMessageLogFont(lf, bold);
    lf.height = GrowHeight(lf.height, heightDelta);
    font = FontFromLogFont(lf);
    return font.IsOk();
}

namespace {
wxFont* g_uiFont = nullptr;  // kept for the run
std::u16string g_uiFace;
}  // namespace

// A failed attempt is not remembered: null is returned and the next call tries again.
const wxFont* GetUIFont() {
    if (!g_uiFont) {
        auto font = std::make_unique<wxFont>();
        if (!CreateMessageFont(*font, 0, false)) return nullptr;
        g_uiFont = font.release();
        if (g_uiFace.empty()) g_uiFace = kit::FromWx(g_uiFont->GetFaceName());
    }
    return g_uiFont;
}

std::u16string GetUIFontFace() {
    if (g_uiFace.empty()) GetUIFont();
    return g_uiFace;
}

// Holds its own wxFont object, so dropping it with the last text control leaves the one behind
// GetUIFont alone. Null if that font cannot be made.
std::shared_ptr<const wxFont> GetUIGdipFont() {
    if (!g_uiGdipFont)
        if (const wxFont* f = GetUIFont()) g_uiGdipFont = std::make_shared<const wxFont>(*f);
    return g_uiGdipFont;
}

std::shared_ptr<const wxFont> GetDefaultGdipFont() {
    if (!g_defaultFont) {
        const wxString face = wxFontEnumerator::IsValidFacename("Microsoft Sans Serif") ? "Microsoft Sans Serif"
                                                                                         : "Times New Roman";
        g_defaultFont = std::make_shared<const wxFont>(wxFontInfo(9.0).FaceName(face));
    }
    return g_defaultFont;
}

ITextFont::ITextFont(float pointSize) {
    if (!g_defaultFont) {
        GetDefaultGdipFont();
        wxScreenDC dc;
        const wxSize ppi = dc.GetPPI();
        ScreenDpi = {static_cast<float>(ppi.x), static_cast<float>(ppi.y)};
        GetUIGdipFont();
    }
    ++g_liveCount;
    if (g_defaultFont) {
        // The exact comparison is sound because 9 has an exact float value. A size of 9 shares the
        // default font; 9.5 gets its own font with the same face.
        if (pointSize == 9.0f) {
            font_ = g_defaultFont;
        } else {
            wxFont own(wxFontInfo(static_cast<double>(pointSize)).FaceName(g_defaultFont->GetFaceName()));
            font_ = std::make_shared<const wxFont>(own);
        }
    }
}

ITextFont::~ITextFont() {
    font_.reset();
    if (--g_liveCount == 0) {
        // Holders elsewhere keep their reference; the next text control makes new ones.
        g_defaultFont.reset();
        g_uiGdipFont.reset();
    }
}

int ITextFont::LiveCount() { return g_liveCount; }

// Compares pointers, not looks: a font set to 9 points through SetFontSize is a separate object
// and does not count as shared.
bool ITextFont::SharesDefaultFont() const { return font_ && font_ == g_defaultFont; }

float ITextFont::GetFontSize() const { return font_ ? static_cast<float>(font_->GetFractionalPointSize()) : -1.0f; }

// Without a font or a face name, nothing changes and the result is false.
bool ITextFont::SetFontSize(float points) {
    if (!font_ || font_->GetFaceName().empty()) return false;
    // Works on a copy, because other controls may hold the same font.
    wxFont f(*font_);
    f.SetFractionalPointSize(points);
    font_ = std::make_shared<const wxFont>(f);
    return font_->IsOk();
}

void ITextFont::SetTextColor(uint32_t colorref) {
    // Swaps red and blue and makes the colour opaque: 0x00112233 becomes 0xFF332211. The top byte
    // of the input is dropped.
    textColor_ = 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

void ITextFont::SetTextColorArgb(uint32_t argb) { textColor_ = argb; }

void ITextFont::SetDefaultGuiFont(wxDC*) {
    const wxFont stock = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // If the system has no usable font, the current one stays.
    if (!stock.IsOk()) return;
    font_ = std::make_shared<const wxFont>(stock);
}

void ITextFont::SetMessageFont(int heightDelta, bool bold, wxDC*) {
    LogFont lf;
    GetMessageLogFont(lf, bold);
    lf.height = GrowHeight(lf.height, heightDelta);
    font_ = std::make_shared<const wxFont>(FontFromLogFont(lf));
}

// False does not mean there is no font: for an unknown family the control gets its own copy of the
// default font, whatever size and style were asked for.
bool ITextFont::SetFontByName(const std::u16string& family, float size, int style, int unit) {
    font_.reset();
    if (!wxFontEnumerator::IsValidFacename(kit::ToWx(family))) {
        if (const auto def = GetDefaultGdipFont()) font_ = std::make_shared<const wxFont>(*def);
        return false;
    }
    // Pixel heights are rounded to whole numbers, so 12.6 becomes 13; a width of 0 leaves the
    // width to the toolkit. Any other unit is taken as points and keeps its fraction.
    wxFontInfo info = unit == kUnitPixel ? wxFontInfo(wxSize(0, static_cast<int>(std::lround(size))))
                                         : wxFontInfo(static_cast<double>(size));
    info.FaceName(kit::ToWx(family)).Style(StyleOf(style)).Weight(WeightOf(style));
    font_ = std::make_shared<const wxFont>(info);
    return font_->IsOk();
}

std::u16string ITextFont::GetFontFamilyName() const {
    return font_ ? kit::FromWx(font_->GetFaceName()) : std::u16string();
}

}  // namespace ui
