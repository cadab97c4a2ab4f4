/*
 * Opens archives, finds items in them and extracts them, then checks the resulting folder tree or
 * the start of the error text. Good archives come from the compressor, while those with odd or
 * hostile entries are written raw, since the compressor builds its own item paths. Open must
 * succeed before items can be read or extracted, and a failed open leaves the extractor closed.
 * Most failure tests also check the disk afterwards, because a refusal that leaves partial files
 * would still be wrong.
 */
#include "records/archive/arc_extractor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "arc_test_support.h"
#include "core/xml/memory_stream.h"
#include "raw_archive.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_extract_callback.h"

namespace records {
namespace {

using namespace ZPKArc;
using namespace arccore;
using testing::RawEntry;
using testing::ReadFile;
using testing::ReadTree;
using testing::U16;
using testing::WriteFile;
using testing::WriteRawArchive;

using ArcExtractorTest = testing::ArcTest;

// The cast keeps a negative HRESULT at eight hex digits. With 0x and the terminator that takes 11
// of the 16 characters.
std::string Hex(HResult hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// Gives the fixed start of an extraction error. What follows the comma is the message for the
// code, which callers leave unchecked by comparing with StartsWith.
std::string ExtractFailure(HResult hr) { return "Extract archive: HRESULT = " + Hex(hr) + " , "; }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(ArcExtractorTest, OpeningChoosesTheFormatByExtensionOrAsGiven) {
  WriteFile(dir / "in" / "a.txt", "a");
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "in"), true);
  c.CompressToFile(U16(dir / "x.RQZ"));

  ZPKArcExtractor e(library);
  EXPECT_FALSE(e.OpenFile(U16(dir / "missing.RQZ")));  // the file system is not asked
  // The format comes from the extension and not from the content: a valid archive with an unknown
  // extension gives false, not an exception.
  EXPECT_FALSE(e.OpenFile(U16(dir / "x.RQZ")));
  EXPECT_TRUE(e.OpenFileAs(U16(dir / "x.RQZ"), kFormat7z));
  EXPECT_EQ(e.GetItemCount(), 1u);

  const std::u16string missing = U16(dir / "missing.7z");
  // With a known extension the file is really opened, so here a missing one throws where the
  // unknown extension above returned false.
  EXPECT_EQ(ARC_THROWN_TEXT(e.OpenFile(missing)), "Could not open archive \"" + os::ToUtf8(missing) + "\"");
  // The archive opened earlier is gone too: a failed open does not fall back to the previous one.
  EXPECT_FALSE(e.IsOpen());
  EXPECT_EQ(e.GetItemCount(), 0u);
  EXPECT_EQ(ARC_THROWN_TEXT(e.ExtractAll(U16(dir / "out"))), "Open archive fail!");

