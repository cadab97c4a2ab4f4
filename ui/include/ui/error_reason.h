// Why a call of the system failed (an errno value), told in the interface's language.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// The string id of the program's own text for `error`; 0 for an error it has none for.
uint32_t ErrorReasonStringId(int error);

// The program's own text for the errors its jobs meet (no right, not found, read-only, no
// space, in use, exists, not a folder, ...) from the current language; for any other, or
// where the language has no such text, the C library's, which speaks the language the
// toolkit's texts were switched to.
std::u16string ErrorReason(int error);

}  // namespace ui
