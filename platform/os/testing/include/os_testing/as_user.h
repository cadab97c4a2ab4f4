// Tests of what real users of one group do to each other's files: a child process that acts
// as one of them (the tests run as root, which may become any user).
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "os_testing/forked_child.h"

namespace os_testing {

// Runs `body` in a child process as the user `uid` (its own group of the same number, and the
// further groups `groups`), under the program's umask over the user's `umask`. How the child
// ended; what it reported goes to `report`.
inline ChildEnd AsUser(uid_t uid, const std::vector<gid_t>& groups, mode_t umask, const std::function<int()>& body,
                       std::string* report = nullptr) {
    ForkedChild child([&] {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return 2;
        ::umask(umask | 007);
        return body();
    });
    const ChildEnd end = child.Wait(std::chrono::seconds(60));
    if (report) *report = child.Report();
    return end;
}

}  // namespace os_testing
