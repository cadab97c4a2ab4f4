/*
 * Checks how a finished reading is turned into saved records, against real files in temporary
 * folders. A fixture builds a request from a list of part lengths, CompleteAcquisition writes the
 * ".rif", ".ini" and ".cfg" files, counts the reading and marks the card, and the tests load the
 * results back from disk. A fault callback in the request stops a chosen step, to show that a
 * failed save leaves nothing behind and the card unmarked. The later tests cover recovery from a
 * journal left in the folder, counting from two processes, and the log text when a card refuses
 * the mark.
 */
#include "card/acquisition_records.h"

#include <gtest/gtest.h>

#include "acquisition_test_support.h"
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "card/card_session.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "os/ini.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "records/db/holter_record_manager.h"
#include "records/record_analysis_config.h"
#include "records/record_info.h"
#include "records/rif_format.h"

namespace {

namespace fs = std::filesystem;
using namespace card;

using acqtest::TempFolder;

constexpr int64_t kStart = 1'700'000'000;
// Differs from kStart, so a mix-up of the start and import times shows in the checks.
constexpr int64_t kImport = 1'700'500'000;
// Samples per channel in a day at 200 Hz: 17,280,000.
constexpr uint64_t kDay = 24ull * 3600 * 200;

// The request points at this object's own record, and its callback captures this, so a fixture
// must stay where it was built and not be copied or moved. The list is handed to
// CompleteAcquisition separately, which lets one fixture's request run against another's list.
struct Fixture {
    TempFolder dir;
    RecordInfo record;
    CHolterRecordManager list;
    int marks = 0;
    CompletionRequest request;

