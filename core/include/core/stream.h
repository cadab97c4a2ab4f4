// Typed values in the system's binary files: a string is a 32-bit character count and that
// many UTF-16 units, a blob a 32-bit byte count and the bytes, an array a 32-bit element size,
// a 32-bit element count and the elements. All little-endian, no padding, no terminators.
#pragma once

#include <cstdint>
#include <string>

#include "core/file.h"

void StreamWriteString(CFile& file, std::u16string_view text);
// Returns the bytes read by the last read: count x 2 for a complete text, 4 for an empty
// one. A count larger than what remains in the file reads nothing further, leaves the text
// empty and returns 0, so a damaged file cannot make it allocate.
uint32_t StreamReadString(CFile& file, std::u16string& text);

void StreamWriteBlob(CFile& file, const void* bytes, uint32_t n);
// Bytes copied into `buffer`: all n stored bytes when they fit, else `capacity` bytes with
// the rest skipped. 0 when the size cannot be read, is above `largest` (when given), does
// not fit in what remains of the file, or the capacity is 0.
uint32_t StreamReadBlob(CFile& file, void* buffer, uint32_t capacity, uint32_t* storedSize,
                        const uint32_t* largest);

void StreamWriteArray(CFile& file, const void* elements, uint32_t elementSize, uint32_t count);
// Reads min(largestCount, stored count) elements into slots of `elementSize` bytes; each
// stored element gives min(stored size, slot size) bytes, the rest of a larger stored
// element is skipped, the end of a larger slot is left as it was. Elements beyond the
// largest count are not consumed. 0 when a header read is short, the slot size is 0, or the
// stored elements do not fit in what remains of the file.
uint32_t StreamReadArray(CFile& file, void* buffer, uint32_t elementSize, uint32_t largestCount,
                         uint32_t* storedElementSize, uint32_t* storedCount);

// A small owned byte block whose content is undefined after Reserve.
class HeapBuffer {
public:
    explicit HeapBuffer(uint32_t capacity = 0);
    ~HeapBuffer();
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;

    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    uint32_t Capacity() const { return capacity_; }
    // Makes room for n bytes; the old content is not kept.
    void Reserve(uint32_t n);

private:
    uint32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
};
