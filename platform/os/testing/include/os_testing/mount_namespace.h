// A mount namespace of the calling process's own, for tests that mount inside a folder (a
// bind mount, a tmpfs) without touching the machine's mounts. Call it in a forked child only.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace os_testing {

// Empty once the process has a mount namespace of its own whose mounts do not reach the
// machine's; else why not ("no mount namespace may be made here").
inline std::string EnterPrivateMountNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount here, a namespace of the user's own may still give it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no mount namespace may be made here";
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
    return {};
}

}  // namespace os_testing
