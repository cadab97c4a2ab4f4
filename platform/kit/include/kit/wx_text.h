// The program keeps its texts as UTF-16; the toolkit's strings hold whole code points. Every
// window source converts between the two here, so characters outside the BMP survive the trip.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

namespace kit {

// An unpaired surrogate becomes U+FFFD: the toolkit cannot hold half a character.
wxString ToWx(std::u16string_view text);
// A code point no UTF-16 text can hold (a lone surrogate value, beyond U+10FFFF) becomes U+FFFD.
std::u16string FromWx(const wxString& text);

}  // namespace kit
