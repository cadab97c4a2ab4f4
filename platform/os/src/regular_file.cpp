#include "os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/unique_fd.h"

namespace os {

int OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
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
