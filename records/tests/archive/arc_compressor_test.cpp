/*
 * Adds files and folders to a compressor, writes archives with a real loaded engine, and checks
 * the stored paths, the properties the format handler received, and the texts of failures. Adding
 * only fills the item list; file contents are read when an archive is written, so a test can
 * change settings, callbacks or the files themselves in between. The property tests rely on the
 * library object, shared by the compressor and the test, to hand back the very handler that did
 * the work.
 */
#include "records/archive/arc_compressor.h"

#include <gtest/gtest.h>

#include "arc_test_support.h"
#include "records/archive/arc_extractor.h"

namespace records {
namespace {

using namespace ZPKArc;
using namespace arccore;
using testing::U16;
using testing::WriteFile;

using ArcCompressorTest = testing::ArcTest;

// Rebuilds each item's in-archive path from the list, so paths can be checked without writing an
// archive.
std::vector<std::u16string> StoredPaths(const ZPKArcCompressor& c) {
  std::vector<std::u16string> paths;
  for (const FileInfo& info : c.Items()) paths.push_back(MakeArchiveItemPath(info));
  return paths;
}

TEST_F(ArcCompressorTest, DirectoryItemsBeginWithTheDirectoryName) {
  WriteFile(dir / "a" / "b" / "x.dat", "x");
  WriteFile(dir / "a" / "b" / "c" / "y.dat", "y");
  WriteFile(dir / "a" / "b" / "c" / "z.txt", "z");
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "a" / "b"), true);
  // Only the last part of the added folder's path is kept, and deeper parts are joined with
  // backslashes whatever separator the platform uses: adding a/b gives b\c\y.dat, not a\b\c\y.dat.
  EXPECT_EQ(StoredPaths(c), (std::vector<std::u16string>{u"b\\x.dat", u"b\\c\\y.dat", u"b\\c\\z.txt"}));

  c.Clear();
  c.SetArchivePrefix(u"p");
  c.AddDirectoryFiltered(U16(dir / "a" / "b") + u"/", u"*.DAT", true);  // trailing separator, pattern without case
  // A prefix without a separator gets a backslash after it. The folder name is still b although
  // the given path ended in a slash, and z.txt fails the pattern.
  EXPECT_EQ(StoredPaths(c), (std::vector<std::u16string>{u"p\\b\\x.dat", u"p\\b\\c\\y.dat"}));

  c.Clear();
  // This prefix already ends in a separator, so it is used as it stands: q/ plus b\x.dat gives
  // q/b\x.dat with no backslash between them.
  c.SetArchivePrefix(u"q/");
  c.AddDirectory(U16(dir / "a" / "b"), false);
  c.AddFile(U16(dir / "a" / "b" / "c" / "y.dat"));
  c.AddFile(U16(dir / "a" / "b" / "c" / "y.dat"));  // duplicates are kept
  // Without recursion the files in c are left out. A file added by itself brings only its name, so
  // y.dat sits directly under the prefix.
  EXPECT_EQ(StoredPaths(c), (std::vector<std::u16string>{u"q/b\\x.dat", u"q/y.dat", u"q/y.dat"}));
}

TEST_F(ArcCompressorTest, ScanDoesNotFollowLinks) {
  WriteFile(dir / "outside" / "secret.txt", "s");
  WriteFile(dir / "rec" / "a.dat", "a");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "rec" / "linkdir");
  std::filesystem::create_symlink(dir / "outside" / "secret.txt", dir / "rec" / "link.txt");
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "rec"), true);
  // Links inside a scanned folder are passed over without an error. Following linkdir would bring
  // in files from outside the folder that was asked for.
  EXPECT_EQ(StoredPaths(c), (std::vector<std::u16string>{u"rec\\a.dat"}));
  // A link named directly is an error instead, since passing over it would silently drop something
  // the caller asked for.
  EXPECT_NE(ARC_THROWN_TEXT(c.AddFile(U16(dir / "rec" / "link.txt"))), "");
}

TEST_F(ArcCompressorTest, AddingRefusesWhatIsNotThere) {
  // Folders alone do not count as content: hollow has two levels of subfolders but no file, so it
  // is reported as empty.
  std::filesystem::create_directories(dir / "hollow" / "one" / "two");
  WriteFile(dir / "file.txt", "f");
  ZPKArcCompressor c(library);
  const std::u16string hollow = U16(dir / "hollow");
  const std::u16string missing = U16(dir / "missing");
  EXPECT_EQ(ARC_THROWN_TEXT(c.AddDirectory(hollow, true)), "Directory \"" + os::ToUtf8(hollow) + "\" is empty");
  EXPECT_EQ(ARC_THROWN_TEXT(c.AddDirectory(missing, true)), "Directory \"" + os::ToUtf8(missing) + "\" does not exist");
  // A regular file given as a directory gets the same text as a missing one.
  EXPECT_EQ(ARC_THROWN_TEXT(c.AddDirectory(U16(dir / "file.txt"), true)),
            "Directory \"" + os::ToUtf8(U16(dir / "file.txt")) + "\" does not exist");
  EXPECT_EQ(ARC_THROWN_TEXT(c.AddFile(missing + u"/x.dat")), "File \"" + os::ToUtf8(missing) + "/x.dat\" does not exist");
  // A refused add leaves nothing behind in the list.
  EXPECT_TRUE(c.Items().empty());
}

// One set of compressor settings with the exact properties, in order, that the handler must
// receive for them.
struct PropertyCase {
  const char* name;
  int32_t format;
  int32_t level;
  bool advanced;
  std::vector<std::pair<std::u16string, std::u16string>> expected;  // name, value as text
};

