// The import and export jobs with real archives and folders; a scripted host answers.
#include "records/archive/archive_jobs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

#include "arc_test_support.h"
#include "core/xml/memory_stream.h"
#include "raw_archive.h"
#include "records/archive/record_archive_format.h"
#include "records/archive/record_archive.h"
#include "os/save_temp.h"
#include "os_testing/shared_group.h"
#include "records/archive/record_export.h"

namespace records {
namespace {

using namespace ZPKArc;
using testing::ReadTree;
using testing::U16;
using testing::WriteFile;
using Tree = std::map<std::string, std::string>;

// Stands in for the user interface: answers come from a prepared queue, and each question is
// recorded for the test to check.
struct ScriptedHost : IArchiveJobHost {
  std::deque<int> answers;
  std::vector<std::pair<uint32_t, std::u16string>> asked;
  std::function<void()> onAsk;
  bool hidden = false, ended = false;
  int Ask(uint32_t kind, const std::u16string& text) override {
    // The end of the job arrives through the same call but is not a question, so it uses up no
    // answer and is not counted in asked.
    if (kind == kAskJobEnd) {
      ended = true;
      return 0;
    }
    asked.emplace_back(kind, text);
    // Runs before the answer is returned, which lets a test act while the job is waiting for it.
    if (onAsk) onAsk();
    // An empty script means yes to everything, so tests list answers only where a no or the order
    // matters.
    if (answers.empty()) return kAnswerYes;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  void SetTitle(const std::u16string&) override {}
  void PostProgress(float, const std::u16string&) override {}
  void Hide() override { hidden = true; }
};

// Gives each test a record folder and a way to build complete record archives from a list of
// files.
class ArchiveJobsTest : public testing::ArcTest {
 protected:
  // A record archive holding the given items (path relative to the archive -> bytes).
  std::u16string Archive(const std::string& name, const Tree& items) {
    // Each archive has its own source folder, so that two of them in one test do not pick up each
    // other's files.
    const auto src = dir / ("src_" + name);
    for (const auto& [path, bytes] : items) WriteFile(src / path, bytes);
    ZPKArcCompressor c(library);
    // Entries are added one by one to keep them at the top of the archive. Adding the source
    // folder itself would put its name, such as src_a, in front of each path.
    for (const auto& e : std::filesystem::directory_iterator(src)) {
      if (e.is_directory()) c.AddDirectory(U16(e.path()), true);
      else c.AddFile(U16(e.path()));
    }
    ArchiveSummaryFields f;
    const std::u16string path = U16(dir / "in" / (name + ".rqz"));
    std::filesystem::create_directories(dir / "in");
    WriteRecordArchive(f, path, c);
    return path;
  }
  // Built from dir, which belongs to the base class and so already exists when this is
  // initialized.
  const std::filesystem::path records_ = dir / "records";
  std::u16string Records() { return U16(records_); }
};

TEST_F(ArchiveJobsTest, ImportTakesOnlyTheAcceptedRecords) {
  WriteFile(records_ / "H1.rif", "old H1");
  WriteFile(records_ / "H1.dat", "old H1 data");
  WriteFile(records_ / "H3.rif", "old H3");
  const auto first = Archive("a", {{"H1.rif", "new H1"}, {"H1.dat", "new H1 data"}});
  const auto second = Archive("b", {{"H2.rif", "H2"}, {"H2.dat", "H2 data"}, {"H3.rif", "new H3"},
                                    {"H3.dat", "new H3 data"}, {"H3/sub.dat", "sub"}});
  ScriptedHost host;
  // Only records already on disk raise a question. H2 is new, so two answers are enough for three
  // records.
  host.answers = {kAnswerNo, kAnswerYes};  // keep H1, replace H3
  CArchiveJob job(host);
  ZPKArcExtractor extractor(library);
  std::set<std::u16string> imported;
  EXPECT_TRUE(job.RunImport(extractor, Records(), {first, second}, &imported));
  EXPECT_TRUE(host.ended);
  EXPECT_EQ(imported, (std::set<std::u16string>{u"H2", u"H3"}));
  // An answer holds for the whole record: refusing H1 keeps its .dat as well, and accepting H3
  // brings in its .dat and its subfolder.
  EXPECT_EQ(ReadTree(records_), (Tree{{"H1.rif", "old H1"},
                                      {"H1.dat", "old H1 data"},
                                      {"H2.rif", "H2"},
                                      {"H2.dat", "H2 data"},
                                      {"H3.rif", "new H3"},
                                      {"H3.dat", "new H3 data"},
                                      {"H3/sub.dat", "sub"}}));
}

TEST_F(ArchiveJobsTest, ACancelDuringExtractionLeavesTheOldRecordWhole) {
  WriteFile(records_ / "H1.rif", "old");
  WriteFile(records_ / "H1.dat", "old data");
  const auto archive = Archive("a", {{"H1.rif", "new"}, {"H1.dat", std::string(300000, 'n')}});
  ScriptedHost host;
  CArchiveJob job(host);
  // The hook runs inside the question, and the empty script then answers yes. The job is thus told
  // to replace H1 when it has already been cancelled.
  host.onAsk = [&] { job.Cancel(); };  // the user cancels while the replacement starts
  ZPKArcExtractor extractor(library);
  EXPECT_FALSE(job.RunImport(extractor, Records(), {archive}, nullptr));
  EXPECT_FALSE(job.Continuing());
  EXPECT_EQ(ReadTree(records_), (Tree{{"H1.rif", "old"}, {"H1.dat", "old data"}}));
  // Counts directory entries, because ReadTree lists files only and would miss an empty folder
  // left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records_), {}), 2) << "staging folder left";
}

// A record folder shared through a group whose setgid bit hands new entries its group: every
// file and folder a restored record brings in takes the folder's group, as an acquired
// record's do, whatever the restoring user's own group.
TEST_F(ArchiveJobsTest, ARestoreIntoASetgidFolderGivesEveryFileAndFolderTheFoldersGroup) {
  const std::optional<gid_t> shared = os_testing::AnotherGroup();
  if (!shared) GTEST_SKIP() << "this user has no group but its own to share a folder through";
  std::filesystem::create_directories(records_);
  // Must come before the import, since the setgid bit affects only entries created after it is
  // set.
  ASSERT_TRUE(os_testing::ShareThroughGroup(records_, *shared));
  const auto archive = Archive("a", {{"H1.rif", "H1"}, {"H1.dat", "data"}, {"H1/sub/part.dat", "part"}});
  ScriptedHost host;
  CArchiveJob job(host);
  ZPKArcExtractor extractor(library);
  EXPECT_TRUE(job.RunImport(extractor, Records(), {archive}, nullptr));
  size_t entries = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(records_)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, *shared) << e.path();
    // New folders must carry the bit as well, or what is created inside them later would lose the
    // shared group.
    if (S_ISDIR(st.st_mode)) EXPECT_TRUE(st.st_mode & S_ISGID) << e.path();
    ++entries;
  }
  // The files are H1.rif, H1.dat and part.dat, the folders H1 and H1/sub. The count also keeps the
  // loop from passing over an empty folder.
  EXPECT_EQ(entries, 5u) << "the record's three files and two folders";
}

TEST_F(ArchiveJobsTest, DamagedOrHostileArchivesChangeNothing) {
  WriteFile(records_ / "keep.dat", "keep");
  WriteFile(dir / "in" / "plain.rqz", "not an archive");
  // An asterisk is an ordinary character in a file name here, but a record called * would match
  // other records' files wherever its name served as a pattern.
  const auto wildcard = Archive("w", {{"*.rif", "x"}, {"*.dat", "y"}});
  ScriptedHost host;
  host.answers = {kAnswerYes, kAnswerYes};  // go on after each damaged file
  CArchiveJob job(host);
  ZPKArcExtractor extractor(library);
  // The result is true although nothing was imported, because the user chose to go on after each
  // refused archive.
  EXPECT_TRUE(job.RunImport(extractor, Records(), {U16(dir / "in" / "plain.rqz"), wildcard}, nullptr));
  ASSERT_EQ(host.asked.size(), 2u);
  EXPECT_EQ(host.asked[0].first, kAskYesNo);
  EXPECT_EQ(ReadTree(records_), (Tree{{"keep.dat", "keep"}}));

  // "No" to the damaged-file question ends the import silently.
  ScriptedHost stop;
  stop.answers = {kAnswerNo};
  CArchiveJob stopped(stop);
  EXPECT_TRUE(stopped.RunImport(extractor, Records(), {wildcard, U16(dir / "in" / "plain.rqz")}, nullptr));
  // RunImport returned true here as well, so only Continuing tells a stopped import from a
  // completed one.
  EXPECT_FALSE(stopped.Continuing());
  EXPECT_TRUE(stop.hidden);
  // The first archive raised the only question; the second was not looked at after the no.
  EXPECT_EQ(stop.asked.size(), 1u);
}

// A 7z written entry by entry (paths as given), with the record archive trailer after it.
std::u16string RawRecordArchive(const std::filesystem::path& path, const std::vector<testing::RawEntry>& entries) {
  std::filesystem::create_directories(path.parent_path());
  EXPECT_TRUE(testing::WriteRawArchive(path, "7zip", entries));
  std::string bytes = testing::ReadFile(path);
  // The stored length covers the whole file, including the 48 bytes of the trailer itself.
  const uint64_t length = bytes.size() + 48;
  // r can be any value: it is stored beside r ^ k, so combining the two words gives k again.
  const uint32_t r = 0x12345678, k = rqz::kTrailerConstant;
  // Bytes 0 to 7 hold the length, 8 to 11 r, 12 to 15 r ^ k and 44 to 47 k; those between stay
  // zero.
  std::string trailer(48, '\0');
  // Numbers are stored with the low byte first, so a length of 0x1234 begins with 34 12.
  for (int i = 0; i < 8; ++i) trailer[i] = static_cast<char>(length >> (8 * i));
  for (int i = 0; i < 4; ++i) {
    trailer[8 + i] = static_cast<char>(r >> (8 * i));
    trailer[12 + i] = static_cast<char>((r ^ k) >> (8 * i));
    trailer[44 + i] = static_cast<char>(k >> (8 * i));
  }
  WriteFile(path, bytes + trailer);
  return U16(path);
}

TEST_F(ArchiveJobsTest, ItemsLeavingTheFolderAreNeverExtracted) {
  WriteFile(records_ / "H1.rif", "old");
  // From a staging folder inside the record folder, ../H1.rif would land exactly on the existing
  // record. The other two would end up beside the places where records belong.
  const auto archive = RawRecordArchive(dir / "in" / "up.rqz", {{"../H1.rif", AE_IFREG, "evil"},
                                                                {"../outside.dat", AE_IFREG, "evil"},
                                                                {"H1/../../H1.dat", AE_IFREG, "evil"}});
  ScriptedHost host;
  CArchiveJob job(host);
  ZPKArcExtractor extractor(library);
  std::set<std::u16string> imported;
  // The result is ignored on purpose: what counts is that no file was written or replaced and no
  // record is reported as imported.
  job.RunImport(extractor, Records(), {archive}, &imported);
  EXPECT_TRUE(imported.empty());
  EXPECT_EQ(ReadTree(records_), (Tree{{"H1.rif", "old"}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "outside.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "H1.dat"));
}

TEST_F(ArchiveJobsTest, DataTheEngineRefusesEndTheImportWithItsText) {
  std::filesystem::create_directories(records_);
  const auto archive = Archive("a", {{"H1.rif", "r"}, {"H1.dat", std::string(5000, 'd')}});
  auto bytes = testing::ReadFile(dir / "in" / "a.rqz");
  // XOR with a nonzero value is certain to change the byte, and the length stays the same, so the
  // trailer still fits and the error appears only when the data are unpacked.
  bytes[40] ^= 0x5A;  // inside the packed data
  WriteFile(dir / "in" / "a.rqz", bytes);
  ScriptedHost host;
  CArchiveJob job(host);
  ZPKArcExtractor extractor(library);
  EXPECT_FALSE(job.RunImport(extractor, Records(), {archive}, nullptr));
  // An error differs from a cancel in this: the result is false, but the job still counts as
  // continuing and has a text to show.
  EXPECT_TRUE(job.Continuing());
  EXPECT_NE(job.ErrorText(), u"");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records_), {}), 0) << "staging folder left";
}

TEST_F(ArchiveJobsTest, AnItemWhoseNameCannotBeReadRefusesTheArchive) {
  WriteFile(records_ / "H1.rif", "old");
  ZPKArcCompressor c(library);
  c.AddStream(u"H1.rif", std::make_shared<MemoryStream>(3, "new"));
  // A lone surrogate: no reader can make a file name of it.
  c.AddStream(std::u16string(u"H1\\") + static_cast<char16_t>(0xD800) + u".dat", std::make_shared<MemoryStream>(4, "data"));
  const std::u16string archive = U16(dir / "in" / "a.rqz");
  std::filesystem::create_directories(dir / "in");
  WriteRecordArchive({}, archive, c);
  ScriptedHost host;
  CArchiveJob job(host);
  ZPKArcExtractor extractor(library);
  EXPECT_FALSE(job.RunImport(extractor, Records(), {archive}, nullptr));
  const std::string error = os::ToUtf8(job.ErrorText());
  EXPECT_NE(error.find("0x80040E14"), std::string::npos) << error;
  // Items are counted from 1 in the message, so the unreadable name, added second, is item 2.
  EXPECT_NE(error.find("item 2"), std::string::npos) << error;
  // All names are read before the first question, so the user is not asked to replace H1 from an
  // archive that is then refused.
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(ReadTree(records_), (Tree{{"H1.rif", "old"}}));
}

// Makes a record of two files whose contents carry its name, so that files of different records
// cannot be confused.
RecordInfo MakeRecord(const std::filesystem::path& folder, const std::u16string& name) {
  RecordInfo r;
  // Reset comes first, because the fields set below must outlast it.
  r.Reset(nullptr, 3, 0);
  r.name = name;
  r.rifPath = U16(folder) + u"/" + name + u".rif";
  WriteFile(folder / (os::ToUtf8(name) + ".rif"), "rif " + os::ToUtf8(name));
  WriteFile(folder / (os::ToUtf8(name) + ".dat"), "dat " + os::ToUtf8(name));
  return r;
}

TEST_F(ArchiveJobsTest, ExportWritesOneArchivePerRecordAndKeepsAnOldOneOnFailure) {
  const auto recs = dir / "recs";
  const std::vector<RecordInfo> records = {MakeRecord(recs, u"H1"), MakeRecord(recs, u"H2")};
  const auto out = dir / "out";
  WriteFile(out / "H2.rqz", "old archive");
  // The new archive cannot be written: a folder holds its temporary name.
  std::filesystem::create_directories(os::SaveTempPath(out / "H2.rqz") / "blocker");
  ScriptedHost host;
  // H1 has no archive yet, so the only question is about H2.
  host.answers = {kAnswerYes};  // replace H2
  CArchiveJob job(host);
  ZPKArcCompressor compressor(library);
  EXPECT_FALSE(job.RunExport(compressor, records, U16(out), ArcSetting{}, 2));
  // The error text is just the name of the record that failed.
  EXPECT_EQ(job.ErrorText(), u"H2");
  // The archive finished before the failure is kept.
  EXPECT_TRUE(IsRecordArchive(U16(out / "H1.rqz"), nullptr));
  // The new archive is built under a temporary name, so a failure there leaves the old file as it
  // was.
  EXPECT_EQ(testing::ReadFile(out / "H2.rqz"), "old archive");

  // Every record exported: success; none (all refused): a silent end.
  std::filesystem::remove_all(os::SaveTempPath(out / "H2.rqz"));
  // Both archives exist by now, and the empty script agrees to replace each of them.
  ScriptedHost yes;
  CArchiveJob again(yes);
  EXPECT_TRUE(again.RunExport(compressor, records, U16(out), ArcSetting{}, 2));
  EXPECT_TRUE(IsRecordArchive(U16(out / "H2.rqz"), nullptr));
  ScriptedHost no;
  // One refusal for each record leaves nothing to export. The job then returns false and no longer
  // continues, which tells this end apart from an error.
  no.answers = {kAnswerNo, kAnswerNo};
  CArchiveJob refused(no);
  EXPECT_FALSE(refused.RunExport(compressor, records, U16(out), ArcSetting{}, 2));
  EXPECT_FALSE(refused.Continuing());
  ArcSetting unnamed;
  // With the other settings at their defaults, this naming ends the job before any question is
  // asked.
  unnamed.naming = 2;
  ScriptedHost silent;
  CArchiveJob nameless(silent);
  EXPECT_FALSE(nameless.RunExport(compressor, records, U16(out), unnamed, 2));
  EXPECT_FALSE(nameless.Continuing());
  EXPECT_TRUE(silent.asked.empty());
}

TEST(ArchiveJobSlot, OneJobAtATimeAndPendingArchivesWaitForIt) {
  // The pending list outlives a single test, so it is emptied before and after.
  ClearPendingArchives();
  EXPECT_TRUE(AddPendingArchives({u"/a.rqz", u"/b.rqz", u"/a.rqz"}));
  // A path given twice is kept once, at its first position.
  EXPECT_EQ(PendingArchives(), (std::vector<std::u16string>{u"/a.rqz", u"/b.rqz"}));
  {
    ArchiveJobSlot slot;
    ASSERT_TRUE(slot.Acquired());
    EXPECT_TRUE(ArchiveJobRunning());
    ArchiveJobSlot second;
    // The second slot fails at once instead of waiting for the first to be released.
    EXPECT_FALSE(second.Acquired());
    // While a job runs, additions are refused and the list stays as it was, as the count of two
    // after the block confirms.
    EXPECT_FALSE(AddPendingArchives({u"/c.rqz"}));
  }
  // Leaving the block released the slot; no explicit call is needed.
  EXPECT_FALSE(ArchiveJobRunning());
  EXPECT_EQ(PendingArchives().size(), 2u);
  ClearPendingArchives();
}

}  // namespace
}  // namespace records
