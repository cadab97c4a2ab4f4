// A card file read once from start to end, as the acquisition reads a sample file of hundreds
// of megabytes: through the mount when the card is mounted, otherwise straight from the volume
// with each contiguous run of clusters read in large aligned blocks (unbuffered on devices)
// instead of cluster by cluster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace card {

class CardFileReader {
public:
    static constexpr size_t kDefaultBlockBytes = 1u << 20;

    // Null when the drive or the file cannot be opened, or the file's cluster chain does not
    // cover its size.
    static std::unique_ptr<CardFileReader> Open(char16_t letter, std::string_view name,
                                                size_t blockBytes = kDefaultBlockBytes);
    virtual ~CardFileReader() = default;

    uint64_t Size() const { return size_; }
    uint64_t Position() const { return position_; }
    // Up to `n` bytes from the position on, in file order: 0 at the end, nullopt when the
    // card cannot be read.
    virtual std::optional<size_t> Read(void* out, size_t n) = 0;
    // Device reads made so far (each at most one block).
    uint64_t DeviceReads() const { return deviceReads_; }

protected:
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    uint64_t deviceReads_ = 0;
};

}  // namespace card
