// The threads a process may keep busy: its CPUs, capped by its cgroup's quota, read from a
// mount table and a group tree made in a folder of the test's own.
#include "os/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMounts[] =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
constexpr char kHybridMounts[] =
    "31 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "32 25 0:28 / /sys/fs/cgroup/unified\\040v2 rw - cgroup2 cgroup2 rw\n";
// A container's view: the mount shows the host's group "/box" as its top.
constexpr char kBoxMounts[] = "40 38 0:26 /box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";

TEST(UsableCpus, TheCpusOfTheAffinityCappedByTheSmallestQuotaOnTheWayUp) {
    struct Case {
        const char* what;
        unsigned allowed;
        const char* cgroups;
        const char* mounts;
        std::map<std::string, std::string> files;  // under the test's folder
        unsigned want;
    };
    const Case cases[] = {
        {"no quota anywhere", 8, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "max 100000\n"}}, 8},
        {"two CPUs' quota", 8, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}}, 2},
        {"a CPU and a half counts as two", 8, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}}, 2},
        {"a tenth of a CPU counts as one", 8, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "10000 100000\n"}}, 1},
        {"a quota above the affinity", 3, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "800000 100000\n"}}, 3},
        {"a group above holds less",
         8,
         "0::/outer/inner\n",
         kMounts,
         {{"sys/fs/cgroup/outer/cpu.max", "300000 100000\n"}, {"sys/fs/cgroup/outer/inner/cpu.max", "max 100000\n"}},
         3},
        {"the top of a container's view", 8, "0::/\n", kMounts, {{"sys/fs/cgroup/cpu.max", "400000 100000\n"}}, 4},
        {"the v2 mount beside the v1 ones",
         8,
         "1:cpu:/\n0::/app\n",
         kHybridMounts,
         {{"sys/fs/cgroup/cpu/app/cpu.max", "100000 100000\n"}, {"sys/fs/cgroup/unified v2/app/cpu.max", "200000 100000\n"}},
         2},
        {"a mount that shows a group of the host as its top",
         8,
         "0::/box/job\n",
         kBoxMounts,
         {{"sys/fs/cgroup/job/cpu.max", "100000 100000\n"}},
         1},
        {"a group outside what the mount shows", 8, "0::/elsewhere\n", kBoxMounts,
         {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 8},
        {"only v1 groups", 8, "4:cpu:/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "100000 100000\n"}}, 8},
        {"no v2 mount", 8, "0::/app\n", "22 1 0:21 / /proc rw - proc proc rw\n",
         {{"sys/fs/cgroup/app/cpu.max", "100000 100000\n"}}, 8},
        {"a quota text that says nothing", 8, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "lots 100000\n"}}, 8},
        {"a quota of nothing", 8, "0::/app\n", kMounts, {{"sys/fs/cgroup/app/cpu.max", "0 100000\n"}}, 8},
        {"an affinity of none counts as one", 0, "", "", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder root;
        for (const auto& [file, text] : c.files) {
            fs::create_directories((root.path / file).parent_path());
            std::ofstream(root.path / file) << text;
        }
        EXPECT_EQ(os::UsableCpus(c.allowed, c.cgroups, c.mounts, root.path), c.want);
    }
}

// A reading held to one CPU (by taskset, say) gains nothing from threads that take turns on it.
TEST(UsableCpus, HeldToOneCpuTheProcessGetsOne) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_LE(os::UsableCpus(), static_cast<unsigned>(CPU_COUNT(&all)));
    // The affinity is each thread's own: one thread is held to the first CPU it may use.
    unsigned held = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (::sched_setaffinity(0, sizeof one, &one) == 0) held = os::UsableCpus();
    }).join();
    EXPECT_EQ(held, 1u);
}

}  // namespace
