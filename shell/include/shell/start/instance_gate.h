// Whether this process may run: one instance per session, at most eight per user. A
// second start hands over to the running instance (restores its window) or, when the user
// agrees, takes over from it: the running one is asked to close and is ended only when it
// has not closed within a bounded wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "os/named_lock.h"
#include "os/runtime_folder.h"

namespace shell {

constexpr int kInitFailureCode = 1010;

struct InstancePaths {
    // The lock, the record and the slots live in the user's private runtime folder; when
    // there is none, why not (the start is refused).
    os::RuntimeFolderRefusal runtimeFolderRefusal;
    std::filesystem::path singleInstanceLock;
    std::filesystem::path instanceRecord;
    std::filesystem::path slotFolder;
    std::filesystem::path userLockFile;  // <program folder>Temp/Lock_<user>.tmp
    std::filesystem::path executable;    // whose other processes a takeover may end
    int closeWaitMs = 10000;             // how long a running instance gets to close
};

// The default places for this process.
InstancePaths DefaultInstancePaths();

class IStartPrompts {
public:
    virtual ~IStartPrompts() = default;
    // The takeover question; true for Yes.
    virtual bool AskTakeover() = 0;
    virtual void ShowInitFailure(int code) = 0;
    // The runtime folder cannot be used safely; `why` names it and says why.
    virtual void ShowRuntimeFolderRefused(const os::RuntimeFolderRefusal& why) = 0;
    virtual void DebugLine(std::u16string_view line) = 0;
    // This start ends because an instance runs; `restored`: that one was asked to come forward.
    virtual void TellAlreadyRunning(bool restored) = 0;
};

enum class StartOutcome {
    Run,              // this process runs
    HandedOver,       // the running instance was asked to come forward; end quietly
    NoSlot,           // eight instances of this user run
    NoRuntimeFolder,  // no private runtime folder (or its lock) could be had: not safe to run
    TakeoverFailed,   // the running instance would not end
};

class InstanceGate {
public:
    ~InstanceGate() { Release(); }

    // `takeoverOffered`: the settings allow a takeover and no ".GDT" argument is pending.
    // Everything taken is released again on every outcome but Run.
    StartOutcome Enter(const InstancePaths& paths, bool takeoverOffered, IStartPrompts& prompts) {
        return Enter(paths, [takeoverOffered] { return takeoverOffered; }, prompts);
    }
    // The same, the takeover settings read only when another instance runs.
    StartOutcome Enter(const InstancePaths& paths, const std::function<bool()>& takeoverOffered,
                       IStartPrompts& prompts);
    // Once the main window listens on its channel: other instances may now find it.
    bool Publish();
    // At the end of the run: the record, the lock file (deleted), the slot and the lock.
    void Release();

    int Slot() const { return slot_.Number(); }
    bool HoldsLockFile() const { return userLock_.Held(); }

private:
    bool TakeOver(IStartPrompts& prompts);

    InstancePaths paths_;
    os::FileLock single_;
    os::FileLock userLock_;
    os::InstanceSlot slot_;
    bool published_ = false;
};

}  // namespace shell

namespace shell {

// The takeover question is asked only without a pending ".GDT" argument (that file belongs
// to the running instance) and when the misc settings could be read, their System flag's
// mode is set and its bit 0x2 allows it.
inline bool TakeoverOffered(bool gdtPending, bool miscSettingsRead, bool systemFlagModeSet, uint32_t systemFlag) {
    return !gdtPending && miscSettingsRead && systemFlagModeSet && (systemFlag & 0x2) != 0;
}

}  // namespace shell
