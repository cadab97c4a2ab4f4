// What the logs do to their files beyond writing them whole (internal).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "os/write_all.h"

namespace logfile {

inline bool PReadAll(int fd, std::string& out, size_t size, off_t offset) {
    out.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Moves the bytes from `keep` to the end to the start of the file and cuts it there.
inline bool KeepTail(int fd, uint64_t size, uint64_t keep) {
    std::string tail;
    if (keep < size && !PReadAll(fd, tail, size - keep, static_cast<off_t>(keep))) return false;
    if (!tail.empty() && !os::PWriteAll(fd, tail.data(), tail.size(), 0)) return false;
    return ::ftruncate(fd, static_cast<off_t>(tail.size())) == 0;
}

}  // namespace logfile