// Brings both kinds of value to text so that one list type can hold them; the number 5 compares
// equal to u"5".
std::u16string ValueText(const PropValue& v) {
  return v.type == PropValue::Type::String ? v.text : os::FromUtf8(std::to_string(v.number));
}

class ArcPropertiesTest : public testing::ArcTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(ArcPropertiesTest, HandlerIsGivenTheAskedProperties) {
  const PropertyCase& pc = GetParam();
  WriteFile(dir / "in" / "a.txt", "aaaa");
  ZPKArcCompressor c(library);
  c.format = pc.format;
  c.level = pc.level;
  c.advanced = pc.advanced;
  // These three are set in every case, so the cases that expect no method, dictionary or block
  // size also prove that they are held back there.
  c.methodFlag = 0;
  c.dictionarySize = 16384;
  c.solidBlockSize = 67108864;
  c.AddDirectory(U16(dir / "in"), true);
  c.CompressToFile(U16(dir / "out.bin"));

  // Asking the library for the same format again gives the handler that CompressToFile used, which
  // is why its recorded properties can still be read here.
  ComPtr<IOutArchive> handler;
  ASSERT_EQ(library.CreateOutArchive(pc.format, handler), kSOk);
  auto record = QueryAs<IPropertyRecord>(handler.get(), kIidPropertyRecord);
  ASSERT_TRUE(record);
  std::vector<std::pair<std::u16string, std::u16string>> got;
  for (uint32_t i = 0; i < record->GetRecordedCount(); ++i) {
    std::u16string name;
    PropValue value;
    ASSERT_EQ(record->GetRecordedProperty(i, &name, &value), kSOk);
    got.emplace_back(name, ValueText(value));
  }
  EXPECT_EQ(got, pc.expected);

  ZPKArcExtractor e(library);  // and the archive is sound
  ASSERT_TRUE(e.OpenFileAs(U16(dir / "out.bin"), pc.format));
  EXPECT_EQ(e.GetItemCount(), 1u);
}

// Level -1 sends nothing even with advanced on, and tar gets nothing even at level 5. Zip takes
// the level alone. Only 7z with advanced on gets the rest, with sizes written as byte counts:
// 16384 becomes 16384B.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArcPropertiesTest,
    ::testing::Values(PropertyCase{"EngineChooses", kFormat7z, -1, true, {}},
                      PropertyCase{"ZipLevelOnly", kFormatZip, 5, true, {{u"x", u"5"}}},
                      PropertyCase{"PlainSevenZip", kFormat7z, 5, false, {{u"x", u"5"}}},
                      PropertyCase{"TarNone", kFormatTar, 5, true, {}},
                      PropertyCase{"AdvancedSevenZip",
                                   kFormat7z,
                                   5,
                                   true,
                                   {{u"x", u"5"}, {u"0", u"LZMA2"}, {u"0d", u"16384B"}, {u"0fb", u"32"},
                                    {u"s", u"67108864B"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArcCompressorTest, OutputFailures) {
  WriteFile(dir / "in" / "a.txt", "aaaa");
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "in"), true);
  c.format = kFormatRar;
  EXPECT_EQ(ARC_THROWN_TEXT(c.CompressToFile(U16(dir / "out.rar"))), "Not Support!");
  // The format is refused before the output file is created, so no empty file stays behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.rar"));

  c.format = kFormatZip;
  const std::u16string bad = U16(dir / "nofolder" / "out.zip");
  EXPECT_EQ(ARC_THROWN_TEXT(c.CompressToFile(bad)), "Could not create archive \"" + os::ToUtf8(bad) + "\"");

  // A file that vanished after it was listed.
  std::filesystem::remove(dir / "in" / "a.txt");
  // The list still names a.txt, so the loss shows only when its data are opened for writing.
  // 0x80070002 is the HRESULT form of the system's file-not-found error.
  const std::string text = ARC_THROWN_TEXT(c.CompressToFile(U16(dir / "out.zip")));
  // Only the start is compared, because the text after the code is a message for that error.
  EXPECT_EQ(text.rfind("Create archive: HRESULT = 0x80070002 , ", 0), 0u) << text;
}

// Answers kEAbort from just one of the two progress calls and records the items announced, which
// shows how far the job went.
class CancelAt : public ZPKCallbackInterface {
 public:
  explicit CancelAt(bool inTotal) : inTotal_(inTotal) {}
  HResult SetTotal(uint64_t) override { return inTotal_ ? kEAbort : 0; }
  HResult SetCompleted(const uint64_t*) override { return inTotal_ ? 0 : kEAbort; }
  void OnItem(const std::u16string& path) override { items.push_back(path); }
  std::vector<std::u16string> items;

 private:
  bool inTotal_;
};

TEST_F(ArcCompressorTest, OnlyACompletionReportCanStopTheJob) {
  WriteFile(dir / "in" / "a.txt", "aaaa");
  WriteFile(dir / "in" / "b.txt", "bbbb");
  ZPKArcCompressor c(library);
  c.AddDirectory(U16(dir / "in"), true);

  CancelAt inTotal(true);
  c.callback = &inTotal;
  c.CompressToFile(U16(dir / "one.7z"));
  // The abort returned from SetTotal had no effect: nothing was thrown and both files were still
  // announced.
  EXPECT_EQ(inTotal.items.size(), 2u);

  CancelAt inCompleted(false);
  c.callback = &inCompleted;
  const std::string text = ARC_THROWN_TEXT(c.CompressToFile(U16(dir / "two.7z")));
  EXPECT_EQ(text.rfind("Create archive: HRESULT = 0x80004004 , ", 0), 0u) << text;
  // The first completion report ended the job, so the second file was never announced. 0x80004004
  // is the standard abort code.
  EXPECT_EQ(inCompleted.items.size(), 1u);
}

}  // namespace
}  // namespace records
