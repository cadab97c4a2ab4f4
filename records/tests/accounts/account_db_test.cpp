// Opening and creating the account database, the install salt and the program flags.
#include <fstream>

#include "os/format.h"
#include "records/accounts/password_form.h"

#include "account_test_util.h"

namespace {

using Failure = CRQExtDBManager::OpenFailure;

// A zero-length file must be treated like a missing one: both passes expect the same complete
// database.
TEST_F(AccountDbTest, NewDatabaseHasSchemaGroupsSaltAndAdmin) {
    for (bool emptyFileFirst : {false, true}) {
        SCOPED_TRACE(emptyFileFirst ? "zero-length file" : "no file");
        // The second pass starts with the database of the first still open, and an Open on an open
        // database would create nothing.
        db_.Close();
        std::filesystem::remove(DbFile());
        if (emptyFileFirst) std::ofstream(DbFile()).close();
        ASSERT_TRUE(db_.Open(folder_));
        EXPECT_EQ(db_.GetOpenFailure(), Failure::None);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'RQE_%'"), "7");
        // The inner query sorts by name so that the joined text has a fixed order to compare with.
        EXPECT_EQ(Scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' "
                         "AND name LIKE 'idx_%' ORDER BY name)"),
                  "idx_RQE_CONFIG,idx_RQE_SIGNATURE,idx_RQE_UGROUP,idx_RQE_USER,idx_RQE_USER_SIGNATURE,"
                  "idx_RQE_USER_UGROUP");
        EXPECT_EQ(Scalar("PRAGMA encoding"), "UTF-16le");
        EXPECT_EQ(Scalar("SELECT group_concat(ID || ':' || NAME || ':' || ifnull(PERMISSION,'null')) FROM "
                         "(SELECT * FROM RQE_UGROUP ORDER BY ID)"),
                  "0:Administrators:-1,1:Users:null");
        // The stored password is checked by its length alone, since its text differs from one
        // creation to the next.
        EXPECT_EQ(Scalar("SELECT ACCOUNT || ',' || COMMENT || ',' || PERMISSION || ',' || length(PSD) FROM RQE_USER"),
                  "admin,Administrator,-1,32");
        EXPECT_EQ(Scalar("SELECT g.NAME FROM RQE_USER_UGROUP l JOIN RQE_USER u ON u.ID=l.USERID "
                         "JOIN RQE_UGROUP g ON g.ID=l.GROUPID WHERE u.ACCOUNT='admin'"),
                  "Administrators");
        // The salt is stored as eight upper-case hex digits with leading zeros: 0x1A2B would read
        // 00001A2B.
        EXPECT_EQ(Scalar("SELECT DATA1 FROM RQE_CONFIG WHERE NAME='Env'"), os::FormatA("%08X", db_.GetInstallSalt()));
        // Starts as true so that the check below proves CheckLogin writes the flag and does not
        // just leave it.
        bool reset = true;
        EXPECT_TRUE(db_.CheckLogin(u"admin", u"", reset));
        EXPECT_FALSE(reset);
    }
}

// Deleting the file under the open database makes any new access visible: a second Open that went
// to the disk would create the file again.
TEST_F(AccountDbTest, SecondOpenDoesNotTouchTheFile) {
    ASSERT_TRUE(db_.Open(folder_));
    std::filesystem::remove(DbFile());
    EXPECT_TRUE(db_.Open(folder_));
    EXPECT_FALSE(std::filesystem::exists(DbFile()));
}

TEST_F(AccountDbTest, AdminInitialPasswordComesFromTheSettings) {
    db_.SetSettings({.adminInitialPassword = u"Start-1", .resetCodeKey = {}});
    ASSERT_TRUE(db_.Open(folder_));
    bool reset = false;
    EXPECT_TRUE(db_.CheckLogin(u"admin", u"Start-1", reset));
    // Refusing another password shows that the one from the settings replaces the default and is
    // not accepted beside it.
    EXPECT_FALSE(db_.CheckLogin(u"admin", u"", reset));
}

