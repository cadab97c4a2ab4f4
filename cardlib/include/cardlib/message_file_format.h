// "MSG.TXT": the recorder's messages as narrow text, handed to the caller unparsed.
#pragma once

#include <cstddef>

namespace plexmod::message {

inline constexpr const char* kFileName = "MSG.TXT";
// A recorder writes a few kilobytes; a larger file is refused rather than read into memory.
inline constexpr size_t kReadLimit = 1024 * 1024;

}  // namespace plexmod::message
