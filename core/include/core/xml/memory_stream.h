// A growable in-memory byte stream with 32-bit positions, through which XML text held in
// memory is parsed.
#pragma once

#include <cstdint>
#include <memory>

#include "xml/stream.h"

class MemoryStream final : public xml::IStream {
public:
    // A copy of `count` bytes; capacity `count`, or 1024 when the count is 0. Throws
    // std::bad_alloc when the buffer cannot be had (CreateMemoryStream reports it as 1).
    MemoryStream(uint32_t count, const void* bytes);

    // min(count, size - position) bytes from the position; 1 for a null target or a position
    // beyond the size.
    xml::HResult Read(void* buffer, uint32_t count, uint32_t* done) override;
    // Writes at the position, growing as needed; 1 for a null source or when position + count
    // passes 32 bits.
    xml::HResult Write(const void* bytes, uint32_t count, uint32_t* done) override;
    // Positions stay within 32 bits; origin End accepts only a zero move. A position beyond
    // the size grows the capacity but not the size. A refused move reports the old position.
    xml::HResult Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    xml::HResult SetSize(uint64_t size) override;
    xml::HResult Stat(uint64_t* size) override;

    uint32_t Position() const { return position_; }
    uint32_t Size() const { return size_; }
    uint32_t Capacity() const { return capacity_; }
    const uint8_t* Data() const { return buffer_.get(); }

    // The capacity a buffer of `capacity` bytes grows to so that it holds `needed` bytes:
    // doubled until large enough, at most the 32-bit maximum; 0 when `needed` is beyond it.
    static uint32_t GrownCapacity(uint32_t capacity, uint64_t needed);

private:
    // Doubles the capacity until it holds `needed` bytes, keeping the data; false when the
    // memory cannot be had.
    bool Reserve(uint64_t needed);

    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t position_ = 0;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

// A new stream holding a copy of the bytes: 0 on success, 1 when it cannot be made (or the
// bytes are missing for a non-zero count).
int CreateMemoryStream(uint32_t count, const void* bytes, std::unique_ptr<MemoryStream>& stream);
