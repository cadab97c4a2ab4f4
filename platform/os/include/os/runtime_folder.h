// The per-user runtime folder: where the single-instance lock, the instance slots, the
// instance record, the channels and the service sockets live. Another local user must be
// able neither to take these names nor to enter the folder, so it is never a name in a
// folder that everybody may write to (such as /tmp), and it is checked on every use.
#pragma once

#include <filesystem>

namespace os {

// In this order: $XDG_RUNTIME_DIR when it is set (it must pass the check, or nothing is
// used); /run/user/<uid> when it exists and passes; else "<cache>/hw-runtime-<host>", where
// <cache> is $XDG_CACHE_HOME or $HOME/.cache (made when missing, mode 0700), and <host> keeps
// machines that share a home folder apart. The check: a folder, not a link, owned by this
// user, with no access for group or others. Empty when none can be had; `why` then says
// which folder was refused and for what.
struct RuntimeFolderRefusal {
    enum class Cause {
        kNone,
        kSystemError,       // the system's `error` (an errno value) for the folder
        kNotAFolder,        // a file, a link or anything else that is not a folder
        kOtherUsersFolder,  // it belongs to another user
        kOpenToOthers,      // other users have access to it
        kNotAbsolute,       // XDG_RUNTIME_DIR names a relative path
        kNoHomeFolder,      // no folder for the cache is known
        kCacheNotPrivate,   // the cache is not a folder of this user that only this user may write to
        kNoFolder,          // none at all
        kLockUnavailable,   // the single-instance lock in it cannot be opened and locked
    };
    Cause cause = Cause::kNone;
    std::filesystem::path folder;
    int error = 0;
    bool named = false;  // the folder is the one XDG_RUNTIME_DIR names
    explicit operator bool() const { return cause != Cause::kNone; }
};
std::filesystem::path RuntimeFolder(RuntimeFolderRefusal* why = nullptr);

// A folder below the runtime folder, made with mode 0700 when missing; empty on failure.
std::filesystem::path RuntimeSubfolder(const char* name);

}  // namespace os
