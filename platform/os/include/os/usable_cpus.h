// How many threads of work a process may keep busy at once: the one rule that every part
// sizing its helper threads asks.
#pragma once

#include <filesystem>
#include <string_view>

namespace os {

// The CPUs this process may run on (its affinity), capped by the CPU quota ("cpu.max") of its
// cgroup v2 group and of every group above it; a quota of a CPU and a half counts as two.
// At least 1.
unsigned UsableCpus();

// The same from what the system tells: the number of CPUs of the affinity, the text of
// /proc/self/cgroup and of /proc/self/mountinfo, and the folder the mount points lie under
// ("/" for the system's own; a test gives a folder of its own).
unsigned UsableCpus(unsigned allowed, std::string_view cgroups, std::string_view mounts,
                    const std::filesystem::path& root);

}  // namespace os
