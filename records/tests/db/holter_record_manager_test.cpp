#include <dirent.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "db_test_util.h"
#include "os/clock.h"
#include "os/folder_entries.h"
#include "os_testing/temp_folder.h"
#include "records/db/holter_record_manager.h"

using namespace dbtest;

namespace {

// How many more folder reads succeed before one fails as a disk or a share may; below zero,
// none fails. The program's own reads of a folder all come through the readdir below.
std::atomic<int> readsBeforeFailure{-1};

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

bool FolderReadFails() {
    int left = readsBeforeFailure.load();
    while (left >= 0 && !readsBeforeFailure.compare_exchange_weak(left, left - 1)) {}
    if (left != 0) return false;
    errno = EIO;
    return true;
}

}  // namespace

extern "C" dirent* readdir(DIR* dir) {
    static const auto next = Next<dirent* (*)(DIR*)>("readdir");
    return FolderReadFails() ? nullptr : next(dir);
}
extern "C" dirent64* readdir64(DIR* dir) {
    static const auto next = Next<dirent64* (*)(DIR*)>("readdir64");
    return FolderReadFails() ? nullptr : next(dir);
}

namespace {

struct Summary {
    std::u16string name, family;
    uint16_t counter;
    bool operator<(const Summary& o) const { return name < o.name; }
    bool operator==(const Summary& o) const = default;
};

std::vector<Summary> Summarise(CHolterRecordManager& m) {
    std::vector<Summary> out;
    for (size_t i = 0; i < m.GetCount(); ++i) {
        const RecordInfo* r = m.GetRecord(static_cast<int>(i));
        out.push_back({r->name, r->familyName, r->UpdateCounter()});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::set<std::u16string> Names(CHolterRecordManager& m) {
    std::set<std::u16string> out;
    for (size_t i = 0; i < m.GetCount(); ++i) out.insert(m.GetRecord(static_cast<int>(i))->name);
    return out;
}

// A record folder of a few hundred generated records, shared by the tests that only read it.
class RecordFolder : public ::testing::Test {
protected:
    static constexpr int kRecords = 300;
    static void SetUpTestSuite() {
        dir_ = new TempDir("reclist");
        for (int i = 0; i < kRecords; ++i) MakeRecord(dir_->Folder(), RecordName(i));
        rectest::Touch(dir_->File("H260101BROKEN.rif"), "damaged");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* RecordFolder::dir_ = nullptr;

}  // namespace

TEST_F(RecordFolder, ScanAndDatabaseListTheSameRecords) {
    CHolterRecordManager scanned;
    scanned.SetFolder(dir_->Folder());
    scanned.Reload();
    ASSERT_EQ(scanned.GetCount(), static_cast<size_t>(kRecords));
    // Files read side by side still come in the listing's (sorted) order.
    std::vector<std::u16string> scannedOrder;
    for (size_t i = 0; i < scanned.GetCount(); ++i) scannedOrder.push_back(scanned.GetRecord(static_cast<int>(i))->name);
    EXPECT_TRUE(std::is_sorted(scannedOrder.begin(), scannedOrder.end()));

    CHolterRecordManager fromDb;
    fromDb.SetFolder(dir_->Folder());
    fromDb.SetUseDatabase(true);
    fromDb.Reload();
    EXPECT_EQ(Summarise(fromDb), Summarise(scanned));
    EXPECT_EQ(GetRecInfoListener(), &fromDb);
    // Rows parsed side by side still come in the table's order, each with its own record.
    {
        CppSQLite3DB db;
        db.Open(dir_->File("RecInfo.db"));
        CppSQLite3Query q = db.ExecQuery(u"SELECT RecID FROM RQ_RECORD");
        std::vector<std::u16string> table, listed;
        for (; !q.Eof(); q.NextRow()) table.push_back(q.GetStringField(0));
        for (size_t i = 0; i < fromDb.GetCount(); ++i) {
            const RecordInfo* r = fromDb.GetRecord(static_cast<int>(i));
            EXPECT_EQ(r->familyName, u"Patient " + r->name);
            listed.push_back(r->name);
        }
        std::erase_if(table, [](const std::u16string& n) { return n.find(u"BROKEN") != std::u16string::npos; });
        EXPECT_EQ(listed, table);
    }

    // Look-up by name ignores case.
    const RecordInfo* found = fromDb.FindRecord(u"h260101000123");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, u"H260101000123");
    EXPECT_EQ(fromDb.FindRecord(u""), nullptr);
    EXPECT_EQ(fromDb.GetRecord(kRecords), nullptr);
    RecordInfo copy;
    EXPECT_FALSE(fromDb.GetRecordCopy(-1, copy, 0));

    std::filesystem::remove(ToPath(dir_->File("RecInfo.db")));
}

TEST_F(RecordFolder, SlowScanShowsProgressAfterTwoSeconds) {
    FakeDialogs dialogs;
    CHolterRecordManager m;
    m.SetFolder(dir_->Folder());
    int calls = 0;
    // The first reading is the start; every later one is three seconds on.
    m.SetTickSource([&calls] { return calls++ == 0 ? 0u : 3000u; });
    m.Reload();
    DialogLog& log = dialogs.Log();
    EXPECT_EQ(log.modeless, 1);
    EXPECT_EQ(log.title, u"正在导入数据...");
    // Created at the 50th record, refreshed at every 27th from then on.
    ASSERT_EQ(log.texts.size(), static_cast<size_t>(kRecords / 27 - 1));
    EXPECT_EQ(log.texts[0], u"正在导入数据 No.54   " + RecordName(53) + u" ...");
    EXPECT_NEAR(log.progress.back(), std::min(84.0 + std::log2(297.0), 99.5), 1e-4);
    EXPECT_EQ(log.pumps, static_cast<int>(log.texts.size()));
    // The time is read at the start and at every 50th record only until the dialog is up.
    EXPECT_EQ(calls, 2);
}

// The start's load reads on a thread of its own and the list takes it a batch at a time: the
// same records in the same order as a reload, records that stay where they are while the list
// grows, and a count or a name asked meanwhile that answers from what the list holds without
// waiting for the reading.
TEST_F(RecordFolder, ALoadOnItsOwnThreadListsWhatAReloadLists) {
    for (const bool database : {false, true}) {
        SCOPED_TRACE(database ? "database" : "scan");
        CHolterRecordManager reloaded;
        reloaded.SetFolder(dir_->Folder());
        reloaded.SetUseDatabase(database);
        reloaded.Reload();
        ASSERT_EQ(reloaded.GetCount(), static_cast<size_t>(kRecords));

        CHolterRecordManager m;
        m.SetFolder(dir_->Folder());
        m.SetUseDatabase(database);
        std::mutex mutex;
        std::condition_variable wake;
        int told = 0;
        m.StartLoad(nullptr, [&] {
            std::lock_guard lock(mutex);
            ++told;
            wake.notify_all();
        });
        EXPECT_TRUE(m.Loading());
        const RecordInfo* first = nullptr;
        int seen = 0;
        for (bool ended = false; !ended;) {
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(60), [&] { return told > seen; }));
                seen = told;
            }
            ended = m.TakeLoaded();
            if (!first && m.GetLoadedCount() > 0) first = m.GetRecord(0);
        }
        EXPECT_FALSE(m.Loading());
        ASSERT_EQ(m.GetLoadedCount(), static_cast<size_t>(kRecords));
        EXPECT_EQ(m.GetRecord(0), first);
        for (int i = 0; i < kRecords; ++i) ASSERT_EQ(m.GetRecord(i)->name, reloaded.GetRecord(i)->name) << i;

        // Asked while the reading waits at its first batch (held there half a second), the list
        // answers at once from what it holds.
        std::promise<void> atFirst;
        std::atomic<bool> released{false};
        bool once = false;
        m.Clear();
        m.StartLoad(nullptr, [&] {
            if (std::exchange(once, true)) return;
            atFirst.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            released = true;
        });
        ASSERT_EQ(atFirst.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(m.GetCount(), 0u);
        EXPECT_EQ(m.FindRecord(RecordName(0)), nullptr);
        EXPECT_FALSE(released) << "the count waited for the reading";
        EXPECT_TRUE(m.Loading());
        m.FinishLoad();
        EXPECT_EQ(m.GetCount(), static_cast<size_t>(kRecords));
        EXPECT_NE(m.FindRecord(RecordName(kRecords - 1)), nullptr);
    }
    std::filesystem::remove(ToPath(dir_->File("RecInfo.db")));
}

// A window that lags behind the reading has only a few batches waiting for it: the reading waits
// until the list takes, then reads on to the same list. A finish, which takes nothing until the
// reading has ended, waits for no room. The folder's names that the start listed go, when the
// rows are read, as soon as the files are gathered from them; a scan opens each file by them.
TEST_F(RecordFolder, AReadingWaitsForALaggingListAndAFinishForNoRoom) {
    CHolterRecordManager::SetLoadSizesForTesting(4, 8);
    struct Restore {
        ~Restore() { CHolterRecordManager::SetLoadSizesForTesting(0, 0); }
    } restore;
    for (const bool database : {false, true}) {
        SCOPED_TRACE(database ? "database" : "scan");
        CHolterRecordManager m;
        m.SetFolder(dir_->Folder());
        m.SetUseDatabase(database);
        auto listing = std::make_shared<os::FolderEntries>();
        ASSERT_TRUE(os::ListFolderEntries(dir_->Path(), *listing));
        const std::weak_ptr<const os::FolderEntries> names = listing;
        m.StartLoad(std::move(listing), [] {});
        // Nothing is taken: the reading hands on batches until 8 records wait, and no more.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m.WaitingRecordsForTesting() < 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(names.expired(), database);
        for (int look = 0; look < 50; ++look) {
            ASSERT_LE(m.WaitingRecordsForTesting(), 11u);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        while (!m.TakeLoaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(m.GetCount(), static_cast<size_t>(kRecords));
        std::vector<std::u16string> taken;
        for (int i = 0; i < kRecords; ++i) taken.push_back(m.GetRecord(i)->name);

        m.Clear();
        m.StartLoad(nullptr, [] {});
        m.FinishLoad();
        ASSERT_EQ(m.GetCount(), static_cast<size_t>(kRecords));
        for (int i = 0; i < kRecords; ++i) EXPECT_EQ(m.GetRecord(i)->name, taken[static_cast<size_t>(i)]) << i;

        // Begun before a window can take (the start's, before its window is shown), the reading
        // waits for nobody until the list first takes.
        m.Clear();
        ASSERT_TRUE(m.StartLoadUnboxed(nullptr, [] {}));
        while (m.WaitingRecordsForTesting() < static_cast<size_t>(kRecords) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(m.WaitingRecordsForTesting(), static_cast<size_t>(kRecords));
        while (!m.TakeLoaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(m.GetCount(), static_cast<size_t>(kRecords));
    }
    std::filesystem::remove(ToPath(dir_->File("RecInfo.db")));
}

// The window takes a thousand records at most at a time: a batch the reading read whole (two
// thousand rows of the database) is cut, and the records come in the table's order all the same.
TEST(RecordList, ATakeAddsAThousandRecordsAtMost) {
    // In the shared-memory file system where there is one: 2,100 saves there wait for no disk.
    TempDir temp("reclist_takes");
    char shm[] = "/dev/shm/reclist_takesXXXXXX";
    const bool inShm = ::mkdtemp(shm) != nullptr;
    const std::u16string folder = inShm ? os::FromUtf8(shm) + u"/" : temp.Folder();
    const std::unique_ptr<char, void (*)(char*)> removeShm(inShm ? shm : nullptr, [](char* path) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    });
    constexpr int kRecords = 2100;
    for (int i = 0; i < kRecords; ++i) MakeRecord(folder, RecordName(i));
    CHolterRecordManager reloaded;
    reloaded.SetFolder(folder);
    reloaded.SetUseDatabase(true);
    reloaded.Reload();
    ASSERT_EQ(reloaded.GetCount(), static_cast<size_t>(kRecords));

    CHolterRecordManager m;
    m.SetFolder(folder);
    m.SetUseDatabase(true);
    std::mutex mutex;
    std::condition_variable wake;
    int told = 0, seen = 0;
    m.StartLoad(nullptr, [&] {
        std::lock_guard lock(mutex);
        ++told;
        wake.notify_all();
    });
    size_t most = 0;
    for (bool ended = false; !ended;) {
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(60), [&] { return told > seen; }));
            seen = told;
        }
        const size_t before = m.GetCount();
        ended = m.TakeLoaded();
        most = std::max(most, m.GetCount() - before);
    }
    EXPECT_EQ(most, 1024u);
    ASSERT_EQ(m.GetCount(), static_cast<size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(m.GetRecord(i)->name, reloaded.GetRecord(i)->name) << i;
}

// A load stopped before its end (the window closed) leaves the database as it was: a row whose
// record is gone stays until a load that reads the folder to its end squares them.
TEST(RecordList, AStoppedLoadSquaresNothing) {
    TempDir dir("reclist_stopped");
    for (int i = 0; i < 3; ++i) MakeRecord(dir.Folder(), RecordName(i));
    {
        CHolterRecordManager first;
        first.SetFolder(dir.Folder());
        first.SetUseDatabase(true);
        first.Reload();
    }
    std::filesystem::remove(ToPath(dir.Folder() + RecordName(2) + u".rif"));
    const auto rows = [&] {
        CppSQLite3DB db;
        db.Open(dir.File("RecInfo.db"));
        return db.ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD");
    };
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    std::promise<void> firstBatch;
    bool once = false;
    // The load's thread waits a while at its first batch, so the stop comes before it goes on.
    m.StartLoad(nullptr, [&] {
        if (std::exchange(once, true)) return;
        firstBatch.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    ASSERT_EQ(firstBatch.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    m.StopLoad();
    EXPECT_FALSE(m.Loading());
    EXPECT_EQ(rows(), 3);

    m.Reload();
    EXPECT_EQ(Names(m), (std::set<std::u16string>{RecordName(0), RecordName(1)}));
    EXPECT_EQ(rows(), 2);
}

namespace {

// The database of the folder's records, made by a first load; the records' names in the
// table's order.
std::vector<std::u16string> TableOfTheFolder(const TempDir& dir) {
    CHolterRecordManager first;
    first.SetFolder(dir.Folder());
    first.SetUseDatabase(true);
    first.Reload();
    std::vector<std::u16string> table;
    for (size_t i = 0; i < first.GetCount(); ++i) table.push_back(first.GetRecord(static_cast<int>(i))->name);
    return table;
}

// `count` records in the folder and their database; the records' names in the table's order.
std::vector<std::u16string> RecordsAndTheirTable(const TempDir& dir, int count) {
    for (int i = 0; i < count; ++i) MakeRecord(dir.Folder(), RecordName(i));
    return TableOfTheFolder(dir);
}

}  // namespace

// A table of more rows than one batch parses: the rows of each batch are parsed while the
// next batch's are read, and squared with the folder as their batch is taken. The list keeps
// the table's order; a row whose record is gone (in a later batch) is dropped from the list
// and the table, a record without its row joins at the end, and a reload from the same
// manager keeps its unchanged entries.
TEST(RecordList, ATableOfManyBatchesKeepsItsOrderAndIsSquared) {
    TempDir dir("reclist_batches");
    constexpr int kMany = 4400;
    std::vector<std::u16string> table = RecordsAndTheirTable(dir, kMany);
    ASSERT_EQ(table.size(), static_cast<size_t>(kMany));
    const std::u16string gone = table[3000];
    std::filesystem::remove(ToPath(dir.Folder() + gone + u".rif"));
    MakeRecord(dir.Folder(), u"H260101ZZZZZZ");
    std::erase(table, gone);
    table.push_back(u"H260101ZZZZZZ");

    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    const auto listed = [&] {
        std::vector<std::u16string> names;
        for (size_t i = 0; i < m.GetCount(); ++i) {
            const RecordInfo* r = m.GetRecord(static_cast<int>(i));
            EXPECT_EQ(r->familyName, u"Patient " + r->name);
            names.push_back(r->name);
        }
        return names;
    };
    m.Reload();
    EXPECT_EQ(listed(), table);
    CppSQLite3DB db;
    db.Open(dir.File("RecInfo.db"));
    EXPECT_EQ(db.ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD"), kMany);
    EXPECT_EQ(db.ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD WHERE RecID='" + gone + u"'"), 0);

    const RecordInfo* kept = m.GetRecord(2500);
    m.Reload();
    EXPECT_EQ(listed(), table);
    EXPECT_EQ(m.GetRecord(2500), kept) << "an unchanged entry is kept, not read again";
}

namespace {

// Reads the list on a thread of its own as the start does, taking each batch as the window
// would; `atFirst` runs on the load's thread at its first batch, before the load goes on, and
// `windowAtFirst` on the window's side once it has taken that batch, the load held meanwhile.
// False when the load did not end.
bool LoadOnItsThread(CHolterRecordManager& m, const std::function<void()>& atFirst = {},
                     const std::function<void()>& windowAtFirst = {}) {
    const std::thread::id window = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable wake;
    int told = 0, seen = 0;
    bool windowDone = !windowAtFirst;
    m.StartLoad(nullptr, [&] {
        if (atFirst && told == 0) atFirst();
        std::unique_lock lock(mutex);
        ++told;
        wake.notify_all();
        if (std::this_thread::get_id() != window)
            wake.wait_for(lock, std::chrono::seconds(10), [&] { return windowDone; });
    });
    for (bool ended = false; !ended;) {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(60), [&] { return told > seen; })) return false;
        seen = told;
        lock.unlock();
        ended = m.TakeLoaded();
        if (!windowDone && !ended) windowAtFirst();
        lock.lock();
        windowDone = true;
        wake.notify_all();
    }
    return true;
}

// A ".rif" as stored for `name` (scrambled under its name, with its trailer) whose record id
// is stored with the bytes of `id`: none for a record without one.
std::vector<uint8_t> StoredRif(const std::u16string& name, const std::vector<uint8_t>& id) {
    rectest::RifBytes b;
    b.w.U32(rif::kMagicCurrent);
    os::ByteWriter header;
    header.U16(1);
    header.U16(static_cast<uint16_t>(rif::kVersionFirst - rif::kVersionBase));
    header.U32(0);
    header.U32(0);
    b.Block(header.Buffer());
    rectest::CommonHead(b);
    b.Block(rectest::Channel(0, u"CH1"));
    b.Block(rectest::Channel(1, u"CH2"));
    b.w.U32(0);  // no view entries
    b.Text(u"t4");
    b.Text(name + u".dat");
    b.Block(id);
    b.w.U32(0);  // analysis value
    b.w.U8(0);   // option
    CMemFileExt m;
    m.Write(b.Bytes().data(), static_cast<uint32_t>(b.Bytes().size()));
    std::vector<uint8_t> stored;
    EXPECT_EQ(m.SaveToString(name + u".rif", u"/" + name + u".rif", true, rif::kScrambleOffset, stored), 1);
    return stored;
}

}  // namespace

// Rows whose record is gone are parsed before they are dropped; nothing of what that parse
// gave may reach a later row. Here the rows after as many gone rows (each with an id) as two
// batches hold store no record id at all: each must come out without one.
TEST(RecordList, ARowDroppedAsGoneLeavesNothingOfItsRecordToALaterRow) {
    TempDir dir("reclist_gone_rows");
    constexpr int kEach = 4096;
    {
        CHolterRecordManager first;  // makes the database
        first.SetFolder(dir.Folder());
        first.SetUseDatabase(true);
        first.Reload();
    }
    {
        CppSQLite3DB db;
        db.Open(dir.File("RecInfo.db"));
        db.ExecDML(u"BEGIN TRANSACTION;");
        CppSQLite3Statement insert =
            db.CompileStatement(u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?,?,?);");
        for (int i = 0; i < 2 * kEach; ++i) {
            const bool gone = i < kEach;
            const std::u16string name = RecordName(i);
            const std::vector<uint8_t> bytes = StoredRif(name, gone ? std::vector<uint8_t>(16, 0xA5) : std::vector<uint8_t>{});
            insert.Reset();
            insert.BindText(1, name);
            insert.BindInt(2, 1);
            insert.BindBlob(3, bytes.data(), static_cast<int>(bytes.size()));
            insert.ExecDML();
            if (!gone) rectest::Touch(dir.Folder() + name + u".rif");
        }
        insert.Finalize();
        db.ExecDML(u"COMMIT TRANSACTION;");
    }
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    m.Reload();
    ASSERT_EQ(m.GetCount(), static_cast<size_t>(kEach));
    size_t withId = 0;
    for (size_t i = 0; i < m.GetCount(); ++i)
        if (m.GetRecord(static_cast<int>(i))->recordId != std::array<uint8_t, rif::kRecordIdSize>{}) ++withId;
    EXPECT_EQ(withId, 0u);
}

// Two records whose names the program's upper case folds together but the table's NOCASE
// (ASCII only) keeps apart: a reload that keeps unchanged entries takes each entry once and
// only for its own row, so both stay listed, each as itself, also once the row of the first
// has moved behind the other's (replaced by a save).
TEST(RecordList, AReloadKeepsEachEntryOnceForNamesThatFoldTogether) {
    TempDir dir("reclist_fold");
    const std::u16string upper = u"H260101\u00C9", lower = u"H260101\u00E9";  // "É", "é"
    const std::set<std::u16string> names = {upper, lower};
    for (const auto& name : names) MakeRecord(dir.Folder(), name);
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    m.Reload();
    ASSERT_EQ(Names(m), names);
    const auto listed = [&] {
        std::map<std::u16string, std::u16string> out;
        for (size_t i = 0; i < m.GetCount(); ++i) {
            const RecordInfo* r = m.GetRecord(static_cast<int>(i));
            EXPECT_TRUE(out.emplace(r->name, r->familyName).second) << os::ToUtf8(r->name) << " listed twice";
        }
        return out;
    };
    m.Reload();
    EXPECT_EQ(listed(), (std::map<std::u16string, std::u16string>{{upper, u"Patient " + upper}, {lower, u"Patient " + lower}}));
    RecordInfo r;
    ASSERT_TRUE(r.Load(dir.Folder() + upper + u".rif"));
    r.familyName = u"Saved " + upper;
    ASSERT_TRUE(m.SaveRecordInfoAs(r, dir.Folder() + upper + u".rif"));
    m.Reload();
    EXPECT_EQ(listed(), (std::map<std::u16string, std::u16string>{{upper, u"Saved " + upper}, {lower, u"Patient " + lower}}));
}

// The start's load opens the database without its whole check and runs that beside the
// reading. A database damaged inside (its first page sound, so it opens) fails it: the load
// writes nothing to it (no row deleted or added however the folder differs) and says so, and
// the next reload rebuilds it from the record files.
TEST(RecordList, TheStartsLoadFindsADamagedDatabaseAndTheNextReloadRebuildsIt) {
    TempDir dir("reclist_damaged");
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) MakeRecord(dir.Folder(), RecordName(i));
    {
        CHolterRecordManager sound;
        sound.SetFolder(dir.Folder());
        sound.SetUseDatabase(true);
        ASSERT_TRUE(LoadOnItsThread(sound));
        EXPECT_EQ(sound.GetCount(), static_cast<size_t>(kCount));
        EXPECT_FALSE(sound.TakeDamaged());
    }
    const std::filesystem::path file = ToPath(dir.File("RecInfo.db"));
    const auto size = std::filesystem::file_size(file);
    ASSERT_GT(size, 64u * 1024);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        const std::string garbage(4096, '\xFF');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    // A record gone and one without its row: a damaged database must not be squared.
    std::filesystem::remove(ToPath(dir.Folder() + RecordName(7) + u".rif"));
    MakeRecord(dir.Folder(), u"H260101ZZZZZZ");
    const auto bytes = [&] { return os_testing::ReadWholeFile(file); };
    const std::string before = bytes();

    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    ASSERT_TRUE(LoadOnItsThread(m));
    EXPECT_TRUE(m.TakeDamaged());
    EXPECT_FALSE(m.TakeDamaged()) << "asking clears it";
    EXPECT_EQ(bytes(), before) << "nothing written to the damaged database";

    m.Reload();
    EXPECT_EQ(m.GetCount(), static_cast<size_t>(kCount));
    EXPECT_EQ(m.FindRecord(RecordName(7)), nullptr);
    EXPECT_NE(m.FindRecord(u"H260101ZZZZZZ"), nullptr);
    CRQRecordDBManager rebuilt;
    rebuilt.SetPath(dir.File("RecInfo.db"));
    EXPECT_EQ(RecordDbCheck(rebuilt).Run(), RecordDbCheck::Result::kPassed);
}

// A database damaged in its table's page so that the load's reading goes wrong on its own
// connection while the whole check has yet to say so: a cell pointer cut, so that the rows
// read in batches come back (here none at all) but the last read of what came meanwhile
// fails; and the cells cleared, so that the table hands back a row that does not come after
// the last one read, again and again. Either way the load ends, is found damaged, writes
// nothing, and the next reload rebuilds the database.
TEST(RecordList, ADatabaseDamagedInItsTableEndsTheLoadFoundDamaged) {
    struct Damage {
        const char* what;
        std::streamoff at;  // in the table's page, the second
        size_t count;
    };
    for (const Damage& damage : {Damage{"a cell pointer cut", 9, 1}, Damage{"the cells cleared", 14, 4096 - 14}}) {
        SCOPED_TRACE(damage.what);
        TempDir dir("reclist_damaged_table");
        RecordsAndTheirTable(dir, 2);
        const std::filesystem::path file = ToPath(dir.File("RecInfo.db"));
        {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(4096 + damage.at);
            const std::string zeros(damage.count, '\0');
            f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        const std::string before = os_testing::ReadWholeFile(file);
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(true);
        ASSERT_TRUE(LoadOnItsThread(m)) << "the load did not end";
        EXPECT_TRUE(m.TakeDamaged());
        EXPECT_TRUE(os_testing::ReadWholeFile(file) == before) << "the load wrote to the damaged database";
        m.Reload();
        EXPECT_EQ(Names(m), (std::set<std::u16string>{RecordName(0), RecordName(1)}));
    }
}

namespace {

int RowCount(const std::u16string& db, const std::u16string& where = {}) {
    CppSQLite3DB d;
    d.Open(db);
    return d.ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD" + where);
}

}  // namespace

// The window saves and deletes records while the start's load reads the table: each goes ahead
// while the load is between two batches of rows, and the list ends with every record once, as
// it was saved last, and without those deleted, whether the load had read its row already, was
// parsing it, or came to it later. A record saved as new, one saved again after its file had
// gone (neither in the folder's listing), one whose file was listed without its row, ones saved
// by replacing their row (the row moves to the table's end) and one another workstation adds
// are no exceptions; the other records keep the table's order.
TEST(RecordList, SavesAndDeletesDuringTheStartsLoadGoAheadAndTheListShowsThemOnce) {
    TempDir dir("reclist_during");
    constexpr int kMany = 5000;
    const std::vector<std::u16string> table = RecordsAndTheirTable(dir, kMany);
    ASSERT_EQ(table.size(), static_cast<size_t>(kMany));
    // At the load's first batch two batches of rows are read: the first taken, the second
    // being parsed, the rest still to come.
    const std::u16string taken = table[100], parsing = table[3000], later = table[4500];
    const std::u16string deletedRead = table[200], deletedLater = table[4700];
    const std::u16string replaced = table[300], replacedLater = table[4800], again = table[4600];
    const std::u16string fresh = u"H260101NEW000", elsewhere = u"H260101OTHER0";
    // A record whose row a job cut short never wrote: the load adds it from its file.
    const std::u16string withoutRow = table[4900];
    std::filesystem::remove(ToPath(dir.Folder() + again + u".rif"));
    {
        CppSQLite3DB d;
        d.Open(dir.File("RecInfo.db"));
        d.ExecDML(u"DELETE FROM RQ_RECORD WHERE RecID='" + withoutRow + u"';");
    }
    const auto save = [&](const std::u16string& name) {
        RecordInfo r;
        ASSERT_TRUE(r.Load(dir.Folder() + name + u".rif"));
        r.familyName = u"Saved " + name;
        ASSERT_TRUE(r.Save());
    };
    const auto remove = [&](const std::u16string& name) {
        RecordInfo r;
        ASSERT_TRUE(r.Load(dir.Folder() + name + u".rif"));
        r.DeleteFiles();
    };

    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    // The window's work runs while the load waits at its first batch; the load goes on once it
    // is done, or after a while without it (a window that waits for the load would wait for
    // ever).
    std::promise<void> paused, done;
    bool wentAhead = false;
    std::thread window([&, paused = paused.get_future()]() mutable {
        if (paused.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return;
        for (const std::u16string& name : {taken, parsing, later, withoutRow}) save(name);
        remove(deletedRead);
        remove(deletedLater);
        MakeRecord(dir.Folder(), fresh);
        MakeRecord(dir.Folder(), again, [&](RecordInfo& r) { r.familyName = u"Saved " + again; });
        for (const std::u16string& name : {replaced, replacedLater}) {
            RecordInfo r;
            ASSERT_TRUE(r.Load(dir.Folder() + name + u".rif"));
            r.familyName = u"Replaced";
            ASSERT_TRUE(m.SaveRecordInfoAs(r, dir.Folder() + name + u".rif"));
        }
        // Another workstation on the same folder adds a record: its file, and its row through a
        // connection of its own.
        IHolterRecInfoEvent* listener = GetRecInfoListener();
        SetRecInfoListener(nullptr);
        const RecordInfo other = MakeRecord(dir.Folder(), elsewhere);
        SetRecInfoListener(listener);
        const std::vector<uint8_t> bytes = rectest::ReadAll(dir.Folder() + elsewhere + u".rif");
        CppSQLite3DB d;
        d.SetBusyTimeout(60000);
        d.Open(dir.File("RecInfo.db"));
        CppSQLite3Statement insert =
            d.CompileStatement(u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?,?,?);");
        insert.BindText(1, elsewhere);
        insert.BindInt(2, other.UpdateCounter());
        insert.BindBlob(3, bytes.data(), static_cast<int>(bytes.size()));
        insert.ExecDML();
        insert.Finalize();
        done.set_value();
    });
    std::future<void> finished = done.get_future();
    const bool loaded = LoadOnItsThread(m, [&] {
        paused.set_value();
        wentAhead = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    window.join();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(wentAhead) << "the window's saves waited for the load";

    std::map<std::u16string, int> times;
    std::vector<std::u16string> unchanged;
    for (size_t i = 0; i < m.GetLoadedCount(); ++i) {
        const RecordInfo* r = m.GetRecord(static_cast<int>(i));
        ++times[r->name];
        if (r->familyName == u"Patient " + r->name && r->name != fresh && r->name != elsewhere)
            unchanged.push_back(r->name);
    }
    for (const auto& [name, n] : times) EXPECT_EQ(n, 1) << os::ToUtf8(name);
    EXPECT_EQ(times.size(), static_cast<size_t>(kMany - 2 + 2));
    for (const std::u16string& name : {deletedRead, deletedLater}) EXPECT_EQ(times.count(name), 0u) << os::ToUtf8(name);
    for (const std::u16string& name : {taken, parsing, later, withoutRow, again, replaced, replacedLater}) {
        const RecordInfo* r = m.FindRecord(name);
        ASSERT_NE(r, nullptr) << os::ToUtf8(name);
        EXPECT_EQ(r->familyName, name == replaced || name == replacedLater ? u"Replaced" : u"Saved " + name);
    }
    EXPECT_NE(m.FindRecord(fresh), nullptr);
    EXPECT_NE(m.FindRecord(elsewhere), nullptr);
    std::vector<std::u16string> inOrder;
    for (const std::u16string& name : table)
        if (std::find(unchanged.begin(), unchanged.end(), name) != unchanged.end()) inOrder.push_back(name);
    EXPECT_EQ(unchanged, inOrder);

    // The table as the folder: the new record's row stays, the deleted ones' are gone.
    const std::u16string db = dir.File("RecInfo.db");
    EXPECT_EQ(RowCount(db), kMany - 2 + 2);
    for (const std::u16string& name : {deletedRead, deletedLater, fresh, elsewhere, again, withoutRow})
        EXPECT_EQ(RowCount(db, u" WHERE RecID='" + name + u"'"), name == deletedRead || name == deletedLater ? 0 : 1)
            << os::ToUtf8(name);
}

// Two records whose names the program's upper case folds together but the table's NOCASE (ASCII
// only) keeps apart, each saved or deleted while the start's load runs: the list ends with each
// as it was saved, or without the deleted one, never the one taken for the other.
TEST(RecordList, WorkDuringTheStartsLoadOnNamesThatFoldTogetherKeepsThemApart) {
    const std::u16string upper = u"H260101\u00C9", lower = u"H260101\u00E9";  // "É", "é"
    for (const bool deleteLower : {false, true}) {
        SCOPED_TRACE(deleteLower ? "one saved, one deleted" : "both saved");
        TempDir dir("reclist_fold_during");
        for (const auto& name : {upper, lower}) MakeRecord(dir.Folder(), name);
        TableOfTheFolder(dir);
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(true);
        ASSERT_TRUE(LoadOnItsThread(m, [&] {
            for (const auto& name : {upper, lower}) {
                RecordInfo r;
                ASSERT_TRUE(r.Load(dir.Folder() + name + u".rif"));
                if (deleteLower && name == lower) {
                    r.DeleteFiles();
                    continue;
                }
                r.familyName = u"Saved " + name;
                ASSERT_TRUE(r.Save());
            }
        }));
        std::map<std::u16string, std::u16string> listed;
        for (size_t i = 0; i < m.GetCount(); ++i) {
            const RecordInfo* r = m.GetRecord(static_cast<int>(i));
            EXPECT_TRUE(listed.emplace(r->name, r->familyName).second) << os::ToUtf8(r->name) << " listed twice";
        }
        std::map<std::u16string, std::u16string> expected = {{upper, u"Saved " + upper}};
        if (!deleteLower) expected.emplace(lower, u"Saved " + lower);
        EXPECT_EQ(listed, expected);
    }
}

// A record saved while the start's load reads the table, then saved again in the list's own
// entry once the load has read what changed for the last time but before the window has taken
// its end: the list keeps the entry as saved last, as the table holds it, not as the load read
// it.
TEST(RecordList, AnEntrySavedAfterTheLoadsLastReadKeepsItsSave) {
    TempDir dir("reclist_saved_late");
    const std::u16string name = RecordName(0), file = dir.Folder() + name + u".rif";
    RecordsAndTheirTable(dir, 1);
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    std::mutex mutex;
    std::condition_variable wake;
    int told = 0;
    bool taken = false;
    // Told first at the record's batch, then at the load's end; the load waits at its batch
    // until the window has taken it, and the window's second save stands in for one made then.
    m.StartLoad(nullptr, [&] {
        std::unique_lock lock(mutex);
        if (++told == 1) {
            // Saved twice, so that the load reads a counter the entry's own save does not give.
            for (const char16_t* family : {u"Before", u"First"}) {
                RecordInfo r;
                ASSERT_TRUE(r.Load(file));
                r.familyName = family;
                ASSERT_TRUE(r.Save());
            }
            wake.notify_all();
            wake.wait_for(lock, std::chrono::seconds(60), [&] { return taken; });
            return;
        }
        RecordInfo* entry = m.GetRecord(0);
        ASSERT_NE(entry, nullptr);
        entry->familyName = u"Second";
        ASSERT_TRUE(entry->Save());
        wake.notify_all();
    });
    const auto toldAtLeast = [&](int n) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(60), [&] { return told >= n; });
    };
    ASSERT_TRUE(toldAtLeast(1));
    EXPECT_FALSE(m.TakeLoaded());
    {
        std::lock_guard lock(mutex);
        taken = true;
    }
    wake.notify_all();
    ASSERT_TRUE(toldAtLeast(2));
    ASSERT_TRUE(m.TakeLoaded());
    ASSERT_EQ(m.GetLoadedCount(), 1u);
    EXPECT_EQ(m.GetRecord(0)->familyName, u"Second");
}

namespace {

// Records removed as another workstation removes them, through its own connection `other`
// (left open): the files first, as its saves go, then their rows.
void RemoveAsAnotherStation(const TempDir& dir, std::initializer_list<std::u16string> names, CppSQLite3DB& other) {
    for (const std::u16string& name : names) std::filesystem::remove(ToPath(dir.Folder() + name + u".rif"));
    other.SetBusyTimeout(10000);
    other.Open(dir.File("RecInfo.db"));
    CppSQLite3Statement remove = other.CompileStatement(u"DELETE FROM RQ_RECORD WHERE RecID=?;");
    for (const std::u16string& name : names) {
        remove.Reset();
        remove.BindText(1, name);
        remove.ExecDML();
    }
}

}  // namespace

// Another workstation on the same folder changes the table while a load reads it: once every
// row was read it deletes two records (the table's last row among them) and adds one, which
// the table gives the id of the last row deleted. The list ends with the record added and
// without those deleted, as does the table's squaring with the folder, at the start's load and
// at a reload that keeps its entries.
TEST(RecordList, RecordsAnotherWorkstationAddsOrRemovesDuringALoadAreListedAsTheTableEnds) {
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "a reload" : "the start's load");
        TempDir dir("reclist_other_station");
        const std::vector<std::u16string> table = RecordsAndTheirTable(dir, 3);
        ASSERT_EQ(table.size(), 3u);
        const std::u16string added = u"H260101NEW000";
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(true);
        if (reload) m.Reload();
        ASSERT_TRUE(LoadOnItsThread(m, [&] {
            CppSQLite3DB other;
            RemoveAsAnotherStation(dir, {table[0], table[2]}, other);
            IHolterRecInfoEvent* listener = GetRecInfoListener();
            SetRecInfoListener(nullptr);
            const RecordInfo made = MakeRecord(dir.Folder(), added);
            SetRecInfoListener(listener);
            const std::vector<uint8_t> bytes = rectest::ReadAll(dir.Folder() + added + u".rif");
            CppSQLite3Statement insert =
                other.CompileStatement(u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?,?,?);");
            insert.BindText(1, added);
            insert.BindInt(2, made.UpdateCounter());
            insert.BindBlob(3, bytes.data(), static_cast<int>(bytes.size()));
            insert.ExecDML();
            EXPECT_EQ(other.ExecScalar(u"SELECT rowid FROM RQ_RECORD WHERE RecID='" + added + u"'"), 3)
                << "the table gave the new row another id";
        }));
        EXPECT_EQ(Names(m), (std::set<std::u16string>{table[1], added}));
        EXPECT_EQ(RowCount(dir.File("RecInfo.db")), 2);
    }
}

// Rows and files are matched as the table tells names apart, whose NOCASE folds ASCII letters
// only: a file "É" beside a row "é" is a record without its row (it gets one and is listed),
// and a row "É" beside only a file "é" is a row whose record is gone (it goes). The start's
// load and a first reload square them alike.
TEST(RecordList, RowsAndFilesAreSquaredAsTheTableTellsNamesApart) {
    const std::u16string upper = u"H260101\u00C9", lower = u"H260101\u00E9";  // "É", "é"
    for (const bool start : {true, false}) {
        for (const bool rowOfUpper : {false, true}) {
            SCOPED_TRACE(std::string(start ? "the start's load" : "a first reload") +
                         (rowOfUpper ? ", a row whose file is gone" : ", a file without its row"));
            TempDir dir("reclist_square_fold");
            MakeRecord(dir.Folder(), lower);
            if (rowOfUpper) MakeRecord(dir.Folder(), upper);
            TableOfTheFolder(dir);
            if (rowOfUpper) std::filesystem::remove(ToPath(dir.Folder() + upper + u".rif"));
            else MakeRecord(dir.Folder(), upper);
            CHolterRecordManager m;
            m.SetFolder(dir.Folder());
            m.SetUseDatabase(true);
            if (start) ASSERT_TRUE(LoadOnItsThread(m));
            else m.Reload();
            const std::set<std::u16string> expected =
                rowOfUpper ? std::set<std::u16string>{lower} : std::set<std::u16string>{upper, lower};
            EXPECT_EQ(Names(m), expected);
            EXPECT_EQ(RowCount(dir.File("RecInfo.db")), static_cast<int>(expected.size()));
        }
    }
}

// Two files whose names differ in the case of an ASCII letter have one name to the table: its
// one row stands for both, and squaring adds neither again.
TEST(RecordList, FilesOfANameInTwoCasesShareTheirOneRow) {
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start ? "the start's load" : "a first reload");
        TempDir dir("reclist_square_case");
        MakeRecord(dir.Folder(), u"H260101AB");
        TableOfTheFolder(dir);
        MakeRecord(dir.Folder(), u"h260101aB");
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(true);
        if (start) ASSERT_TRUE(LoadOnItsThread(m));
        else m.Reload();
        EXPECT_EQ(m.GetCount(), 1u);
        EXPECT_EQ(Names(m), std::set<std::u16string>{u"H260101AB"});
        EXPECT_EQ(RowCount(dir.File("RecInfo.db")), 1);
    }
}

// Imported records are stamped once the load that lists them has ended (their rows, stored
// again as it begins, come last). A record listed before them, read by the load and then
// deleted by another workstation, leaves the list at its end: each stamp still lands on its
// own record, never on the one that took its place in the list.
TEST(RecordList, ImportedRecordsAreStampedEvenWhenOthersLeaveTheListAtTheLoadsEnd) {
    TempDir dir("reclist_import_gone");
    const std::vector<std::u16string> table = RecordsAndTheirTable(dir, 5);
    ASSERT_EQ(table.size(), 5u);
    os::FixedClock clock(1800000000);
    os::SetClock(&clock);
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    std::vector<std::u16string> imported{table[1], table[3]};
    m.AddImportedNames(imported);
    CppSQLite3DB other;
    std::u16string removed;
    ASSERT_TRUE(LoadOnItsThread(m, {}, [&] {
        ASSERT_EQ(m.GetCount(), 5u);
        removed = m.GetRecord(0)->name;
        RemoveAsAnotherStation(dir, {removed}, other);
    }));
    os::SetClock(nullptr);
    ASSERT_FALSE(removed.empty()) << "the load ended before it listed the record deleted";
    ASSERT_NE(removed, table[1]);
    ASSERT_NE(removed, table[3]);
    ASSERT_EQ(m.GetCount(), 4u);
    ASSERT_EQ(m.FindRecord(removed), nullptr);
    for (const std::u16string& name : table) {
        if (name == removed) continue;
        SCOPED_TRACE(os::ToUtf8(name));
        const bool stamped = name == table[1] || name == table[3];
        EXPECT_EQ(m.FindRecord(name)->importTime == 1800000000, stamped);
        RecordInfo onDisk;
        ASSERT_TRUE(onDisk.Load(dir.Folder() + name + u".rif"));
        EXPECT_EQ(onDisk.importTime == 1800000000, stamped);
    }
}

// A close during the start's load while the database's whole check still reads the file: the
// check is cut short, which counts as neither passed nor failed, so the load writes nothing
// (no row of a record gone is deleted, no row added for a record without one) and the next
// start checks again.
TEST(RecordList, AStopWhileTheCheckReadsWritesNothing) {
    TempDir dir("reclist_stop_check");
    ASSERT_EQ(RecordsAndTheirTable(dir, 3).size(), 3u);
    const std::u16string db = dir.File("RecInfo.db");
    AddPadding(db, 50000);
    std::filesystem::remove(ToPath(dir.Folder() + RecordName(2) + u".rif"));
    MakeRecord(dir.Folder(), u"H260101ZZZZZZ");
    const std::string before = os_testing::ReadWholeFile(ToPath(db));
    const SlowReads slow(db);

    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    std::promise<void> firstBatch;
    bool once = false;
    m.StartLoad(nullptr, [&] {
        if (!std::exchange(once, true)) firstBatch.set_value();
    });
    ASSERT_EQ(firstBatch.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Every row is read at the first batch; the check still reads the file.
    ASSERT_TRUE(SomeoneKeepsReading(db, [&] { return m.TakeLoaded(); })) << "the load ended before its check";
    m.StopLoad();
    EXPECT_FALSE(SomeoneReads(db));
    EXPECT_TRUE(os_testing::ReadWholeFile(ToPath(db)) == before) << "the stopped load wrote to the database";
    EXPECT_EQ(RowCount(db), 3);
}

TEST(RecordList, FieldFilterPicksOneFieldExactly) {
    TempDir dir("reclist_filter");
    MakeRecord(dir.Folder(), u"H260101MATCH0", [](RecordInfo& r) {
        r.extraText = u"X";
        r.texts[9] = r.texts[10] = r.texts[11] = r.texts[6] = u"X";
        for (uint32_t k = 3; k <= 9; ++k) r.SetCustomValue(k, u"X");
    });
    // Same letters in another case and no custom values at all.
    MakeRecord(dir.Folder(), u"H260101OTHER0", [](RecordInfo& r) {
        r.extraText = u"x";
        r.texts[9] = r.texts[10] = r.texts[11] = r.texts[6] = u"x";
    });
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    for (uint32_t selector : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 11u, 12u, 13u}) {
        SCOPED_TRACE(selector);
        m.SetFieldFilter(selector, u"X");
        m.Reload();
        const bool filters = selector >= 1 && selector <= 12;
        ASSERT_EQ(m.GetCount(), filters ? 1u : 2u);
        if (filters) {
            EXPECT_EQ(m.GetRecord(0)->name, u"H260101MATCH0");
        }
    }
}

TEST(RecordList, DataFilterNeedsTheSampleFileExceptForReportOnlyRecords) {
    TempDir dir("reclist_data");
    MakeRecord(dir.Folder(), u"H260101WITH00");
    rectest::Touch(dir.File("H260101WITH00.dat"));
    MakeRecord(dir.Folder(), u"H260101NODATA");
    MakeRecord(dir.Folder(), u"H260101REPORT", [](RecordInfo& r) { r.status = 4; });
    // A multi-part record's sample file is that of its first part.
    MakeRecord(dir.Folder(), u"H260101PARTS0", [](RecordInfo& r) {
        r.flags |= rif::kFlagMultiPart;
        r.parts.resize(2);
    });
    rectest::Touch(dir.File("H260101PARTS0_1.dat"));

    for (bool db : {false, true}) {
        SCOPED_TRACE(db);
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(db);
        m.SetFilterOptions(kRecordFilterNeedData);
        m.Reload();
        EXPECT_EQ(Names(m), (std::set<std::u16string>{u"H260101WITH00", u"H260101REPORT", u"H260101PARTS0"}));
        m.SetFilterOptions(0);
        m.Reload();
        EXPECT_EQ(m.GetCount(), 4u);
    }
}

TEST(RecordList, ImportedRecordsAreStampedOnTheNextReloadOnly) {
    for (bool db : {false, true}) {
        SCOPED_TRACE(db);
        TempDir dir("reclist_import");
        MakeRecord(dir.Folder(), u"H260101IMPORT");
        MakeRecord(dir.Folder(), u"H260101OLD000");
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(db);
        m.Reload();

        os::FixedClock clock(1800000000);
        os::SetClock(&clock);
        std::vector<std::u16string> names{u"h260101import"};
        m.AddImportedNames(names);
        EXPECT_EQ(names[0], u"H260101IMPORT");
        m.TakeChangedEntries();
        m.Reload();
        const RecordInfo* imported = m.FindRecord(u"H260101IMPORT");
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(imported->importTime, 1800000000);
        // A row shown already (the restore listed its record at once) shows the stamp.
        EXPECT_EQ(m.TakeChangedEntries(), std::vector<size_t>{static_cast<size_t>(m.IndexOf(imported))});
        EXPECT_NE(m.FindRecord(u"H260101OLD000")->importTime, 1800000000);
        RecordInfo onDisk;
        ASSERT_TRUE(onDisk.Load(dir.File("H260101IMPORT.rif")));
        EXPECT_EQ(onDisk.importTime, 1800000000);

        // The names were used up.
        clock.Set(1900000000);
        m.Reload();
        EXPECT_EQ(m.FindRecord(u"H260101IMPORT")->importTime, 1800000000);
        EXPECT_EQ(m.GetCount(), 2u);
        os::SetClock(nullptr);
    }
}

TEST(RecordList, DatabaseFollowsSavesAndDeletes) {
    TempDir dir("reclist_mirror");
    for (int i = 0; i < 3; ++i) MakeRecord(dir.Folder(), RecordName(i));
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    m.Reload();
    ASSERT_EQ(m.GetCount(), 3u);

    // A save through the list is mirrored byte for byte.
    m.GetRecord(0)->familyName = u"Changed";
    m.SaveRecord(0);
    const std::u16string name0 = m.GetRecord(0)->name;
    {
        CppSQLite3DB db;
        db.Open(dir.File("RecInfo.db"));
        auto stmt = db.CompileStatement(u"SELECT Content FROM RQ_RECORD WHERE RecID=?");
        stmt.BindText(1, name0);
        auto q = stmt.ExecQuery();
        ASSERT_FALSE(q.Eof());
        int len = 0;
        const uint8_t* blob = q.GetBlobField(0, len);
        EXPECT_EQ(std::vector<uint8_t>(blob, blob + len), rectest::ReadAll(dir.Folder() + name0 + u".rif"));
    }

    // A new record saved as new, and one saved by other code outside insert mode.
    RecordInfo fresh;
    fresh.Reset(nullptr, 3, 0);
    EXPECT_TRUE(m.SaveRecordInfoAs(fresh, dir.File("H260101NEW000.rif")));
    MakeRecord(dir.Folder(), u"H260101PLAIN0");
    // A record of the same kind in another folder does not join this list.
    TempDir elsewhere("reclist_elsewhere");
    MakeRecord(elsewhere.Folder(), u"H260101AWAY00");

    // A deleted record leaves the database with its files.
    m.GetRecord(1)->DeleteFiles();
    EXPECT_FALSE(rectest::FileExists(dir.Folder() + RecordName(1) + u".rif"));

    m.Reload();
    EXPECT_EQ(Names(m), (std::set<std::u16string>{RecordName(0), RecordName(2), u"H260101NEW000",
                                                  u"H260101PLAIN0"}));
    EXPECT_EQ(m.FindRecord(name0)->familyName, u"Changed");

    // The index entries are files: the database holds what the folder holds.
    CHolterRecordManager scanned;
    scanned.SetFolder(dir.Folder());
    scanned.Reload();
    EXPECT_EQ(Summarise(scanned), Summarise(m));

    // A database whose file was removed is rebuilt on the next load.
    m.GetDatabaseManager()->Close();
    std::filesystem::remove(ToPath(dir.File("RecInfo.db")));
    m.Reload();
    EXPECT_EQ(Summarise(scanned), Summarise(m));
}

TEST(RecordList, ReloadFromTheDatabaseKeepsUnchangedEntries) {
    TempDir dir("reclist_reuse");
    for (int i = 0; i < 2; ++i) MakeRecord(dir.Folder(), RecordName(i));
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    m.Reload();
    // In-memory marks that no file carries tell a kept entry from a parsed one.
    for (int i = 0; i < 2; ++i) m.SetRecordAnalysisValue(i, 4242);
    // Record 1 changes behind the list's back (its counter moves on).
    RecordInfo other;
    ASSERT_TRUE(other.Load(dir.Folder() + RecordName(1) + u".rif"));
    other.familyName = u"Elsewhere";
    ASSERT_TRUE(other.Save());

    m.Reload();
    EXPECT_EQ(m.FindRecord(RecordName(0))->analysisValue, 4242u);
    EXPECT_NE(m.FindRecord(RecordName(1))->analysisValue, 4242u);
    EXPECT_EQ(m.FindRecord(RecordName(1))->familyName, u"Elsewhere");
    EXPECT_EQ(m.FindRecord(RecordName(0))->rifPath, dir.Folder() + RecordName(0) + u".rif");
}

// A reading of the folder keeps an entry whose file holds the bytes it was read from, and tells
// no change of it (its row is not made again); a file written afresh changes its entry, even
// with the counter the entry had.
TEST(RecordList, AFolderReadingKeepsEntriesWhoseFilesAreAsTheyWere) {
    TempDir dir("reclist_digest");
    for (int i = 0; i < 3; ++i) MakeRecord(dir.Folder(), RecordName(i));
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.Reload();
    ASSERT_EQ(m.GetCount(), 3u);
    // In-memory marks that no file carries tell a kept entry from a parsed one.
    for (int i = 0; i < 3; ++i) m.SetRecordAnalysisValue(i, 4242);
    const RecordInfo afresh = MakeRecord(dir.Folder(), RecordName(2), [](RecordInfo& r) { r.familyName = u"Afresh"; });
    ASSERT_EQ(afresh.UpdateCounter(), m.GetRecord(2)->UpdateCounter());

    m.Reload();
    EXPECT_EQ(m.TakeChangedEntries(), std::vector<size_t>{2});
    EXPECT_EQ(m.GetRecord(0)->analysisValue, 4242u);
    EXPECT_EQ(m.GetRecord(1)->analysisValue, 4242u);
    EXPECT_EQ(m.GetRecord(2)->familyName, u"Afresh");
    EXPECT_NE(m.GetRecord(2)->analysisValue, 4242u);
}

// The list keeps only what its rows show of a record and reads the record whole the first time
// it is asked for: as its file (or its row) is then, the list's entry following a change made
// since the listing; a record changed through the list and saved is listed and read again as
// saved; one whose file went since the listing is refused (from the file; the row of an open
// database still holds it) while its entry stays listed until the next reading of the folder.
TEST(RecordList, ARecordIsReadWholeWhenFirstAskedForAsItIsThen) {
    for (const bool database : {false, true}) {
        SCOPED_TRACE(database ? "database" : "files");
        TempDir dir("reclist_whole");
        for (int i = 0; i < 3; ++i) MakeRecord(dir.Folder(), RecordName(i));
        CHolterRecordManager m;
        m.SetFolder(dir.Folder());
        m.SetUseDatabase(database);
        m.Reload();
        ASSERT_EQ(m.GetCount(), 3u);
        (void)m.TakeChangedEntries();

        // Saved elsewhere after the listing (the database follows the save).
        RecordInfo other;
        ASSERT_TRUE(other.Load(dir.Folder() + RecordName(1) + u".rif"));
        other.familyName = u"Elsewhere";
        ASSERT_TRUE(other.Save());
        EXPECT_EQ(m.GetEntry(1)->Text(RecordListEntry::kFamilyName), u"Patient " + RecordName(1));
        ASSERT_NE(m.GetRecord(1), nullptr);
        EXPECT_EQ(m.GetRecord(1)->familyName, u"Elsewhere");
        EXPECT_EQ(m.GetEntry(1)->Text(RecordListEntry::kFamilyName), u"Elsewhere");
        EXPECT_EQ(m.TakeChangedEntries(), std::vector<size_t>{1});

        // Changed through the list and saved: listed as saved, and so after a reading.
        m.GetRecord(0)->familyName = u"Saved";
        ASSERT_TRUE(m.SaveRecord(0));
        EXPECT_EQ(m.GetEntry(0)->Text(RecordListEntry::kFamilyName), u"Saved");
        m.Reload();
        ASSERT_EQ(m.GetCount(), 3u);
        EXPECT_EQ(m.GetRecord(0)->familyName, u"Saved");
        EXPECT_EQ(m.GetEntry(0)->Text(RecordListEntry::kFamilyName), u"Saved");

        // Its file gone since the listing, never read whole.
        std::filesystem::remove(dir.Path() / os::ToUtf8(RecordName(2) + u".rif"));
        RecordInfo copy;
        EXPECT_EQ(m.GetRecordCopy(2, copy, 0), database);
        if (database) {
            EXPECT_EQ(copy.familyName, u"Patient " + RecordName(2));
        }
        EXPECT_EQ(m.GetEntry(2)->Name(), RecordName(2));
        if (!database) {
            m.Reload();
            EXPECT_EQ(m.GetCount(), 2u);
        }
    }
}

TEST(RecordList, DatabaseRowsWithPathNamesAreSkipped) {
    TempDir dir("reclist_rows");
    MakeRecord(dir.Folder(), RecordName(0));
    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    m.Reload();
    const std::vector<uint8_t> bytes = rectest::ReadAll(dir.Folder() + RecordName(0) + u".rif");
    for (const char16_t* bad : {u"../H260101000000", u"sub/x", u"..", u"a\\b"})
        ASSERT_TRUE(m.GetDatabaseManager()->UpdateRecord(bytes, bad, 1, false));
    m.Reload();
    EXPECT_EQ(Names(m), (std::set<std::u16string>{RecordName(0)}));
}

// A folder that fails partway through its listing (a disk error, a share going away) says
// nothing about which records are gone: neither the first load's squaring nor a rebuild
// may take its silence for an empty folder and drop the database's rows.
TEST(RecordList, AFolderThatCannotBeReadWholeLosesNoDatabaseRow) {
    TempDir dir("reclist_unread");
    for (int i = 0; i < 3; ++i) MakeRecord(dir.Folder(), RecordName(i));
    const auto rows = [&] {
        CppSQLite3DB db;
        db.Open(dir.File("RecInfo.db"));
        return db.ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD");
    };
    {
        CHolterRecordManager first;
        first.SetFolder(dir.Folder());
        first.SetUseDatabase(true);
        first.Reload();
        ASSERT_EQ(rows(), 3);
    }
    os::FolderEntries entries;
    readsBeforeFailure = 1;
    EXPECT_FALSE(os::ListFolderEntries(ToPath(dir.Folder()), entries));
    EXPECT_TRUE(entries.empty());

    CHolterRecordManager m;
    m.SetFolder(dir.Folder());
    m.SetUseDatabase(true);
    readsBeforeFailure = 1;
    m.Reload();
    readsBeforeFailure = -1;
    EXPECT_EQ(m.GetCount(), 3u);
    EXPECT_EQ(rows(), 3);
    readsBeforeFailure = 1;
    EXPECT_FALSE(m.GetDatabaseManager()->Rebuild(dir.Folder() + u"*.rif"));
    readsBeforeFailure = -1;
    EXPECT_EQ(rows(), 3);

    // Read whole on the next load, the folder is squared then: a record gone is dropped.
    std::filesystem::remove(ToPath(dir.Folder() + RecordName(2) + u".rif"));
    m.Reload();
    EXPECT_EQ(Names(m), (std::set<std::u16string>{RecordName(0), RecordName(1)}));
    EXPECT_EQ(rows(), 2);
}

TEST(RecordList, EntryOperationsCheckTheIndex) {
    TempDir dir("reclist_entries");
    MakeRecord(dir.Folder(), RecordName(0));
    CHolterRecordManager& import = GetImportRecordManager();
    import.SetFolder(dir.Folder());
    import.Reload();
    ASSERT_EQ(import.GetCount(), 1u);
    EXPECT_TRUE(import.SetRecordAnalyst(u"Dr A", 0));
    EXPECT_EQ(import.GetRecord(0)->texts[4], u"Dr A");
    EXPECT_TRUE(import.SetRecordAnalyst(nullptr, 0));
    EXPECT_EQ(import.GetRecord(0)->texts[4], u"");
    EXPECT_TRUE(import.SetRecordAnalysed(0, -1));
    EXPECT_EQ(import.GetRecordStatus(0, -1), 2);
    for (int bad : {-1, 1}) {
        EXPECT_FALSE(import.SetRecordAnalyst(u"x", bad));
        EXPECT_FALSE(import.SetRecordAnalysed(bad, -1));
        EXPECT_FALSE(import.SetRecordAnalysisValue(bad, 1));
        EXPECT_FALSE(import.SetRecord(bad, RecordInfo()));
        EXPECT_FALSE(MarkRecordBackedUp(bad + 1000));
    }
    ClearImportList();
    EXPECT_EQ(import.GetCount(), 0u);
}
