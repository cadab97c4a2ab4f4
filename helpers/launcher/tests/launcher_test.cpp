#include "launcher/launcher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "os_testing/temp_folder.h"

#include "core/osclass.h"
#include "os/ini.h"
#include "os/loader_reservation.h"
#include "os/text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using os_testing::TempFolder;

using os_testing::ReadWholeFile;

// A stand-in for the program: it writes its argument vector, one per line, beside itself.
void WriteStandIn(const fs::path& path) {
    // Written under another name and then renamed, so WaitForArgs, which waits only for args.txt
    // to exist, cannot read half a list.
    std::ofstream(path) << "#!/bin/sh\n"
                           "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n";
    fs::permissions(path, fs::perms::owner_all);
}

// What the stand-in recorded, waited for up to a few seconds (it runs on its own).
std::string WaitForArgs(const fs::path& folder) {
    const fs::path file = folder / "args.txt";
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadWholeFile(file);
}

// Waits for the program and gives its exit code, or -1 when it could not be spawned or a signal
// ended it. Passing environ hands on the XDG_DATA_HOME set by the fixture.
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LauncherSwitch, FirstWholeSwitchInAnyCaseDecides) {
    using launcher::Switch;
    // In the second case /Rr wins over /AR because it comes first; /ARX fails because the whole
    // argument has to match.
    struct Case {
        std::vector<std::string> args;
        Switch expected;
    } const cases[] = {
        {{"/ar"}, Switch::Register},      {{"x", "/Rr", "/AR"}, Switch::Remove},
        {{"/ARX"}, Switch::None},         {{"AR", "/R"}, Switch::None},
        {{}, Switch::None},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher::FindSwitch(c.args), c.expected) << ::testing::PrintToString(c.args);
}

// The launcher as the desktop runs it: a copy beside a stand-in program, with its library.
class LauncherProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A real copy, not a link: MainProgramPath reads /proc/self/exe, which resolves links, and
        // would then look for the program in the build folder.
        fs::copy_file(HW_BRANTEL_PATH, dir_.path / "Brantel");
        fs::create_symlink(HW_MORLIN_PATH, dir_.path / fs::path(HW_MORLIN_PATH).filename());
        data_ = dir_.path / "data";
        fs::create_directories(data_);
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) oldData_ = old;
        // Tells an unset variable from an empty one, so that TearDown restores exactly what was
        // there.
        hadData_ = old != nullptr;
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
    }
    void TearDown() override {
        if (hadData_)
            setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    int Launch(std::vector<std::string> args) {
        args.insert(args.begin(), (dir_.path / "Brantel").string());
        return RunProgram(args);
    }
    TempFolder dir_;
    fs::path data_;
    std::string oldData_;
    bool hadData_ = false;
};

TEST_F(LauncherProcess, SwitchesRegisterAndRemoveTheAssociationAndStartNothing) {
    WriteStandIn(dir_.path / "Cardovex");
    const fs::path entry = data_ / "applications" / "cardovex-records.desktop";
    const fs::path visible = data_ / "applications" / "cardovex.desktop";
    ASSERT_EQ(Launch({"/ar"}), 0);
    ASSERT_TRUE(fs::exists(entry));
    ASSERT_TRUE(fs::exists(visible));
    EXPECT_NE(ReadWholeFile(entry).find((dir_.path / "Quillet").string() + "\" -Embedding %F\n"), std::string::npos);
    EXPECT_NE(ReadWholeFile(visible).find("Exec=\"" + (dir_.path / "Brantel").string() + "\"\n"), std::string::npos);
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        EXPECT_EQ(RunProgram({"/usr/bin/desktop-file-validate", entry.string(), visible.string()}), 0);
    }
    // Gives a program started by mistake time to leave its args.txt before the check that there is
    // none.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(dir_.path / "args.txt"));

    EXPECT_EQ(Launch({"/RR"}), 0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(visible));
}

