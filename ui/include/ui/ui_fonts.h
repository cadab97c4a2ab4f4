// The program's UI font in place of the dialog font of forms, and the report font.
#pragma once

#include <wx/font.h>
#include <wx/window.h>

#include "ui/text_font.h"

namespace ui {

// The cached UI font for the request's height (the message font's face, the request's
// height taken as a character height when the message font gives one); made on first use,
// null when it cannot be made.
const wxFont* GetCachedUIFont(const LogFont& request);
// How many fonts the cache holds.
size_t CachedUIFontCount();
// When the window's template font is a "MS Shell Dlg" font, every window below it gets the
// UI font of the same height grown by delta.
void ApplyUIFontToChildren(int delta, wxWindow* window);

// Fills the report font: the face of string 780 when it is installed, else the face of the
// generic sans-serif family; the report font size at the screen's resolution; bold.
void BuildReportLogFont();

}  // namespace ui
