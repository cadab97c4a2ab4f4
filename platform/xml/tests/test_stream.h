// A byte stream over a string for the reader and writer tests; it can be told to fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "xml/stream.h"

// Reads and writes share one buffer, but only reads move the position; writes append at the end.
class StringStream : public xml::IStream {
public:
    explicit StringStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}
    xml::HResult Read(void* buffer, uint32_t count, uint32_t* done) override {
        if (failReads) return xml::kFail;
        // Gives the smallest of the request, chunk and what is left. With 20 bytes and a chunk of
        // 7 the reads return 7, 7, 6 and then 0, still with kOk, which the reader takes as the
        // end.
        const size_t n = std::min<size_t>(count, std::min<size_t>(chunk, bytes_.size() - at_));
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        *done = static_cast<uint32_t>(n);
        return xml::kOk;
    }
    xml::HResult Write(const void* bytes, uint32_t count, uint32_t* done) override {
        bytes_.append(static_cast<const char*>(bytes), count);
        *done = count;
        return xml::kOk;
    }
    xml::HResult Seek(int64_t, uint32_t, uint64_t*) override { return xml::kNotImplemented; }
    xml::HResult SetSize(uint64_t) override { return xml::kNotImplemented; }
    xml::HResult Stat(uint64_t* size) override {
        *size = bytes_.size();
        return xml::kOk;
    }
    const std::string& Bytes() const { return bytes_; }

    // Affects Read only; Write still succeeds.
    bool failReads = false;
    size_t chunk = SIZE_MAX;  // hands the input out in pieces of this size

private:
    std::string bytes_;
    size_t at_ = 0;
};

// Low byte first and no byte order mark: "A" becomes 41 00. Callers add the mark themselves.
inline std::string Utf16Le(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}
