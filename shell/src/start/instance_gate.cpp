#include "shell/start/instance_gate.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/appfolder.h"
#include "os/instance_record.h"
#include "os/ipc_channel.h"
#include "os/runtime_folder.h"
#include "os/text.h"
#include "shell/start/runtime_folder_refusal_text.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

std::string UserName() {
    // The lock file's name only; an odd name must not leave the Temp folder.
    std::string name = std::to_string(geteuid());
    if (const char* user = getenv("USER"); user && *user) name = user;
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '.' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return name.substr(0, 259);
}

// Waits until the single-instance lock is ours or the time is over.
bool AcquireWithin(os::FileLock& lock, const fs::path& path, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (lock.TryAcquire(path) == os::FileLock::Outcome::Acquired) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Restore(pid_t pid) { os::ipc::Send(os::ipc::ChannelPath(pid), {os::ipc::kRestoreFrame, {}}); }

}  // namespace

InstancePaths DefaultInstancePaths() {
    InstancePaths p;
    if (os::RuntimeFolder(&p.runtimeFolderRefusal).empty() && !p.runtimeFolderRefusal)
        p.runtimeFolderRefusal.cause = os::RuntimeFolderRefusal::Cause::kNoFolder;
    p.singleInstanceLock = os::SingleInstanceLockPath();
    p.instanceRecord = os::InstanceRecordPath();
    p.slotFolder = os::InstanceSlot::DefaultFolder();
    p.userLockFile = fs::path(os::ToUtf8(GetAppTempFolder())) / ("Lock_" + UserName() + ".tmp");
    p.executable = os::ToUtf8(GetExePath());
    return p;
}

bool InstanceGate::TakeOver(IStartPrompts& prompts) {
    // Ask first (SIGTERM ends an instance through its normal shut-down, which keeps its
    // work); end it by force only when it has not closed in time.
    std::vector<pid_t> others;
    if (const auto record = os::ReadLiveInstanceRecord(paths_.instanceRecord, os::kThisProgram)) others.push_back(record->pid);
    else others = os::OtherProcessesOf(paths_.executable);
    for (pid_t pid : others) kill(pid, SIGTERM);
    if (AcquireWithin(single_, paths_.singleInstanceLock, paths_.closeWaitMs)) return true;
    prompts.DebugLine(u"Previous instance did not close, ending it\n");
    for (pid_t pid : others) kill(pid, SIGKILL);
    return AcquireWithin(single_, paths_.singleInstanceLock, 2000);
}

StartOutcome InstanceGate::Enter(const InstancePaths& paths, const std::function<bool()>& takeoverOffered,
                                 IStartPrompts& prompts) {
    Release();
    paths_ = paths;
    // Without its own folder the guard could be switched off or the start blocked by whoever
    // holds the names, so nothing runs without it.
    using Cause = os::RuntimeFolderRefusal::Cause;
    auto refuse = [&](const os::RuntimeFolderRefusal& why) {
        prompts.ShowRuntimeFolderRefused(why);
        prompts.DebugLine(u"Runtime folder refused: " + RuntimeFolderRefusalText(why, false) + u"\n");
        Release();
        return StartOutcome::NoRuntimeFolder;
    };
    if (paths_.runtimeFolderRefusal) return refuse(paths_.runtimeFolderRefusal);
    if (paths_.singleInstanceLock.empty() || paths_.instanceRecord.empty() || paths_.slotFolder.empty())
        return refuse({Cause::kNoFolder, {}, 0, false});
    const auto outcome = single_.TryAcquire(paths_.singleInstanceLock);
    if (outcome == os::FileLock::Outcome::Failed)
        return refuse({Cause::kLockUnavailable, paths_.singleInstanceLock, 0, false});
    bool tookOver = false;
    if (outcome == os::FileLock::Outcome::Busy) {
        const auto running = os::ReadLiveInstanceRecord(paths_.instanceRecord, os::kThisProgram);
        if (!running) prompts.DebugLine(u"Could not found previous instance main window!\n");
        if (!takeoverOffered() || !prompts.AskTakeover()) {
            if (running) Restore(running->pid);
            prompts.TellAlreadyRunning(running.has_value());
            return StartOutcome::HandedOver;
        }
        if (!TakeOver(prompts)) {
            Release();
            return StartOutcome::TakeoverFailed;
        }
        tookOver = true;
    }
    // Holding the lock while a live record names another process: that one is still
    // there (between giving up the lock and ending), so it is the one to bring forward.
    if (const auto running = os::ReadLiveInstanceRecord(paths_.instanceRecord, os::kThisProgram); running && running->pid != getpid()) {
        Restore(running->pid);
        Release();
        prompts.TellAlreadyRunning(true);
        return StartOutcome::HandedOver;
    }
    // A lock file that cannot be had is not fatal; a takeover goes on without one.
    if (!tookOver) userLock_.TryAcquire(paths_.userLockFile);
    if (slot_.Acquire(paths_.slotFolder) == 0) {
        prompts.ShowInitFailure(kInitFailureCode);
        prompts.DebugLine(u"Fate Error!,Error Code=1010\n");
        Release();
        return StartOutcome::NoSlot;
    }
    return StartOutcome::Run;
}

bool InstanceGate::Publish() {
    published_ = os::WriteInstanceRecord(paths_.instanceRecord);
    return published_;
}

void InstanceGate::Release() {
    if (published_) os::RemoveOwnInstanceRecord(paths_.instanceRecord);
    published_ = false;
    userLock_.ReleaseAndDelete();
    slot_.Release();
    single_.Release();
}

}  // namespace shell