// The two names differ only in case and each form verifies under another spelling, so case plays
// no part in the check. The forms still differ, which means they cannot be compared as text;
// VerifyPasswordForm has to be used.
TEST_F(AccountDbTest, StoredFormsDifferEachTimeAndBothVerify) {
    ASSERT_TRUE(db_.Open(folder_));
    std::u16string a = db_.MakePasswordDigest(u"Doc", u"pw"), b = db_.MakePasswordDigest(u"doc", u"pw");
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyPasswordForm(a, u"doc", u"pw", db_.GetInstallSalt()));
    EXPECT_TRUE(VerifyPasswordForm(b, u"DOC", u"pw", db_.GetInstallSalt()));
    EXPECT_EQ(db_.MakePasswordDigest(u"", u"pw"), u"");
}

TEST_F(AccountDbTest, SaltWithoutAdminGetsTheAdminUnderThatSalt) {
    // What a first start killed between the salt and the account used to leave.
    ASSERT_TRUE(db_.Open(folder_));
    // Kept for the comparison after reopening: a new salt would make every password form already
    // stored useless.
    uint32_t salt = db_.GetInstallSalt();
    db_.Close();
    // The Env row stays, so the next Open finds a salt but neither the account nor its group link.
    Sql("DELETE FROM RQE_USER_UGROUP; DELETE FROM RQE_USER;");
    ASSERT_TRUE(db_.Open(folder_));
    EXPECT_EQ(db_.GetInstallSalt(), salt);
    EXPECT_EQ(Scalar("SELECT g.NAME FROM RQE_USER_UGROUP l JOIN RQE_USER u ON u.ID=l.USERID "
                     "JOIN RQE_UGROUP g ON g.ID=l.GROUPID WHERE u.ACCOUNT='admin'"),
              "Administrators");
    bool reset = false;
    EXPECT_TRUE(db_.CheckLogin(u"admin", u"", reset));
}

// Here the file has content and is a valid database, unlike the zero-length file above, so its
// size alone cannot tell Open that the tables are still to be created.
TEST_F(AccountDbTest, FileWithoutTablesIsCreatedAfresh) {
    // A first creation killed before it committed: the engine rolls its journal back and
    // leaves a database without tables.
    Sql("CREATE TABLE t (a); DROP TABLE t;");
    ASSERT_TRUE(db_.Open(folder_));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'RQE_%'"), "7");
    bool reset = false;
    EXPECT_TRUE(db_.CheckLogin(u"admin", u"", reset));
}

// Covers a lost salt twice: first with the account gone as well, where the new account is made
// under the new salt and can log in, then with the account still there.
TEST_F(AccountDbTest, MissingSaltRowGetsANewSalt) {
    ASSERT_TRUE(db_.Open(folder_));
    db_.Close();
    // Without an admin account one is added with the empty password.
    Sql("DELETE FROM RQE_CONFIG; DELETE FROM RQE_USER;");
    ASSERT_TRUE(db_.Open(folder_));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM RQE_CONFIG WHERE NAME='Env'"), "1");
    bool reset = false;
    EXPECT_TRUE(db_.CheckLogin(u"admin", u"", reset));
    db_.Close();
    // An admin that exists keeps its form, which no longer matches under the new salt.
    std::string form = Scalar("SELECT PSD FROM RQE_USER");
    // Only the salt goes this time; the form read above must come through the next Open unchanged.
    Sql("DELETE FROM RQE_CONFIG");
    ASSERT_TRUE(db_.Open(folder_));
    EXPECT_EQ(Scalar("SELECT PSD FROM RQE_USER"), form);
    EXPECT_FALSE(db_.CheckLogin(u"admin", u"", reset));
}

