/*
 * Opens folders as descriptors and tells which mount a descriptor lies on, so that a walk down a
 * tree can stop where another file system is mounted. MountOf fills a device and mount id, OnMount
 * compares a descriptor's with ones taken earlier, and OpenSubfolderOnItsMount puts that check
 * around OpenSubfolder. The last two functions go by a file system's type number instead.
 */
#include "os/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace os {

int OpenFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenSubfolder(int dir, const std::string& name) {
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool MountOf(int fd, Mount& out) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0) {
        out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        // 0 stands for a mount id the kernel did not report; the device number alone then tells
        // mounts apart.
        out.id = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    out.device = st.st_dev;
    out.id = 0;
    return true;
}

bool OnMount(int fd, const Mount& mount) {
    Mount m;
    return MountOf(fd, m) && m == mount;
}

int OpenSubfolderOnItsMount(int dir, const std::string& name) {
    Mount mount;
    if (!MountOf(dir, mount)) return -1;
    const int sub = OpenSubfolder(dir, name);
    if (sub < 0 || OnMount(sub, mount)) return sub;
    ::close(sub);
    // Set after close, which may change errno itself.
    errno = EXDEV;
    return -1;
}

bool IsNetworkFileSystem(long type) {
    // Where long has 32 bits, 0xFF534D42 arrives as a negative number; the cast lets it match its
    // case.
    switch (static_cast<unsigned long>(type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x73757245:  // Coda
            return true;
        default:
            return false;
    }
}

bool KeepsInodeNumbers(int fd) {
    constexpr unsigned long kFuse = 0x65735546;
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return false;
    return !IsNetworkFileSystem(st.f_type) && static_cast<unsigned long>(st.f_type) != kFuse;
}

}  // namespace os
