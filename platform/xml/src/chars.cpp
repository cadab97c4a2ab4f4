/*
 * Decides which text and names XML 1.0 can carry by walking UTF-16 one code point at a time. The
 * loops share one decoder that reports how many units it consumed, and they advance by that
 * amount. A lone surrogate decodes to its own value, which lies outside the accepted ranges, so it
 * is rejected or replaced without a separate test.
 */
#include "xml/chars.h"

namespace xml {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at `i` and its length in units; a lone surrogate comes back as itself.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t& units) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        units = 2;
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    units = 1;
    return c;
}

// The colon is absent from these ranges and from IsNameChar, which is what makes IsNcName refuse a
// prefixed name.
bool IsNameStart(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
    return IsNameStart(c) || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlText(std::u16string_view text) {
    for (size_t i = 0, units = 0; i < text.size(); i += units)
        if (!IsXmlChar(CodePointAt(text, i, units))) return false;
    return true;
}

std::u16string ToXmlText(std::u16string_view text) {
    std::u16string out(text);
    // Only single units are ever replaced: a pair decodes to 0x10000 through 0x10FFFF, all of it
    // allowed, so the text keeps its length.
    for (size_t i = 0, units = 0; i < out.size(); i += units)
        if (!IsXmlChar(CodePointAt(out, i, units))) out[i] = u' ';
    return out;
}

bool IsNcName(std::u16string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0, units = 0; i < name.size(); i += units) {
        const char32_t c = CodePointAt(name, i, units);
        // "a1" passes and "1a" fails, since digits are allowed only after the first character.
        if (i == 0 ? !IsNameStart(c) : !IsNameChar(c)) return false;
    }
    return true;
}

}  // namespace xml
