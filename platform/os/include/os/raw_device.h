// Sector-level access to a volume: a block device of a card in a reader, or an image file of
// one. Block devices are opened unbuffered and write-through, so what is read back is what the
// card holds; image files use plain positioned reads and writes followed by a flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace os {

// A byte buffer aligned for unbuffered device I/O.
class AlignedBuffer {
public:
    static constexpr size_t kAlignment = 4096;
    explicit AlignedBuffer(size_t size);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool ok() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

class RawDevice {
public:
    // Opens a block device (O_DIRECT | O_SYNC) or a regular file; null on failure with the
    // errno value in *error when given.
    static std::unique_ptr<RawDevice> Open(const std::string& path, bool writable, int* error = nullptr);
    // Works on a descriptor opened elsewhere (for example one handed across the card library's
    // boundary); the descriptor is not closed by this object.
    static std::unique_ptr<RawDevice> Attach(int fd);

    ~RawDevice();
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    // Reads or writes exactly `length` bytes at `offset`; any offset and length may be used:
    // on devices that need aligned access the covering blocks are read (and written back)
    // through an aligned buffer. False on any short transfer or error.
    bool Read(uint64_t offset, void* buffer, size_t length);
    bool Write(uint64_t offset, const void* buffer, size_t length);
    bool Flush();

    bool IsBlockDevice() const { return block_; }
    // Granularity of unbuffered access (the logical block size), 1 for files.
    size_t BlockSize() const { return blockSize_; }
    uint64_t Size() const;
    int Handle() const { return fd_; }
    // Gives up ownership of the descriptor and returns it.
    int Release();

private:
    RawDevice(int fd, bool owned);
    bool Transfer(uint64_t offset, void* buffer, size_t length, bool write);

    int fd_ = -1;
    bool owned_ = false;
    bool block_ = false;
    bool direct_ = false;
    size_t blockSize_ = 1;
};

}  // namespace os
