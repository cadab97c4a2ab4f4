#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "core/file.h"
#include "db_test_util.h"
#include "os_testing/temp_folder.h"
#include "records/db/record_db_manager.h"

using namespace dbtest;

namespace {

std::atomic<bool> slowOn{false};
std::string slowFile;  // set before slowOn

}  // namespace

dbtest::SlowReads::SlowReads(const std::u16string& file) {
    slowFile = std::filesystem::canonical(ToPath(file)).string();
    slowOn = true;
}

dbtest::SlowReads::~SlowReads() { slowOn = false; }

// The engine reads its files at offsets: those of the slow file wait first.
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto next = reinterpret_cast<ssize_t (*)(int, void*, size_t, off64_t)>(::dlsym(RTLD_NEXT, "pread64"));
    if (slowOn) {
        char path[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
        if (n > 0 && std::string_view(path, static_cast<size_t>(n)) == slowFile)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return next(fd, buffer, count, offset);
}

namespace {

// A folder of `good` records, one ".rif" that does not load and one file of another kind.
void FillFolder(const TempDir& dir, int good) {
    for (int i = 0; i < good; ++i) MakeRecord(dir.Folder(), RecordName(i));
    rectest::Touch(dir.File("H260101BROKEN.rif"), "not a record");
    rectest::Touch(dir.File("notes.txt"), "text");
}

}  // namespace

TEST(RecordDb, MissingDatabaseIsBuiltFromTheRecordFilesThenOpenedAsItIs) {
    TempDir dir("recdb");
    FillFolder(dir, 5);
    CRQRecordDBManager manager;
    RecordDbJobResult first;
    EXPECT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), &manager, &first), 5);
    EXPECT_TRUE(first.rebuilt);
    EXPECT_EQ(first.successCount, 5);
    EXPECT_EQ(first.failureCount, 1);
    ASSERT_TRUE(manager.IsOpen());

    // Every row holds the file's bytes exactly, with the record's update counter.
    auto rows = manager.QueryAll();
    ASSERT_TRUE(rows);
    std::u16string name;
    int32_t counter = 0;
    std::vector<uint8_t> bytes;
    int seen = 0;
    while (manager.NextRow(*rows, name, counter, bytes)) {
        RecordInfo r;
        ASSERT_TRUE(r.Load(dir.Folder() + name + u".rif"));
        EXPECT_EQ(bytes, rectest::ReadAll(dir.Folder() + name + u".rif"));
        EXPECT_EQ(counter, r.UpdateCounter());
        ++seen;
    }
    EXPECT_EQ(seen, 5);
    rows.reset();

    // The schema is the one stored files of the program carry.
    {
        CppSQLite3DB db;
        db.Open(dir.File("RecInfo.db"));
        const std::u16string sql = db.ExecScalarStr(u"SELECT sql FROM sqlite_master WHERE name='RQ_RECORD'");
        EXPECT_EQ(sql.find(u"CREATE TABLE [RQ_RECORD]\t\t\t\t\t\t\t\t\t\t(\t"), 0u);
        EXPECT_NE(sql.find(u"[UpdateCount]\tINTEGER,"), std::u16string::npos);
        EXPECT_EQ(db.ExecScalarStr(u"PRAGMA encoding;"), u"UTF-16le");
    }

    RecordDbJobResult second;
    EXPECT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), nullptr, &second), 5);
    EXPECT_FALSE(second.rebuilt);
}

TEST(RecordDb, DamagedOrForeignDatabaseIsRebuilt) {
    struct Case {
        const char* what;
        std::function<void(const std::u16string& path)> damage;
    };
    const Case cases[] = {
        {"not a database", [](const std::u16string& p) { rectest::Touch(p, std::string(4096, 'x')); }},
        {"table missing",
         [](const std::u16string& p) {
             CppSQLite3DB db;
             db.Open(p);
             db.ExecDML(u"CREATE TABLE other (a INTEGER)");
         }},
        {"cut short",
         [](const std::u16string& p) {
             std::filesystem::resize_file(ToPath(p), 1024);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("recdb_damaged");
        FillFolder(dir, 3);
        const std::u16string path = dir.File("RecInfo.db");
        if (std::string(c.what) == "cut short") {
            // A real database of more pages than survive the cut.
            for (int i = 3; i < 40; ++i) MakeRecord(dir.Folder(), RecordName(i));
            ASSERT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), nullptr), 40);
            for (int i = 3; i < 40; ++i) std::filesystem::remove(ToPath(dir.Folder() + RecordName(i) + u".rif"));
        }
        c.damage(path);
        // A stale journal beside it must not survive into the new database.
        rectest::Touch(path + u"-journal", "stale");
        RecordDbJobResult result;
        EXPECT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), nullptr, &result), 3);
        EXPECT_TRUE(result.rebuilt);
        EXPECT_FALSE(rectest::FileExists(path + u"-journal"));
    }
}

