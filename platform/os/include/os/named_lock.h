// Named locks: an exclusive flock on a file. The lock lives as long as the descriptor, so a
// process that dies, however it dies, releases it; the file itself is never deleted to free
// the lock, because a second process could then lock a fresh file of the same name.
#pragma once

#include <filesystem>

#include "os/unique_fd.h"

namespace os {

class FileLock {
public:
    enum class Outcome { Acquired, Busy, Failed };

    // Opens (creating with `mode` when missing, never truncating, never through a link) and
    // tries an exclusive, non-blocking flock. Busy when another descriptor holds it.
    Outcome TryAcquire(const std::filesystem::path& path, int mode = 0600);
    bool Held() const { return fd_.ok(); }
    const std::filesystem::path& Path() const { return path_; }
    void Release();
    // For the end of a run only: unlinks while still holding, then closes.
    void ReleaseAndDelete();

private:
    UniqueFd fd_;
    std::filesystem::path path_;
};

// The per-session single-instance lock, a file in the runtime folder; empty when there is no
// runtime folder.
std::filesystem::path SingleInstanceLockPath();

constexpr int kInstanceSlots = 8;

// The instance slots: one file per slot in the runtime folder, which no other user may
// enter. A slot file that cannot be opened counts as taken.
class InstanceSlot {
public:
    // Takes the first free slot of 1..kInstanceSlots; 0 when all are taken.
    int Acquire(const std::filesystem::path& folder = DefaultFolder());
    int Number() const { return number_; }
    void Release();
    static std::filesystem::path DefaultFolder();

private:
    UniqueFd fd_;
    int number_ = 0;
};

}  // namespace os
