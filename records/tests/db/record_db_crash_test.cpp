// A rebuild killed at any moment: the table keeps its old rows or holds the new ones.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "db_test_util.h"
#include "os_testing/kill_rounds.h"
#include "records/db/record_db_manager.h"

using namespace dbtest;
namespace fs = std::filesystem;

// Builds a 150-row database, keeps a copy of it, then adds 100 more record files, so that a
// finished rebuild holds 250 rows and the row count alone tells which state a kill left. Each
// round's check reads the file directly first, then through the program's own open.
TEST(RecordDbCrash, KilledRebuildLeavesTheOldOrTheNewRows) {
    constexpr int kOld = 150, kNew = 250;
    TempDir dir("recdb_kill"), keep("recdb_kill_old");
    for (int i = 0; i < kOld; ++i) MakeRecord(dir.Folder(), RecordName(i));
    ASSERT_EQ(RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), nullptr), kOld);
    const fs::path db = dir.Path() / "RecInfo.db", old = keep.Path() / "RecInfo.db";
    fs::copy_file(db, old);
    for (int i = kOld; i < kNew; ++i) MakeRecord(dir.Folder(), RecordName(i));

    auto restoreOld = [&](int) {
        fs::copy_file(old, db, fs::copy_options::overwrite_existing);
        // A journal left by a killed rebuild belongs to the replaced file; SQLite could roll its
        // pages back into the fresh copy.
        fs::remove(fs::path(db) += "-journal");
    };
    auto rebuild = [&] {
        CRQRecordDBManager manager;
        manager.SetPath(os::FromUtf8(db.string()));
        manager.Open(2, dir.Folder() + u"*.rif");
    };
    restoreOld(0);
    // One undisturbed rebuild sets the time scale: if it takes 100 ms, the rounds get 125 ms.
    const auto span = os_testing::TimeOnce(rebuild);
    int sawOld = 0, sawNew = 0;
    os_testing::KillRounds(os_testing::KillSeed(20261213), 30, span + span / 4, restoreOld, rebuild, [&](int) {
        {
            CppSQLite3DB check;
            check.Open(os::FromUtf8(db.string()));
            EXPECT_EQ(check.ExecScalarStr(u"PRAGMA integrity_check;"), u"ok");
            const int rows = check.ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD");
            EXPECT_TRUE(rows == kOld || rows == kNew) << rows << " rows";
            (rows == kOld ? sawOld : sawNew) += 1;
        }
        // The list's next open takes what is there and never an empty table for valid.
        const int listed = RunRecordDbTask(kRecordDbRebuildIfMissing, dir.Folder(), nullptr);
        // 150 stays valid although the folder now holds 250 files, as a sound database is opened
        // without a rebuild.
        EXPECT_TRUE(listed == kOld || listed == kNew) << listed << " rows listed";
    });
    // The split depends on timing, so it is recorded, not asserted.
    RecordProperty("killed_old", sawOld);
    RecordProperty("killed_new", sawNew);
}
