/*
 * Converts text between UTF-16, UTF-8 and wide strings, folds and compares it without regard to
 * case, trims it, and reads numbers from its start. Conversions go one code point at a time from a
 * reading step to an appending step; malformed input becomes U+FFFD, except in FromUtf8Strict,
 * which refuses it. Case folding maps single UTF-16 units by fixed ranges, so a string keeps its
 * length. Decimal integers go through ParseDecimal and floating-point text through
 * ParseFloatPrefix, while the public functions decide what failure and overflow mean to the
 * caller. No state is kept between calls.
 */
#include "os/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace os {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte carries the length in its high bits and each later byte holds six bits of the code
// point: U+20AC becomes E2 82 AC. cp is not checked here; NextUtf16 has already replaced lone
// surrogates and cannot exceed 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Twenty bits remain after the subtraction, ten for each surrogate: U+1F600 leaves 0xF600,
        // which gives D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one code point at text[i]; advances i; returns false on malformed input
// (i then advances by one byte).
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int n;
    // The smallest code point that needs this many bytes. A lower result is an overlong form, such
    // as C0 80 for zero, and is refused below.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return false;
    }
    // The lead byte needs n more bytes after it; testing this before the loop keeps text[i + k] in
    // range.
    if (text.size() - i <= static_cast<size_t>(n)) {
        ++i;
        return false;
    }
    for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Moving on by a single byte lets decoding resume at the next possible lead byte: E2
            // 82 41 gives two failures and then the letter A.
            ++i;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates written as three bytes, such as ED A0 80, and four-byte values past 0x10FFFF pass
    // the bit tests above, so they have to be stopped here.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += n + 1;
    return true;
}

// Advances i by one unit, or by two for a valid pair. An unpaired surrogate uses up only itself,
// so the unit after it is still read on its own. i must be below text.size() on entry.
char32_t NextUtf16(std::u16string_view text, size_t& i) {
    const char16_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            const char16_t d = text[i++];
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
            return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (d - 0xDC00);
        }
        return kReplacement;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
    return c;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The narrow ASCII form of a leading number, for from_chars.
std::string LeadingAscii(std::u16string_view text) {
    std::string s;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // Stops at the first blank, control or non-ASCII unit, so the narrowing cast loses nothing.
    for (; i < text.size() && text[i] < 0x80 && text[i] > 0x20; ++i)
        s.push_back(static_cast<char>(text[i]));
    return s;
}

// Parses the longest decimal floating-point prefix of s (sign, digits, point, exponent,
// "inf", "nan"); returns the count of characters used, 0 when none.
size_t ParseFloatPrefix(const std::string& s, double& value) {
    size_t i = 0;
    bool neg = false;
    // from_chars takes no leading plus, so the sign is consumed here and applied to the result
    // afterwards.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    const char* begin = s.data() + i;
    const char* end = s.data() + s.size();
    // A second sign must fail here, because from_chars itself would accept the minus in "+-5".
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) return 0;
    auto r = std::from_chars(begin, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow saturates to infinity, underflow to zero, as strtod does.
        bool big = true;
        for (const char* q = begin; q < end; ++q)
            if (*q == 'e' || *q == 'E') big = q + 1 < end && q[1] != '-';
        // from_chars leaves value unwritten on a range error, so it has to be set here: 1e400 ends
        // as infinity, 1e-400 as 0.
        value = big ? std::numeric_limits<double>::infinity() : 0.0;
        // Find the end of the number by scanning the accepted characters.
        const char* q = begin;
        while (q < end && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' ||
                           *q == 'e' || *q == 'E' || ((*q == '+' || *q == '-') && q > begin &&
                                                      (q[-1] == 'e' || q[-1] == 'E'))))
            ++q;
        if (neg) value = -value;
        return static_cast<size_t>(q - s.data());
    }
    if (r.ec != std::errc()) return 0;
    if (neg) value = -value;
    // The count includes the sign, so "-1.5x" returns 4. ParseDouble compares it with the text's
    // size to see whether everything was used.
    return static_cast<size_t>(r.ptr - s.data());
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop header has no increment because NextUtf16 moves i itself.
    for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input: one to three bytes give one unit, and four bytes give two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        // A failed decode can leave a partial value in cp, or none, so it is overwritten before
        // use.
        if (!DecodeUtf8(text, i, cp)) cp = kReplacement;
        AppendUtf16(out, cp);
    }
    return out;
}

// Lets the caller tell malformed bytes from a genuine U+FFFD in the text, which FromUtf8 cannot.
// The old content of out is lost in either case, and on failure it is empty, never half filled.
bool FromUtf8Strict(std::string_view text, std::u16string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!DecodeUtf8(text, i, cp)) {
            out.clear();
            return false;
        }
        AppendUtf16(out, cp);
    }
    return true;
}

// Writes one wchar_t per code point, so a surrogate pair becomes a single element. This counts on
// a 32-bit wchar_t, as on Linux.
std::wstring ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(static_cast<wchar_t>(NextUtf16(text, i)));
    return out;
}

std::u16string FromWide(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        // A negative wchar_t becomes a value above 0x10FFFF through this cast and is replaced
        // below.
        auto cp = static_cast<char32_t>(w);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        AppendUtf16(out, cp);
    }
    return out;
}