TEST(RecordDb, RowsByNameWithoutCaseBoundNamesAndMissingRows) {
    TempDir dir("recdb_rows");
    CRQRecordDBManager manager;
    manager.SetPath(dir.File("RecInfo.db"));
    ASSERT_TRUE(manager.Open(2, dir.Folder() + u"*.rif"));
    const std::vector<uint8_t> a{1, 2, 3}, b{4, 5};

    // An update of a name without a row adds it (a save outside insert mode must not be lost),
    // unless the caller says the record is not one of this folder.
    EXPECT_TRUE(manager.UpdateRecord(a, u"H260101AAAAAA", 3, true));
    EXPECT_TRUE(manager.UpdateRecord(a, u"H260101BBBBBB", 3, true, false));
    EXPECT_EQ(manager.GetCount(), 1);

    // Names differing only in case share one row.
    EXPECT_TRUE(manager.UpdateRecord(b, u"h260101aaaaaa", 4, false));
    EXPECT_TRUE(manager.UpdateRecord(b, u"H260101aaaaaa", 5, true));
    EXPECT_EQ(manager.GetCount(), 1);

    // Names are values, never SQL text.
    const std::u16string odd = u"H26'0101'; DROP TABLE RQ_RECORD;--";
    EXPECT_TRUE(manager.UpdateRecord(a, odd, 1, false));
    EXPECT_EQ(manager.GetCount(), 2);
    EXPECT_TRUE(manager.DeleteRecord(odd));
    EXPECT_TRUE(manager.DeleteRecord(u"H260101AAAAAA"));
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_TRUE(manager.Clear());

    EXPECT_FALSE(manager.UpdateRecord(a, u"", 1, false));
    manager.Close();
    EXPECT_FALSE(manager.UpdateRecord(a, u"H260101AAAAAA", 1, false));
    EXPECT_FALSE(manager.DeleteRecord(u"H260101AAAAAA"));
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_FALSE(manager.QueryAll());

    CRQRecordDBManager pathless;
    EXPECT_FALSE(pathless.Open(2, dir.Folder() + u"*.rif"));
    EXPECT_EQ(RunRecordDbTask(kRecordDbRebuild, u"", nullptr), 0);
}

TEST(RecordDb, ARowsCounterIsReadAsStoredAndHeldWithin32Bits) {
    TempDir dir("recdb_counter");
    CRQRecordDBManager manager;
    manager.SetPath(dir.File("RecInfo.db"));
    ASSERT_TRUE(manager.Open(2, dir.Folder() + u"*.rif"));
    manager.Close();
    {
        // Values the program never writes, as another tool may leave them.
        CppSQLite3DB db;
        db.Open(dir.File("RecInfo.db"));
        db.ExecDML(u"INSERT INTO RQ_RECORD (RecID,UpdateCount) VALUES ('A',7),('B','12'),('C',NULL),"
                   u"('D',5000000000),('E',-5000000000),('F','x'),('G',' 99000000000');");
    }
    ASSERT_TRUE(manager.Open(0, dir.Folder() + u"*.rif"));
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"A", 7}, {u"B", 12}, {u"C", -1}, {u"D", INT32_MAX}, {u"E", INT32_MIN}, {u"F", 0}, {u"G", INT32_MAX},
    };
    for (const auto& [name, counter] : cases) {
        SCOPED_TRACE(os::ToUtf8(name));
        EXPECT_EQ(manager.RowCounter(name), std::optional<int32_t>(counter));
    }
}

