// Helpers of the XML document tests: temporary folders and UTF-16 output as text.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/xml/memory_stream.h"

class TempFolder {
public:
    TempFolder() {
        std::string t = ::testing::TempDir() + "xmlXXXXXX";
        if (::mkdtemp(t.data()) != nullptr) path_ = t;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The stream's bytes as UTF-16LE text after the byte-order mark, or "<no mark>".
inline std::u16string Utf16Text(const MemoryStream& stream) {
    const uint8_t* p = stream.Data();
    if (stream.Size() < 2 || p[0] != 0xFF || p[1] != 0xFE) return u"<no mark>";
    std::u16string text;
    for (uint32_t i = 2; i + 1 < stream.Size(); i += 2) text += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    return text;
}
