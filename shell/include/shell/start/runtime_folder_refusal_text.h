// What the start says when it refuses the runtime folder. It is told before any language is
// chosen, so it speaks the user's system language: Chinese, or else English.
#pragma once

#include <string>

#include "os/runtime_folder.h"

namespace shell {

// The folder (after the variable that named it) and why it is refused, in Chinese or in
// English. The system's reasons in Chinese are the built-in texts (ui::ErrorReason while no
// language library is loaded); in English they are the C library's own, whatever the locale.
std::u16string RuntimeFolderRefusalText(const os::RuntimeFolderRefusal& why, bool chinese);

}  // namespace shell