  // Not an archive of the format: the engine's "no" still fails the open.
  WriteFile(dir / "plain.7z", std::string(100, 'n'));
  // 1 is a success code by the HRESULT convention, so testing only for negative values would let
  // this file through as opened.
  const std::string refused = ARC_THROWN_TEXT(e.OpenFile(U16(dir / "plain.7z")));
  EXPECT_TRUE(StartsWith(refused, "Open archive: HRESULT = 0x00000001 , ")) << refused;
}

TEST_F(ArcExtractorTest, FindsItemsByExtensionAndName) {
  // Entry order fixes the indexes used below: 0 is H1.RIF, 1 the folder H3.rif, 2 notes, 3
  // a/H2.rif and 4 a/H2.dat.
  ASSERT_TRUE(WriteRawArchive(dir / "r.tar", "tar",
                              {{"H1.RIF", AE_IFREG, "1"},
                               {"H3.rif", AE_IFDIR, ""},
                               {"notes", AE_IFREG, "n"},
                               {"a/H2.rif", AE_IFREG, "2"},
                               {"a/H2.dat", AE_IFREG, "d"}}));
  ZPKArcExtractor e(library);
  // The position is passed in and updated: after a hit it is the index following the one found,
  // ready for the next call.
  int32_t start = 0;
  std::u16string name = u"stale";
  EXPECT_EQ(e.FindNextByExtension(start, u"rif", &name), -1);  // not open
  ASSERT_TRUE(e.OpenFile(U16(dir / "r.tar")));

  // Case is ignored in the extension, and the name comes back without it.
  EXPECT_EQ(e.FindNextByExtension(start, u"rif", &name), 0);
  EXPECT_EQ(name, u"H1");
  EXPECT_EQ(start, 1);
  // Index 1 is passed over as a folder and index 2 for lack of an extension. The name also loses
  // its folder part, so a/H2.rif gives H2.
  EXPECT_EQ(e.FindNextByExtension(start, u"rif", &name), 3);
  EXPECT_EQ(name, u"H2");
  EXPECT_EQ(start, 4);
  EXPECT_EQ(e.FindNextByExtension(start, u"rif", &name), -1);
  // A search without a hit leaves the position where it was.
  EXPECT_EQ(start, 4);
  start = 4;
  EXPECT_EQ(e.FindNextByExtension(start, u"DAT", nullptr), 4);
  // The hit at 4 was the last of five items, so the next position is -1 and not 5.
  EXPECT_EQ(start, -1);  // past the last item
  // A loop can pass -1 straight back in: it finds nothing rather than starting over at the first
  // item, and the name is cleared.
  EXPECT_EQ(e.FindNextByExtension(start, u"DAT", &name), -1);
  EXPECT_EQ(name, u"");

  // The flag chooses what is compared: false takes the file name alone, true the whole path, so
  // the bare name fails on the next line.
  EXPECT_EQ(e.FindItem(u"h2.RIF", false), 3);
  EXPECT_EQ(e.FindItem(u"h2.RIF", true), -1);
  // Whole paths match without regard to case or to which slash is used.
  EXPECT_EQ(e.FindItem(u"A/h2.rif", true), 3);
  EXPECT_EQ(e.FindItem(u"H3.rif", false), -1);  // a folder

  std::u16string path;
  bool isDir = false;
  uint64_t size = 0;
  EXPECT_EQ(e.GetItemPath(3, path), kSOk);
  // Paths are returned with backslashes although the tar entry was written with a slash.
  EXPECT_EQ(path, u"a\\H2.rif");
  EXPECT_EQ(e.IsItemDirectory(1, isDir), kSOk);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(e.GetItemSize(0, size), kSOk);
  EXPECT_EQ(size, 1u);
  // An index out of range is reported through the returned code, not by an exception.
  EXPECT_NE(e.GetItemPath(99, path), kSOk);
}

TEST_F(ArcExtractorTest, SingleItemsGoWhereAsked) {
  ASSERT_TRUE(WriteRawArchive(dir / "r.zip", "zip", {{"a/b/H2.rif", AE_IFREG, "two"}, {"c.dat", AE_IFREG, "cee"}}));
  ZPKArcExtractor e(library);
  ASSERT_TRUE(e.OpenFile(U16(dir / "r.zip")));
  // With true the stored folders are dropped and the file lands directly in the target; with
  // false, below, a/b is created there.
  e.ExtractItem(U16(dir / "flat"), 0, true, nullptr);
  const std::u16string newName = u"renamed.rif";
  // The new name replaces only the last part of the path, so the file becomes a/b/renamed.rif.
  e.ExtractItem(U16(dir / "kept"), 0, false, &newName);
  MemoryStream memory(0, nullptr);
  e.ExtractItemToStream(memory, 1);

  EXPECT_EQ(ReadTree(dir / "flat"), (std::map<std::string, std::string>{{"H2.rif", "two"}}));
  EXPECT_EQ(ReadTree(dir / "kept"), (std::map<std::string, std::string>{{"a/b/renamed.rif", "two"}}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Data()), memory.Size()), "cee");
}

// The entries that must make extraction fail; the test puts a harmless one in front of them.
struct HostileCase {
  const char* name;
  const char* format;
  std::vector<RawEntry> entries;
};

class HostileArchiveTest : public testing::ArcTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedWithoutWritingAnything) {
  // The good entry comes first so that an extractor which checks each item just before writing it
  // would leave ok.txt behind and fail the test.
  std::vector<RawEntry> entries = {{"ok.txt", AE_IFREG, "fine"}};
  entries.insert(entries.end(), GetParam().entries.begin(), GetParam().entries.end());
  const auto archive = dir / (std::string("h.") + GetParam().format);
  ASSERT_TRUE(WriteRawArchive(archive, GetParam().format, entries));
  // The target lies two levels down so that climbing paths land inside the test's own folder:
  // ../../evil.txt would appear as evil.txt directly in dir, where it is looked for below.
  const auto dest = dir / "deep" / "dest";
  std::filesystem::create_directories(dest);

