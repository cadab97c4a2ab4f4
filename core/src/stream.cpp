/*
 * Stores strings, blobs and arrays in a CFile as 32-bit header words followed by the payload, and
 * reads them back in the same order. The readers don't rely on the header: a payload that would
 * run past the end of the file is refused with a result of 0 before anything is allocated or read
 * for it. HeapBuffer stands apart from these as a reusable byte block that only ever grows.
 */
#include "core/stream.h"

#include <algorithm>
#include <vector>

#include "os/bytes.h"

namespace {

void WriteU32(CFile& file, uint32_t v) {
    uint8_t b[4];
    os::StoreU32(b, v);
    file.Write(b, 4);
}

bool ReadU32(CFile& file, uint32_t& v) {
    uint8_t b[4];
    if (file.Read(b, 4) != 4) return false;
    v = os::LoadU32(b);
    return true;
}

void SkipBytes(CFile& file, uint64_t n) {
    if (n) file.Seek(static_cast<int64_t>(n), CFile::current);
}

}  // namespace

void StreamWriteString(CFile& file, std::u16string_view text) {
    const auto n = static_cast<uint32_t>(text.size());
    WriteU32(file, n);
    if (n == 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * 2);
    for (uint32_t i = 0; i < n; ++i) os::StoreU16(bytes.data() + 2 * i, text[i]);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The result depends on where reading stopped: under 4 when the length word is cut short, 4 for an
// empty string, 0 when the length exceeds the rest of the file, and otherwise the payload bytes
// alone, so 3 characters give 6.
uint32_t StreamReadString(CFile& file, std::u16string& text) {
    text.clear();
    uint8_t b[4];
    const uint32_t got = file.Read(b, 4);
    if (got != 4) return got;
    const uint32_t n = os::LoadU32(b);
    if (n == 0) return got;
    if (static_cast<uint64_t>(n) * 2 > file.GetRemaining()) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * 2);
    const uint32_t read = file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    text.resize(n);
    for (uint32_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(os::LoadU16(bytes.data() + 2 * i));
    return read;
}

void StreamWriteBlob(CFile& file, const void* bytes, uint32_t n) {
    WriteU32(file, n);
    if (n) file.Write(bytes, n);
}

// The stored size is reported even when nothing is copied, so a call without a buffer can ask for
// it; the early returns after that leave the file just past the length word. With 10 bytes stored
// and a capacity of 4, it copies 4 and skips 6.
uint32_t StreamReadBlob(CFile& file, void* buffer, uint32_t capacity, uint32_t* storedSize,
                        const uint32_t* largest) {
    uint32_t n = 0;
    const bool ok = ReadU32(file, n);
    if (storedSize) *storedSize = ok ? n : 0;
    if (!ok) return 0;
    if (largest && n > *largest) return 0;
    if (capacity == 0 || !buffer) return 0;
    if (n > file.GetRemaining()) return 0;
    const uint32_t take = std::min(n, capacity);
    const uint32_t got = file.Read(buffer, take);
    SkipBytes(file, n - take);
    return got;
}

void StreamWriteArray(CFile& file, const void* elements, uint32_t elementSize, uint32_t count) {
    WriteU32(file, elementSize);
    WriteU32(file, count);
    // Multiplied in 64 bits because 65536 elements of 65536 bytes would wrap to 0 in 32 and pass
    // for an empty array.
    const uint64_t total = static_cast<uint64_t>(elementSize) * count;
    if (count == 0 || total == 0) return;
    if (total > UINT32_MAX) throw CInvalidArgException();
    file.Write(elements, static_cast<uint32_t>(total));
}

uint32_t StreamReadArray(CFile& file, void* buffer, uint32_t elementSize, uint32_t largestCount,
                         uint32_t* storedElementSize, uint32_t* storedCount) {
    uint32_t size = 0, count = 0;
    const bool ok = ReadU32(file, size) && ReadU32(file, count);
    if (storedElementSize) *storedElementSize = ok ? size : 0;
    if (storedCount) *storedCount = ok ? count : 0;
    if (!ok || elementSize == 0 || !buffer) return 0;
    const uint32_t take = std::min(largestCount, count);
    if (static_cast<uint64_t>(size) * take > file.GetRemaining()) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (size == elementSize) {
        const uint64_t total = static_cast<uint64_t>(size) * take;
        if (total > UINT32_MAX) return 0;
        return file.Read(out, static_cast<uint32_t>(total));
    }
    uint32_t copied = 0;
    // Stored and wanted element sizes may differ: 12 stored bytes read into 8-byte slots copy 8
    // and skip 4, while 4 stored bytes fill the front of each slot and leave its other 4
    // untouched.
    const uint32_t part = std::min(size, elementSize);
    for (uint32_t i = 0; i < take; ++i) {
        copied += file.Read(out + static_cast<size_t>(i) * elementSize, part);
        SkipBytes(file, size - part);
    }
    return copied;
}

HeapBuffer::HeapBuffer(uint32_t capacity) { Reserve(capacity); }

HeapBuffer::~HeapBuffer() { delete[] data_; }

void HeapBuffer::Reserve(uint32_t n) {
    if (capacity_ >= n) return;
    // The old contents are dropped, not copied. Both fields are cleared first so that a throwing
    // new leaves an empty buffer, not a pointer the destructor would delete again.
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    data_ = new uint8_t[n];
    capacity_ = n;
}
