// The built program, run from a copy of its program folder with a private runtime folder, as
// a user starts it: a first start, a second start that hands over, and the end by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "os/instance_record.h"
#include "os/ini.h"
#include "os/ipc_channel.h"
#include "os/process.h"
#include "os_testing/program_folder.h"
#include "os_testing/temp_folder.h"
#include "os_testing/work_watch.h"

namespace fs = std::filesystem;

namespace {

void MakeProgramFolder(const fs::path& to) { os_testing::MakeProgramFolder(HW_BIN_DIR, to, "Cardovex"); }

class CardovexRun : public ::testing::Test {
protected:
    void SetUp() override {
        MakeProgramFolder(program_.path);
        // Locks, records and channels of this test stay in its own runtime folder.
        ::setenv("XDG_RUNTIME_DIR", runtime_.path.c_str(), 1);
        record_ = runtime_.path / "instance.rec";
    }
    void TearDown() override {
        for (auto* p : {&first_, &second_})
            if (p->Started() && p->Poll(nullptr) == os::ChildProcess::State::Running) p->Kill();
        // A program started by the crash reporter is not our child; it is ended by its pid.
        if (restarted_ > 0) ::kill(restarted_, SIGKILL);
    }

    bool Start(os::ChildProcess& p, std::vector<std::string> args = {}) {
        args.insert(args.begin(), (program_.path / "Cardovex").string());
        return p.Start(args);
    }
    // A start, a hand-over or an end is waited for while the program works towards it, how
    // long that takes on a loaded machine; one that hangs fails, and stalled_ says how.
    bool PollUntil(const std::function<bool()>& done) {
        return os_testing::PollWhileWorking(done, os_testing::RunningProgram(program_.path / "Cardovex"), {}, &stalled_);
    }
    // Waits for the end of `p`; its exit code, or -1 when it did not end in time.
    int EndOf(os::ChildProcess& p) {
        int code = -1;
        if (!PollUntil([&] { return p.Poll(&code) != os::ChildProcess::State::Running; })) return -1;
        return code;
    }
    bool Published(pid_t pid) {
        const auto rec = os::ReadLiveInstanceRecord(record_, program_.path / "Cardovex");
        return rec && rec->pid == pid;
    }

    os_testing::TempFolder program_, runtime_;
    fs::path record_;
    std::string stalled_;
    os::ChildProcess first_, second_;
    pid_t restarted_ = 0;
};

TEST_F(CardovexRun, StartsHandsOverAndEndsCleanlyOnSigterm) {
    ASSERT_TRUE(Start(first_));
    const pid_t pid = first_.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PollUntil([&] { return Published(pid); })) << "no instance record: " << stalled_;
    for (const char* folder : {"HRDATA", "Backup", "ErrDump", "Temp", "Theme", "Plugin", "Cache"})
        EXPECT_TRUE(fs::is_directory(program_.path / folder)) << folder;
    for (const char* log : {"FileDbg.txt", "EvtLog.log", "KernelError.log"})
        EXPECT_TRUE(fs::exists(program_.path / log)) << log;
    auto lockFiles = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(program_.path / "Temp"))
            n += e.path().extension() == ".tmp";
        return n;
    };
    EXPECT_EQ(lockFiles(), 1);

    // The main window answers on its channel (from the user-interface thread, so the loop
    // runs with the frame up).
    const auto channel = os::ipc::ChannelPath(pid);
    // A loaded machine can keep the window thread from the channel past one send's wait.
    EXPECT_TRUE(PollUntil([&] { return os::ipc::Send(channel, {os::ipc::kRestoreFrame, {}}) == std::optional<bool>(true); }));
    // The windows draw without OpenGL: no graphics driver is loaded for them.
    std::istringstream maps(os_testing::ReadWholeFile(fs::path("/proc") / std::to_string(pid) / "maps"));
    std::set<std::string> drivers;
    for (std::string line; std::getline(maps, line);)
        for (const char* driver : {"/libGL", "/libEGL", "_dri.so", "/libLLVM"})
            if (line.find(driver) != std::string::npos) drivers.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(drivers, std::set<std::string>{});

    // A second start brings the first forward and ends without a window of its own.
    ASSERT_TRUE(Start(second_));
    EXPECT_EQ(EndOf(second_), 255);
    EXPECT_TRUE(Published(pid));
    ASSERT_EQ(first_.Poll(nullptr), os::ChildProcess::State::Running);
    EXPECT_EQ(lockFiles(), 1);

    ::kill(pid, SIGTERM);
    EXPECT_EQ(EndOf(first_), 0);
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_FALSE(fs::exists(channel));
    EXPECT_EQ(lockFiles(), 0);
    const std::string log = os_testing::ReadWholeFile(program_.path / "FileDbg.txt");
    EXPECT_NE(log.find("Program Exit!"), std::string::npos);
}

