// Helpers shared by the record tests: a temporary folder and byte-by-byte ".rif" builders.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/memfile.h"
#include "os/bytes.h"
#include "os/text.h"

namespace rectest {

class TempDir {
public:
    explicit TempDir(const char* tag) {
        std::string pattern = ::testing::TempDir() + tag + "_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        path_ = ::mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    // The folder as a system text, with a trailing separator.
    std::u16string Folder() const { return os::FromUtf8(path_.string()) + u"/"; }
    std::u16string File(std::string_view name) const { return Folder() + os::FromUtf8(name); }

private:
    std::filesystem::path path_;
};

inline void Touch(const std::u16string& path, std::string_view content = "x") {
    std::ofstream(os::ToUtf8(path), std::ios::binary) << content;
}

inline bool FileExists(const std::u16string& path) {
    return std::filesystem::exists(os::ToUtf8(path));
}

inline std::vector<uint8_t> ReadAll(const std::u16string& path) {
    std::ifstream in(os::ToUtf8(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteRaw(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(os::ToUtf8(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores content as the record store does: scrambled from byte 4 under the file name, with
// the check trailer.
inline void WriteWithTrailer(const std::u16string& path, const std::vector<uint8_t>& content) {
    CMemFileExt m;
    m.Write(content.data(), static_cast<uint32_t>(content.size()));
    ASSERT_EQ(m.SaveFile(path, true, 4), 1);
}

// A ".rif" body written field by field, with the offsets of its counts kept so that tests
// can damage them.
struct RifBytes {
    os::ByteWriter w;
    size_t nameCountAt = 0, channelCountAt = 0, viewCountAt = 0, dataNameAt = 0;
    size_t entryCountAt = 0, customCountAt = 0, partCountAt = 0, partVersionAt = 0;

    void Text(std::u16string_view t) {
        w.U32(static_cast<uint32_t>(t.size()));
        w.U16String(t);
    }
    void Block(const std::vector<uint8_t>& b) {
        w.U32(static_cast<uint32_t>(b.size()));
        w.Bytes(b.data(), b.size());
    }
    std::vector<uint8_t>& Bytes() { return w.Buffer(); }
};

inline std::vector<uint8_t> Channel(uint32_t index, std::u16string_view lead) {
    os::ByteWriter c;
    c.F32(2047.5f);
    c.F32(5.0f);
    c.U32(index);
    c.U32(100);
    c.U8(0);
    c.U8(1);
    for (size_t i = 0; i < 18; ++i) c.U16(i < lead.size() ? lead[i] : 0);
    c.U16(0);
    return c.Buffer();
}

// Items 3 to 11 with two channels (stored record name "Stored", 250 Hz, 1000 samples).
inline void CommonHead(RifBytes& b) {
    b.nameCountAt = b.w.Size();
    b.Text(u"Stored");
    b.Text(u"Family");
    b.Text(u"t1");
    b.w.I32(1);  // sex
    b.Text(u"t2");
    b.Text(u"t3");
    b.w.I64(1600000000);
    b.w.U8(3);  // status
    for (const char16_t* t : {u"t5", u"t6", u"t7", u"t8"}) b.Text(t);
    b.w.U32(1000);
    b.w.F32(250.0f);
    b.w.U32(0);
    b.w.U32(12);
    b.channelCountAt = b.w.Size();
    b.w.U32(2);
    b.w.U32(2);
}

}  // namespace rectest