  ZPKArcExtractor e(library);
  ASSERT_TRUE(e.OpenFile(U16(archive)));
  EXPECT_TRUE(StartsWith(ARC_THROWN_TEXT(e.ExtractAll(U16(dest))), ExtractFailure(kEUnsafeItem)));
  // ReadTree lists regular files only, so this covers ok.txt as well as anything written under
  // another name.
  EXPECT_TRUE(ReadTree(dir / "deep").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "deep" / "evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchiveTest,
    ::testing::Values(HostileCase{"ParentSlash", "tar", {{"../../evil.txt", AE_IFREG, "x"}}},
                      HostileCase{"ParentInside", "tar", {{"a/../../../evil.txt", AE_IFREG, "x"}}},
                      HostileCase{"ParentBackslash", "zip", {{"..\\..\\evil.txt", AE_IFREG, "x"}}},
                      HostileCase{"Absolute", "tar", {{"/tmp/evil.txt", AE_IFREG, "x"}}},
                      HostileCase{"Drive", "zip", {{"C:evil.txt", AE_IFREG, "x"}}},
                      HostileCase{"Symlink", "tar", {{"link", AE_IFLNK, "../.."}, {"link/evil.txt", AE_IFREG, "x"}}},
                      HostileCase{"Hardlink", "tar", {{"hard", 0, "ok.txt"}}},
                      HostileCase{"Device", "tar", {{"dev", AE_IFCHR, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArcItemPathTest, OnlyRelativePathsInsideTheFolderAreSafe) {
  struct Case {
    std::u16string path;
    bool safe;
    std::vector<std::u16string> parts;
  };
  // Both slashes split, and empty parts and single dots are dropped. Two dots are refused only as
  // a whole part, so ..a and b.. pass. A path with no part left, such as ./, is refused because it
  // names no file.
  const Case cases[] = {
      {u"a\\b/c.dat", true, {u"a", u"b", u"c.dat"}},
      {u"./a//b.dat", true, {u"a", u"b.dat"}},
      {u"..a\\b..", true, {u"..a", u"b.."}},
      {u"a\\..\\b", false, {}},
      {u"..", false, {}},
      {u"\\server\\share", false, {}},
      {u"/etc/passwd", false, {}},
      {u"c:\\x", false, {}},
      {u"Z:x", false, {}},
      {u"", false, {}},
      {u"./", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> parts;
    EXPECT_EQ(intl::SplitSafeItemPath(c.path, parts), c.safe) << os::ToUtf8(c.path);
    // The parts are compared only for accepted paths; after a refusal the test demands nothing of
    // them.
    if (c.safe) {
      EXPECT_EQ(parts, c.parts) << os::ToUtf8(c.path);
    }
  }
}

// Builds an archive whose one file is stored uncompressed, so a flipped byte reaches its
// data and not the format's own structure.
std::filesystem::path StoredArchive(ZPKArcLibrary& library, const testing::TempDir& dir, int32_t format,
                                    const std::string& data) {
  WriteFile(dir / "src" / "H1" / "H1.dat", data);
  ZPKArcCompressor c(library);
  c.format = format;
  c.level = 0;
  c.AddDirectory(U16(dir / "src" / "H1"), true);
  // The extension has to match the format, because the tests open the result with OpenFile, which
  // chooses by extension.
  const auto path = dir / (std::string("stored") + (format == kFormat7z ? ".7z" : ".zip"));
  c.CompressToFile(U16(path));
  return path;
}

class DamagedArchiveTest : public testing::ArcTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DamagedArchiveTest, DamagedDataFailAndLeaveNothingBehind) {
  const std::string data(5000, 'd');
  const auto path = StoredArchive(library, dir, GetParam(), data);
  std::string bytes = ReadFile(path);
  // A run of ten d's occurs only in the stored data, since the item path has far fewer in a row.
  const size_t at = bytes.find("dddddddddd");
  ASSERT_NE(at, std::string::npos);
  // Offset 100 is well inside the 5000-byte run. The length stays the same, so only a check of the
  // content can notice the change.
  bytes[at + 100] = 'X';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  // An older file under the target name must keep its bytes, so new data may not reach that name
  // before they have been checked.
  WriteFile(dir / "dest" / "H1" / "H1.dat", "older copy");
  ZPKArcExtractor e(library);
  ASSERT_TRUE(e.OpenFile(U16(path)));
  EXPECT_TRUE(StartsWith(ARC_THROWN_TEXT(e.ExtractAll(U16(dir / "dest"))), ExtractFailure(kEDamagedItem)));
  EXPECT_EQ(ReadTree(dir / "dest"), (std::map<std::string, std::string>{{"H1/H1.dat", "older copy"}}));
}

TEST_P(DamagedArchiveTest, TruncatedArchiveFailsCleanly) {
  const auto path = StoredArchive(library, dir, GetParam(), std::string(5000, 't'));
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size / 2);
  ZPKArcExtractor e(library);
  std::string text;
  try {
    // The cut may be noticed at the open or only while extracting, so both calls share one try. If
    // neither throws, the text stays empty and the checks below fail.
    if (e.OpenFile(U16(path))) {
      e.ExtractAll(U16(dir / "dest"));
    }
  } catch (const ZPKArcException& ex) {
    text = os::ToUtf8(ex.Message());
  }
  EXPECT_TRUE(StartsWith(text, "Open archive: ") || StartsWith(text, "Extract archive: ")) << text;
  // Whichever step notices it, the code and its message must be the ones for truncation.
  EXPECT_NE(text.find(Hex(kETruncated) + " , " + os::ToUtf8(SystemMessage(kETruncated))), std::string::npos) << text;
  // Prints a leftover file's name and size, not its content.
  for (const auto& [name, bytes] : ReadTree(dir / "dest")) ADD_FAILURE() << name << " written, " << bytes.size();
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedArchiveTest, ::testing::Values(kFormat7z, kFormatZip),
                         [](const auto& info) { return std::string(info.param == kFormat7z ? "SevenZip" : "Zip"); });

TEST_F(ArcExtractorTest, SizeLimitStopsABombBeforeItIsWritten) {
  WriteFile(dir / "src" / "big.dat", std::string(100000, 'z'));
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "src"), true);
  c.CompressToFile(U16(dir / "bomb.7z"));
  ZPKArcExtractor e(library);
  // One byte less than the single file's 100000.
  e.sizeLimit = 99999;
  ASSERT_TRUE(e.OpenFile(U16(dir / "bomb.7z")));
  EXPECT_TRUE(StartsWith(ARC_THROWN_TEXT(e.ExtractAll(U16(dir / "dest"))), ExtractFailure(kESizeLimit)));
  EXPECT_TRUE(ReadTree(dir / "dest").empty());
  // Into a stream the declared sizes are not checked first; the bytes written still are.
  MemoryStream memory(0, nullptr);
  EXPECT_TRUE(StartsWith(ARC_THROWN_TEXT(e.ExtractItemToStream(memory, 0)), ExtractFailure(kESizeLimit)));
  // Part of the data may have reached the stream before the stop, but not more than the limit.
  EXPECT_LE(memory.Size(), 99999u);
  // The limit is inclusive: a total of exactly 100000 bytes is still extracted.
  e.sizeLimit = 100000;
  e.ExtractAll(U16(dir / "dest"));
  EXPECT_EQ(ReadTree(dir / "dest").size(), 1u);
}

// 50 bytes: a 7z whose start header declares a header of 3 TiB, holding names of 2 TiB,
// which the reader would allocate in one piece.
TEST_F(ArcExtractorTest, ASevenZipHeaderDeclaringTerabytesIsRefusedAtTheOpen) {
  const std::string hex =
      "377abcaf271c0004600f7d7600000000000000000000000000030000bf762d8f"
      "01050111ff01000000000200000000000000";
  std::string bytes;
  // Each pair of hex digits makes one byte, so the 100 digits give the 50 bytes.
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  ZPKArcExtractor e(library);
  const std::string text = ARC_THROWN_TEXT(
      e.OpenStream(std::make_shared<MemoryStream>(static_cast<uint32_t>(bytes.size()),
                                                  reinterpret_cast<const uint8_t*>(bytes.data())),
                   kFormat7z));
  // The sizes are judged against the bytes really present, so the answer is truncation and not a
  // failed allocation.
  EXPECT_TRUE(StartsWith(text, "Open archive: HRESULT = " + Hex(kETruncated))) << text;
  EXPECT_FALSE(e.IsOpen());
}

class StopOnProgress : public ZPKCallbackInterface {
 public:
  // A null or zero report passes, so extraction gets under way; the first report of real progress
  // aborts it.
  HResult SetCompleted(const uint64_t* done) override { return done && *done > 0 ? kEAbort : 0; }
  std::shared_ptr<xml::IStream> GetOutStream(const std::u16string& path, uint32_t) override {
    items.push_back(path);
    return nullptr;
  }
  std::vector<std::u16string> items;
};

TEST_F(ArcExtractorTest, AStopLeavesNoPartFile) {
  WriteFile(dir / "src" / "a.dat", std::string(200000, 'a'));
  WriteFile(dir / "src" / "b.dat", std::string(200000, 'b'));
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "src"), true);
  c.CompressToFile(U16(dir / "s.7z"));
  ZPKArcExtractor e(library);
  StopOnProgress stop;
  e.callback = &stop;
  ASSERT_TRUE(e.OpenFile(U16(dir / "s.7z")));
  EXPECT_TRUE(StartsWith(ARC_THROWN_TEXT(e.ExtractAll(U16(dir / "dest"))), ExtractFailure(kEAbort)));
  // The stop came during the first file: b.dat was not even asked for, and no part of a.dat may
  // remain below.
  EXPECT_EQ(stop.items, std::vector<std::u16string>{u"src\\a.dat"});
  EXPECT_TRUE(ReadTree(dir / "dest").empty());
}

}  // namespace
}  // namespace records
