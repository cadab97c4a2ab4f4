// UTF-16 <-> UTF-8 for paths crossing the library's boundary. Neither allocates, so the
// crash handler can use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morlin_impl {

// Converts the null-terminated `text` into `out` with a terminator. False (and `out`
// empty) when the text holds an unpaired surrogate or does not fit.
bool Utf16ToUtf8(const char16_t* text, char* out, size_t capacity) noexcept;

// Converts the null-terminated UTF-8 `text`; the length in units, with the units and a
// terminator stored only when `capacity` exceeds it. 0 for malformed input.
size_t Utf8ToUtf16(const char* text, char16_t* out, size_t capacity) noexcept;

}  // namespace morlin_impl
