// The per-user runtime folder: where the single-instance lock, the instance slots, the
// instance record, the channels and the service sockets live. Another local user must be
// able neither to take these names nor to enter the folder, so it is never a name in a
// folder that everybody may write to (such as /tmp), and it is checked on every use.
#pragma once

#include <filesystem>
#include <string>

namespace os {

// In this order: $XDG_RUNTIME_DIR when it is set (it must pass the check, or nothing is
// used); /run/user/<uid> when it exists and passes; else "<cache>/hw-runtime-<host>", where
// <cache> is $XDG_CACHE_HOME or $HOME/.cache (made when missing, mode 0700), and <host> keeps
// machines that share a home folder apart. The check: a folder, not a link, owned by this
// user, with no access for group or others. Empty when none can be had; `why` then says
// which folder was refused and for what.
std::filesystem::path RuntimeFolder(std::string* why = nullptr);

// A folder below the runtime folder, made with mode 0700 when missing; empty on failure.
std::filesystem::path RuntimeSubfolder(const char* name);

}  // namespace os
