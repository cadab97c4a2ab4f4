// Shared pieces of the archive library tests: a loaded engine and file tree helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "os/text.h"
#include "records/archive/arc_exception.h"
#include "records/archive/arc_library.h"
#include "temp_dir.h"

namespace records::testing {

class ArcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      // The test binary lives outside the program folder.
      library.LoadArchiveCore(HW_ARCHIVE_ENGINE_PATH);
    } catch (const ZPKArc::ZPKArcException& e) {
      FAIL() << os::ToUtf8(e.Message());
    }
  }
  ZPKArc::ZPKArcLibrary library;
  TempDir dir;
};

// Every regular file below a folder by its path relative to it, with its bytes.
inline std::map<std::string, std::string> ReadTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = ReadFile(e.path());
  return files;
}

// Runs the statement and gives the ZPKArcException text it threw ("" when none).
#define ARC_THROWN_TEXT(statement)                   \
  ([&]() -> std::string {                            \
    try {                                            \
      statement;                                     \
    } catch (const ZPKArc::ZPKArcException& e) {     \
      return os::ToUtf8(e.Message());                \
    }                                                \
    return std::string();                            \
  }())

}  // namespace records::testing
