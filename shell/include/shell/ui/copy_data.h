// The path payload of a GDT hand-over from another process (frame kinds 2 and 3).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace shell {

// The bytes as UTF-16LE up to the first NUL (an odd last byte is left out); nothing for less
// than one character.
std::optional<std::u16string> PathFromCopyData(std::span<const uint8_t> bytes);

}  // namespace shell
