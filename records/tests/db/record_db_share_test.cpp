// The record database of a folder on a network share that two workstations use at once, the
// share carrying no lock from one to the other: no change reported written is lost, none is
// shown written that failed, a workstation that ended in the middle of a change leaves nothing
// that blocks the others for good, and a change that waits for another workstation is told
// and kept until it can be written. Workstation 2 is a forked child with another
// workstation's tag that reaches the folder through the share's other mount.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "os/process_tag.h"
#include "os/share_lease.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "os_testing/share_mounts.h"
#include "os_testing/writer_tags.h"
#include "records/db/record_db_manager.h"

namespace {

namespace fs = std::filesystem;
using os_testing::ForkedChild;

#define SKIP_WITHOUT_SHARE(share) \
    if (!(share).Unavailable().empty()) GTEST_SKIP() << (share).Unavailable()

std::u16string Database(const fs::path& mount) { return os::FromUtf8((mount / "RecInfo.db").string()); }

std::set<std::string> Rows(const fs::path& folder) {
    CppSQLite3DB db;
    db.Open(os::FromUtf8((folder / "RecInfo.db").string()));
    EXPECT_EQ(db.ExecScalarStr(u"PRAGMA integrity_check;"), u"ok");
    std::set<std::string> rows;
    for (CppSQLite3Query q = db.ExecQuery(u"SELECT RecID FROM RQ_RECORD;"); !q.Eof(); q.NextRow())
        rows.insert(os::ToUtf8(q.GetStringField(0)));
    return rows;
}

TEST(RecordDbOnAShare, TwoWorkstationsWritingAtOnceLoseNoChangeReportedWritten) {
    os_testing::TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    {
        CRQRecordDBManager made;
        made.SetPath(Database(share.First()));
        ASSERT_TRUE(made.CreateDatabase());
    }
    constexpr int kChanges = 150;
    const std::vector<uint8_t> bytes(600, 0x5a);
    ForkedChild workstations[2];
    for (int w = 0; w < 2; ++w) {
        workstations[w].Start([&, w] {
            if (w == 1) os::SetHostTagForTesting(os_testing::OtherHostTag());
            CRQRecordDBManager db;
            db.SetPath(Database(w == 0 ? share.First() : share.Second()));
            if (!db.OpenUnchecked()) return 3;
            std::string written;
            for (int i = 0; i < kChanges; ++i) {
                const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
                if (db.UpdateRecord(bytes, os::FromUtf8(name), i, false)) written += name + "\n";
            }
            db.Close();
            ForkedChild::Report(written);
            return 0;
        });
    }
    std::set<std::string> reported;
    for (auto& workstation : workstations) {
        ASSERT_TRUE(os_testing::EndedWith(workstation.Wait(std::chrono::seconds(600)), 0));
        std::string all = workstation.Report();
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            reported.insert(all.substr(at, end - at));
    }
    const std::set<std::string> rows = Rows(share.Backing());
    std::vector<std::string> lost;
    std::set_difference(reported.begin(), reported.end(), rows.begin(), rows.end(), std::back_inserter(lost));
    EXPECT_TRUE(lost.empty()) << lost.size() << " changes reported written are not in the table, the first "
                              << (lost.empty() ? "" : lost.front());
    // Nothing failed and nothing was kept past the close.
    EXPECT_EQ(reported.size(), 2u * kChanges);
    EXPECT_EQ(rows.size(), 2u * kChanges);
}

// Short lease times, so that a workstation's lease goes stale within a test.
struct ShortLeases {
    os::LeaseTimes saved = os::GetLeaseTimes();
    ShortLeases() { os::SetLeaseTimes({std::chrono::milliseconds(100), std::chrono::milliseconds(1500)}); }
    ~ShortLeases() { os::SetLeaseTimes(saved); }
};

// Workstation 2 begins a change of its own (a row `row`) and holds the database until it is
// killed or `holdFor` has passed, when it commits.
void HoldTheDatabase(ForkedChild& child, const fs::path& mount, std::chrono::milliseconds holdFor,
                     const char16_t* row = u"CUT") {
    child.Start([=] {
        os::SetHostTagForTesting(os_testing::OtherHostTag());
        CppSQLite3DB db;
        db.Open(Database(mount), CppSQLite3DB::Locking::kShareLease);
        db.ExecDML(u"BEGIN IMMEDIATE;");
        db.ExecDML(u"INSERT INTO RQ_RECORD (RecID,UpdateCount) VALUES ('" + std::u16string(row) + u"',1);");
        ForkedChild::Report("held");
        std::this_thread::sleep_for(holdFor);
        db.ExecDML(u"COMMIT;");
        return 0;
    });
    ASSERT_TRUE(child.WaitForReport(4, std::chrono::seconds(60))) << child.Report();
}

TEST(RecordDbOnAShare, AChangeWaitsForAnotherWorkstationIsToldAndTakesOverFromOneThatEnded) {
    os_testing::TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    ShortLeases times;
    CRQRecordDBManager db;
    db.SetPath(Database(share.First()));
    ASSERT_TRUE(db.CreateDatabase());
    std::vector<RecordDbWait> told;
    db.SetWaitNotice([&](const RecordDbWait& wait) { told.push_back(wait); });
    const std::vector<uint8_t> bytes(100, 1);

    // A live holder: the change waits while it is renewed (three stale times) and is written
    // once it lets go.
    {
        ForkedChild holder;
        HoldTheDatabase(holder, share.Second(), std::chrono::milliseconds(4500));
        EXPECT_TRUE(db.UpdateRecord(bytes, u"AFTER", 1, false));
        EXPECT_TRUE(os_testing::EndedWith(holder.Wait(std::chrono::seconds(60)), 0));
    }
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().kind, RecordDbWait::Kind::kWaiting);
    EXPECT_EQ(told.front().name, u"AFTER");
    EXPECT_NE(os::ToUtf8(told.front().holder).find(os_testing::OtherHostTag()), std::string::npos);
    EXPECT_EQ(Rows(share.Backing()), (std::set<std::string>{"AFTER", "CUT"}));

