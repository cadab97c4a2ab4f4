/*
 * Follows a record through its export: naming the archive, setting the compressor, collecting the
 * record's files, filling the summary, deleting the originals and handing a folder to an external
 * upload utility. SetCompressionParameters and AddRecordFilesToArchive prepare a compressor, which
 * WriteRecordArchive then writes out together with the fields from ArchiveSummaryFieldsOf. The
 * archive tests run against the engine library of the fixture, while the upload tests put a shell
 * script in the utility's place and judge by its exit code, its recorded arguments and its process
 * id.
 */
#include "records/archive/record_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include "arc_test_support.h"
#include "records/archive/arc_extractor.h"

namespace records {
namespace {

using namespace ZPKArc;
using testing::ReadTree;
using testing::U16;
using testing::WriteFile;
using Tree = std::map<std::string, std::string>;

// Only fills the structure and creates no files. rifPath is the one place where the record's
// folder is given, so AddRecordFilesToArchive depends on it to find the files.
RecordInfo Record(const std::filesystem::path& folder, const std::u16string& name) {
  RecordInfo r;
  r.Reset(nullptr, 3, 0);
  r.name = name;
  r.rifPath = U16(folder) + u"/" + name + u".rif";
  return r;
}

TEST(MakeArchiveName, FollowsTheNamingRuleAndKeepsNamesPlain) {
  RecordInfo r;
  r.name = u"R";
  r.familyName = u"P";
  ArcSetting s;
  s.naming = 1;
  s.cstSuffix = u"B";
  std::u16string path;
  const std::u16string folder = u"/exp";
  ASSERT_TRUE(MakeArchiveName(r, s, &folder, path));
  // Naming rule 1 joins family name, record name and suffix with underscores.
  EXPECT_EQ(path, u"/exp/P_R_B.rqz");
  // An empty family name goes together with its underscore, and a null folder gives the bare file
  // name.
  r.familyName.clear();
  ASSERT_TRUE(MakeArchiveName(r, s, nullptr, path));
  EXPECT_EQ(path, u"R_B.rqz");
  // A patient name or suffix cannot lead the archive into another folder.
  r.familyName = u"../a\\b:c*?\"<>|\x01";
  s.cstSuffix = u"x/y";
  ASSERT_TRUE(MakeArchiveName(r, s, &folder, path));
  // Separators, reserved characters and the control character each become one underscore: seven
  // after the "c", plus the joining one, make eight. The leading dots stay, as without a slash
  // they are just part of the name.
  EXPECT_EQ(path, u"/exp/.._a_b_c________R_x_y.rqz");
  // Rule 2 uses the suffix alone, though family and record name are still set, so an empty suffix
  // leaves nothing to name the archive by and the call fails.
  s.naming = 2;
  s.cstSuffix.clear();
  EXPECT_FALSE(MakeArchiveName(r, s, &folder, path));
  s.cstSuffix = u"B";
  ASSERT_TRUE(MakeArchiveName(r, s, nullptr, path));
  EXPECT_EQ(path, u"_B.rqz");
}

class RecordExportTest : public testing::ArcTest {};

TEST_F(RecordExportTest, EachModeGivesTheEngineItsProperties) {
  struct ModeCase {
    int32_t mode;
    std::vector<std::pair<std::u16string, std::u16string>> sent;  // name, value as text
  };
  // Modes 2 to 4 differ only in dictionary size: 16 KiB, 512 KiB and 2 MiB, each with 64 MiB solid
  // blocks. Mode 1 sends the LZMA2 settings too, but at level 0. Mode 9 stands for a value outside
  // the list and gets the settings of mode 2.
  const ModeCase cases[] = {
      {0, {{u"x", u"0"}}},
      {1, {{u"x", u"0"}, {u"0", u"LZMA2"}, {u"0d", u"16384B"}, {u"0fb", u"32"}, {u"s", u"67108864B"}}},
      {2, {{u"x", u"5"}, {u"0", u"LZMA2"}, {u"0d", u"16384B"}, {u"0fb", u"32"}, {u"s", u"67108864B"}}},
      {3, {{u"x", u"5"}, {u"0", u"LZMA2"}, {u"0d", u"524288B"}, {u"0fb", u"32"}, {u"s", u"67108864B"}}},
      {4, {{u"x", u"5"}, {u"0", u"LZMA2"}, {u"0d", u"2097152B"}, {u"0fb", u"32"}, {u"s", u"67108864B"}}},
      {9, {{u"x", u"5"}, {u"0", u"LZMA2"}, {u"0d", u"16384B"}, {u"0fb", u"32"}, {u"s", u"67108864B"}}},
  };
  WriteFile(dir / "src" / "a.dat", "a");
  for (const ModeCase& c : cases) {
    ZPKArcCompressor compressor(library);
    SetCompressionParameters(compressor, c.mode);
    compressor.AddDirectory(U16(dir / "src"), true);
    compressor.CompressToFile(U16(dir / "out.7z"));
    arccore::ComPtr<arccore::IOutArchive> handler;
    // This handler is created after the compression, yet must report the properties sent during
    // it.
    ASSERT_EQ(library.CreateOutArchive(kFormat7z, handler), 0);
    auto record = arccore::QueryAs<arccore::IPropertyRecord>(handler.get(), arccore::kIidPropertyRecord);
    ASSERT_TRUE(record);
    std::vector<std::pair<std::u16string, std::u16string>> got;
    for (uint32_t i = 0; i < record->GetRecordedCount(); ++i) {
      std::u16string name;
      arccore::PropValue v;
      record->GetRecordedProperty(i, &name, &v);
      // Numbers become decimal text so that both kinds compare with the table; the vector
      // comparison also fixes the order of sending.
      got.emplace_back(name, v.type == arccore::PropValue::Type::String ? v.text : os::FromUtf8(std::to_string(v.number)));
    }
    EXPECT_EQ(got, c.sent) << "mode " << c.mode;
  }
}

TEST_F(RecordExportTest, AMultiPartRecordGoesWholeIntoItsArchiveAndComesBack) {
  const auto folder = dir / "rec";
  RecordInfo r = Record(folder, u"H260101AAAAAA");
  // With two parts, the data files carry the suffixes _1 and _2 after the record name, while the
  // .rif and .cfg keep the plain name.
  r.flags |= rif::kFlagMultiPart;
  r.parts.resize(2);
  r.familyName = u"张三";
  WriteFile(folder / "H260101AAAAAA.rif", "rif");
  WriteFile(folder / "H260101AAAAAA.cfg", "cfg");
  WriteFile(folder / "H260101AAAAAA_1.dat", "part one");
  WriteFile(folder / "H260101AAAAAA_2.dat", "part two");
  WriteFile(folder / "H260101AAAAAA_2.evt", "events");
  WriteFile(folder / "H260101BBBBBB.dat", "another record");
  ZPKArcCompressor compressor(library);
  SetCompressionParameters(compressor, 2);
  AddRecordFilesToArchive(r, compressor);
  const std::u16string path = U16(dir / "out" / "H260101AAAAAA.rqz");
  // The target folder has to exist first, because WriteRecordArchive does not create it.
  std::filesystem::create_directories(dir / "out");
  WriteRecordArchive(ArchiveSummaryFieldsOf(r), path, compressor);
  ASSERT_TRUE(IsRecordArchive(path, nullptr));

  ZPKArcExtractor e(library);
  ASSERT_TRUE(e.OpenFileAs(path, kFormat7z));
  e.ExtractAll(U16(dir / "back"));
  // The exact comparison also proves that the other record's file stayed out and that items lie at
  // the archive's root, without the "rec" folder.
  EXPECT_EQ(ReadTree(dir / "back"), (Tree{{"H260101AAAAAA.rif", "rif"},
                                          {"H260101AAAAAA.cfg", "cfg"},
                                          {"H260101AAAAAA_1.dat", "part one"},
                                          {"H260101AAAAAA_2.dat", "part two"},
                                          {"H260101AAAAAA_2.evt", "events"}}));
}

TEST(ArchiveSummaryFields, ComeFromTheRecordInformation) {
  RecordInfo r;
  r.Reset(nullptr, 3, 0);
  r.name = u"H1";
  r.familyName = u"Li";
  r.texts[3] = u"ward";
  r.sex = 1;
  r.startTime = 1000;
  r.importTime = 2000;
  r.option = 7;
  r.status = 3;
  r.flags = 0x40;
  // An hour of samples gives 3600 s whatever the sampling rate; the offset of 5000 ms then takes 5
  // s off, so the summary says 3595. The start time is passed on without the offset.
  r.signal.sampleCount = r.signal.samplingRate * 3600;
  r.SetTimeOffset(5000);
  const ArchiveSummaryFields f = ArchiveSummaryFieldsOf(r);
  EXPECT_EQ(f.recordName, u"H1");
  EXPECT_EQ(f.familyName, u"Li");
  EXPECT_EQ(f.text4, u"ward");
  EXPECT_EQ(f.sex, 1u);
  EXPECT_EQ(f.startTime, 1000);
  EXPECT_EQ(f.importTime, 2000);
  EXPECT_EQ(f.option, 7);
  EXPECT_EQ(f.channelCount, 3u);
  EXPECT_EQ(f.durationSeconds, 3600 - 5);
  EXPECT_EQ(f.analysisStatus, 3);
  EXPECT_EQ(f.flags, 0x40u);
}

TEST(DeleteRecordFilesExceptArchives, TakesTheNameLiterally) {
  testing::TempDir dir;
  WriteFile(dir / "H1.rif", "r");
  WriteFile(dir / "H1.dat", "d");
  WriteFile(dir / "H1.rqz", "keep");
  WriteFile(dir / "H1" / "inner.dat", "sub");
  WriteFile(dir / "H12.dat", "other record");
  WriteFile(dir / "x.dat", "x");
  ::chmod((dir / "H1" / "inner.dat").c_str(), 0444);
  // Wildcards, paths and an empty name match no record, so all six files must survive these three
  // calls.
  DeleteRecordFilesExceptArchives(u"*", U16(dir.path()));
  DeleteRecordFilesExceptArchives(u"../x", U16(dir.path()));
  DeleteRecordFilesExceptArchives(u"", U16(dir.path()));
  EXPECT_EQ(ReadTree(dir.path()).size(), 6u);
  // Letter case does not matter, so "h1" takes H1.rif, H1.dat and the folder H1 with its read-only
  // file. The archive stays, and H12 is not mistaken for a file of H1.
  DeleteRecordFilesExceptArchives(u"h1", U16(dir.path()));
  EXPECT_EQ(ReadTree(dir.path()), (Tree{{"H1.rqz", "keep"}, {"H12.dat", "other record"}, {"x.dat", "x"}}));
}

// Stands in for the program folder: UploadArchiveFolder looks for Utility/Skiffer.exe below the
// folder it is given, and the script found there starts through its "#!" line despite the
// extension.
class UploadTest : public ::testing::Test {
 protected:
  // A fake utility: records its arguments, then runs `body`.
  void MakeUtility(const std::string& body) {
    const auto tool = dir / "Utility" / "Skiffer.exe";
    // One argument per line makes a path split at its space show up as an extra line. Each run
    // overwrites "args", which lies beside the script.
    WriteFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n" + body + "\n");
    ::chmod(tool.c_str(), 0755);
  }
  testing::TempDir dir;
};

TEST_F(UploadTest, TheExitCodeDecidesAndArgumentsStayWhole) {
  MakeUtility("exit 0");
  const std::u16string local = U16(dir / "tmp folder");
  // The program folder is accepted with a trailing slash here and without one below.
  EXPECT_EQ(UploadArchiveFolder(U16(dir.path()) + u"/", local, u"/remote \"x\"", std::chrono::seconds(30), nullptr),
            UploadResult::Uploaded);
  EXPECT_EQ(testing::ReadFile(dir / "Utility" / "args"), "-ud\n" + os::ToUtf8(local) + "\n/remote \"x\"\n");
  MakeUtility("exit 3");
  EXPECT_EQ(UploadArchiveFolder(U16(dir.path()), local, u"", std::chrono::seconds(30), nullptr), UploadResult::Failed);
  // An empty remote folder reaches the utility as "/".
  EXPECT_EQ(testing::ReadFile(dir / "Utility" / "args"), "-ud\n" + os::ToUtf8(local) + "\n/\n");
  std::filesystem::remove(dir / "Utility" / "Skiffer.exe");
  EXPECT_EQ(UploadArchiveFolder(U16(dir.path()), local, u"", std::chrono::seconds(30), nullptr),
            UploadResult::NotStarted);
}

TEST_F(UploadTest, AUtilityOutlivingTheTimeOutOrAQuitIsEndedFirst) {
  // exec keeps the shell's process id, so the recorded pid is that of the sleep itself.
  MakeUtility("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(UploadArchiveFolder(U16(dir.path()), u"/l", u"/r", std::chrono::milliseconds(300), nullptr),
            UploadResult::TimedOut);
  // Well below the 30 s of the sleep, so the call cannot simply have waited for the utility to
  // finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // On a loaded machine the time-out can end the utility before it wrote its pid; ended is
  // what counts.
  const std::string pidText = testing::ReadFile(dir / "Utility" / "pid");
  // echo writes the newline last, so its presence shows that the number is complete.
  if (!pidText.empty() && pidText.back() == '\n') {
    const pid_t pid = std::stoi(pidText);
    // Signal 0 only asks whether the process exists. An ended child that was not yet waited for
    // would still count, so the utility must also have been reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the utility still runs";
  }
  int pumps = 0;
  // With a time-out of 24 hours only the callback can end the wait: it returns true twice and
  // false on the third call, after which it must not be called again.
  EXPECT_EQ(UploadArchiveFolder(U16(dir.path()), u"/l", u"/r", std::chrono::hours(24), [&] { return ++pumps < 3; }),
            UploadResult::QuitRequested);
  EXPECT_EQ(pumps, 3);
}

}  // namespace
}  // namespace records
