// The per-user runtime folder: where named locks, sockets and other per-session files live.
#pragma once

#include <filesystem>

namespace os {

// $XDG_RUNTIME_DIR when it is an absolute folder of this user, else a private folder
// /tmp/hw-runtime-<uid> (made with mode 0700 and checked: ours, a folder, no access for
// others). Empty when neither can be had.
std::filesystem::path RuntimeFolder();

// A folder below the runtime folder, made with mode 0700 when missing; empty on failure.
std::filesystem::path RuntimeSubfolder(const char* name);

}  // namespace os