TEST(RecordDbJob, RebuildReportsToItsProgressDialog) {
    TempDir dir("recdb_progress");
    FillFolder(dir, 3);
    FakeDialogs dialogs;
    CRQRecordDBManager manager;
    RecordDbJobResult result;
    EXPECT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing | kRecordDbShowProgress, dir.Folder(), &manager, &result), 3);
    DialogLog& log = dialogs.Log();
    EXPECT_EQ(log.modal, 1);
    EXPECT_EQ(log.title, u"正在创建记录信息数据库 ...");
    // Hidden when up, shown when the rebuild starts.
    EXPECT_EQ(log.hides, 1);
    EXPECT_EQ(log.shows, 1);
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages.back().first, kProgressJobEnded);
    ASSERT_GE(log.texts.size(), 2u);
    EXPECT_EQ(log.texts[0], u"正在重建数据库 ...");
    // Posts that come before the dialog gets to them show only the last one.
    EXPECT_EQ(log.texts.back(), u"No.3    " + RecordName(2));
    EXPECT_NEAR(log.progress.back(), 80.0 * std::sin(0.003 * 1.5707963705), 1e-5);
    EXPECT_EQ(result.successCount, 3);
    EXPECT_EQ(result.failureCount, 1);
    EXPECT_EQ(RebuildSummaryText(result), u"数据库重建完成!成功3,失败1.");

    // A valid database opens without showing the window.
    FakeDialogs again;
    EXPECT_EQ(OpenRecordDatabase(dir.Folder(), manager), 3);
    EXPECT_EQ(again.Log().shows, 0);
}

TEST(RecordDbJob, DatabaseFileThatCannotBeRemovedIsReported) {
    TempDir dir("recdb_locked");
    FillFolder(dir, 2);
    // A folder in the database's place cannot be removed as a file.
    std::filesystem::create_directories(ToPath(dir.File("RecInfo.db/keep")));
    FakeDialogs dialogs;
    CRQRecordDBManager manager;
    RecordDbJobResult result;
    EXPECT_EQ(RunRecordDbTask(kRecordDbRebuild | kRecordDbShowProgress, dir.Folder(), &manager, &result), 0);
    EXPECT_FALSE(manager.IsOpen());
    EXPECT_EQ(result.errorTextId, static_cast<int32_t>(kStrDbFileError));
    const auto& m = dialogs.Log().messages;
    EXPECT_NE(std::find(m.begin(), m.end(), std::pair<uint32_t, intptr_t>(kProgressErrorBox, kStrDbFileError)),
              m.end());
    EXPECT_EQ(m.back().first, kProgressJobEnded);
}

TEST(RecordDbJob, SaveDuringTheModalLoopWaitsForTheRebuild) {
    TempDir dir("recdb_concurrent");
    for (int i = 0; i < 200; ++i) MakeRecord(dir.Folder(), RecordName(i));
    FakeDialogs dialogs;
    CRQRecordDBManager manager;
    const std::vector<uint8_t> bytes{9, 9, 9};
    bool saved = false;
    // The user-interface thread saves a record while the job thread rebuilds (the window
    // is shown once the rebuild has begun).
    dialogs.Log().whileModal = [&] {
        dialogs.Log().WaitUntilShown();
        saved = manager.UpdateRecord(bytes, u"H260101SAVED0", 1, false); };
    RunRecordDbTask(kRecordDbRebuild | kRecordDbShowProgress, dir.Folder(), &manager);
    EXPECT_TRUE(saved);
    EXPECT_EQ(manager.GetCount(), 201);
}

namespace {

// The database of three records, opened by the manager, beside a table of small rows that
// the whole file's check reads too; its path.
std::u16string PaddedDatabase(const TempDir& dir, CRQRecordDBManager& manager) {
    FillFolder(dir, 3);
    EXPECT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), &manager), 3);
    AddPadding(dir.File("RecInfo.db"), 50000);
    return dir.File("RecInfo.db");
}

}  // namespace