    // One entry in samples makes one part. The flags go to the record and decide the outcome: with
    // kRecordFlagSeveralParts the parts end up in one record, without it they become one record
    // apiece.
    explicit Fixture(std::vector<uint64_t> samples, uint32_t flags = 0) {
        record.Reset(nullptr, 3, flags);
        record.startTime = kStart;
        record.signal.startTime = kStart;
        record.importTime = kImport;
        request.record = &record;
        request.folder = dir.Prefix();
        request.recordName = u"BASE";
        // Parts are named R0, R1 and so on with a single digit, so the names hold for up to ten
        // parts.
        for (size_t i = 0; i < samples.size(); ++i)
            request.parts.push_back({u"R" + std::u16string(1, char16_t(u'0' + i)), dir.Prefix(), samples[i]});
        request.cardKeys = {{u"SN", u"0x12"}, {u"Cap", u"512"}};
        request.countAcquisition = true;
        // Stands in for the write to the card and counts its calls, so a test can tell a mark that
        // was not tried from one that failed.
        request.markCardRead = [this] {
            ++marks;
            return true;
        };
    }
    RecordInfo Load(const std::u16string& name) {
        RecordInfo r;
        // A fatal assertion cannot be used in a function that returns a value, so a failed load is
        // reported here and the caller goes on with whatever the record holds.
        EXPECT_TRUE(r.Load(dir.Prefix() + name + u".rif"));
        return r;
    }
};

TEST(AcquisitionRecords, ThreePartsBecomeThreeRecordsThenTheCardIsMarked) {
    Fixture f({kDay, kDay, kDay / 2});
    const auto res = CompleteAcquisition(f.list, f.request);
    ASSERT_TRUE(res.saved);
    EXPECT_TRUE(res.counted);
    EXPECT_TRUE(res.cardMarked);
    EXPECT_EQ(f.marks, 1);
    EXPECT_EQ(res.rifPaths.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const RecordInfo r = f.Load(u"R" + std::u16string(1, char16_t(u'0' + i)));
        // Two full days lie before the third part, so it starts 172,800 s after the first.
        EXPECT_EQ(r.startTime, kStart + i * 86400);
        // The import times step back one second per part, so they differ within one reading and
        // the first part has the latest.
        EXPECT_EQ(r.importTime, kImport - i);
        EXPECT_EQ(r.signal.sampleCount, i == 2 ? kDay / 2 : kDay);
        EXPECT_TRUE(r.flags & kRecordFlagSplit);
        const fs::path ini = ToPath(r.GetIniPath());
        EXPECT_EQ(os::GetProfileString(u"BuiltIn", u"SN", u"", 64, ini), u"0x12");
        EXPECT_EQ(os::GetProfileString(u"BuiltIn", u"Cap", u"", 64, ini), u"512");
    }
    // The count goes up once per completed reading, not once per record made.
    EXPECT_EQ(ReadAcqCount(f.dir.Prefix()), 1);
}

TEST(AcquisitionRecords, PartStartsFollowTheSamplesOfTheEarlierParts) {
    // A short first part (a 7-day reading's parts need not be equal): the second part starts
    // where the first one's samples end.
    Fixture f({kDay / 4, kDay});
    ASSERT_TRUE(CompleteAcquisition(f.list, f.request).saved);
    // The first part has 4,320,000 samples, which at 200 Hz is 21,600 s or 6 hours. Taking a full
    // day per part would put this start 18 hours too late.
    EXPECT_EQ(f.Load(u"R1").startTime, kStart + 6 * 3600);
}

TEST(AcquisitionRecords, SeveralPartsInOneRecord) {
    Fixture f({kDay, kDay, 1000}, kRecordFlagSeveralParts);
    f.request.cardKeys.clear();
    const auto res = CompleteAcquisition(f.list, f.request);
    ASSERT_TRUE(res.saved);
    ASSERT_EQ(res.rifPaths.size(), 1u);
    // The single record takes the request's recordName; the names of the parts are not used for
    // it.
    const RecordInfo r = f.Load(u"BASE");
    ASSERT_EQ(r.parts.size(), 3u);
    EXPECT_EQ(r.parts[2].sampleCount, 1000u);
    EXPECT_TRUE(r.flags & kRecordFlagSplit);
    EXPECT_FALSE(fs::exists(ToPath(r.GetIniPath())));  // no card keys, no ".ini"
}

// The patient page's analysis configuration becomes the ".cfg" of each record made.
TEST(AcquisitionRecords, TheAnalysisConfigurationIsEachRecordsCfg) {
    RecordAnalysisConfig config;
    InitRecordAnalysisConfig(config);
    config.thresholds[cfg::kPaceFlagOffset] = 1;
    config.thresholds[4] = 0x5A;
    config.display[0] = 0xA5;
    for (const uint32_t flags : {0u, kRecordFlagSeveralParts}) {
        SCOPED_TRACE(flags);
        Fixture f({kDay, 1000}, flags);
        f.request.analysisConfig = &config;
        ASSERT_TRUE(CompleteAcquisition(f.list, f.request).saved);
        // With the several-parts flag one ".cfg" is expected beside BASE; without it, one beside
        // each part's record.
        const auto names = flags ? std::vector<std::u16string>{u"BASE"} : std::vector<std::u16string>{u"R0", u"R1"};
        for (const auto& name : names) {
            RecordAnalysisConfig back;
            ASSERT_TRUE(LoadRecordAnalysisConfig(back, f.dir.Prefix() + name + u".cfg", false)) << os::ToUtf8(name);
            EXPECT_EQ(back.thresholds, config.thresholds);
            EXPECT_EQ(back.display, config.display);
            EXPECT_EQ(back.channelView, config.channelView);
        }
    }
}

TEST(AcquisitionRecords, AFileThatCannotBeSavedLeavesNoRecordAndTheCardUnread) {
    RecordAnalysisConfig config;
    InitRecordAnalysisConfig(config);
    for (AcqStep failing : {AcqStep::RifSave, AcqStep::IniSave, AcqStep::CfgSave}) {
        Fixture f({kDay, kDay});
        f.request.analysisConfig = &config;
        int calls = 0;
        // True lets a step go on. Other steps pass without being counted; the failing one passes
        // on its first call and is stopped on its second, so there is already a file of the first
        // part to take back.
        f.request.fault = [&](AcqStep s) { return s != failing || ++calls < 2; };
        const auto res = CompleteAcquisition(f.list, f.request);
        EXPECT_FALSE(res.saved);
        EXPECT_FALSE(res.counted);
        EXPECT_FALSE(res.cardMarked);
        EXPECT_EQ(f.marks, 0);
        EXPECT_FALSE(res.failedPath.empty());
        // The whole folder is searched, not just the expected names, so files left over from
        // either part are found.
        for (const auto& e : fs::directory_iterator(f.dir.path)) {
            EXPECT_NE(e.path().extension(), ".rif") << e.path();
            EXPECT_NE(e.path().extension(), ".ini") << e.path();
            EXPECT_NE(e.path().extension(), ".cfg") << e.path();
        }
        EXPECT_EQ(ReadAcqCount(f.dir.Prefix()), 0);
    }
}

// The rows of the list's record database, by record name.
std::vector<std::u16string> DatabaseRows(const std::u16string& folder) {
    // Opens its own connection to the database file, so it sees what was committed and not what
    // the list holds in memory.
    CppSQLite3DB db;
    db.Open(folder + u"RecInfo.db");
    auto q = db.ExecQuery(u"SELECT RecID FROM RQ_RECORD ORDER BY RecID");
    std::vector<std::u16string> rows;
    for (; !q.Eof(); q.NextRow()) rows.push_back(q.GetStringField(0));
    return rows;
}

TEST(AcquisitionRecords, ARolledBackCompletionLeavesTheDatabaseToo) {
    for (AcqStep failing : {AcqStep::RifSave, AcqStep::IniSave}) {
        SCOPED_TRACE(static_cast<int>(failing));
        Fixture f({kDay, kDay});
        // The folder and the database switch are set before Reload, so the list already works on
        // this folder's database when the first completion runs.
        f.list.SetFolder(f.dir.Prefix());
        f.list.SetUseDatabase(true);
        f.list.Reload();
        // A record of an earlier reading is in the list before.
        Fixture earlier({kDay});
        // The earlier request is pointed at f's folder, for the request and for its part, and is
        // completed through f.list, so both readings share one folder and one database.
        earlier.request.folder = f.dir.Prefix();
        earlier.request.parts[0].name = u"OLD";
        earlier.request.parts[0].folder = f.dir.Prefix();
        earlier.request.countAcquisition = false;
        ASSERT_TRUE(CompleteAcquisition(f.list, earlier.request).saved);
        const fs::path old = f.dir.path / "OLD.rif";
        std::ifstream in(old, std::ios::binary);
        // The bytes are kept to show later that the rollback did not even rewrite the older
        // record.
        const std::vector<char> oldBytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(DatabaseRows(f.dir.Prefix()), std::vector<std::u16string>{u"OLD"});

        int calls = 0;
        f.request.fault = [&](AcqStep s) { return s != failing || ++calls < 2; };
        const auto res = CompleteAcquisition(f.list, f.request);
        ASSERT_FALSE(res.saved);
        // The first part's record had entered the database: it is gone from there as well as
        // from the disk, and the earlier record is untouched in both.
        EXPECT_EQ(DatabaseRows(f.dir.Prefix()), std::vector<std::u16string>{u"OLD"});
        EXPECT_FALSE(fs::exists(f.dir.path / "R0.rif"));
        std::ifstream again(old, std::ios::binary);
        EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(again), {}), oldBytes);
        // Reading the folder afresh shows that the list, too, has just the older record, with
        // nothing of the failed one coming back.
        f.list.Reload();
        ASSERT_EQ(f.list.GetCount(), 1u);
        EXPECT_EQ(f.list.GetRecord(0)->name, u"OLD");
    }
}

