#include "os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/file_modes.h"
#include "os/unique_fd.h"

namespace os {

int OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd = -1;
    bool created = false;
    if (!(flags & O_CREAT)) {
        fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    } else {
        // Made here, or opened as it stands: a file made here is told apart, so that it gets
        // its mode set explicitly.
        for (int round = 0; round < 3 && fd < 0; ++round) {
            fd = ::open(path.c_str(), flags | O_EXCL | O_NONBLOCK, mode);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST || (flags & O_EXCL)) break;
            fd = ::open(path.c_str(), (flags & ~O_CREAT) | O_NONBLOCK);
            if (fd < 0 && errno != ENOENT) break;
        }
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // What the umask gives a new file, whatever a network share's own umask made of it.
    if (created && ::fchmod(fd, mode & ~CurrentUmask() & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadSmallRegularFile(int fd, size_t limit, std::string& out) {
    // The room grows with what is read: a note of a few lines is read often, and the limit is
    // only the bound for one that was never meant to be small.
    out.clear();
    size_t got = 0;
    while (got <= limit) {
        if (got == out.size()) out.resize(std::min(limit + 1, std::max<size_t>(4096, out.size() * 2)));
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

bool ReadSmallRegularFile(const std::filesystem::path& path, size_t limit, std::string& out) {
    out.clear();
    UniqueFd fd(OpenRegularFile(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.ok() && ReadSmallRegularFile(fd.get(), limit, out);
}

}  // namespace os
