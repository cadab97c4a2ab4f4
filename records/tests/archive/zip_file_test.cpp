#include "records/archive/zip_file.h"

#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdlib>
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

std::vector<ZipEntry> ListZip(const std::filesystem::path& path) {
  std::vector<ZipEntry> entries;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return entries;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[512] = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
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
  EXPECT_EQ(zip.BytesRead(), 5u + big.size() + 3u);
  ASSERT_TRUE(zip.Close());
  EXPECT_EQ(zip.FilesAdded(), 0u);

  const auto entries = ListZip(target);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "x.log");
  EXPECT_EQ(entries[0].data, "first");
  EXPECT_EQ(entries[1].name, "x.log");
  EXPECT_EQ(entries[1].data, big);
  EXPECT_EQ(entries[2].name, "empty.bin");
  EXPECT_EQ(entries[2].size, 0u);
  EXPECT_EQ(entries[3].name, "Ärger 心电.txt");
  EXPECT_NE(entries[3].flag & (1u << 11), 0u) << "UTF-8 name not marked";

  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip not installed";
  const std::string cmd = "unzip -tq '" + target.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "unzip -t refused the zip";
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
  EXPECT_FALSE(zip.Create(U16(dir / "no" / "such" / "folder.zip")));
  EXPECT_FALSE(zip.IsOpen());
}

}  // namespace
}  // namespace records
