// The built program among other local users: what it creates in a new program folder gives
// them no access, and another user can neither stop it from starting nor switch off its
// single-instance guard by taking names before it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "os/instance_record.h"
#include "os/process.h"
#include "os_testing/forked_child.h"
#include "os_testing/program_folder.h"
#include "os_testing/temp_folder.h"
#include "os_testing/work_watch.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// A start, a hand-over or an end of the program of `folder` is waited for while the program
// works towards it, how long that takes on a loaded machine; false when it hangs (`why`
// says how).
bool PollUntil(const fs::path& folder, const std::function<bool()>& done, std::string* why = nullptr) {
    return os_testing::PollWhileWorking(done, os_testing::RunningProgram(folder / "Cardovex"), {}, why);
}

// Its exit code, or -1 when it hung and was killed.
int EndOf(const fs::path& folder, os::ChildProcess& p) {
    int code = -1;
    if (!PollUntil(folder, [&] { return p.Poll(&code) != os::ChildProcess::State::Running; })) {
        p.Kill();
        return -1;
    }
    return code;
}

bool Published(const fs::path& folder, pid_t pid) {
    const auto rec = os::ReadLiveInstanceRecord(os::InstanceRecordPath(), folder / "Cardovex");
    return rec && rec->pid == pid;
}

// Starts the program of `folder`, waits until it runs, starts it a second time (which must
// hand over and end) and ends the first with SIGTERM. Empty when all went as it should;
// else what did not.
std::string StartTwiceAndEnd(const fs::path& folder) {
    std::ostringstream failed;
    os::ChildProcess first, second;
    if (!first.Start({(folder / "Cardovex").string()})) return "the program did not start";
    if (std::string why; !PollUntil(folder, [&] { return Published(folder, first.Pid()); }, &why)) {
        first.Kill();
        return "the first start published no instance record: " + why;
    }
    if (!second.Start({(folder / "Cardovex").string()})) failed << "no second start; ";
    else if (const int code = EndOf(folder, second); code != 255) failed << "the second start ended with " << code << "; ";
    if (!Published(folder, first.Pid())) failed << "the first instance is no longer the published one; ";
    ::kill(first.Pid(), SIGTERM);
    if (const int code = EndOf(folder, first); code != 0) failed << "the first instance ended with " << code << "; ";
    const std::string log = os_testing::ReadWholeFile(folder / "FileDbg.txt");
    if (log.find("1010") != std::string::npos) failed << "the debug log has 1010; ";
    return failed.str();
}

TEST(OtherUsers, NothingANewProgramFolderGetsIsOpenToThem) {
    os_testing::TempFolder program, runtime;
    os_testing::MakeProgramFolder(HW_BIN_DIR, program.path, "Cardovex");
    std::set<fs::path> before;
    for (const auto& e : fs::recursive_directory_iterator(program.path)) before.insert(e.path());
    const char* runtimeBefore = ::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = runtimeBefore ? runtimeBefore : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    // The common umask lets every user read new files; the program must not rely on it.
    const mode_t umaskBefore = ::umask(022);
    const std::string failed = StartTwiceAndEnd(program.path);
    ::umask(umaskBefore);
    if (runtimeBefore) ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(failed, "");

    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(program.path)) {
        if (before.count(e.path())) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        made.insert(fs::relative(e.path(), program.path).string());
        EXPECT_EQ(st.st_mode & 07, 0u) << e.path() << " is open to other users";
    }
    for (const char* name : {"RQExtDB.dat", "HRDATA", "Backup", "Temp", "FileDbg.txt", "EvtLog.log"})
        EXPECT_TRUE(made.count(name)) << name;
}