TEST(AcquisitionRecords, TheDefaultDataSourceIsTheRecordsWhenSet) {
    for (const std::u16string source : {u"Ward 3", u""}) {
        Fixture f({kDay});
        f.record.extraText = u"from the page";
        f.request.defaultDataSource = source;
        ASSERT_TRUE(CompleteAcquisition(f.list, f.request).saved);
        // A default source that is set replaces the text from the page; otherwise the page's text
        // stays.
        EXPECT_EQ(f.Load(u"R0").extraText, source.empty() ? u"from the page" : source);
    }
}

TEST(AcquisitionRecords, ACardToBeReadAgainIsNotMarked) {
    Fixture f({kDay});
    f.request.cardToBeReadAgain = true;
    auto res = CompleteAcquisition(f.list, f.request);
    EXPECT_TRUE(res.saved);
    EXPECT_FALSE(res.cardMarked);
    EXPECT_EQ(f.marks, 0);
    // A mark that fails keeps the records; the card simply stays unread.
    Fixture g({kDay});
    // The fault stops the step before the callback is reached, hence no marks. saved stays true,
    // so a caller has to look at cardMarked to know the state of the card.
    g.request.fault = [](AcqStep s) { return s != AcqStep::CardMark; };
    res = CompleteAcquisition(g.list, g.request);
    EXPECT_TRUE(res.saved);
    EXPECT_FALSE(res.cardMarked);
    EXPECT_EQ(g.marks, 0);
}

