/*
 * Converts between wxFont and a LogFontRecord, whose height is in pixels while wx counts in points
 * of 1/72 inch. Both directions need the same dpi for a font to come back at its size; a dpi of 0
 * or less is taken as 96.
 */
#include "kit/font_record.h"

#include <wx/dcscreen.h>

#include <cmath>
#include <cstdlib>

#include "kit/wx_text.h"
#include "os/text.h"

namespace kit {

int ScreenDpiY() {
    wxScreenDC dc;
    const wxSize ppi = dc.GetPPI();
    return ppi.y > 0 ? ppi.y : 96;
}

wxFont FontFromLogFontRecord(const LogFontRecord& r, int dpiY) {
    if (dpiY <= 0) dpiY = 96;
    wxFontInfo info;
    // The sign of the height is ignored: -16 and 16 at 96 dpi both give 16 * 72 / 96 = 12 points.
    // Height 0 keeps the toolkit's default size.
    if (r.height != 0) info = wxFontInfo(std::abs(r.height) * 72.0 / dpiY);
    info.FaceName(ToWx(r.faceName))
        .Italic(r.italic != 0)
        .Underlined(r.underline != 0)
        .Strikethrough(r.strikeOut != 0);
    wxFont font(info);
    // A weight of 0 leaves the font's weight as it was made.
    if (r.weight > 0) font.SetNumericWeight(r.weight);
    return font;
}

LogFontRecord LogFontRecordFromFont(const wxFont& font, int dpiY) {
    if (dpiY <= 0) dpiY = 96;
    LogFontRecord r;
    // Written negative, the record's form for character height: 12 points at 96 dpi become -16.
    r.height = -static_cast<int32_t>(std::lround(font.GetFractionalPointSize() * dpiY / 72.0));
    r.weight = font.GetNumericWeight();
    r.italic = font.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
    r.underline = font.GetUnderlined() ? 1 : 0;
    r.strikeOut = font.GetStrikethrough() ? 1 : 0;
    r.charSet = kDefaultCharSet;
    // A longer face name is cut, leaving one of the kFaceUnits units free.
    r.faceName = std::u16string(os::TruncateUnits(FromWx(font.GetFaceName()),
                                                  LogFontRecord::kFaceUnits - 1));
    return r;
}

}  // namespace kit
