/*
 * Drives CRQDataCacheManager with one temporary folder as the program's and another as the source
 * of imported files. AddFiles only registers names in RQCache.db, while CacheFile and RunCopyJob
 * also copy the files below the Cache folder, and Lookup tells whether a copy still matches its
 * source by size and time. Results are read from the manager, from the copies on disk and, through
 * Rows, from the database itself. The clock, the dialog factory, the remote path probe and the
 * system flags are set outside the manager, so each test has to put back what it changes.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "db_test_util.h"
#include "os/clock.h"
#include "records/db/data_cache_manager.h"

using namespace dbtest;

namespace {

// Sets access and modification time to a whole second, so that comparisons with the source's time
// do not hang on when the test ran. A failed ASSERT leaves only this helper; the calling test goes
// on.
void SetMTime(const std::u16string& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, os::ToUtf8(path).c_str(), times, 0), 0);
}

struct Row {
    std::u16string name, ext, time;
};

// Reads through a connection of its own, so it sees what the manager has really stored. The order
// by ID shows a replaced row behind the older ones.
std::vector<Row> Rows(const std::u16string& dbPath) {
    CppSQLite3DB db;
    db.Open(dbPath);
    auto q = db.ExecQuery(u"SELECT FileName,FileExt,ImportTime FROM RQ_CACHE_DATA ORDER BY ID");
    std::vector<Row> rows;
    for (; !q.Eof(); q.NextRow()) rows.push_back({q.GetStringField(0), q.GetStringField(1), q.GetStringField(2)});
    return rows;
}

class ImportCache : public ::testing::Test {
protected:
    void SetUp() override { os::SetClock(&clock_); }
    // The clock is a member of the fixture, so the pointer to it must be withdrawn before the
    // fixture goes.
    void TearDown() override { os::SetClock(nullptr); }
    TempDir program_{"cache_program"};
    TempDir remote_{"cache_remote"};
    os::FixedClock clock_{1800000000};  // 2027-01-15 08:00:00 UTC
};

}  // namespace

TEST_F(ImportCache, RegistersFileNamesWithQuotesAndReplacesByName) {
    CRQDataCacheManager cache(program_.Folder());
    ASSERT_TRUE(cache.IsOpen());
    rectest::Touch(remote_.File("H150101ABCDEF.dat"));
    rectest::Touch(remote_.File("O'Brien's.pac"));
    // The count covers the files registered: missing.dat is passed over without failing the other
    // two.
    EXPECT_EQ(cache.AddFiles({remote_.File("H150101ABCDEF.dat"), remote_.File("O'Brien's.pac"),
                              remote_.File("missing.dat")}),
              2);
    auto rows = Rows(program_.File("RQCache.db"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, u"H150101ABCDEF.dat");
    EXPECT_EQ(rows[0].ext, u"DAT");
    EXPECT_EQ(rows[0].time, u"2027-01-15 08:00:00");
    EXPECT_EQ(rows[1].name, u"O'Brien's.pac");

    // The same name in another case replaces the row and its time.
    clock_.Set(1800000060);
    rectest::Touch(remote_.File("h150101abcdef.dat"));
    EXPECT_EQ(cache.AddFiles({remote_.File("h150101abcdef.dat")}), 1);
    rows = Rows(program_.File("RQCache.db"));
    ASSERT_EQ(rows.size(), 2u);
    // The replaced row got a new ID and now comes last, behind O'Brien's.pac, which moved up to
    // index 0.
    EXPECT_EQ(rows[1].name, u"h150101abcdef.dat");
    EXPECT_EQ(rows[1].time, u"2027-01-15 08:01:00");

    // A second manager opens the file as it is.
    CRQDataCacheManager again(program_.Folder());
    EXPECT_TRUE(again.IsOpen());
    EXPECT_EQ(Rows(program_.File("RQCache.db")).size(), 2u);
}

TEST_F(ImportCache, DamagedDatabaseIsMadeAfreshAndMissingFolderLeavesItClosed) {
    // 2048 letters are no SQLite header, so the manager has to replace the file before it can
    // register anything.
    rectest::Touch(program_.File("RQCache.db"), std::string(2048, 'z'));
    CRQDataCacheManager cache(program_.Folder());
    EXPECT_TRUE(cache.IsOpen());
    rectest::Touch(remote_.File("a.dat"));
    EXPECT_EQ(cache.AddFiles({remote_.File("a.dat")}), 1);

    CRQDataCacheManager closed(program_.Folder() + u"no/such/folder/");
    EXPECT_FALSE(closed.IsOpen());
    // -1 tells a closed database apart from 0, which would mean that no file was registered.
    EXPECT_EQ(closed.AddFiles({remote_.File("a.dat")}), -1);
    CacheEntry entry;
    EXPECT_FALSE(closed.Lookup(entry, remote_.File("a.dat")));
    std::u16string out;
    EXPECT_FALSE(closed.CacheFile(remote_.File("a.dat"), out, nullptr, nullptr, true));
}

TEST_F(ImportCache, CachedCopyKeepsTheTimeAndIsCopiedAgainWhenTheSourceChanged) {
    CRQDataCacheManager cache(program_.Folder());
    const std::u16string source = remote_.File("O'Hara H1.dat");
    rectest::Touch(source, "first content");
    SetMTime(source, 1700000000);

    std::u16string out;
    // With the last argument false nothing is copied: as there is no copy yet, the call fails and
    // leaves the path empty.
    EXPECT_FALSE(cache.CacheFile(source, out, nullptr, nullptr, false));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(cache.CacheFile(source, out, nullptr, nullptr, true));
    EXPECT_EQ(out, program_.Folder() + u"Cache/O'Hara H1/O'Hara H1.dat");
    EXPECT_EQ(rectest::ReadAll(out), rectest::ReadAll(source));

    CacheEntry entry;
    ASSERT_TRUE(cache.Lookup(entry, source));
    EXPECT_EQ(entry.fileName, u"O'Hara H1.dat");
    EXPECT_EQ(entry.fileExt, u"DAT");
    EXPECT_EQ(entry.importTime, 1800000000);
    // "first content" has 13 bytes.
    EXPECT_EQ(entry.size, 13);
    EXPECT_EQ(entry.cachedPath, out);

    // A current copy is handed out without copying (a copy would be a new file).
    struct stat before {}, after {};
    ASSERT_EQ(::stat(os::ToUtf8(out).c_str(), &before), 0);
    std::u16string again;
    EXPECT_TRUE(cache.CacheFile(source, again, nullptr, nullptr, true));
    EXPECT_EQ(again, out);
    ASSERT_EQ(::stat(os::ToUtf8(out).c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // Each change alters one thing alone: the first makes 14 bytes of 13 and sets the old time
    // again, the second keeps the 14 bytes and moves the time by 100 seconds.
    const Change changes[] = {
        {"size", [&] { rectest::Touch(source, "longer content"), SetMTime(source, 1700000000); }},
        {"time only", [&] { SetMTime(source, 1700000100); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        EXPECT_FALSE(cache.Lookup(entry, source));
        // 60000000 microseconds are one minute, so a fresh import time (1800000060, then
        // 1800000120) proves that the entry was renewed.
        clock_.Advance(60000000);
        ASSERT_TRUE(cache.CacheFile(source, out, nullptr, nullptr, true));
        EXPECT_EQ(rectest::ReadAll(out), rectest::ReadAll(source));
        EXPECT_TRUE(cache.Lookup(entry, source));
        EXPECT_EQ(entry.importTime, clock_.NowMicros() / 1000000);
    }
    // Both renewals replaced the one row instead of adding to it.
    EXPECT_EQ(Rows(program_.File("RQCache.db")).size(), 1u);
}

TEST_F(ImportCache, CachePathsTakeOnlyPlainNames) {
    CRQDataCacheManager cache(program_.Folder());
    // The name without its last extension becomes the folder, so "a.b.c" goes into "a.b". That is
    // why "..dat" is refused, which would leave ".", and ".dat", which would leave nothing.
    const struct {
        const char16_t* name;
        const char16_t* expected;  // under the cache folder; null: refused
    } cases[] = {
        {u"H1.dat", u"/H1/H1.dat"},  {u"noext", u"/noext/noext"}, {u"a.b.c", u"/a.b/a.b.c"},
        {u"..", nullptr},            {u".", nullptr},              {u"..dat", nullptr},
        {u".dat", nullptr},          {u"", nullptr},               {u"x/../../y.dat", nullptr},
        {u"x\\y.dat", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.name));
        std::u16string out;
        const bool ok = cache.BuildCachePath(out, c.name, false);
        EXPECT_EQ(ok, c.expected != nullptr);
        EXPECT_EQ(out, c.expected ? cache.GetCacheFolder() + c.expected : u"");
    }
    // A source whose name is ".." is never copied anywhere.
    std::u16string out;
    EXPECT_FALSE(cache.CacheFile(remote_.Folder() + u"sub/..", out, nullptr, nullptr, true));
    EXPECT_FALSE(cache.GetCachePath(u"/x/..", out));
    // Neither building paths nor the refused copies may have created the cache folder.
    EXPECT_FALSE(std::filesystem::exists(ToPath(cache.GetCacheFolder())));
}

TEST_F(ImportCache, CopyJobsReportProgressAndCopyBackWithTheirTimes) {
    CRQDataCacheManager cache(program_.Folder());
    const std::vector<std::u16string> files{remote_.File("R1.dat"), remote_.File("R1.pac")};
    rectest::Touch(files[0], std::string(3000, 'd'));
    rectest::Touch(files[1], std::string(1000, 'p'));
    SetMTime(files[0], 1600000000);
    SetMTime(files[1], 1600000500);

    {
        // The fake dialogs last for this block only; the restore jobs below run without them.
        FakeDialogs dialogs;
        EXPECT_TRUE(cache.RunCopyJob(kCacheJobCacheFiles, files));
        DialogLog& log = dialogs.Log();
        EXPECT_EQ(log.modal, 1);
        ASSERT_FALSE(log.messages.empty());
        // The end message is what makes the fake's DoModal return, so it must be the last one
        // taken.
        EXPECT_EQ(log.messages.back().first, kProgressJobEnded);
        ASSERT_FALSE(log.texts.empty());
        EXPECT_EQ(log.texts.back(), u"已完成100%");
        EXPECT_FLOAT_EQ(log.progress.back(), 100.0f);
    }
    for (const auto& f : files) {
        CacheEntry entry;
        EXPECT_TRUE(cache.Lookup(entry, f));
    }

    // The originals are lost; the cached copies come back with their times.
    for (const auto& f : files) std::filesystem::remove(ToPath(f));
    EXPECT_TRUE(cache.RunCopyJob(kCacheJobRestoreFiles, files));
    int64_t t = 0, size = 0;
    ASSERT_TRUE(GetFileTimeAndSize(files[0], t, size));
    EXPECT_EQ(size, 3000);
    // File times count 100 ns steps from 1601, which lies 11644473600 seconds before 1970:
    // 13244473600 seconds times 10000000.
    EXPECT_EQ(t, (1600000000LL + 11644473600LL) * 10000000);
    for (const auto& f : files) {
        CacheEntry entry;
        // The entry matches again only because the restored file has its old size and time.
        EXPECT_TRUE(cache.Lookup(entry, f));
    }

    // A file without a cached copy fails the job; the others are still copied.
    const std::u16string stray = remote_.File("R2.dat");
    EXPECT_FALSE(cache.RunCopyJob(kCacheJobRestoreFiles, {stray, files[0]}));
    EXPECT_FALSE(rectest::FileExists(stray));
}

TEST_F(ImportCache, ProgressOfAJobWithoutBytes) {
    auto log = std::make_shared<DialogLog>();
    FakeProgressDialog dialog(log);
    // With a total of zero bytes no percentage can be divided out; the job must still show 100%.
    CacheProgressData data{0, 0, &dialog};
    EXPECT_EQ(CacheCopyProgress(0, 0, kCopyStreamSwitch, &data), kCopyContinue);
    // Posted before the loop starts, since DoModal would otherwise wait for ever on this one
    // thread.
    dialog.PostMessage1531(kProgressJobEnded, 0);
    dialog.DoModal([] {});
    ASSERT_EQ(log->texts.size(), 1u);
    EXPECT_EQ(log->texts[0], u"已完成100%");
    // Without progress data the callback has no dialog to tell and just lets the copy go on.
    EXPECT_EQ(CacheCopyProgress(10, 5, kCopyChunkFinished, nullptr), kCopyContinue);
}

TEST_F(ImportCache, RemotePathsOnlyWithTheCacheSwitchOn) {
    CRQDataCacheManager cache(program_.Folder());
    // A probe that calls every path remote leaves the decision to the cache switch alone.
    SetRemotePathProbe([](std::u16string_view) { return true; });
    SetCacheSystemFlags(0x10002);
    EXPECT_FALSE(cache.IsRemotePath(remote_.Folder()));
    SetCacheSystemFlags(0x10002 | kSystemFlagImportCache);
    EXPECT_TRUE(cache.IsRemotePath(remote_.Folder()));
    SetRemotePathProbe(nullptr);
    // The test's own temporary folder is local.
    EXPECT_FALSE(cache.IsRemotePath(remote_.File("not/yet/made.dat")));
    // Takes the cache switch off again for the tests that follow.
    SetCacheSystemFlags(0x10002);
}