// A list left in a shared record folder names what it likes: only the interrupted
// completion's own records (a ".rif" of the folder itself carrying the id the list gives)
// are taken out; everything else stays, and so does the list.
TEST(AcquisitionRecords, RecoveryTakesOutOnlyTheInterruptedCompletionsOwnRecords) {
    TempFolder root;
    const fs::path folder = root.path / "records", outside = root.path / "outside";
    fs::create_directories(folder);
    // SUB has to exist beforehand, because the stream that writes the ".ini" does not create
    // folders.
    fs::create_directories(outside / "SUB");
    const std::array<uint8_t, 16> id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Writes a ".rif" with the given id and an ".ini" at the path the record itself names, which
    // the subfolder flag changes. The assertion inside leaves only this lambda, not the test.
    auto save = [&](const fs::path& rif, const std::array<uint8_t, 16>& recordId, uint32_t flags = 0) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.flags |= flags;
        r.recordId = recordId;
        ASSERT_TRUE(r.SaveAs(FromPath(rif)));
        std::ofstream(ToPath(r.GetIniPath())) << "[BuiltIn]\n";
    };
    save(folder / "REC.rif", id);                           // the interrupted completion's
    save(folder / "OTHER.rif", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});  // another record
    save(outside / "PRE.rif", id);                          // outside, with the same id
    // Its name lies in the folder and the id matches, but the file behind it is outside.
    fs::create_symlink(outside / "PRE.rif", folder / "LINKED.rif");
    save(outside / "SUB.rif", id, rif::kFlagSubfolder);     // its ".ini" in outside/SUB/
    fs::copy_file(outside / "SUB.rif", folder / "SUB.rif");
    // SUB.rif is a real file of the folder with the right id, yet its ".ini" path leads through
    // this link to the outside folder. The record must stay, or its ".ini" would be removed out
    // there.
    fs::create_directory_symlink(outside / "SUB", folder / "SUB");
    std::ofstream(outside / "precious.txt") << "keep";

    const std::string hex = "0102030405060708090a0b0c0d0e0f10";
    const fs::path journal = folder / ".acquisition-AbC123.journal";
    // A line is the id in hex, a tab and a file name. Of the eight lines just the first qualifies:
    // the others leave the folder, name a record with another id, pass through a link or carry no
    // id.
    std::ofstream(journal) << hex << "\tREC.rif\n"
                           << hex << "\t../outside/precious.txt\n"
                           << hex << "\t../outside/PRE.rif\n"
                           << hex << "\t" << (outside / "PRE.rif").string() << "\n"
                           << hex << "\tOTHER.rif\n"
                           << hex << "\tLINKED.rif\n"
                           << hex << "\tSUB.rif\n"
                           << (folder / "OTHER.rif").string() << "\n";  // no id
    // Taken once the writing stream is gone and the text is on disk, so a later change of the time
    // can only come from the recovery.
    const auto before = fs::last_write_time(journal);

    CHolterRecordManager list;
    EXPECT_EQ(RecoverInterruptedCompletions(list, FromPath(folder)), 1);
    EXPECT_FALSE(fs::exists(folder / "REC.rif"));
    EXPECT_FALSE(fs::exists(folder / "REC.ini"));
    for (const fs::path& kept : {folder / "OTHER.rif", folder / "OTHER.ini", outside / "PRE.rif", outside / "PRE.ini",
                                 folder / "SUB.rif", outside / "SUB" / "SUB.ini", outside / "precious.txt"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    // Asks about the link itself; an exists check would follow it and report on the target
    // instead.
    EXPECT_TRUE(fs::is_symlink(folder / "LINKED.rif"));
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(fs::last_write_time(journal), before);
}

TEST(AcquisitionRecords, TwoProcessesCountingTogetherLoseNothing) {
    TempFolder dir;
    const std::u16string folder = dir.Prefix();
    // Each count replaces the file on disk (with a sync), so a few hundred keep the test short.
    constexpr int kEach = 100;
    // Runs in a child process, where a negative result marks a failed count. The failures are
    // folded into an exit status of 0 or 1 for the parent to check.
    const auto count = [&] {
        int bad = 0;
        for (int i = 0; i < kEach; ++i) bad += IncrementAcqCount(folder) < 0;
        return bad ? 1 : 0;
    };
    os_testing::ForkedChild children[2];
    // Both children are started before either is waited for, so that their counting overlaps.
    for (auto& child : children) ASSERT_TRUE(child.Start(count));
    for (auto& child : children) EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(120)), 0));
    // Two children with 100 counts each must give 200; if one overwrote the other's update, the
    // total would be lower.
    EXPECT_EQ(ReadAcqCount(folder), 2 * kEach);
}

TEST(AcquisitionRecords, ACardRefusingTheReadMarkSaysSoInTheKernelLog) {
    for (bool writeProtected : {false, true}) {
        acqtest::TempFolder dir;
        const auto log = dir.path / "KernelError.log";
        ASSERT_TRUE(KernelErrorLogger.Open(log));
        CardSession session;  // an area card whose record was never read
        session.drivePath = u"Q:/";
        session.kind = kRawAreaCard;
        session.writeProtected = writeProtected;
        EXPECT_FALSE(MarkCardRecordRead(session));
        // The logger is shared by the whole process, so it is closed before the file is read and
        // before the next pass opens another.
        KernelErrorLogger.Close();
        std::ifstream f(log, std::ios::binary);
        const std::string raw{std::istreambuf_iterator<char>(f), {}};
        std::string ascii;
        // The log has two bytes per character. Keeping the first of each pair gives plain text to
        // search, which is enough for these ASCII messages.
        for (size_t i = 0; i < raw.size(); i += 2) ascii.push_back(raw[i]);
        EXPECT_NE(ascii.find("Set Card InitState Error!ErrorCode=0x0004!"), std::string::npos);
        // Comparing with the flag checks both ways: the line must be there for a protected card
        // and missing for the other.
        EXPECT_EQ(ascii.find("Card Is In Write Protected State!") != std::string::npos, writeProtected);
    }
}

}  // namespace
