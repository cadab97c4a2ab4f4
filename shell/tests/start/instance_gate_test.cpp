/*
 * Drives the gate a starting instance passes: it takes the single-instance lock, a lock file and a
 * slot, or meets a running instance and either hands over to it or ends it. The fixture keeps
 * these paths in a directory of its own and can fork a child that passes the same gate and serves
 * its channel. The tests then enter a gate in the parent and check the outcome, what the prompts
 * recorded, what frame or signal the child got, and what stayed taken.
 */
#include "shell/start/instance_gate.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "os/instance_record.h"
#include "os/ipc_channel.h"
#include "os/process.h"
#include "os/text.h"
#include "os_testing/forked_child.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

// Answers the takeover question with `yes`, which is No unless a test sets it, and keeps what the
// gate reported. Debug lines are joined without separators, so tests search the text or compare it
// whole.
struct Prompts : IStartPrompts {
    bool AskTakeover() override {
        ++asked;
        return yes;
    }
    void ShowInitFailure(int code) override { failure = code; }
    void ShowRuntimeFolderRefused(const os::RuntimeFolderRefusal& why) override { refused = why; }
    void DebugLine(std::u16string_view line) override { debug += line; }
    void TellAlreadyRunning(bool restored) override { told.push_back(restored); }
    bool yes = false;
    std::vector<bool> told;
    int asked = 0;
    int failure = 0;
    os::RuntimeFolderRefusal refused;
    std::u16string debug;
};

// The running instance is a real process rather than a second gate object, because the tests
// signal it, kill it and look at how it ended.
class InstanceGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "instance_gate_test_XXXXXX").string();
        // mkdtemp writes the final name into the string it is given, so the pattern has to be a
        // writable buffer.
        dir_ = ::mkdtemp(pattern.data());
        fs::create_directory(dir_ / "slots");
        paths_.singleInstanceLock = dir_ / "single.lock";
        paths_.instanceRecord = dir_ / "instance.rec";
        paths_.slotFolder = dir_ / "slots";
        paths_.userLockFile = dir_ / "Lock_user.tmp";
        paths_.executable = dir_ / "none";
        paths_.closeWaitMs = 300;
    }
    void TearDown() override {
        // The child goes first, since it still uses files in the directory removed below.
        child_.Kill();
        for (int fd : frames_)
            if (fd > 0) ::close(fd);
        fs::remove_all(dir_);
    }

    // Another instance that entered, published its record and serves its channel; it
    // writes the kind of the frame it got to `frames_` and then waits to be ended.
    void StartRunningInstance(bool ignoreTerm) {
        // A test may start an instance twice. Closing the old pipe first keeps descriptors from
        // piling up, and no frame of the earlier child can be read as the new one's.
        for (int fd : frames_)
            if (fd > 0) ::close(fd);
        ASSERT_EQ(::pipe(frames_), 0);
        child_.Start([&] {
            // With SIGTERM ignored, the child can be ended only by SIGKILL.
            if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
            Prompts prompts;
            InstanceGate gate;
            os::ipc::Listener listener;
            // "ready" is reported only after entering, publishing and opening the channel. A start
            // made sooner could find no record, or a record whose channel does not answer yet.
            const bool ok = gate.Enter(paths_, false, prompts) == StartOutcome::Run && gate.Publish() &&
                            listener.Open(os::ipc::ChannelPath(::getpid()));
            os_testing::ForkedChild::Report(ok ? "ready" : "failed");
            // The loop has no exit, so the gate is never destroyed and the child keeps what it
            // took until a signal ends it. It also lets one child serve several starts.
            for (;;) {
                listener.ServeOne([&](const os::ipc::Frame& f) {
                    (void)!::write(frames_[1], &f.kind, sizeof f.kind);
                    return true;
                }, 5000);
            }
            return 0;
        });
        ASSERT_TRUE(child_.WaitForReport(5, kChildLimit)) << "the running instance never got ready";
        ASSERT_EQ(child_.Report(), "ready");
    }
    // The kind of the next frame the running instance got; 0 when none came in time.
    uint32_t FrameReceived() {
        // The parent keeps the write end open too, so a dead child would not show as end of file
        // and a bare read could block for good. The poll limits the wait to 60 seconds.
        pollfd p{frames_[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kChildLimit).count())) != 1) return 0;
        uint32_t kind = 0;
        return ::read(frames_[0], &kind, sizeof kind) == sizeof kind ? kind : 0;
    }

    static constexpr auto kChildLimit = std::chrono::seconds(60);
    fs::path dir_;
    InstancePaths paths_;
    os_testing::ForkedChild child_;
    // Read end, then write end; -1 means no pipe was opened yet, which the closing loops skip.
    int frames_[2]{-1, -1};
};