    // A holder killed in the middle of its change: once its lease is stale it is taken over,
    // its change rolled back, and the waiting change written.
    {
        ForkedChild holder;
        HoldTheDatabase(holder, share.Second(), std::chrono::hours(1), u"KILLED");
        holder.Kill();
    }
    EXPECT_TRUE(db.UpdateRecord(bytes, u"TAKEN", 1, false));
    EXPECT_EQ(Rows(share.Backing()), (std::set<std::string>{"AFTER", "CUT", "TAKEN"}));
}

TEST(RecordDbOnAShare, AChangeHeldOffPastItsWaitIsKeptAndWrittenLater) {
    os_testing::TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    CRQRecordDBManager db;
    db.SetPath(Database(share.First()));
    ASSERT_TRUE(db.CreateDatabase());
    std::vector<RecordDbWait::Kind> told;
    db.SetWaitNotice([&](const RecordDbWait& wait) { told.push_back(wait.kind); });
    db.SetBusyTimeout(1500);
    ForkedChild holder;
    HoldTheDatabase(holder, share.Second(), std::chrono::seconds(4));
    const std::vector<uint8_t> bytes(100, 1);
    EXPECT_FALSE(db.UpdateRecord(bytes, u"KEPT", 1, false)) << "not written while the other holds it";
    EXPECT_FALSE(db.DeleteRecord(u"CUT")) << "kept after the change before it";
    EXPECT_EQ(db.PendingChangeCount(), 2u);
    EXPECT_TRUE(os_testing::EndedWith(holder.Wait(std::chrono::seconds(60)), 0));
    EXPECT_TRUE(db.WritePendingChanges());
    EXPECT_EQ(db.PendingChangeCount(), 0u);
    EXPECT_EQ(Rows(share.Backing()), std::set<std::string>{"KEPT"}) << "written in their order, the delete last";
    EXPECT_EQ(told, (std::vector<RecordDbWait::Kind>{RecordDbWait::Kind::kWaiting, RecordDbWait::Kind::kKept,
                                                     RecordDbWait::Kind::kKept, RecordDbWait::Kind::kWrittenLater,
                                                     RecordDbWait::Kind::kWrittenLater}));
}

}  // namespace
