/*
 * Keeps a growable stream in one heap block, with a size and a position that are both held to 32
 * bits. Write, Seek and SetSize go through Reserve before changing either, so size and position
 * never exceed the capacity and a failed growth leaves the stream as it was.
 */
#include "core/xml/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

using xml::HResult;

namespace {
constexpr uint32_t kDefaultCapacity = 1024;
constexpr uint64_t kMaxSize = UINT32_MAX;
}  // namespace

MemoryStream::MemoryStream(uint32_t count, const void* bytes)
    : size_(count), capacity_(count != 0 ? count : kDefaultCapacity) {
    buffer_.reset(new uint8_t[capacity_]);
    if (count != 0 && bytes != nullptr) std::memcpy(buffer_.get(), bytes, count);
}

// Doubles until the need is met, so 1024 grows to 4096 for 3000 bytes. Zero means the need is
// beyond the limit; a doubling that overshoots is cut to the limit.
uint32_t MemoryStream::GrownCapacity(uint32_t capacity, uint64_t needed) {
    if (needed > kMaxSize) return 0;
    // Counted in 64 bits: doubling a capacity near 2 GiB must not wrap to zero.
    uint64_t grown = std::max<uint64_t>(capacity, 1);
    while (grown < needed) grown *= 2;
    return static_cast<uint32_t>(std::min(grown, kMaxSize));
}

bool MemoryStream::Reserve(uint64_t needed) {
    if (needed <= capacity_) return true;
    const uint32_t capacity = GrownCapacity(capacity_, needed);
    if (capacity == 0) return false;
    // The non-throwing new turns lack of memory into a false result while the old buffer is still
    // in place.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (!grown) return false;
    if (size_ != 0) std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

HResult MemoryStream::Read(void* buffer, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    // Seek can put the position past the size, and the subtraction below would then wrap. Exactly
    // at the end, a read succeeds with 0 bytes.
    if (buffer == nullptr || position_ > size_) return xml::kFalse;
    const uint32_t n = std::min(count, size_ - position_);
    if (n != 0) std::memcpy(buffer, buffer_.get() + position_, n);
    position_ += n;
    if (done) *done = n;
    return xml::kOk;
}

HResult MemoryStream::Write(const void* bytes, uint32_t count, uint32_t* done) {
    if (done) *done = 0;
    if (bytes == nullptr) return xml::kFalse;
    const uint64_t end = uint64_t{position_} + count;
    if (end > kMaxSize) return xml::kFalse;
    if (!Reserve(end)) return xml::kOutOfMemory;
    if (count != 0) std::memcpy(buffer_.get() + position_, bytes, count);
    position_ = static_cast<uint32_t>(end);
    size_ = std::max(size_, position_);
    if (done) *done = count;
    return xml::kOk;
}

// From the end only a move of 0 is accepted; that case and an unknown origin otherwise keep the
// target at -1, which is refused. Seeking past the end reserves room but leaves the size alone.
// newPosition is filled in even on failure, with the unmoved position.
HResult MemoryStream::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
    HResult result = xml::kFalse;
    int64_t target = -1;
    if (move <= static_cast<int64_t>(kMaxSize)) {
        switch (static_cast<xml::SeekOrigin>(origin)) {
            case xml::SeekOrigin::Begin: target = move; break;
            case xml::SeekOrigin::Current: target = int64_t{position_} + move; break;
            case xml::SeekOrigin::End: target = move == 0 ? int64_t{size_} : -1; break;
        }
    }
    // Negative or wider-than-32-bit targets are refused rather than wrapped around.
    if (target >= 0 && target <= static_cast<int64_t>(kMaxSize)) {
        if (Reserve(static_cast<uint64_t>(target))) {
            position_ = static_cast<uint32_t>(target);
            result = xml::kOk;
        } else {
            result = xml::kOutOfMemory;
        }
    }
    if (newPosition) *newPosition = position_;
    return result;
}

HResult MemoryStream::SetSize(uint64_t size) {
    if (size > kMaxSize) return xml::kFalse;
    if (!Reserve(size)) return xml::kOutOfMemory;
    size_ = static_cast<uint32_t>(size);
    // Shrinking pulls the position back to the new end, while growing leaves it where it was.
    position_ = std::min(position_, size_);
    return xml::kOk;
}

HResult MemoryStream::Stat(uint64_t* size) {
    if (size) *size = size_;
    return xml::kOk;
}

// Returns 0 on success and 1 on failure, when stream is left null. A count of 0 is valid and gives
// an empty stream. The catch is needed because the constructor allocates with the throwing new.
int CreateMemoryStream(uint32_t count, const void* bytes, std::unique_ptr<MemoryStream>& stream) {
    stream.reset();
    if (count != 0 && bytes == nullptr) return 1;
    try {
        stream = std::make_unique<MemoryStream>(count, bytes);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}
