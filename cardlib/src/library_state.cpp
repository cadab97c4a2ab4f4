/*
 * Keeps the library's process-wide settings in one object, built on first use, and lets the
 * accessors reach it under a single mutex. Values leave as copies, so no caller holds a reference
 * into the shared state after the lock is released. The event callback and the system's rights
 * query run while the mutex is free.
 */
#include "library_state.h"

#include <mutex>

#include "cardlib/config_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/parameter_file_format.h"
#include "cardlib/plexmod_api.h"
#include "os/text.h"
#include "os/user_rights.h"

namespace plexmod {
namespace {

struct State {
    std::mutex mutex;
    CardLogCallback callback = nullptr;
    uint32_t backupUsed = 0;
    std::optional<bool> admin;
    CardWriteHook writeHook;
    std::u16string names[4] = {os::FromUtf8(config::kFileName), os::FromUtf8(logfile::kFileName),
                               param::kSampleName1, os::FromUtf8(cec::kFileName)};
};

State& TheState() {
    static State state;
    return state;
}

}  // namespace

// Returns the callback just installed, not the one it replaces.
CardLogCallback SetLogCallback(CardLogCallback callback) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.callback = callback;
    return callback;
}

void ReportEvent(int32_t code, void* data, void* count) {
    auto& s = TheState();
    // The callback is copied out because the mutex is not recursive: a callback that called
    // SetLogCallback or CardFileName under the lock would deadlock.
    CardLogCallback cb;
    {
        std::lock_guard lock(s.mutex);
        cb = s.callback;
    }
    if (cb) cb(code, data, count);
}

void SetBackupUsed(uint32_t value) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.backupUsed = value;
}

uint32_t BackupUsed() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    return s.backupUsed;
}

std::u16string CardFileName(int index) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    // An index outside 0 to 3 gives an empty string.
    return index >= 0 && index < 4 ? s.names[index] : std::u16string();
}

bool UserIsAdmin() {
    auto& s = TheState();
    {
        std::lock_guard lock(s.mutex);
        if (s.admin) return *s.admin;
    }
    const bool answer = os::MayUseRawDisks();
    std::lock_guard lock(s.mutex);
    // Two threads may both have asked the system; the first stored answer stays and both return
    // it.
    if (!s.admin) s.admin = answer;
    return *s.admin;
}

void SetUserIsAdminForTesting(std::optional<bool> answer) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.admin = answer;
}

void SetCardWriteHookForTesting(CardWriteHook hook) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.writeHook = std::move(hook);
}

CardWriteHook CurrentCardWriteHook() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    return s.writeHook;
}

void SetSampleFileNameEntry(const char16_t* name) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    // A null name empties the sample entry.
    s.names[2] = name ? name : u"";
}

}  // namespace plexmod

extern "C" CardLogCallback CardSetLogCallback(CardLogCallback callback) {
    return plexmod::Guard<CardLogCallback>(nullptr, [&] { return plexmod::SetLogCallback(callback); });
}
