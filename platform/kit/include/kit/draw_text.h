// The window system's formatted text drawing (DrawText) on a toolkit device context, for the
// program's own controls: alignment, vertical centring of a single line, word breaks, end
// ellipsis, mnemonic prefixes and the measuring pass.
#pragma once

#include <wx/dc.h>

#include <cstdint>
#include <vector>

namespace kit {

inline constexpr uint32_t DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
                          DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
                          DT_EDITCONTROL = 0x2000, DT_END_ELLIPSIS = 0x8000;

// The lines the text is laid out in for that width and format (prefixes removed).
std::vector<wxString> LayoutTextLines(wxDC& dc, const wxString& text, int width, uint32_t format);

// Draws `text` in `rect` with the DC's font and text colour. With DT_CALCRECT nothing is
// drawn: the rectangle's height (and, for one line, its width) is made to fit the text.
// Returns the height of the text.
int KitDrawText(wxDC& dc, const wxString& text, wxRect& rect, uint32_t format);

}  // namespace kit
