/*
 * Starts real shell and sleep processes through ChildProcess and RunHiddenProcess, then checks
 * what they left behind: exit codes, output files, process ids and open descriptors. Shell scripts
 * report through their exit status, which Wait hands back, or through a file in the fixture's
 * temporary folder, which Read loads whole. After Wait or Kill the object is expected to count as
 * not started.
 */
#include "os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace os {
namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
        // not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "process_test_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

TEST_F(ProcessTest, ArgumentsArriveAsGivenAndTheExitCodeComesBack) {
    // With sh -c the first word after the script becomes $0, so this path is the redirect target
    // and "$@" holds only the two words after it.
    const std::string out = (dir_ / "args").string();
    ChildProcess p;
    // Blanks, quotes and shell syntax in an argument are the argument's own characters.
    ASSERT_TRUE(p.Start({"/bin/sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"; exit 3", out, "a b", "\"q\" $(x);*"}));
    int code = -1;
    ASSERT_TRUE(p.Wait(&code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Read("args"), "a b\n\"q\" $(x);*\n");
    EXPECT_FALSE(p.Started());
}

TEST_F(ProcessTest, NoDescriptorOfOursReachesTheChild) {
    const int fd = ::open(dir_.c_str(), O_RDONLY);  // without close-on-exec
    ASSERT_GE(fd, 0);
    // dup2 leaves close-on-exec clear on the new descriptor, so 57 would survive an exec unless
    // starting the child deals with it.
    ASSERT_EQ(::dup2(fd, 57), 57);
    ChildProcess p;
    ASSERT_TRUE(p.Start({"/bin/sh", "-c", "test -e /proc/self/fd/57 && exit 1; exit 0"}));
    int code = -1;
    ASSERT_TRUE(p.Wait(&code));
    EXPECT_EQ(code, 0);
    ::close(57);
    ::close(fd);
}

TEST_F(ProcessTest, AMissingProgramDoesNotStart) {
    ChildProcess p;
    EXPECT_FALSE(p.Start({(dir_ / "missing").string()}));
    EXPECT_FALSE(p.Start({}));
    EXPECT_FALSE(p.Started());
    EXPECT_EQ(p.Poll(nullptr), ChildProcess::State::Failed);
}

TEST_F(ProcessTest, PollSeesARunningChildAndKillEndsIt) {
    ChildProcess p;
    ASSERT_TRUE(p.Start({"/bin/sleep", "30"}));
    int code = -1;
    EXPECT_EQ(p.Poll(&code), ChildProcess::State::Running);
    const auto start = std::chrono::steady_clock::now();
    // Taken before Kill, since the object no longer counts as started afterwards.
    const pid_t pid = p.Pid();
    p.Kill();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(p.Started());
    // Signal 0 only asks whether the process exists; a killed child not yet waited for would still
    // be found.
    EXPECT_NE(::kill(pid, 0), 0);  // reaped: no such process any more
}

// A hidden helper leads a session of its own; one that cannot start leaves nothing open.
TEST_F(ProcessTest, HiddenProcessRunsInItsOwnSessionAndAFailureLeavesNothingOpen) {
    // The script splits its stat line into words; the sixth is the session id, which equals the
    // shell's own pid only for a session leader.
    ChildProcess p = RunHiddenProcess({"/bin/sh", "-c", "set -- $(cat /proc/$$/stat); test \"$6\" -eq $$"});
    ASSERT_TRUE(p.Started());
    int code = -1;
    ASSERT_TRUE(p.Wait(&code));
    EXPECT_EQ(code, 0);

    // The iterator's own descriptor is counted too, but equally in both counts, so the comparison
    // holds.
    auto openFds = [] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const int before = openFds();
    EXPECT_FALSE(RunHiddenProcess({(dir_ / "missing").string()}).Started());
    EXPECT_FALSE(RunHiddenProcess({}).Started());
    EXPECT_EQ(openFds(), before);
}

}  // namespace
}  // namespace os
