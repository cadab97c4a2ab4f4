// Small helpers of the settings tests: a private temporary folder and byte builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/file.h"
#include "os/bytes.h"

namespace settings_test {

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer
        // rather than a literal.
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "settingsXXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::u16string File(const std::string& name) const { return FromPath(path_ / name); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadAll(const std::u16string& path) {
    std::ifstream in(ToPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteAll(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(ToPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian byte builder.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& U32(uint32_t x) {
        uint8_t b[4];
        os::StoreU32(b, x);
        v.insert(v.end(), b, b + 4);
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    // Puts a 4-byte length in front of the data: Blob({7, 8}) appends 02 00 00 00 07 08.
    Bytes& Blob(const std::vector<uint8_t>& b) {
        U32(static_cast<uint32_t>(b.size()));
        return Raw(b);
    }
};

}  // namespace settings_test

#include "core/xml/xml_lite_doc.h"

namespace settings_test {

// Loads XML text into a document; the root element, or null.
inline XmlLiteNode* LoadXml(XmlLiteDoc& doc, std::u16string_view text) {
    // The length is passed in bytes, two for each UTF-16 unit, and 0 means success. The returned
    // node is reached through doc, so keep doc alive while using it.
    if (doc.LoadFromMemory(text.data(), static_cast<int32_t>(text.size() * 2)) != 0) return nullptr;
    return doc.GetFirstChild();
}

// The XML text of a saved file (UTF-16LE, a byte-order mark skipped).
inline std::u16string FileText(const std::u16string& path) {
    const auto bytes = ReadAll(path);
    std::u16string t;
    // The low byte comes first, so FF FE gives 0xFEFF, the mark dropped below. An odd last byte is
    // ignored: five bytes give two units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        t.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    if (!t.empty() && t[0] == 0xFEFF) t.erase(0, 1);
    return t;
}

}  // namespace settings_test
