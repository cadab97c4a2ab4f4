// What XML 1.0 can carry: its characters and its names (the fifth edition's rules).
#pragma once

#include <string>
#include <string_view>

namespace xml {

bool IsXmlChar(char32_t c);
// Every code point is an XML character, and surrogates come in pairs.
bool IsXmlText(std::u16string_view text);
// The text with each code point XML cannot carry (C0 controls other than tab, CR and LF,
// U+FFFE, U+FFFF, a lone surrogate) replaced by a space.
std::u16string ToXmlText(std::u16string_view text);
// A name without a colon: a name-start character, then name characters.
bool IsNcName(std::u16string_view name);

}  // namespace xml
