// Base64 (standard alphabet, "=" padding, no line breaks) between bytes and UTF-16 text,
// for binary values kept in XML element text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Exactly 4 * ceil(count / 3) characters; a count of 0 gives an empty text.
void Base64Encode(const void* bytes, size_t count, std::u16string& text);

// Characters outside the alphabet (blanks, line breaks, anything above 255) are skipped,
// and characters after the last complete group of four are dropped. `length` holds the
// buffer capacity on entry and the decoded byte count on success; false, with `length`
// unchanged, when the buffer is too small.
bool Base64Decode(std::u16string_view text, uint8_t* buffer, uint32_t& length);
