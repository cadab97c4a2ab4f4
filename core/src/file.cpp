/*
 * Wraps a POSIX descriptor as a file object that throws CFileException on failed reads, writes,
 * seeks and length changes, while Open and SetMode report by their result. Open turns the mode
 * flags into open flags and stores the descriptor last, so a failed Open leaves the object closed.
 * Two helpers convert between UTF-16 text and filesystem paths.
 */
#include "core/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/regular_file.h"
#include "os/text.h"
#include "os/write_all.h"

namespace {

[[noreturn]] void ThrowErrno(const std::filesystem::path& path, const char* what) {
    // errno is copied before anything else, since building the message may change it; callers must
    // come here straight from the failed call.
    const int e = errno;
    CFileException::Cause cause = CFileException::genericException;
    if (e == ENOSPC || e == EDQUOT) cause = CFileException::diskFull;
    else if (e == EACCES || e == EPERM || e == EROFS) cause = CFileException::accessDenied;
    else if (e == ENOENT) cause = CFileException::fileNotFound;
    else if (e == EIO) cause = CFileException::hardIO;
    throw CFileException(cause, std::string(what) + " " + path.string() + ": " + std::strerror(e), e);
}

}  // namespace

CDiskFile::~CDiskFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool CDiskFile::Open(const std::filesystem::path& path, unsigned flags, int* osError) {
    Close();
    int oflags = O_CLOEXEC;
    if (flags & modeReadWrite) oflags |= O_RDWR;
    else if (flags & modeWrite) oflags |= O_WRONLY;
    else oflags |= O_RDONLY;
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        // modeCreate alone empties an existing file; with modeNoTruncate its content stays.
        if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
    }
    if (flags & osWriteThrough) oflags |= O_DSYNC;
    const int fd = os::OpenRegularFile(path, oflags);
    if (fd < 0) {
        if (osError) *osError = errno;
        return false;
    }
    // LOCK_NB makes a file that is locked elsewhere fail at once instead of waiting. The lock
    // belongs to the open descriptor, so it lasts beyond this call.
    if ((flags & shareExclusive) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (osError) *osError = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool CDiskFile::SetMode(unsigned mode) { return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0; }

uint64_t CDiskFile::GetPosition() const {
    const off_t p = ::lseek(fd_, 0, SEEK_CUR);
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t CDiskFile::Seek(int64_t offset, int origin) {
    // An origin that is neither begin nor current counts from the end.
    const int whence = origin == begin ? SEEK_SET : origin == current ? SEEK_CUR : SEEK_END;
    const off_t p = ::lseek(fd_, offset, whence);
    if (p < 0) throw CFileException(CFileException::badSeek, "bad seek in " + path_.string(), errno);
    return static_cast<uint64_t>(p);
}

void CDiskFile::SetLength(uint64_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) ThrowErrno(path_, "cannot set length of");
}

uint64_t CDiskFile::GetLength() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint32_t CDiskFile::Read(void* buffer, uint32_t count) {
    if (count == 0) return 0;
    if (!buffer) throw CInvalidArgException();
    uint32_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    // One read may return less than asked, so it repeats until count is reached; a smaller result
    // therefore means the end of the file.
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(path_, "cannot read");
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

void CDiskFile::Write(const void* buffer, uint32_t count) {
    if (count == 0) return;
    if (!buffer) throw CInvalidArgException();
    if (!os::WriteAll(fd_, buffer, count)) ThrowErrno(path_, "cannot write");
}

void CDiskFile::Flush() {
    // EINVAL tells that this kind of descriptor cannot be synced, so it does not count as a
    // failure.
    if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL) ThrowErrno(path_, "cannot flush");
}

void CDiskFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Each backslash becomes a slash, so "a\b.txt" names b.txt in folder a.
std::filesystem::path ToPath(std::u16string_view text) {
    std::string s = os::ToUtf8(text);
    for (auto& c : s)
        if (c == '\\') c = '/';
    return std::filesystem::path(s);
}

std::u16string FromPath(const std::filesystem::path& path) { return os::FromUtf8(path.string()); }
