// The one conversion between the stored font record and the toolkit's fonts.
#pragma once

#include <wx/font.h>

#include "core/reportfont.h"

namespace kit {

// The screen's vertical resolution in dots per inch (96 when it cannot be read).
int ScreenDpiY();
// A negative height is a character height in pixels at `dpiY`; a positive one a cell height,
// taken as the character height; 0 is the toolkit's normal size.
wxFont FontFromLogFontRecord(const LogFontRecord& record, int dpiY = ScreenDpiY());
// The height comes back negative (a character height in pixels at `dpiY`).
LogFontRecord LogFontRecordFromFont(const wxFont& font, int dpiY = ScreenDpiY());

}  // namespace kit
