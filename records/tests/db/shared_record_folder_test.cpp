// Two users of one group share a record folder. The owner's umask (022) keeps the record
// database and the owner's records from the group's writes, while the folder lets the group
// make and remove names: a colleague's delete or edit of the owner's record could remove the
// files but not the row, or write the ".rif" but not the row. Such a change is refused before
// anything of it is done, and says what and why.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "db_test_util.h"
#include "os/text.h"
#include "os_testing/as_user.h"
#include "os_testing/forked_child.h"
#include "os_testing/temp_folder.h"
#include "records/db/holter_record_manager.h"
#include "ui/error_reason.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 64001, kColleague = 64002;
constexpr gid_t kGroup = 64000;

// Runs `body` in a child process as the user `uid`, a member of the shared group.
os_testing::ChildEnd As(uid_t uid, mode_t umask, const std::function<int()>& body, std::string* report = nullptr) {
    return os_testing::AsUser(uid, {kGroup}, umask, body, report);
}

TEST(SharedRecordFolder, AChangeAColleagueCannotCarryOutWholeIsRefusedBeforeAnythingChanges) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
    fs::create_directory(records);
    ASSERT_EQ(::chown(records.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(records.c_str(), 02775), 0);
    const std::u16string folder = os::FromUtf8(records.string()) + u"/";
    ASSERT_TRUE(os_testing::EndedWith(As(kOwner, 022, [&] {
        for (const char16_t* name : {u"H1", u"H2"}) {
            dbtest::MakeRecord(folder, name);
            rectest::Touch(folder + name + u".dat", "ecg");
        }
        CHolterRecordManager list;
        list.SetFolder(folder);
        list.SetUseDatabase(true);
        list.Reload();
        return list.GetCount() == 2 ? 0 : 3;
    }), 0)) << "the owner's records and database";

    std::string report;
    ASSERT_TRUE(os_testing::EndedWith(As(kColleague, 002, [&] {
        CHolterRecordManager list;
        list.SetFolder(folder);
        list.SetUseDatabase(true);
        list.Reload();
        const RecordInfo* h2 = list.FindRecord(u"H2");
        int h1 = -1, h2Index = -1;
        for (int i = 0; i < static_cast<int>(list.GetCount()); ++i)
            (list.GetRecord(i)->name == u"H1" ? h1 : h2Index) = i;
        if (h1 < 0 || !h2) return 3;
        std::u16string why;
        const bool deleted = list.DeleteRecordFiles(h1, why);
        list.GetRecord(h2Index)->familyName = u"Edited";
        const bool saved = list.SaveRecord(h2Index);
        os_testing::ForkedChild::Report(std::string(deleted ? "deleted" : "refused") + " " +
                                        (saved ? "saved" : "refused") + "\n" + os::ToUtf8(why));
        return 0;
    }, &report), 0)) << report;

    EXPECT_EQ(report.substr(0, report.find('\n')), "refused refused");
    EXPECT_NE(report.find(records.string() + "/RecInfo.db: " + os::ToUtf8(ui::ErrorReason(EACCES))), std::string::npos)
        << report;
    for (const char* file : {"H1.rif", "H1.dat", "H2.rif", "H2.dat", "RecInfo.db"})
        EXPECT_TRUE(fs::exists(records / file)) << file;
    RecordInfo h2;
    ASSERT_TRUE(h2.Load(folder + u"H2.rif"));
    EXPECT_EQ(h2.familyName, u"Patient H2") << "the edit is not half saved";
    CppSQLite3DB db;
    db.Open(folder + u"RecInfo.db");
    EXPECT_EQ(db.ExecScalarStr(u"SELECT COUNT(*) FROM RQ_RECORD;"), u"2");
}

}  // namespace
