/*
 * Lets processes exclude each other with flock on files, either on one given path or on the first
 * free slot of a numbered row. The lock lives as long as the open descriptor, so it also goes when
 * its holder exits or crashes. Both classes let go of an earlier lock first, and keep a new
 * descriptor only once it is locked.
 */
#include "os/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/runtime_folder.h"

namespace fs = std::filesystem;

namespace os {
namespace {

constexpr char kSingleInstanceName[] = "{04DF1186-79BA-4b15-97E8-5291471D697D}.lock";
constexpr char kSlotPrefix[] = "{0313415E-E65D-49c9-81A1-2C33E07BDACC}-";

// Opens without following a link; O_NONBLOCK keeps a planted FIFO from hanging the open.
int OpenLockFile(const fs::path& path, int mode) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
        // Another process may create the file between the two opens; it is then opened as an
        // existing one.
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TryExclusive(int fd, bool* busy) {
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    // Tells a lock held elsewhere from a real error. The slot search passes null, since either way
    // it moves on.
    if (busy) *busy = r != 0 && errno == EWOULDBLOCK;
    return r == 0;
}

}  // namespace

FileLock::Outcome FileLock::TryAcquire(const fs::path& path, int mode) {
    Release();
    UniqueFd fd(OpenLockFile(path, mode));
    if (!fd.ok()) return Outcome::Failed;
    bool busy = false;
    if (!TryExclusive(fd.get(), &busy)) return busy ? Outcome::Busy : Outcome::Failed;
    fd_.Reset(fd.release());
    path_ = path;
    return Outcome::Acquired;
}

void FileLock::Release() {
    fd_.Close();
    path_.clear();
}

void FileLock::ReleaseAndDelete() {
    // Only a holder deletes the file, and it must do so before Release clears the path.
    if (fd_.ok()) ::unlink(path_.c_str());
    Release();
}

fs::path SingleInstanceLockPath() {
    const fs::path folder = RuntimeFolder();
    return folder.empty() ? fs::path() : folder / kSingleInstanceName;
}

fs::path InstanceSlot::DefaultFolder() { return RuntimeFolder(); }

int InstanceSlot::Acquire(const fs::path& folder) {
    Release();
    if (folder.empty()) return 0;
    // Slots count from 1 because 0 means that none was obtained. With 1 and 2 held elsewhere, the
    // result is 3.
    for (int n = 1; n <= kInstanceSlots; ++n) {
        UniqueFd fd(OpenLockFile(folder / (kSlotPrefix + std::to_string(n)), 0600));
        if (!fd.ok() || !TryExclusive(fd.get(), nullptr)) continue;
        fd_.Reset(fd.release());
        number_ = n;
        return n;
    }
    return 0;
}

void InstanceSlot::Release() {
    fd_.Close();
    number_ = 0;
}

}  // namespace os