TEST_F(LauncherProcess, TheVisibleEntryStartsTheProgramThroughTheLauncher) {
    if (access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio is not installed";
    WriteStandIn(dir_.path / "Cardovex");
    ASSERT_EQ(Launch({"/AR"}), 0);
    ASSERT_EQ(RunProgram({"/usr/bin/gio", "launch", (data_ / "applications" / "cardovex.desktop").string()}), 0);
    EXPECT_EQ(WaitForArgs(dir_.path), (dir_.path / "Cardovex").string() + "\n");
}

// "a b" has to stay one argument, and the empty last one shows as the empty line at the end.
TEST_F(LauncherProcess, PlainStartPassesTheProgramPathAndTheArgumentsAsTheyCame) {
    WriteStandIn(dir_.path / "Cardovex");
    ASSERT_EQ(Launch({"a b", "/OA:x|y", ""}), 0);
    EXPECT_EQ(WaitForArgs(dir_.path), (dir_.path / "Cardovex").string() + "\na b\n/OA:x|y\n\n");
}

TEST_F(LauncherProcess, MissingProgramExitsWithOne) {
    EXPECT_EQ(Launch({"x"}), 1);
}

TEST_F(LauncherProcess, RegisterFailureExitsWithOne) {
    // A data folder that is a file cannot hold the entries.
    fs::remove_all(data_);
    std::ofstream(data_) << "x";
    EXPECT_EQ(Launch({"/AR"}), 1);
}

// The reservation start needs to trace its child; some sandboxes refuse that.
bool TracingRefused(const launcher::ReservationStart& start) {
    // A failed start also has `traced` false, so the pid is tested to keep it from passing as a
    // refusal.
    return start.pid > 0 && !start.traced;
}

TEST(StartWithReservation, ChildFindsItsReservedRangeAndAForgedAddressFreesNothing) {
    TempFolder dir;
    const fs::path program = dir.path / "child";
    // A link is enough here, because the child finds the hand-over file through the folder of
    // argv[0], not through its resolved path.
    fs::create_symlink(HW_RESERVATION_CHILD, program);
    const fs::path ini = dir.path / os::kHandoverFileName;
    // A foreign section, to show at the end that writing the hand-over keeps what was in the file.
    std::ofstream(ini) << "[Other]\r\nKeep=1\r\n";

    const launcher::ReservationStart start = launcher::StartWithReservation(program.string(), {"first arg", "/x"});
    ASSERT_GT(start.pid, 0);
    int status = 0;
    // The program is a direct child of this process, so it is reaped here, before the skip can
    // leave the test.
    ASSERT_EQ(waitpid(start.pid, &status, 0), start.pid);
    if (TracingRefused(start)) GTEST_SKIP() << "tracing a child is not permitted here";
    // Only the first, fixed attempt gives this address; the fallback that lets the kernel choose
    // would fail the check.
    EXPECT_EQ(start.address, os::kLoaderReservationPreferredBase);
    EXPECT_TRUE(start.handoverWritten);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check that failed (see reservation_child.cpp)";
    EXPECT_EQ(os::ToUtf8(os::GetProfileString(u"Shared", u"PID", u"", 64, ini)), std::to_string(start.pid));
    EXPECT_NE(ReadWholeFile(ini).find("Keep=1"), std::string::npos);
}

// The fork succeeds here and only the exec fails. The child reports errno through the pipe, and
// StartWithReservation reaps it and leaves pid at -1.
TEST(StartWithReservation, AProgramThatCannotStartGivesNoProcess) {
    TempFolder dir;
    EXPECT_EQ(launcher::StartWithReservation((dir.path / "missing").string(), {}).pid, -1);
}

TEST(RunLauncher, OldSystemsStartThroughTheReservationWithLd) {
    TempFolder dir;
    WriteStandIn(dir.path / "Cardovex");
    // Set in this process, hence the direct call to RunLauncher. It is cleared before the checks
    // so that later tests see the real class.
    SetOsClassOverride(3);
    const int code = launcher::RunLauncher({"x"}, (dir.path / "Cardovex").string());
    SetOsClassOverride(std::nullopt);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(WaitForArgs(dir.path), (dir.path / "Cardovex").string() + "\nx\n/LD\n");
    // RunLauncher does not return the pid, so it is read from the hand-over file to reap the
    // child. Without a reservation nothing was written, and the empty default skips the wait.
    const std::u16string pid = os::GetProfileString(u"Shared", u"PID", u"", 64, dir.path / os::kHandoverFileName);
    if (!pid.empty()) waitpid(std::stoi(os::ToUtf8(pid)), nullptr, 0);
}

}  // namespace