// Counts units, not code points. A null pointer counts as empty text; any other must end in a zero
// unit.
size_t U16Len(const char16_t* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

std::u16string_view TruncateUnits(std::u16string_view text, size_t units) {
    if (text.size() <= units) return text;
    // A cut right after a high surrogate would split a pair, so that half is dropped too: "a" plus
    // a pair, cut to 2 units, leaves 1.
    if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
    return text.substr(0, units);
}

// Works by fixed ranges and needs no locale: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and
// the fullwidth letters. Other units, surrogates included, come back unchanged.
char16_t ToUpperChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    // 0xF7 is the division sign, not a letter. 0xFF has its capital outside this block, so it gets
    // its own line.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A alternates upper/lower, with the odd stretch 0x139-0x148 and
        // 0x179-0x17E where the lower-case letter has the even code.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        // 0x131, 0x149 and 0x17F are odd but have no capital one code below; stepping down would
        // turn 0x131 into 0x130, a different letter.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    // 0x3C2, the final sigma, is left out because 0x3A2 is no letter. It therefore does not
    // compare equal to 0x3C3 without case.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    // These lie 0x50 above their capitals, not 0x20: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
    return c;
}

// Mirrors ToUpperChar range by range, so a range added to one belongs in the other as well.
char16_t ToLowerChar(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
        // 0x130 and 0x138 are even but have no lower-case form one code above, so the even-to-odd
        // step must not reach them.
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
    return c;
}

std::u16string ToUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = ToUpperChar(c);
    return out;
}

std::u16string ToLower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = ToLowerChar(c);
    return out;
}

// Bytes from 0x80 up are left alone, so UTF-8 sequences stay intact.
std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Orders by the upper-case form of each unit, then by length. Folding to upper case affects signs
// that lie between the two alphabets: '_' (0x5F) sorts after 'a', which counts as 0x41.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = ToUpperChar(a[i]);
        const char16_t y = ToUpperChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
    // The size test must come first, or the subtraction below would wrap around.
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The range runs from 9 to 13; wider blanks such as U+00A0 do not count.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view Trim(std::u16string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b])) ++b;
    while (e > b && IsSpace(text[e - 1])) --e;
    // A view into the caller's text, valid only as long as that text; it is empty when everything
    // is blank.
    return text.substr(b, e - b);
}

std::string_view TrimA(std::string_view text) {
    size_t b = 0, e = text.size();
    auto sp = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (b < e && sp(text[b])) ++b;
    while (e > b && sp(text[e - 1])) --e;
    return text.substr(b, e - b);
}

namespace {

// Reads an optionally signed decimal integer; false when no digit follows.
bool ParseDecimal(std::u16string_view text, int64_t& value, bool saturate32) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) neg = text[i++] == u'-';
    if (i >= text.size() || !IsDigit(text[i])) return false;
    uint64_t v = 0;
    bool overflow = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // The limit leaves room for one more digit of up to 9, so the multiplication cannot wrap.
        // Once overflow is set, v stays frozen while the remaining digits are passed over.
        if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10) overflow = true;
        if (!overflow) v = v * 10 + (text[i] - u'0');
    }
    if (saturate32) {
        // The negative limit is one larger: "-2147483648" is kept, but "2147483648" becomes
        // 2147483647.
        const uint64_t lim = neg ? 2147483648ull : 2147483647ull;
        if (overflow || v > lim) v = lim;
        value = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    } else {
        const uint64_t lim = neg ? 9223372036854775808ull : 9223372036854775807ull;
        if (overflow || v > lim) v = lim;
        // Negating while still unsigned avoids signed overflow for 2^63, which turns into the
        // lowest int64_t.
        value = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    }
    return true;
}

}  // namespace

// Saturates at the int32_t limits and ignores what follows the digits: "12abc" gives 12. Text
// without a number gives 0, just like "0"; ScanOne tells the two apart.
int32_t WToL(std::u16string_view text) {
    int64_t v = 0;
    if (!ParseDecimal(text, v, true)) return 0;
    return static_cast<int32_t>(v);
}

double WToF(std::u16string_view text) {
    double v = 0;
    if (ParseFloatPrefix(LeadingAscii(text), v) == 0) return 0.0;
    return v;
}

bool ScanOne(std::u16string_view text, int32_t& value) {
    int64_t v;
    if (!ParseDecimal(text, v, false)) return false;
    // Keeps the low 32 bits where WToL would saturate: "4294967297" gives 1. On failure value is
    // left untouched.
    value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    return true;
}

bool ScanOne(std::u16string_view text, uint32_t& value) {
    int64_t v;
    if (!ParseDecimal(text, v, false)) return false;
    // A minus sign is accepted and wraps: "-1" gives 4294967295.
    value = static_cast<uint32_t>(static_cast<uint64_t>(v));
    return true;
}

bool ScanOne(std::u16string_view text, int64_t& value) { return ParseDecimal(text, value, false); }

bool ScanOne(std::u16string_view text, double& value) {
    double v;
    if (ParseFloatPrefix(LeadingAscii(text), v) == 0) return false;
    value = v;
    return true;
}

bool ScanOne(std::u16string_view text, float& value) {
    double v;
    if (!ScanOne(text, v)) return false;
    value = static_cast<float>(v);
    return true;
}

bool ScanOneHex(std::u16string_view text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // The prefix is skipped only if a hex digit follows; "0x" alone reads the 0, stops at the x
    // and succeeds with 0. The test against 0x80 keeps the argument in the range that isxdigit
    // accepts.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < text.size() && std::isxdigit(text[i + 2] < 0x80 ? text[i + 2] : 0))
        i += 2;
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const char16_t c = text[i];
        uint32_t d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        // Digits past the eighth push the first ones out: "123456789" gives 0x23456789.
        v = (v << 4) | d;
    }
    if (digits == 0) return false;
    value = v;
    return true;
}

bool ParseDouble(std::string_view text, double& value) {
    const std::string s(text);
    double v;
    // Blanks at either end or trailing characters make this fail, where ScanOne accepts them.
    if (s.empty() || ParseFloatPrefix(s, v) != s.size()) return false;
    value = v;
    return true;
}

}  // namespace os
