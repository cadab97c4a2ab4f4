// Bounded little-endian readers and writers over byte spans: every stored binary layout of
// the system is read and written through these, never through packed structs.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace os {

// Bytes 34 12 give 0x1234. The caller guarantees two readable bytes; p needs no alignment.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64(const uint8_t* p) {
    return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    // 0x11223344 is stored as 44 33 22 11, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreU64(uint8_t* p, uint64_t v) {
    StoreU32(p, static_cast<uint32_t>(v));
    StoreU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Reads from a span; a read past the end fails, leaves the output untouched and marks the
// reader as failed, so a sequence of reads can be checked once at the end.
class ByteReader {
public:
    // Only a view is kept, so the bytes must outlive the reader and the spans it returns.
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data), size) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return data_.size(); }
    // Cannot wrap below zero, because each method that moves pos_ keeps it at or below the size.
    size_t Remaining() const { return data_.size() - pos_; }
    // Stays false after the first failure, even if later reads succeed: with 3 bytes left, U32
    // fails without moving and a following U16 still works.
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ >= data_.size(); }

    bool Seek(size_t pos) {
        // The position just past the last byte is allowed; AtEnd() is then true.
        if (pos > data_.size()) return Fail();
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) {
        // Comparing with the remainder avoids pos_ + n, which could overflow for a huge n.
        if (n > Remaining()) return Fail();
        pos_ += n;
        return true;
    }
    bool U8(uint8_t& v) {
        if (Remaining() < 1) return Fail();
        v = data_[pos_++];
        return true;
    }
    bool U16(uint16_t& v) { return Load(v, 2, [](const uint8_t* p) { return LoadU16(p); }); }
    bool U32(uint32_t& v) { return Load(v, 4, [](const uint8_t* p) { return LoadU32(p); }); }
    bool U64(uint64_t& v) { return Load(v, 8, [](const uint8_t* p) { return LoadU64(p); }); }
    bool I16(int16_t& v) { return Signed<uint16_t>(v); }
    bool I32(int32_t& v) { return Signed<uint32_t>(v); }
    bool I64(int64_t& v) { return Signed<uint64_t>(v); }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u)) return false;
        // Copies the bit pattern, so NaN payloads and signed zeros are kept; a cast would convert
        // the number instead.
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool F64(double& v) {
        uint64_t u;
        if (!U64(u)) return false;
        std::memcpy(&v, &u, 8);
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (n > Remaining()) return Fail();
        // An empty span may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (n) std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // `units` UTF-16 code units; the count is checked against what remains first.
    bool U16String(size_t units, std::u16string& out) {
        // Dividing avoids overflow in 2 * units and refuses a corrupt count before the resize
        // allocates for it. With 5 bytes left, 2 units pass and 3 fail.
        if (units > Remaining() / 2) return Fail();
        out.resize(units);
        for (size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(LoadU16(data_.data() + pos_ + 2 * i));
        pos_ += 2 * units;
        return true;
    }
    // The result points into the source without copying. It is empty both on failure and for n =
    // 0, so only Ok() tells them apart.
    std::span<const uint8_t> Span(size_t n) {
        if (n > Remaining()) {
            Fail();
            return {};
        }
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    bool Fail() {
        ok_ = false;
        return false;
    }
    // Shared by the fixed-width reads: the bounds check comes before f touches memory, and v and
    // pos_ change only on success.
    template <typename T, typename F>
    bool Load(T& v, size_t n, F f) {
        if (Remaining() < n) return Fail();
        v = f(data_.data() + pos_);
        pos_ += n;
        return true;
    }
    template <typename U, typename S>
    bool Signed(S& v) {
        U u;
        bool r;
        // The width of U picks the unsigned read at compile time, so the bounds check and failure
        // mark come from there.
        if constexpr (sizeof(U) == 2) r = U16(u);
        else if constexpr (sizeof(U) == 4) r = U32(u);
        else r = U64(u);
        // Reinterprets two's complement: 0xFFFE read as 16 bits becomes -2.
        if (r) v = static_cast<S>(u);
        return r;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends little-endian values to a byte vector; Put* overwrite at a given offset.
class ByteWriter {
public:
    ByteWriter() = default;
    // Appends after whatever the target already holds; the target must outlive the writer.
    explicit ByteWriter(std::vector<uint8_t>& target) : ext_(&target) {}

    std::vector<uint8_t>& Buffer() { return ext_ ? *ext_ : own_; }
    const std::vector<uint8_t>& Buffer() const { return ext_ ? *ext_ : own_; }
    size_t Size() const { return Buffer().size(); }

    void U8(uint8_t v) { Buffer().push_back(v); }
    void U16(uint16_t v) { Append(&v, 2, [](uint8_t* p, uint16_t x) { StoreU16(p, x); }); }
    void U32(uint32_t v) { Append(&v, 4, [](uint8_t* p, uint32_t x) { StoreU32(p, x); }); }
    void U64(uint64_t v) { Append(&v, 8, [](uint8_t* p, uint64_t x) { StoreU64(p, x); }); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U64(u);
    }
    // The source must not lie inside the buffer itself, since growing may move it.
    void Bytes(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        Buffer().insert(Buffer().end(), b, b + n);
    }
    void Zeros(size_t n) { Buffer().insert(Buffer().end(), n, 0); }
    // Writes neither a count nor a terminator; ByteReader::U16String needs the number of units
    // from elsewhere.
    void U16String(std::u16string_view s) {
        for (char16_t c : s) U16(static_cast<uint16_t>(c));
    }
    // Overwrites bytes already appended and never grows the buffer, so at + 2 must not exceed
    // Size(). Suits a length field written as zero first and filled in later.
    void PutU16(size_t at, uint16_t v) { StoreU16(Buffer().data() + at, v); }
    void PutU32(size_t at, uint32_t v) { StoreU32(Buffer().data() + at, v); }

private:
    template <typename T, typename F>
    void Append(const T* v, size_t n, F f) {
        auto& b = Buffer();
        // The resize may move the storage, so the address is taken only afterwards. Appending 4
        // bytes to 5 gives size 9 and writes from offset 5.
        b.resize(b.size() + n);
        f(b.data() + b.size() - n, *v);
    }
    std::vector<uint8_t> own_;
    // Null selects own_; Buffer() makes that choice on each call.
    std::vector<uint8_t>* ext_ = nullptr;
};

}  // namespace os
