/*
 * Reads and writes any byte range of a block device or plain file through one interface. Open
 * makes an object that closes its descriptor, while Attach borrows one; both use the constructor,
 * which finds out the block size and whether O_DIRECT is on. Read and Write go to Transfer, which
 * passes files straight through and moves device data in whole blocks. After Release, transfers
 * fail.
 */
#include "os/raw_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/write_all.h"

namespace os {

AlignedBuffer::AlignedBuffer(size_t size) : size_(size) {
    void* p = nullptr;
    // Rounds up to whole alignments, at least one: with an alignment of 4096, 5000 bytes would
    // become 8192 and 0 would become 4096.
    size_t rounded = (std::max<size_t>(size, 1) + kAlignment - 1) / kAlignment * kAlignment;
    if (posix_memalign(&p, kAlignment, rounded) == 0) {
        data_ = static_cast<uint8_t*>(p);
        std::memset(data_, 0, rounded);
    }
}

AlignedBuffer::~AlignedBuffer() { std::free(data_); }

RawDevice::RawDevice(int fd, bool owned) : fd_(fd), owned_(owned) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        block_ = true;
        int ssz = 0;
        blockSize_ = ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0 ? static_cast<size_t>(ssz) : 512;
        int flags = fcntl(fd, F_GETFL);
        direct_ = flags != -1 && (flags & O_DIRECT) != 0;
        // Even without O_DIRECT a device is only ever addressed in whole blocks.
    }
}

RawDevice::~RawDevice() {
    if (owned_ && fd_ >= 0) close(fd_);
}

std::unique_ptr<RawDevice> RawDevice::Open(const std::string& path, bool writable, int* error) {
    int mode = writable ? O_RDWR : O_RDONLY;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return nullptr;
    }
    int fd;
    if (S_ISBLK(st.st_mode)) {
        // O_DIRECT wants memory, offset and length aligned, which the bounce buffer in Transfer
        // provides.
        fd = open(path.c_str(), mode | O_DIRECT | O_SYNC | O_CLOEXEC);
    } else if (S_ISREG(st.st_mode)) {
        fd = open(path.c_str(), mode | O_CLOEXEC);
    } else {
        if (error) *error = EINVAL;
        return nullptr;
    }
    if (fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    return std::unique_ptr<RawDevice>(new RawDevice(fd, true));
}

std::unique_ptr<RawDevice> RawDevice::Attach(int fd) {
    // F_GETFD fails on a number that is no open descriptor.
    if (fd < 0 || fcntl(fd, F_GETFD) == -1) return nullptr;
    return std::unique_ptr<RawDevice>(new RawDevice(fd, false));
}

int RawDevice::Release() {
    int fd = fd_;
    fd_ = -1;
    owned_ = false;
    return fd;
}

uint64_t RawDevice::Size() const {
    // fstat gives no usable size for a block device, so the driver is asked. Either way 0 also
    // means that the size could not be read.
    if (block_) {
        uint64_t bytes = 0;
        return ioctl(fd_, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    struct stat st {};
    return fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

static bool FullPread(int fd, uint8_t* p, size_t n, uint64_t off) {
    while (n > 0) {
        ssize_t r = pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        // 0 is the end of the file or device: a range reaching past it fails as a whole, though
        // the buffer may be partly filled.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return true;
}

bool RawDevice::Transfer(uint64_t offset, void* buffer, size_t length, bool write) {
    if (fd_ < 0) return false;
    if (length == 0) return true;
    auto* user = static_cast<uint8_t*>(buffer);
    if (!block_) {
        // Each write to a plain file is synced before it counts as done.
        if (write) return PWriteAll(fd_, user, length, offset) && fsync(fd_) == 0;
        return FullPread(fd_, user, length, offset);
    }
    // Devices: go through an aligned bounce buffer covering whole blocks, in pieces so
    // that a large transfer does not need a buffer of its own size.
    const uint64_t bs = blockSize_;
    constexpr size_t kChunk = 256 * 1024;
    AlignedBuffer bounce(kChunk);
    if (!bounce.ok()) return false;
    uint64_t pos = offset;
    size_t done = 0;
    while (done < length) {
        // With 512-byte blocks, 100 bytes at offset 1000 give start 512, lead 488 and span 1024,
        // so blocks 1 and 2 are moved.
        uint64_t start = pos / bs * bs;
        size_t lead = static_cast<size_t>(pos - start);
        // One block is kept back for the lead, so that the rounded span still fits the buffer when
        // the block size divides kChunk.
        size_t want = std::min(length - done, kChunk - static_cast<size_t>(bs));
        size_t span = static_cast<size_t>((lead + want + bs - 1) / bs * bs);
        if (span > kChunk) {
            span = kChunk;
            want = span - lead;
        }
        bool partial = lead != 0 || (lead + want) % bs != 0;
        // A write that covers a block only in part reads it first, so that the bytes around the
        // range go back unchanged; whole blocks need no read.
        if (!write || partial) {
            if (!FullPread(fd_, bounce.data(), span, start)) return false;
        }
        if (write) {
            std::memcpy(bounce.data() + lead, user + done, want);
            if (!PWriteAll(fd_, bounce.data(), span, start)) return false;
        } else {
            std::memcpy(user + done, bounce.data() + lead, want);
        }
        done += want;
        pos += want;
    }
    // Without O_DIRECT the data may still lie in the page cache, so fsync decides whether the
    // write succeeded.
    if (write && !direct_) return fsync(fd_) == 0;
    return true;
}

bool RawDevice::Read(uint64_t offset, void* buffer, size_t length) {
    return Transfer(offset, buffer, length, false);
}

bool RawDevice::Write(uint64_t offset, const void* buffer, size_t length) {
    // Transfer only reads from the buffer when writing, so the caller's data stays unchanged
    // despite the cast.
    return Transfer(offset, const_cast<void*>(buffer), length, true);
}

bool RawDevice::Flush() { return fd_ >= 0 && fsync(fd_) == 0; }

}  // namespace os
