/*
 * Checks CZipFile from outside: the tests write small files into a TempDir, pack them and look at
 * the zip that results. ListZip reads it back through minizip in the order of its entries, while
 * Tree collects what command-line tools unpack, so names and bytes are checked by more than one
 * reader. An object goes through Create, AddFile and Close, and can be given to Create again after
 * that.
 */
#include "records/archive/zip_file.h"

#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "temp_dir.h"

namespace records {
namespace {

using testing::TempDir;
using testing::U16;
using testing::WriteFile;

struct ZipEntry {
  std::string name;
  uint64_t size;
  uLong flag;
  std::string data;
};

// A zip that cannot be opened gives an empty list, which callers notice as a wrong entry count.
std::vector<ZipEntry> ListZip(const std::filesystem::path& path) {
  std::vector<ZipEntry> entries;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return entries;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[512] = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    // Sized from the entry's header so that one read takes it all; an entry that cannot be opened
    // keeps zero bytes of that length.
    std::string data(info.uncompressed_size, '\0');
    if (unzOpenCurrentFile(zip) == UNZ_OK) {
      unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
      unzCloseCurrentFile(zip);
    }
    entries.push_back({name, info.uncompressed_size, info.flag, data});
  }
  unzClose(zip);
  return entries;
}

TEST(ZipFileTest, NothingWorksWithoutAnOpenZip) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  CZipFile zip;
  EXPECT_FALSE(zip.AddFile(U16(dir / "a.txt")));
  EXPECT_FALSE(zip.Close());
}

TEST(ZipFileTest, StoresWholeFilesByNameAlone) {
  TempDir dir;
  const std::string big(200000, 'q');  // more than one copy block
  WriteFile(dir / "a" / "x.log", "first");
  WriteFile(dir / "b" / "x.log", big);
  WriteFile(dir / "empty.bin", "");
  WriteFile(dir / "Ärger 心电.txt", "utf");
  const auto target = dir / "CardDump.zip";

  CZipFile zip;
  ASSERT_TRUE(zip.Create(U16(target)));
  EXPECT_TRUE(zip.AddFile(U16(dir / "a" / "x.log")));
  EXPECT_TRUE(zip.AddFile(U16(dir / "b" / "x.log")));
  EXPECT_TRUE(zip.AddFile(U16(dir / "empty.bin")));
  EXPECT_TRUE(zip.AddFile(U16(dir / "Ärger 心电.txt")));
  EXPECT_FALSE(zip.AddFile(U16(dir / "missing.txt")));
  EXPECT_FALSE(zip.AddFile(U16(dir / "a")));  // a folder is not a file
  EXPECT_EQ(zip.FilesAdded(), 4u);
  // 5 bytes of "first", 200000 of big, none of the empty file and 3 of "utf" make 200008; the two
  // refused adds count for nothing.
  EXPECT_EQ(zip.BytesRead(), 5u + big.size() + 3u);
  ASSERT_TRUE(zip.Close());
  EXPECT_EQ(zip.FilesAdded(), 0u);

  const auto entries = ListZip(target);
  ASSERT_EQ(entries.size(), 4u);
  // Folders are dropped, so both x.log entries have one name and only the order of adding tells
  // them apart.
  EXPECT_EQ(entries[0].name, "x.log");
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[1].name, "x.log");
  EXPECT_EQ(entries[1].data, big);
  EXPECT_EQ(entries[2].name, "empty.bin");
  EXPECT_EQ(entries[2].size, 0u);
  EXPECT_EQ(entries[3].name, "Ärger 心电.txt");
  // Bit 11 (0x800) of the general purpose flag declares a name to be UTF-8; without it a reader
  // may assume another code page.
  EXPECT_NE(entries[3].flag & (1u << 11), 0u) << "UTF-8 name not marked";

  // The skip leaves the test here, after the checks through minizip have run.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip not installed";
  const std::string cmd = "unzip -tq '" + target.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "unzip -t refused the zip";
}

// Every regular file below a folder by its relative path, with its bytes.
std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = testing::ReadFile(e.path());
  return files;
}

TEST(ZipFileTest, OtherUnzipToolsGiveTheSameNames) {
  TempDir dir;
  WriteFile(dir / "in" / "数据.dat", "ecg");
  WriteFile(dir / "in" / "心电 Ärger.txt", "text");
  const auto target = dir / "names.zip";
  CZipFile zip;
  ASSERT_TRUE(zip.Create(U16(target)));
  ASSERT_TRUE(zip.AddFile(U16(dir / "in" / "数据.dat")));
  ASSERT_TRUE(zip.AddFile(U16(dir / "in" / "心电 Ärger.txt")));
  ASSERT_TRUE(zip.Close());
  const std::map<std::string, std::string> expected = {{"数据.dat", "ecg"}, {"心电 Ärger.txt", "text"}};

  const struct {
    const char* tool;
    std::string command;
  } tools[] = {
      {"unzip", "cd '" + (dir / "unzip").string() + "' && unzip -q '" + target.string() + "'"},
      {"7z", "7z x -y -o'" + (dir / "7z").string() + "' '" + target.string() + "'"},
  };
  for (const auto& t : tools) {
    // Unlike in the test above, a missing tool is a failure here, and the loop still tries the
    // next one.
    if (std::system(("command -v " + std::string(t.tool) + " >/dev/null 2>&1").c_str()) != 0) {
      ADD_FAILURE() << t.tool << " not installed";
      continue;
    }
    std::filesystem::create_directories(dir / t.tool);
    // Double quotes hold the whole command for sh while its paths stand in single quotes; the
    // UTF-8 locale is for the non-ASCII names.
    const std::string cmd = "LC_ALL=C.UTF-8 sh -c \"" + t.command + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << t.tool;
    EXPECT_EQ(Tree(dir / t.tool), expected) << t.tool;
  }
}

TEST(ZipFileTest, CreateReplacesAnExistingFileAndRefusesABadFolder) {
  TempDir dir;
  WriteFile(dir / "old.zip", "not a zip at all");
  WriteFile(dir / "f.txt", "f");
  CZipFile zip;
  ASSERT_TRUE(zip.Create(U16(dir / "old.zip")));
  ASSERT_TRUE(zip.AddFile(U16(dir / "f.txt")));
  ASSERT_TRUE(zip.Close());
  EXPECT_EQ(ListZip(dir / "old.zip").size(), 1u);
  // Create makes no missing parent folders, so it fails and leaves the object closed.
  EXPECT_FALSE(zip.Create(U16(dir / "no" / "such" / "folder.zip")));
  EXPECT_FALSE(zip.IsOpen());
}

}  // namespace
}  // namespace records