// A fifo put where the workstation id is kept holds up no start: the program runs, ends on
// SIGTERM, says once in its event log why the id could not be used, and leaves the fifo.
TEST_F(CardovexRun, AnIdFileThatIsAFifoIsToldAndHoldsUpNoStart) {
    const fs::path id = program_.path / "RQWorkstation.id";
    ASSERT_EQ(::mkfifo(id.c_str(), 0660), 0);
    ASSERT_TRUE(Start(first_));
    ASSERT_TRUE(PollUntil([&] { return Published(first_.Pid()); })) << "no instance record: " << stalled_;
    ::kill(first_.Pid(), SIGTERM);
    EXPECT_EQ(EndOf(first_), 0);
    const std::string bytes = os_testing::ReadWholeFile(program_.path / "EvtLog.log");
    std::string log;  // UTF-16LE on disk; the message is ASCII
    for (size_t i = 0; i < bytes.size(); i += 2) log.push_back(bytes[i]);
    const std::string told = "The workstation id " + id.string() + " cannot be used, it is no plain file";
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_EQ(log.find(told), log.rfind(told)) << "told once";
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(id)));
}

// A fatal signal leaves the dump and the report packed in one zip and the fault in the
// debug log; the reporter's dialog, answered OK from outside, starts the program again once
// the crashed one has ended.
TEST_F(CardovexRun, CrashLeavesAZipAndOkRestartsTheProgram) {
    const fs::path xdotool = "/usr/bin/xdotool";
    if (!fs::exists(xdotool)) GTEST_SKIP() << "xdotool is needed to answer the reporter's dialog";
    ASSERT_TRUE(Start(first_));
    const pid_t crashed = first_.Pid();
    ASSERT_TRUE(PollUntil([&] { return Published(crashed); })) << "no instance record: " << stalled_;
    ::kill(crashed, SIGSEGV);
    EXPECT_EQ(EndOf(first_), 255);

    const fs::path dumps = program_.path / "ErrDump";
    auto count = [&](const char* extension) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dumps)) n += e.path().extension() == extension;
        return n;
    };
    // The reporter logs the crash once the zip is complete.
    std::string log;
    ASSERT_TRUE(PollUntil([&] {
        log = os_testing::ReadWholeFile(program_.path / "FileDbg.txt");
        return log.find(".zip has been created!") != std::string::npos;
    })) << stalled_ << "\n" << log;
    EXPECT_NE(log.find("UnHandledException Detected!"), std::string::npos);
    EXPECT_EQ(count(".zip"), 1);
    EXPECT_EQ(count(".dmp") + count(".Log"), 0);

    // The dialog is the reporter's only window, captioned "Mirelta"; Enter is its OK. A key
    // that reaches the dialog before it is ready for keys is lost, so Enter is pressed again
    // while the dialog is still there and the program has not started again.
    auto restartedProgram = [&] {
        const auto rec = os::ReadLiveInstanceRecord(record_, program_.path / "Cardovex");
        if (rec && rec->pid != crashed) restarted_ = rec->pid;
        return restarted_ > 0;
    };
    bool answered = false;
    ASSERT_TRUE(PollUntil([&] {
        if (restartedProgram()) return true;
        os::ChildProcess answer;
        if (!answer.Start({xdotool.string(), "search", "--onlyvisible", "--name", "^Mirelta$", "windowfocus",
                           "--sync", "key", "Return"}))
            return false;
        // The search waits for the dialog to show, and for ever once an earlier Enter closed it.
        int code = -1;
        PollUntil([&] { return answer.Poll(&code) != os::ChildProcess::State::Running || restartedProgram(); });
        if (answer.Poll(&code) == os::ChildProcess::State::Running) answer.Kill();
        answered = answered || code == 0;
        // Time for the Enter to take effect before it is pressed again; no bound of the wait.
        return os_testing::PollUntil(restartedProgram, std::chrono::seconds(2));
    })) << (answered ? "the program did not start again: " : "the reporter's dialog never showed: ") << stalled_;
    ::kill(restarted_, SIGTERM);
    EXPECT_TRUE(PollUntil([&] { return ::kill(restarted_, 0) != 0; })) << stalled_;
    restarted_ = 0;
}

// The installer's switch stores its value and ends the process before anything else runs.
TEST_F(CardovexRun, SetupSwitchWritesTheInstallerFileAndEnds) {
    ASSERT_TRUE(Start(first_, {"/ESQ"}));
    EXPECT_EQ(EndOf(first_), 255);
    EXPECT_FALSE(os::GetProfileString(u"Setup", u"InitES", u"", 64, program_.path / "SetupInit.ini").empty());
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_FALSE(fs::exists(program_.path / "FileDbg.txt"));
}

}  // namespace
