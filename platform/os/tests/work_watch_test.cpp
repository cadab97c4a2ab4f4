// The tests' wait on a program by what it does: it goes on while the program works, however
// long, and gives up on one that sleeps or loops; it watches the processes it is told.
#include "os_testing/work_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

#include "os/process.h"
#include "os_testing/forked_child.h"
#include "os_testing/program_folder.h"
#include "os_testing/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Processor time this process has used.
std::chrono::nanoseconds Used() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void Spin(std::chrono::nanoseconds amount) {
    const auto until = Used() + amount;
    while (Used() < until) {
    }
}

TEST(WorkWatch, GoesOnWhileTheProcessesWorkAndGivesUpOnOneThatSleepsOrLoops) {
    struct Case {
        const char* name;
        std::function<int()> body;  // the child; it ends when what is waited for is done
        os_testing::WorkLimits limits;
        bool done;
        std::string why;
    };
    const Case cases[] = {
        // Longer than the idle limit, but working all along.
        {"works past the idle limit",
         [] {
             Spin(5s);
             return 0;
         },
         {2s, 60s}, true, ""},
        {"sleeps",
         [] {
             ::pause();
             return 0;
         },
         {2s, 60s}, false, "its processes used no processor time for 2 s"},
        {"loops", []() -> int { for (;;) Spin(1s); }, {60s, 2s}, false, "its processes used 2 s of processor time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os_testing::ForkedChild child(c.body);
        const pid_t pid = child.Pid();
        std::string why;
        const bool done = os_testing::PollWhileWorking(
            [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, [pid] { return std::vector<pid_t>{pid}; }, c.limits,
            &why);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(why.substr(0, c.why.size()), c.why);
    }
}

TEST(WorkWatch, NothingRunningIsNoWork) {
    std::string why;
    EXPECT_FALSE(os_testing::PollWhileWorking([] { return false; }, [] { return std::vector<pid_t>{}; }, {1s, 60s}, &why));
    EXPECT_EQ(why, "none of its processes runs");
}

// A program is found by the path it was started from, with what it started; a forked child's
// group without the child.
TEST(WorkWatch, TheProcessesOfAProgramAndOfAGroup) {
    os_testing::TempFolder folder;
    const auto shell = folder.path / "shell";
    std::filesystem::copy_file("/bin/sh", shell);
    os::ChildProcess program;
    ASSERT_TRUE(program.Start({shell.string(), "-c", "/bin/sleep 30 & /bin/sleep 31; wait"}));
    // The program's children run a program of their own once they started it.
    const auto programs = [](const std::vector<pid_t>& pids) {
        std::multiset<std::string> names;
        for (pid_t pid : pids) {
            std::error_code ec;
            names.insert(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename());
        }
        return names;
    };
    const std::multiset<std::string> all = {"shell", "sleep", "sleep"};
    std::vector<pid_t> found;
    ASSERT_TRUE(os_testing::PollUntil([&] { return programs(found = os_testing::RunningProgram(shell)()) == all; },
                                      std::chrono::seconds(60)));
    EXPECT_EQ(std::count(found.begin(), found.end(), program.Pid()), 1);
    for (pid_t pid : found) ::kill(pid, SIGKILL);
    program.Kill();

    os_testing::ForkedChild child([] {
        os::ChildProcess sleeper;
        if (!sleeper.Start({"/bin/sleep", "30"})) return 1;
        os_testing::ForkedChild::Report(std::to_string(sleeper.Pid()));
        ::pause();
        return 0;
    });
    ASSERT_TRUE(child.WaitForReport(1, std::chrono::seconds(60)));
    ASSERT_TRUE(os_testing::PollUntil([&] { return os_testing::InGroupBelow(child.Pid())().size() == 1; },
                                      std::chrono::seconds(60)));
    EXPECT_EQ(os_testing::InGroupBelow(child.Pid())(), std::vector<pid_t>{std::stoi(child.Report())});
}

}  // namespace
