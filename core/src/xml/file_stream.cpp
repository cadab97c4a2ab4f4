/*
 * Implements the XML layer's stream calls directly on a POSIX file descriptor, which the object
 * owns and closes. The file offset is the kernel's, so reads, writes, seeks and SetSize all move
 * one shared position. Failed system calls come back as HResult codes.
 */
#include "core/xml/file_stream.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using xml::HResult;

FileStream::~FileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Reaching the end of the file is not an error: the result is kOk with done below count. After a
// failure, done still tells how many bytes arrived before it.
HResult FileStream::Read(void* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    auto* out = static_cast<char*>(buffer);
    uint32_t total = 0;
    // Like a read of a file handle: as many bytes as asked unless the file ends first.
    while (total < count) {
        const ssize_t n = ::read(fd_, out + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return xml::HResultFromErrno(errno);
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return xml::kOk;
}

HResult FileStream::Write(const void* bytes, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    const auto* in = static_cast<const char*>(bytes);
    uint32_t total = 0;
    // One write call may take only part of the data, so the loop continues from where it stopped;
    // a signal's interruption is simply retried.
    while (total < count) {
        const ssize_t n = ::write(fd_, in + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return xml::HResultFromErrno(errno);
        }
        total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return xml::kOk;
}

// An unknown origin is refused before the offset moves, and newPosition is written only on
// success.
HResult FileStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
    int whence;
    switch (origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return xml::kInvalidFunction;
    }
    const off_t at = ::lseek(fd_, static_cast<off_t>(move), whence);
    if (at < 0) return xml::HResultFromErrno(errno);
    if (newPosition) *newPosition = static_cast<uint64_t>(at);
    return xml::kOk;
}

HResult FileStream::SetSize(uint64_t size) {
    // The range is checked before the cast, since a larger value would turn negative as a signed
    // offset. The seek leaves the position at the new end, as ftruncate itself does not move it.
    if (size > static_cast<uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0)
        return xml::kSeekError;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return xml::kAccessDenied;
    return xml::kOk;
}

HResult FileStream::Stat(uint64_t* size) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return xml::HResultFromErrno(errno);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return xml::kOk;
}