// A program folder an earlier version made under the common umask (files 0644, folders
// 0755): the start closes to other users what the program wrote there, and nothing else: not
// the installation's executables and libraries (here hard links to the build's own, which
// would change with them), not its language files, not a file the user keeps there, and
// nothing behind a link out of the folder.
TEST(OtherUsers, WhatAnEarlierVersionLeftOpenIsClosedAtTheStart) {
    os_testing::TempFolder program, runtime, outside;
    os_testing::MakeProgramFolder(HW_BIN_DIR, program.path, "Cardovex");
    const mode_t umaskBefore = ::umask(022);
    for (const char* folder : {"HRDATA/H0001", "Backup", "Temp/old"}) fs::create_directories(program.path / folder);
    for (const char* file : {"HRDATA/H0001.rif", "HRDATA/H0001/H0001.dat", "Backup/B1.rif", "notes.txt"})
        std::ofstream(program.path / file) << "patient data";
    fs::create_directory(outside.path / "folder");
    std::ofstream(outside.path / "file.txt") << "someone else's";
    ::chmod(outside.path.c_str(), 0755);
    fs::create_symlink(outside.path / "file.txt", program.path / "HRDATA" / "link-to-file");
    fs::create_directory_symlink(outside.path / "folder", program.path / "link-to-folder");
    ::umask(umaskBefore);
    const std::set<std::string> programs = {"HRDATA",    "HRDATA/H0001", "HRDATA/H0001.rif", "HRDATA/H0001/H0001.dat",
                                            "Backup",    "Backup/B1.rif", "Temp",            "Temp/old"};
    // Everything else, with its mode before the start.
    std::map<std::string, mode_t> kept;
    for (const auto& e : fs::recursive_directory_iterator(program.path)) {
        const std::string name = fs::relative(e.path(), program.path).string();
        struct stat st {};
        if (!programs.count(name) && ::lstat(e.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            kept[name] = st.st_mode & 07777;
    }
    ASSERT_TRUE(kept.count("Cardovex") && kept.count("notes.txt"));
    ASSERT_EQ(kept["notes.txt"] & 07, 04u);

    const auto openToOthers = [&] {
        std::vector<std::string> open;
        for (const std::string& name : programs) {
            struct stat st {};
            if (::lstat((program.path / name).c_str(), &st) == 0 && (st.st_mode & 07) != 0) open.push_back(name);
        }
        return open;
    };
    ASSERT_EQ(openToOthers().size(), programs.size());

    const char* runtimeBefore = ::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = runtimeBefore ? runtimeBefore : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    os::ChildProcess run;
    ASSERT_TRUE(run.Start({(program.path / "Cardovex").string()}));
    const bool started = PollUntil(program.path, [&] { return Published(program.path, run.Pid()); });
    // The narrowing runs beside the window; it is done when nothing of the program's is open.
    const bool closed = started && PollUntil(program.path, [&] { return openToOthers().empty(); });
    ::kill(run.Pid(), SIGTERM);
    EXPECT_EQ(EndOf(program.path, run), 0);
    if (runtimeBefore) ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(started);
    EXPECT_TRUE(closed);
    for (const auto& left : openToOthers()) ADD_FAILURE() << left << " is still open to other users";
    for (const auto& [name, mode] : kept) {
        struct stat st {};
        if (::lstat((program.path / name).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 07777, mode) << name << " is not the program's to change";
        }
    }

    struct stat st {};
    ASSERT_EQ(::stat((outside.path / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a link was followed";
    ASSERT_EQ(::stat((outside.path / "folder").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "a link was followed";
}

// The text of the suppressions file LSAN_OPTIONS names (quoted or not); empty when none.
std::string LeakSuppressions() {
    const char* options = ::getenv("LSAN_OPTIONS");
    if (!options) return {};
    const std::string all = options;
    const std::string key = "suppressions=";
    const size_t at = all.find(key);
    if (at == std::string::npos) return {};
    std::string path = all.substr(at + key.size());
    if (!path.empty() && (path[0] == '\'' || path[0] == '"')) {
        const size_t end = path.find(path[0], 1);
        path = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        path = path.substr(0, path.find_first_of(" :"));
    }
    return os_testing::ReadWholeFile(path);
}

// As root: in a mount namespace of its own with a /tmp of its own, another user (nobody)
// first takes every name in /tmp that the program once used: the folder it fell back to
// without XDG_RUNTIME_DIR and the eight instance slots, held locked. The program must still
// start, and a second start must still hand over to the first. The program folder is made
// before /tmp is replaced (the build may lie under /tmp) and carried over into the new one.
TEST(OtherUsers, CanNeitherBlockNorWeakenTheStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const char* display = ::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display";
    os_testing::TempFolder made;
    // Hard links and copies, no symbolic links: they hold the files themselves, wherever
    // the build lies.
    const fs::path staged = made.path / "program";
    fs::create_directories(staged);
    os_testing::MakeProgramFolder(HW_BIN_DIR, staged, "Cardovex");
    os_testing::ForkedChild child([&] {
        auto finish = [&](const std::string& failed) {
            os_testing::ForkedChild::Report(failed);
            return 0;
        };
        // The display stays reachable: its socket folder and the authority file are carried
        // over into the new /tmp, and so is the program folder.
        const char* authority = ::getenv("XAUTHORITY");
        const std::string cookie = authority ? os_testing::ReadWholeFile(authority) : std::string();
        // So are the leak checker's suppressions: a sanitizer that cannot read the file it is
        // given aborts the program, and the file may lie under the /tmp about to be covered.
        const std::string suppressions = LeakSuppressions();
        if (::unshare(CLONE_NEWNS) != 0) return finish("skip: no mount namespace");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return finish("skip: no private /tmp");
        // Opened in the new namespace, before its /tmp is covered: a bind mount takes only
        // places of its own namespace.
        const int x11 = ::open("/tmp/.X11-unix", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int stagedFd = ::open(staged.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (stagedFd < 0) return finish("the program folder could not be opened");
        if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return finish("skip: no private /tmp");
        if (x11 >= 0) {
            ::mkdir("/tmp/.X11-unix", 01777);
            ::mount(("/proc/self/fd/" + std::to_string(x11)).c_str(), "/tmp/.X11-unix", nullptr, MS_BIND, nullptr);
        }
        if (!suppressions.empty()) {
            std::ofstream("/tmp/lsan.supp", std::ios::binary) << suppressions;
            ::setenv("LSAN_OPTIONS", "suppressions=/tmp/lsan.supp", 1);
        }
        if (authority) {
            std::ofstream("/tmp/Xauthority", std::ios::binary) << cookie;
            ::setenv("XAUTHORITY", "/tmp/Xauthority", 1);
        }
        const fs::path home = "/tmp/home", program = "/tmp/program";
        ::mkdir(home.c_str(), 0700);
        ::mkdir(program.c_str(), 0700);
        if (::mount(("/proc/self/fd/" + std::to_string(stagedFd)).c_str(), program.c_str(), nullptr, MS_BIND,
                    nullptr) != 0)
            return finish("the program folder could not be carried into the new /tmp");

        int ready[2];
        if (::pipe(ready) != 0) return finish("no pipe");
        // In the child's process group: ended with it on every way out.
        const pid_t other = ::fork();
        if (other == 0) {
            char ok = 0;
            if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
                ok = ::mkdir(("/tmp/hw-runtime-" + std::to_string(0)).c_str(), 0700) == 0;
                for (int n = 1; n <= 8; ++n) {
                    const std::string slot = "/tmp/{0313415E-E65D-49c9-81A1-2C33E07BDACC}-" + std::to_string(n);
                    const int fd = ::open(slot.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
                    ok = ok && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                }
            }
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        char ok = 0;
        if (other < 0 || ::read(ready[0], &ok, 1) != 1 || !ok) return finish("the other user could not take the names");

        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CACHE_HOME");
        const std::string failed = StartTwiceAndEnd(program);
        ::kill(other, SIGKILL);
        return finish(failed);
    });
    // Two starts and an end, each waited for in the child while the program works: the child
    // is waited for while what it started works (it only waits on them itself).
    os_testing::WorkWatch working(os_testing::InGroupBelow(child.Pid()));
    const os_testing::ChildEnd end = child.WaitWhile([&] { return working.Going(); });
    const std::string failed = child.Report();
    ASSERT_TRUE(os_testing::EndedWith(end, 0)) << failed;
    if (failed.rfind("skip: ", 0) == 0) GTEST_SKIP() << failed.substr(6);
    EXPECT_EQ(failed, "");
}

}  // namespace
