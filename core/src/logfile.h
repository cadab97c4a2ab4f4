// File-descriptor helpers shared by the logs (internal).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace logfile {

inline bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool PWriteAll(int fd, const void* data, size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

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
    if (!tail.empty() && !PWriteAll(fd, tail.data(), tail.size(), 0)) return false;
    return ::ftruncate(fd, static_cast<off_t>(tail.size())) == 0;
}

}  // namespace logfile