// A salt row that is present but unreadable is an error, whereas a missing row gets a new salt.
// Replacing a damaged salt would lock out the existing accounts, so Open has to fail and leave the
// forms alone.
TEST_F(AccountDbTest, UnreadableSaltFailsTheOpenAndKeepsThePasswords) {
    ASSERT_TRUE(db_.Open(folder_));
    db_.Close();
    std::string form = Scalar("SELECT PSD FROM RQE_USER");
    // One value of each kind: no value, text that is not hex, and seven and nine digits where
    // eight are stored.
    for (const char* bad : {"NULL", "'xyz'", "'1234567'", "'123456789'"}) {
        SCOPED_TRACE(bad);
        // The values carry their own quotes so that NULL reaches the database as a real null and
        // not as text.
        Sql(std::string("UPDATE RQE_CONFIG SET DATA1=") + bad + " WHERE NAME='Env'");
        EXPECT_FALSE(db_.Open(folder_));
        EXPECT_FALSE(db_.IsOpen());
        EXPECT_EQ(db_.GetOpenFailure(), Failure::SaltError);
        EXPECT_EQ(Scalar("SELECT PSD FROM RQE_USER"), form);
        bool reset = false;
        EXPECT_FALSE(db_.CheckLogin(u"admin", u"", reset));
        // A failed open must not give the rights of a program without accounts, because this
        // database does have them.
        EXPECT_EQ(db_.GetCurrentRights(), 0);
    }
}

TEST_F(AccountDbTest, FileThatIsNoDatabaseIsLeftAlone) {
    { std::ofstream(DbFile()) << "this is not a database, but somebody's data"; }
    // Taken after the stream's block has closed, so the whole text is on disk and counted.
    auto size = std::filesystem::file_size(DbFile());
    EXPECT_FALSE(db_.Open(folder_));
    // Which failure is reported is left open; the test only asks that there is one.
    EXPECT_NE(db_.GetOpenFailure(), Failure::None);
    EXPECT_EQ(std::filesystem::file_size(DbFile()), size);
    EXPECT_EQ(db_.GetStdFlags(), 0u);
    // It may have required a login: nothing is granted.
    EXPECT_EQ(db_.GetCurrentRights(), 0);
}

// The parent folders do not exist, so the file cannot be created. Unlike a damaged database, this
// case ends with all rights.
TEST_F(AccountDbTest, FailedCreationLeavesNoFile) {
    std::u16string missing = folder_ + u"no/such/folder/";
    EXPECT_FALSE(db_.Open(missing));
    EXPECT_EQ(db_.GetOpenFailure(), Failure::CreateError);
    EXPECT_FALSE(std::filesystem::exists(os::ToUtf8(missing + u"RQExtDB.dat")));
    // No database existed, so no login could have been required.
    EXPECT_EQ(db_.GetCurrentRights(), kAllRights);
}

// A row without a value counts as 0, the row name matches in either case, and the value may be
// written as text or as a number.
TEST_F(AccountDbTest, StdFlagsAreReadOnceFromTheStdRow) {
    struct Case {
        const char* sql;
        uint32_t flags;
    } cases[] = {
        {"", 0},
        {"INSERT INTO RQE_CONFIG (NAME) VALUES ('Std')", 0},
        {"INSERT INTO RQE_CONFIG (NAME,DATA1) VALUES ('STD','3')", 3},
        {"INSERT INTO RQE_CONFIG (NAME,DATA1) VALUES ('Std',1)", 1},
    };
    ASSERT_TRUE(db_.Open(folder_));
    db_.Close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Sql(std::string("DELETE FROM RQE_CONFIG WHERE NAME='Std';") + c.sql);
        ASSERT_TRUE(db_.Open(folder_));
        EXPECT_EQ(db_.GetStdFlags(), c.flags);
        // 2 is none of the expected values, so flags read again from the changed row would show up
        // in the next check.
        Sql("UPDATE RQE_CONFIG SET DATA1='2' WHERE NAME='Std'");
        EXPECT_EQ(db_.GetStdFlags(), c.flags);  // cached until the next start
        // Closing ends the cached value's life; the next case's Open has to read its own row.
        db_.Close();
    }
}

}  // namespace