// The whole file's check runs beside the manager's connection and holds the file's read lock
// while it reads: a write through the manager makes it let go and goes ahead at once, and the
// check begins again after it.
TEST(RecordDbCheck, AWriteGoesAheadOfTheCheckWhichBeginsAgain) {
    TempDir dir("recdb_check_write");
    CRQRecordDBManager manager;
    const std::u16string path = PaddedDatabase(dir, manager);
    const SlowReads slow(path);
    RecordDbCheck check(manager);
    std::future<RecordDbCheck::Result> result = std::async(std::launch::async, [&] { return check.Run(); });
    const auto ended = [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    ASSERT_TRUE(SomeoneKeepsReading(path, ended));
    EXPECT_TRUE(manager.UpdateRecord(std::vector<uint8_t>{1, 2, 3}, u"H260101SAVED0", 1, false));
    EXPECT_FALSE(ended()) << "the write waited for the check";
    EXPECT_TRUE(SomeoneKeepsReading(path, ended)) << "the check did not begin again";
    EXPECT_EQ(result.get(), RecordDbCheck::Result::kPassed);
    EXPECT_EQ(manager.GetCount(), 4);
}

// A check cut short, before it began or while it reads, counts as neither passed nor failed,
// and leaves the file as it was; a damaged file fails it.
TEST(RecordDbCheck, ACheckCutShortIsNeitherPassedNorFailed) {
    TempDir dir("recdb_check_cut");
    CRQRecordDBManager manager;
    const std::u16string path = PaddedDatabase(dir, manager);
    const std::string before = os_testing::ReadWholeFile(ToPath(path));
    {
        RecordDbCheck check(manager);
        check.Cancel();
        EXPECT_EQ(check.Run(), RecordDbCheck::Result::kCutShort);
    }
    {
        const SlowReads slow(path);
        RecordDbCheck check(manager);
        std::future<RecordDbCheck::Result> result = std::async(std::launch::async, [&] { return check.Run(); });
        ASSERT_TRUE(SomeoneKeepsReading(path, [&] {
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        check.Cancel();
        EXPECT_EQ(result.get(), RecordDbCheck::Result::kCutShort);
    }
    EXPECT_TRUE(os_testing::ReadWholeFile(ToPath(path)) == before) << "the file changed";
    EXPECT_EQ(RecordDbCheck(manager).Run(), RecordDbCheck::Result::kPassed);
    manager.Close();
    {
        std::fstream f(os::ToUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(before.size() / 2 / 4096 * 4096));
        const std::string garbage(4096, '\xFF');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(RecordDbCheck(manager).Run(), RecordDbCheck::Result::kFailed);
}

namespace {

// Whether the thread sleeps (blocked: for a lock, here).
bool Sleeps(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace

// The start's reading lets go of the lock after each batch and takes it again only once a
// write that waits for it has had it: the write is among the changes the next batch hands on.
TEST(RecordDb, AWriteThatWaitsGoesInBeforeTheReadingsNextBatch) {
    TempDir dir("recdb_batches");
    FillFolder(dir, 3);
    CRQRecordDBManager manager;
    ASSERT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), &manager), 3);
    const int64_t last = manager.WatchChanges();
    int64_t after = 0;
    std::vector<std::u16string> changed, names;
    std::thread writer;
    const auto sink = [&](const std::u16string& name, int32_t) -> std::vector<uint8_t>* {
        names.push_back(name);
        if (writer.joinable()) return nullptr;
        // The write comes while the batch holds the lock, and waits for it.
        std::atomic<pid_t> id{0};
        writer = std::thread([&] {
            id = ::gettid();
            EXPECT_TRUE(manager.UpdateRecord(std::vector<uint8_t>{1}, u"H260101WRITER", 1, false));
        });
        while (id == 0 || !Sleeps(id)) std::this_thread::yield();
        return nullptr;
    };
    EXPECT_EQ(manager.ReadRows(after, last, 1, std::chrono::seconds(60), sink, changed), 1);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(manager.ReadRows(after, last, 5, std::chrono::seconds(60), sink, changed), 2);
    writer.join();
    EXPECT_EQ(changed, std::vector<std::u16string>{u"H260101WRITER"}) << "the reading went on before the write";
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(manager.ReadRows(after, last, 5, std::chrono::seconds(60), sink, changed), 0) << "the row written comes after the last";
    manager.StopWatching();
}

TEST(RecordDb, ImportedNamesAreStoredOnlyAsPlainNames) {
    TempDir dir("recdb_imported");
    MakeRecord(dir.Folder(), RecordName(1));
    TempDir outside("recdb_outside");
    MakeRecord(outside.Folder(), u"H260101EVIL00");
    CRQRecordDBManager manager;
    manager.SetPath(dir.File("RecInfo.db"));
    ASSERT_TRUE(manager.CreateDatabase());
    const std::u16string escape = u"../" + os::FromUtf8(outside.Path().filename().string()) + u"/H260101EVIL00";
    EXPECT_TRUE(StoreImportedRecordsInDatabase({RecordName(1), escape, u"H260101NOFILE"}, dir.Folder(), manager));
    EXPECT_EQ(manager.GetCount(), 1);
    manager.Close();
    EXPECT_FALSE(StoreImportedRecordsInDatabase({RecordName(1)}, dir.Folder(), manager));
}

TEST(RecordDb, FolderSearchTakesRecordFilesWithPlainTitlesOnly) {
    TempDir dir("recdb_search");
    for (const char* f : {"A.rif", "B.RIF", "...rif", "..rif", ".rif", "c.rif.bak"}) rectest::Touch(dir.File(f));
    std::filesystem::create_directory(dir.Path() / "D.rif");
    std::filesystem::create_symlink(dir.Path() / "A.rif", dir.Path() / "E.rif");
    EXPECT_EQ(FindRecordInfoFiles(dir.Folder()), (std::vector<std::u16string>{u"A.rif", u"B.RIF"}));
    EXPECT_TRUE(FindRecordInfoFiles(dir.Folder() + u"missing/").empty());
    // From a listing taken before: its names only, and a type it does not know is asked for.
    os::FolderEntries listing;
    ASSERT_TRUE(os::ListFolderEntries(dir.Path(), listing));
    for (auto& e : listing) e.type = os::FolderEntry::Type::Unknown;
    listing.push_back({"F.rif", os::FolderEntry::Type::File});  // named by the listing alone
    rectest::Touch(dir.File("G.rif"));                           // made after it
    EXPECT_EQ(FindRecordInfoFiles(dir.Folder(), &listing), (std::vector<std::u16string>{u"A.rif", u"B.RIF", u"F.rif"}));
}

// A large folder's names are held in one block while a list is read: each name's units and
// where it ends, nothing more, with its place in the listing the reading opens it by.
TEST(RecordDb, FolderSearchIntoOneBlockKeepsTheNamesAndTheirPlacesInTheListing) {
    TempDir dir("recdb_search_block");
    const auto file = [](std::string name) { return os::FolderEntry{std::move(name), os::FolderEntry::Type::File}; };
    os::FolderEntries listing = {file("c.rif"), file("x.txt"), file("A.rif"), {"d.rif", os::FolderEntry::Type::Folder},
                                 file("b.RIF")};
    struct Case {
        bool sorted;
        std::vector<std::u16string> names;
        std::vector<uint32_t> at;
    };
    for (const Case& c : {Case{true, {u"A.rif", u"b.RIF", u"c.rif"}, {2, 4, 0}},
                          Case{false, {u"c.rif", u"A.rif", u"b.RIF"}, {0, 2, 4}}}) {
        SCOPED_TRACE(c.sorted);
        records::NameBlock names;
        std::vector<uint32_t> at;
        bool listed = false;
        FindRecordInfoFiles(dir.Folder(), &listing, names, &listed, &at, c.sorted);
        EXPECT_TRUE(listed);
        ASSERT_EQ(names.size(), c.names.size());
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], c.names[i]);
        EXPECT_EQ(at, c.at);
    }
    for (int i = 0; i < 1000; ++i) listing.push_back(file("H2601010" + std::to_string(10000 + i) + ".rif"));
    for (const bool sorted : {true, false}) {
        records::NameBlock names;
        FindRecordInfoFiles(dir.Folder(), &listing, names, nullptr, nullptr, sorted);
        ASSERT_EQ(names.size(), 1003u);
        size_t units = 0;
        for (size_t i = 0; i < names.size(); ++i) units += names[i].size();
        EXPECT_LE(names.HeapBytes(), units * sizeof(char16_t) + names.size() * sizeof(uint32_t) + 16) << sorted;
    }
}

// A stop ends the search with no names and the folder not taken as listed, from a listing given
// or its own: the program's end waits for no search of a large folder, and a search cut short
// never passes for the folder's whole records.
TEST(RecordDb, AStoppedFolderSearchGivesNoNamesAndNoWholeFolder) {
    TempDir dir("recdb_search_stop");
    for (const char* f : {"A.rif", "B.rif"}) rectest::Touch(dir.File(f));
    os::FolderEntries listing;
    ASSERT_TRUE(os::ListFolderEntries(dir.Path(), listing));
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "a listing given" : "its own listing");
        const os::FolderEntries* taken = given ? &listing : nullptr;
        std::atomic<bool> stop{false};
        bool listed = false;
        EXPECT_EQ(FindRecordInfoFiles(dir.Folder(), taken, &listed, nullptr, true, &stop).size(), 2u);
        EXPECT_TRUE(listed);
        stop = true;
        EXPECT_TRUE(FindRecordInfoFiles(dir.Folder(), taken, &listed, nullptr, true, &stop).empty());
        EXPECT_FALSE(listed);
    }
}
