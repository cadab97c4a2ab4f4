// UTF-16 text, the form every stored format of the system uses, and the Windows-like
// string services the system's code relies on: conversions, case-insensitive compare,
// _wtol/swscanf-style parsing and printf-style formatting. Conversions happen at the edges
// only (UTF-8 for paths and the debug log, wchar_t for Boost).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// Invalid input (unpaired surrogates, malformed UTF-8) becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// False, with an empty result, when the input is not well-formed UTF-8.
bool FromUtf8Strict(std::string_view text, std::u16string& out);
std::wstring ToWide(std::u16string_view text);
std::u16string FromWide(std::wstring_view text);

// Length of a null-terminated UTF-16 string.
size_t U16Len(const char16_t* text);
// The first `units` code units, one fewer when that would split a surrogate pair.
std::u16string_view TruncateUnits(std::u16string_view text, size_t units);

// Simple case mapping (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, full-width);
// CJK text has no case and passes unchanged.
char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);
std::string ToLowerAscii(std::string_view text);

// Compares as lstrcmpiW does for ordering purposes: by upper-cased code units.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);

bool IsSpace(char16_t c);
std::u16string_view Trim(std::u16string_view text);
std::string_view TrimA(std::string_view text);

// _wtol: leading white space, an optional sign, decimal digits up to the first other
// character; 0 when there are none; saturates at the 32-bit limits.
int32_t WToL(std::u16string_view text);
// _wtof: the longest leading decimal floating-point number; 0.0 when there is none.
double WToF(std::u16string_view text);

// swscanf(text, L"%d", &v) == 1 and its kin: true when one value could be read from the
// start of the text (after white space); what follows the value is ignored.
bool ScanOne(std::u16string_view text, int32_t& value);
bool ScanOne(std::u16string_view text, uint32_t& value);
bool ScanOne(std::u16string_view text, int64_t& value);
bool ScanOne(std::u16string_view text, double& value);
bool ScanOne(std::u16string_view text, float& value);
bool ScanOneHex(std::u16string_view text, uint32_t& value);

// Locale-independent number parsing of a whole narrow text (no leading or trailing junk).
bool ParseDouble(std::string_view text, double& value);

}  // namespace os
