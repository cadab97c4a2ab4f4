#include "checked_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_step.h"
#include "os/open_folder.h"

namespace records {
namespace {

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where the folder does not keep its files' numbers, a file whose number changed is still the
// one moved if it is of the same kind, size and time.
bool SameMoved(const struct stat& a, const struct stat& b, bool inodesKept) {
    if (SameEntry(a, b)) return true;
    return !inodesKept && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

bool RenameFree(int fromDir, const std::string& from, int toDir, const std::string& to, bool folder, int& error) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return false;
    // A share that refuses the flag: an empty entry made exclusively holds the name against
    // every other workstation until the rename replaces it.
    const int made = folder ? ::mkdirat(toDir, to.c_str(), 0700)
                            : ::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) {
        error = errno;
        return false;
    }
    if (!folder) ::close(made);
    struct stat claim {};
    const bool seen = ::fstatat(toDir, to.c_str(), &claim, AT_SYMLINK_NOFOLLOW) == 0;
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return true;
    error = errno;
    struct stat now {};
    if (seen && ::fstatat(toDir, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameEntry(now, claim))
        ::unlinkat(toDir, to.c_str(), folder ? AT_REMOVEDIR : 0);
    return false;
}

Reached Reach(int dir, const std::string& name, bool make, mode_t mode) {
    Reached r;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) {
        r.dir = dir;
        r.leaf = name;
        return r;
    }
    const std::string sub = name.substr(0, slash);
    r.leaf = name.substr(slash + 1);
    r.sub.Reset(os::OpenSubfolderOnItsMount(dir, sub));
    if (!r.sub.ok() && make && errno == ENOENT && ::mkdirat(dir, sub.c_str(), 0700) == 0) {
        r.sub.Reset(os::OpenSubfolderOnItsMount(dir, sub));
        struct stat st {};
        if (r.sub.ok() && ::fstat(r.sub.get(), &st) == 0) ::fchmod(r.sub.get(), mode | (st.st_mode & S_ISGID));
    }
    r.dir = r.sub.ok() ? r.sub.get() : -1;
    return r;
}

Moved MoveChecked(int fromDir, const std::string& from, int toDir, const std::string& to, const FileIdentity& id,
                  bool inodesKept, int& error) {
    os::FileStep();
    const Reached a = Reach(fromDir, from);
    FileIdentity now;
    struct stat held {};
    if (a.dir < 0 || !IdentityAt(a.dir, a.leaf, now, &held) || !SameFile(id, now, inodesKept)) return Moved::kChanged;
    const Reached b = Reach(toDir, to, true);
    if (b.dir < 0) {
        error = errno;
        return Moved::kFailed;
    }
    if (!RenameFree(a.dir, a.leaf, b.dir, b.leaf, id.kind == 'd', error)) return error == EEXIST ? Moved::kTaken : Moved::kFailed;
    // A moment of its own: what the check finds may move back. A share's client may have
    // numbered the file anew by then.
    os::FileStep();
    struct stat there {};
    if (::fstatat(b.dir, b.leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameMoved(there, held, inodesKept))
        return Moved::kYes;
    // Another file took the name between the look and the move, and moved instead: it goes back.
    int ignored = 0;
    RenameFree(b.dir, b.leaf, a.dir, a.leaf, S_ISDIR(there.st_mode), ignored);
    return Moved::kChanged;
}

bool Present(int dir, const std::string& name) {
    const Reached r = Reach(dir, name);
    struct stat st {};
    if (r.dir < 0) return Nested(name) && errno != ENOENT;  // a link or a file where the subfolder goes
    return ::fstatat(r.dir, r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool HeldAt(int dir, const NotedFile& file, const std::vector<NotedFile>& all, bool inodesKept) {
    FileIdentity now;
    if (!IdentityAt(dir, file.name, now) || !SameFile(file.id, now, inodesKept)) return false;
    if (file.id.kind != 'd') return true;
    for (const NotedFile& inside : all) {
        if (inside.name.size() <= file.name.size() || inside.name.compare(0, file.name.size(), file.name) != 0 ||
            inside.name[file.name.size()] != '/')
            continue;
        if (!IdentityAt(dir, inside.name, now) || !SameFile(inside.id, now, inodesKept)) return false;
    }
    return true;
}

At Locate(const NotedFile& file, const std::vector<NotedFile>& all, int here, int aside, bool inodesKept) {
    if (HeldAt(here, file, all, inodesKept)) return At::kHere;
    if (aside >= 0 && HeldAt(aside, file, all, inodesKept)) return At::kAside;
    return Present(here, file.name) ? At::kChanged : At::kGone;
}

}  // namespace records