TEST_F(InstanceGateTest, NoneRunningTakesLockLockFileAndSlotAndGivesThemBack) {
    Prompts prompts;
    int settingsReads = 0;  // the takeover settings matter only when another instance runs
    {
        // The block ends the gate's life, so the checks after it see what its destructor gave
        // back.
        InstanceGate gate;
        ASSERT_EQ(gate.Enter(paths_, std::function<bool()>([&] { return ++settingsReads > 0; }), prompts),
                  StartOutcome::Run);
        EXPECT_EQ(settingsReads, 0);
        EXPECT_EQ(gate.Slot(), 1);
        EXPECT_TRUE(fs::exists(paths_.userLockFile));
        ASSERT_TRUE(gate.Publish());
        EXPECT_EQ(os::ReadLiveInstanceRecord(paths_.instanceRecord)->pid, ::getpid());
    }
    EXPECT_FALSE(fs::exists(paths_.userLockFile));
    EXPECT_FALSE(fs::exists(paths_.instanceRecord));
    EXPECT_EQ(prompts.asked, 0);
    InstanceGate again;
    EXPECT_EQ(again.Enter(paths_, false, prompts), StartOutcome::Run);
    // Getting slot 1 again shows that the first gate's slot was freed as well.
    EXPECT_EQ(again.Slot(), 1);
}

TEST_F(InstanceGateTest, ASecondStartWithoutTakeoverRestoresTheRunningOne) {
    StartRunningInstance(false);
    for (bool offered : {false, true}) {
        Prompts prompts;  // says No when asked
        InstanceGate gate;
        int settingsReads = 0;
        // The callable counts the read and then returns `offered`. With false the user is not
        // asked; with true the user is asked and says No. Both ways end in the same handover.
        EXPECT_EQ(gate.Enter(paths_, std::function<bool()>([&] { return ++settingsReads && offered; }), prompts),
                  StartOutcome::HandedOver);
        EXPECT_EQ(settingsReads, 1);
        EXPECT_EQ(prompts.asked, offered ? 1 : 0);
        EXPECT_EQ(prompts.told, std::vector<bool>{true});
        // Slot 0 means none was taken.
        EXPECT_EQ(gate.Slot(), 0);
        EXPECT_FALSE(gate.HoldsLockFile());
        EXPECT_EQ(FrameReceived(), os::ipc::kRestoreFrame);
    }
    // The running instance still holds its lock file.
    EXPECT_TRUE(fs::exists(paths_.userLockFile));
}

TEST_F(InstanceGateTest, TakeoverAsksTheRunningOneToCloseAndEndsItOnlyWhenItWillNot) {
    for (bool ignoresTerm : {false, true}) {
        SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "closes on SIGTERM");
        StartRunningInstance(ignoresTerm);
        Prompts prompts;
        prompts.yes = true;
        InstanceGate gate;
        EXPECT_EQ(gate.Enter(paths_, true, prompts), StartOutcome::Run);
        EXPECT_EQ(prompts.asked, 1);
        EXPECT_FALSE(gate.HoldsLockFile());
        // The signal that ended the child tells how far the gate went: SIGTERM when that was
        // enough, SIGKILL when it was ignored. Only the second case leaves a debug line.
        const os_testing::ChildEnd end = child_.Wait(kChildLimit);
        EXPECT_TRUE(end.Signalled(ignoresTerm ? SIGKILL : SIGTERM)) << end.Describe();
        EXPECT_EQ(prompts.debug.empty(), !ignoresTerm);
    }
}

TEST_F(InstanceGateTest, AStaleRecordOfAKilledInstanceIsNotTrusted) {
    StartRunningInstance(false);
    // A killed process runs no destructors, so its record stays on disk while the system drops its
    // locks. Though takeover is allowed below, nobody is asked, as no instance is left to take
    // over from.
    child_.Kill();
    ASSERT_TRUE(fs::exists(paths_.instanceRecord));
    Prompts prompts;
    InstanceGate gate;
    EXPECT_EQ(gate.Enter(paths_, true, prompts), StartOutcome::Run);
    EXPECT_EQ(prompts.asked, 0);
    EXPECT_EQ(gate.Slot(), 1);
}

