// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/text.h"

namespace records::testing {

// Makes a uniquely named folder under gtest's temporary directory, with helpers that write and
// read whole files as raw bytes and turn paths into the UTF-16 the program takes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "arc_XXXXXX";
    // mkdtemp writes the real name over the X's, so it needs the string's own buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Owner rights come back first, since a folder a test made read-only would keep its entries
    // from being removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::u16string U16(const std::filesystem::path& path) { return os::FromUtf8(path.string()); }

}  // namespace records::testing
