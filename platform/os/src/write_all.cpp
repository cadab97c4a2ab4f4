/*
 * Writes a whole buffer to a descriptor, calling write or pwrite again after a short count or an
 * interrupting signal until nothing is left.
 */
#include "os/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

template <typename Step>
bool Whole(const void* data, size_t size, Step step) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = step(p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A zero count sets no errno, so callers get a reason here instead of an endless
            // retry.
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
    return Whole(data, size, [fd](const char* p, size_t n) { return ::write(fd, p, n); });
}

bool PWriteAll(int fd, const void* data, size_t size, uint64_t offset) {
    const char* start = static_cast<const char*>(data);
    return Whole(data, size, [fd, start, offset](const char* p, size_t n) {
        // The offset follows `p`: from offset 100, after 30 bytes, the next call writes at 130.
        return ::pwrite(fd, p, n, static_cast<off_t>(offset + static_cast<uint64_t>(p - start)));
    });
}

}  // namespace os
