// Profile (INI) files with the rules of the Windows profile functions:
// - "[section]" lines open a section; "key=value" lines belong to the last section opened;
//   lines before the first section, blank lines and lines whose first non-blank character
//   is ';' are not entries.
// - Sections and keys are matched without regard to case and trimmed of white space; the
//   first matching section and, inside it, the first matching key win.
// - Values are trimmed; a value that both starts and ends with the same quote character
//   (' or ") loses that pair of quotes. Nothing else is unescaped: ';' inside a value is text.
// - Input may be UTF-8 (with or without a byte-order mark) or UTF-16LE with its byte-order
//   mark. A missing or unreadable file reads as empty.
// - Writing keeps the file's encoding, line ends and every line it does not change, and
//   replaces the file through a temporary file in the same folder and a rename, so a failed
//   write leaves the old file as it was.
//
// Arguments that the Windows functions accept as NULL are `ProfileText`; std::nullopt stands
// for NULL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

using ProfileText = std::optional<std::u16string_view>;

// GetPrivateProfileString. Copies into `buffer` (of `size` units) and returns the number of
// units copied, without the terminating null:
// - section and key given: the value, or the default (trailing spaces removed; none gives
//   an empty text) when the key is absent; at most size - 1 units, then a null.
// - key none: the key names of the section, each null-terminated, with one more null at the
//   end; the default when the section is absent or has no keys.
// - section none: the section names in the same list form.
// A list that does not fit is cut, its last name ends in two nulls, and the result is
// size - 2. A null buffer or a size of 0 gives 0.
uint32_t GetProfileString(ProfileText section, ProfileText key, ProfileText defaultValue,
                          char16_t* buffer, uint32_t size, const std::filesystem::path& file);

// The same for one value, as a string; `size` is the buffer size the caller would pass
// (the result holds at most size - 1 units).
std::u16string GetProfileString(std::u16string_view section, std::u16string_view key,
                                std::u16string_view defaultValue, uint32_t size,
                                const std::filesystem::path& file);

// GetPrivateProfileInt: the default when the key is absent or its value is empty; else the
// value read as RtlUnicodeStringToInteger does in base 10: leading blanks, an optional sign,
// an optional "0x", "0o" or "0b" prefix, the digits up to the first other character (none
// gives 0), wrapping modulo 2^32. Negative values come back as their 32-bit pattern.
uint32_t GetProfileInt(std::u16string_view section, std::u16string_view key, int32_t defaultValue,
                       const std::filesystem::path& file);

// GetPrivateProfileSection: the entries of the section as "key=value" texts (value trimmed,
// quotes kept; a line without '=' as it stands), each null-terminated, one more null at the
// end. Cut as the lists above (result size - 2). 0 when the section is absent.
uint32_t GetProfileSection(std::u16string_view section, char16_t* buffer, uint32_t size,
                           const std::filesystem::path& file);

// GetPrivateProfileSectionNames: the section names in list form; cut as the lists above.
uint32_t GetProfileSectionNames(char16_t* buffer, uint32_t size, const std::filesystem::path& file);

// The list forms without a buffer limit.
std::vector<std::u16string> GetProfileSectionNames(const std::filesystem::path& file);
std::vector<std::u16string> GetProfileKeyNames(std::u16string_view section,
                                               const std::filesystem::path& file);

// WritePrivateProfileString:
// - section, key and value given: replaces the value of the first matching key (keeping the
//   key's spelling), or adds "key=value" after the last entry of the section, or adds the
//   section with the key at the end of the file. A file that does not exist is created
//   (UTF-8 without byte-order mark, CR LF line ends).
// - value none: deletes the key (every line of it in that section).
// - key none: deletes the section with all its lines.
// - everything none: nothing to do, true.
// Line breaks inside the value are written as spaces (a raw one would start a new line and
// could add entries). False when the section or key cannot be stored (a line break, a ']' in
// a section name, a '=' in a key, an empty name) or when the file cannot be read or replaced.
bool WriteProfileString(ProfileText section, ProfileText key, ProfileText value,
                        const std::filesystem::path& file);

}  // namespace os
