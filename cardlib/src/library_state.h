// The library's process-wide state (failure callback, backup-used value, card file-name
// table) behind one mutex, and the guard that keeps exceptions inside the library.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cardlib/plexmod_types.h"

namespace plexmod {

CardLogCallback SetLogCallback(CardLogCallback callback);
// Delivers an event to the callback installed now; the callback runs on the calling thread,
// outside the lock.
void ReportEvent(int32_t code, void* data, void* count);

void SetBackupUsed(uint32_t value);
uint32_t BackupUsed();

// The four card files in the order they are checked: settings, log, sample, control.
std::u16string CardFileName(int index);
void SetSampleFileNameEntry(const char16_t* name);

// The administrator test, asked once per process and then kept. Tests may set the answer
// (nullopt asks the system again on the next call).
bool UserIsAdmin();
void SetUserIsAdminForTesting(std::optional<bool> answer);

// Runs before each write the library makes to a card volume itself (offset, length); false
// makes the write fail as a device error would, and a throw stops the operation there as a
// killed process would. Only tests install one; it is empty otherwise.
using CardWriteHook = std::function<bool(uint64_t, size_t)>;
void SetCardWriteHookForTesting(CardWriteHook hook);
CardWriteHook CurrentCardWriteHook();

// The drive letter of a drive argument (its low 16 bits), 0 for none.
inline char16_t DriveLetter(uint32_t drive) { return static_cast<char16_t>(drive & 0xFFFF); }

// Runs `f`; any exception becomes the failure value.
template <typename R, typename F>
R Guard(R failure, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

}  // namespace plexmod
