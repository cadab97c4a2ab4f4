#include "os/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    errno = EXDEV;
    return -1;
}

}  // namespace os
