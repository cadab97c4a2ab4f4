#include "shell/start/instance_gate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "os/instance_record.h"
#include "os/ipc_channel.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

struct Prompts : IStartPrompts {
    bool AskTakeover() override {
        ++asked;
        return yes;
    }
    void ShowInitFailure(int code) override { failure = code; }
    void DebugLine(std::u16string_view line) override { debug += line; }
    void TellAlreadyRunning(bool restored) override { told.push_back(restored); }
    bool yes = false;
    std::vector<bool> told;
    int asked = 0;
    int failure = 0;
    std::u16string debug;
};

class InstanceGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "instance_gate_test_XXXXXX").string();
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
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Another instance that entered, published its record and serves its channel; it
    // writes the kind of the frame it got to `frames_` and then waits to be ended.
    void StartRunningInstance(bool ignoreTerm) {
        ASSERT_EQ(::pipe(ready_), 0);
        ASSERT_EQ(::pipe(frames_), 0);
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
            Prompts prompts;
            InstanceGate gate;
            os::ipc::Listener listener;
            const bool ok = gate.Enter(paths_, false, prompts) == StartOutcome::Run && gate.Publish() &&
                            listener.Open(os::ipc::ChannelPath(::getpid()));
            const char flag = ok ? 1 : 0;
            (void)!::write(ready_[1], &flag, 1);
            for (;;) {
                listener.ServeOne([&](const os::ipc::Frame& f) {
                    (void)!::write(frames_[1], &f.kind, sizeof f.kind);
                    return true;
                }, 5000);
            }
        }
        char flag = 0;
        ASSERT_EQ(::read(ready_[0], &flag, 1), 1);
        ASSERT_EQ(flag, 1);
    }
    uint32_t FrameReceived() {
        uint32_t kind = 0;
        return ::read(frames_[0], &kind, sizeof kind) == sizeof kind ? kind : 0;
    }
    bool ChildEnded() {
        int status = 0;
        if (::waitpid(child_, &status, 0) != child_) return false;
        child_ = -1;
        return true;
    }

    fs::path dir_;
    InstancePaths paths_;
    pid_t child_ = -1;
    int ready_[2]{}, frames_[2]{};
};

TEST_F(InstanceGateTest, NoneRunningTakesLockLockFileAndSlotAndGivesThemBack) {
    Prompts prompts;
    int settingsReads = 0;  // the takeover settings matter only when another instance runs
    {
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
    EXPECT_EQ(again.Slot(), 1);
}

TEST_F(InstanceGateTest, ASecondStartWithoutTakeoverRestoresTheRunningOne) {
    StartRunningInstance(false);
    for (bool offered : {false, true}) {
        Prompts prompts;  // says No when asked
        InstanceGate gate;
        int settingsReads = 0;
        EXPECT_EQ(gate.Enter(paths_, std::function<bool()>([&] { return ++settingsReads && offered; }), prompts),
                  StartOutcome::HandedOver);
        EXPECT_EQ(settingsReads, 1);
        EXPECT_EQ(prompts.asked, offered ? 1 : 0);
        EXPECT_EQ(prompts.told, std::vector<bool>{true});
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
        const pid_t other = child_;
        Prompts prompts;
        prompts.yes = true;
        InstanceGate gate;
        EXPECT_EQ(gate.Enter(paths_, true, prompts), StartOutcome::Run);
        EXPECT_EQ(prompts.asked, 1);
        EXPECT_FALSE(gate.HoldsLockFile());
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        child_ = -1;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), ignoresTerm ? SIGKILL : SIGTERM);
        EXPECT_EQ(prompts.debug.empty(), !ignoresTerm);
    }
}

TEST_F(InstanceGateTest, AStaleRecordOfAKilledInstanceIsNotTrusted) {
    StartRunningInstance(false);
    ::kill(child_, SIGKILL);
    ASSERT_TRUE(ChildEnded());
    ASSERT_TRUE(fs::exists(paths_.instanceRecord));
    Prompts prompts;
    InstanceGate gate;
    EXPECT_EQ(gate.Enter(paths_, true, prompts), StartOutcome::Run);
    EXPECT_EQ(prompts.asked, 0);
    EXPECT_EQ(gate.Slot(), 1);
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
    os::FileLock single;
    EXPECT_EQ(single.TryAcquire(paths_.singleInstanceLock), os::FileLock::Outcome::Acquired);
}

TEST(TakeoverOffered, OnlyWithoutAPendingGdtFileAndWithTheSettingsAllowingIt) {
    EXPECT_TRUE(TakeoverOffered(false, true, true, 0x2));
    EXPECT_FALSE(TakeoverOffered(true, true, true, 0x2));
    EXPECT_FALSE(TakeoverOffered(false, false, true, 0x2));
    EXPECT_FALSE(TakeoverOffered(false, true, false, 0x2));
    EXPECT_FALSE(TakeoverOffered(false, true, true, 0x10001));
}

}  // namespace
}  // namespace shell