// The pid and start time of the record fit a live process of this user, but that process
// runs another program: nothing to hand over to.
TEST_F(InstanceGateTest, ARecordNamingAnotherProgramIsNotTrusted) {
    os::ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start({"/bin/sleep", "30"}));
    const std::string pid = std::to_string(sleeper.Pid());
    // The error_code overload gives false instead of throwing when the /proc entry cannot be read.
    auto execed = [&] {
        std::error_code ec;
        return fs::equivalent("/proc/" + pid + "/exe", "/bin/sleep", ec);
    };
    // Until the exec is done, the new process still shows the test's own program, which would
    // defeat the test. This tries up to 2000 times, 1 ms apart, so for about two seconds.
    for (int i = 0; i < 2000 && !execed(); ++i) ::usleep(1000);
    std::string id;
    ASSERT_TRUE(os::FormatProcessCreationId(sleeper.Pid(), id));
    std::ofstream(paths_.instanceRecord) << pid << ' ' << id << '\n';
    Prompts prompts;
    InstanceGate gate;
    EXPECT_EQ(gate.Enter(paths_, false, prompts), StartOutcome::Run);
    EXPECT_EQ(gate.Slot(), 1);
    sleeper.Kill();
}

// Without a private runtime folder, or with a lock there that cannot be had, the start is
// refused with a message instead of running unguarded; nothing is left taken.
TEST_F(InstanceGateTest, NoUsableRuntimeFolderRefusesTheStart) {
    // A FIFO exists and its mode lets the owner open it, but it is no regular file, so it cannot
    // serve as the lock.
    const fs::path fifo = dir_ / "fifo.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using Cause = os::RuntimeFolderRefusal::Cause;
    struct Case {
        const char* name;
        std::function<void(InstancePaths&)> change;
        Cause cause;
        const char16_t* debug;
    } cases[] = {
        {"refused folder",
         [](InstancePaths& p) { p.runtimeFolderRefusal = {Cause::kOtherUsersFolder, "/x", 0, false}; },
         Cause::kOtherUsersFolder, u"/x: belongs to another user"},
        {"no folder", [](InstancePaths& p) { p.singleInstanceLock.clear(); }, Cause::kNoFolder, u"no runtime folder"},
        {"lock not a file", [&](InstancePaths& p) { p.singleInstanceLock = fifo; }, Cause::kLockUnavailable,
         u"cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a copy, so `paths_` stays usable for the last start below, which
        // succeeds only if the refused ones left nothing held.
        InstancePaths paths = paths_;
        c.change(paths);
        Prompts prompts;
        InstanceGate gate;
        EXPECT_EQ(gate.Enter(paths, false, prompts), StartOutcome::NoRuntimeFolder);
        EXPECT_EQ(prompts.refused.cause, c.cause);
        EXPECT_NE(prompts.debug.find(u"Runtime folder refused: "), std::u16string::npos);
        EXPECT_NE(prompts.debug.find(c.debug), std::u16string::npos) << os::ToUtf8(prompts.debug);
        EXPECT_EQ(gate.Slot(), 0);
        EXPECT_FALSE(gate.HoldsLockFile());
    }
    InstanceGate gate;
    Prompts prompts;
    EXPECT_EQ(gate.Enter(paths_, false, prompts), StartOutcome::Run);
}

TEST_F(InstanceGateTest, EightTakenSlotsEndTheStartWithCode1010AndReleaseEverything) {
    os::InstanceSlot taken[os::kInstanceSlots];
    for (auto& s : taken) ASSERT_NE(s.Acquire(paths_.slotFolder), 0);
    Prompts prompts;
    InstanceGate gate;
    EXPECT_EQ(gate.Enter(paths_, false, prompts), StartOutcome::NoSlot);
    EXPECT_EQ(prompts.failure, kInitFailureCode);
    EXPECT_TRUE(prompts.debug == u"Fate Error!,Error Code=1010\n");
    EXPECT_FALSE(fs::exists(paths_.userLockFile));
    // `gate` is still alive here, so the lock must have been released when Enter failed, not by
    // the destructor.
    os::FileLock single;
    EXPECT_EQ(single.TryAcquire(paths_.singleInstanceLock), os::FileLock::Outcome::Acquired);
}

TEST(TakeoverOffered, OnlyWithoutAPendingGdtFileAndWithTheSettingsAllowingIt) {
    // This is the one accepted combination; each line after it changes a single argument, and that
    // alone must turn the answer to false.
    EXPECT_TRUE(TakeoverOffered(false, true, true, 0x2));
    EXPECT_FALSE(TakeoverOffered(true, true, true, 0x2));
    EXPECT_FALSE(TakeoverOffered(false, false, true, 0x2));
    EXPECT_FALSE(TakeoverOffered(false, true, false, 0x2));
    EXPECT_FALSE(TakeoverOffered(false, true, true, 0x10001));
}

}  // namespace
}  // namespace shell
