// A folder shared through a group whose setgid bit hands every new entry the folder's group,
// for tests of what the program writes into a record folder shared that way.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace os_testing {

// A group other than this user's own that this user may give a folder; nothing when it has none.
inline std::optional<gid_t> AnotherGroup() {
    if (::geteuid() == 0) return ::getegid() == 65534 ? 65533 : 65534;
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid()) return groups[i];
    return std::nullopt;
}

// Gives `folder` the group `group` and mode 02770; false when that could not be done.
inline bool ShareThroughGroup(const std::filesystem::path& folder, gid_t group) {
    return ::chown(folder.c_str(), static_cast<uid_t>(-1), group) == 0 && ::chmod(folder.c_str(), 02770) == 0;
}

}  // namespace os_testing
