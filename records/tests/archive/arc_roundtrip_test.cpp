/*
 * Packs files and extracts them again, then compares names, bytes, times and permissions with the
 * source. The first test does this for each writable format with the program's own compressor; the
 * second reads an archive made by the external 7z tool, so that a mistake shared by writer and
 * reader cannot hide.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "arc_test_support.h"
#include "core/xml/memory_stream.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_extractor.h"

namespace records {
namespace {

using namespace ZPKArc;
using testing::ReadFile;
using testing::ReadTree;
using testing::U16;
using testing::WriteFile;

class ArcRoundTripTest : public testing::ArcTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ArcRoundTripTest, FolderAndStreamComeBackUnchanged) {
  const auto src = dir / "src" / "H1";
  std::string big;
  // Gives varied bytes that are the same on each run; for i = 1, 7919 >> 3 is 989 and its low byte
  // 0xDD is stored. The unsigned factor matters, as the largest product, about 2.4 billion, would
  // overflow a signed int.
  for (uint32_t i = 0; i < 300000; ++i) big.push_back(static_cast<char>((i * 7919u) >> 3));
  WriteFile(src / "H1.rif", "record info");
  WriteFile(src / "sub" / "H1.dat", big);
  WriteFile(src / "empty.evt", "");
  WriteFile(src / "Ärger 心电.txt", "utf-8 name");
  std::filesystem::permissions(src / "H1.rif", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  // Two days back, so a file that merely got the time of its extraction cannot pass for restored.
  const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
  std::filesystem::last_write_time(src / "sub" / "H1.dat", when);

  ZPKArcCompressor compressor(library);
  compressor.format = GetParam();
  compressor.level = 5;
  compressor.AddDirectory(U16(src), true);
  auto memory = std::make_shared<MemoryStream>(0, nullptr);
  uint32_t done = 0;
  memory->Write("from a stream", 13, &done);
  // Set after the folder was added, so it applies only to the stream: the folder's items keep H1
  // as their first part.
  compressor.SetArchivePrefix(u"extra");
  compressor.AddStream(u"note.txt", memory);
  std::u16string written;
  compressor.CompressFiles(U16(dir.path()) + u"/", u"out", &written);
  // The name is given without an extension; the format's own is appended and the full path handed
  // back.
  EXPECT_EQ(written, U16(dir / "out") + FormatExtension(GetParam()));

  ZPKArcExtractor extractor(library);
  ASSERT_TRUE(extractor.OpenFile(written));
  // Four files and one stream. The folders H1 and sub have no items of their own.
  EXPECT_EQ(extractor.GetItemCount(), 5u);
  extractor.ExtractAll(U16(dir / "dst"));

  const auto out = ReadTree(dir / "dst");
  const std::map<std::string, std::string> expected = {{"H1/H1.rif", "record info"},
                                                       {"H1/sub/H1.dat", big},
                                                       {"H1/empty.evt", ""},
                                                       {"H1/Ärger 心电.txt", "utf-8 name"},
                                                       {"extra/note.txt", "from a stream"}};
  // Compared item by item: a failure must not print megabytes.
  for (const auto& [name, bytes] : expected) {
    const auto found = out.find(name);
    // This must be an ASSERT, because the next line reads through the iterator.
    ASSERT_NE(found, out.end()) << name << " missing";
    EXPECT_TRUE(found->second == bytes) << name << " differs";
  }
  EXPECT_EQ(out.size(), expected.size());
  const auto restored = std::filesystem::last_write_time(dir / "dst" / "H1" / "sub" / "H1.dat");
  // Zip's classic time field counts in steps of two seconds, so an exact match cannot be asked
  // for.
  EXPECT_LT(std::chrono::abs(restored - when), std::chrono::seconds(2));
  const auto perms = std::filesystem::status(dir / "dst" / "H1" / "H1.rif").permissions();
  // The source had no owner write permission, so its copy may not have it either.
  EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none) << "read-only lost";
}

INSTANTIATE_TEST_SUITE_P(Formats, ArcRoundTripTest, ::testing::Values(kFormat7z, kFormatZip, kFormatTar),
                         [](const auto& info) { return std::string(info.param == kFormat7z    ? "SevenZip"
                                                                   : info.param == kFormatZip ? "Zip"
                                                                                              : "Tar"); });

using StandardToolTest = testing::ArcTest;

TEST_F(StandardToolTest, ReadsA7zMadeWithLzma2) {
  if (std::system("command -v 7z >/dev/null 2>&1") != 0) GTEST_SKIP() << "7z tool not installed";
  WriteFile(dir / "in" / "a.txt", std::string(10000, 'a'));
  WriteFile(dir / "in" / "d" / "b.bin", "bee");
  // Changing into the folder first keeps the stored paths relative, so the extracted tree can be
  // compared directly with in.
  const std::string cmd = "cd '" + (dir / "in").string() + "' && 7z a -t7z -m0=lzma2 -mx=5 '" +
                          (dir / "std.7z").string() + "' a.txt d >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ZPKArcExtractor extractor(library);
  ASSERT_TRUE(extractor.OpenFile(U16(dir / "std.7z")));
  extractor.ExtractAll(U16(dir / "out"));
  EXPECT_EQ(ReadTree(dir / "out"), ReadTree(dir / "in"));
}

}  // namespace
}  // namespace records
