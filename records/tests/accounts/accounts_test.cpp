// Accounts, login checks, rights and the operation log.
#include <algorithm>

#include "account_test_util.h"
#include "core/xml/base64.h"
#include "os/clock.h"
#include "records/accounts/password_form.h"
#include "records/accounts/reset_code.h"

namespace {

// Each test starts with db_ open on a new folder. Rows go in through Sql, a second connection to
// the same file, while db_ stays open, so these tests also rely on db_ seeing what the other
// connection wrote.
class AccountsTest : public AccountDbTest {
protected:
    void SetUp() override {
        // The base makes the folder and sets folder_, so it has to run before Open.
        AccountDbTest::SetUp();
        ASSERT_TRUE(db_.Open(folder_));
    }
    // Adds an account the way the outside tool does; permission "NULL" or a number.
    void AddUser(const std::u16string& account, const std::u16string& password, const std::string& permission,
                 const std::string& extra = "") {
        // The form is bound to this database's salt and would not verify under another one, so db_
        // has to be open here. The nonce is fixed at 1234 to keep the rows repeatable.
        std::u16string form = MakePasswordForm(account, password, db_.GetInstallSalt(), 1234);
        std::string quoted = os::ToUtf8(account);
        // Doubles each quote so that the name stays one SQL literal: O'Brien becomes O''Brien. The
        // search goes on at at + 2, behind both quotes; from at + 1 it would find the second quote
        // again and never end.
        for (size_t at = quoted.find('\''); at != std::string::npos; at = quoted.find('\'', at + 2))
            quoted.insert(at, 1, '\'');
        // permission goes in without quotes, so "NULL" becomes a real SQL NULL. extra is ready SQL
        // for exactly two values, NAME and LASTLOGIN with their own quotes, because the column
        // list grows by these two names.
        Sql("INSERT INTO RQE_USER (ACCOUNT,PSD,PERMISSION" + std::string(extra.empty() ? "" : ",NAME,LASTLOGIN") +
            ") VALUES ('" + quoted + "','" + os::ToUtf8(form) + "'," + permission + (extra.empty() ? "" : "," + extra) +
            ")");
    }
    // Compares with case, so callers pass the account as stored. The result points into list and
    // is valid only while that vector lives unchanged; it is null when the account is missing.
    const RQExtUserInfo* Find(const std::vector<RQExtUserInfo>& list, std::u16string_view account) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.ACCOUNT == account; });
        return it == list.end() ? nullptr : &*it;
    }
};

TEST_F(AccountsTest, LoadAccountsJoinsGroupsAndSignatures) {
    std::vector<uint8_t> font(92, 0);
    // The numbers are little-endian: F4 FF FF FF reads as 0xFFFFFFF4, which is -12 as a signed
    // value, and BC 02 reads as 0x02BC, which is 700.
    font[0] = 0xF4, font[1] = font[2] = font[3] = 0xFF;  // height -12
    font[16] = 0xBC, font[17] = 0x02;                     // weight 700
    font[20] = 1;                                         // italic
    // Writes the low byte of each UTF-16 unit, at offsets 28, 30 and so on to 36. The high bytes
    // and the end of the name are the zeros the buffer was filled with.
    for (int i = 0; i < 5; ++i) font[28 + 2 * i] = "Arial"[i];
    std::u16string fontText;
    Base64Encode(font.data(), font.size(), fontText);
    AddUser(u"doc", u"pw", "66", "'Dr. Who','2026-03-04 05:06:07'");
    AddUser(u"nurse", u"pw", "NULL");
    Sql("INSERT INTO RQE_UGROUP (ID,NAME) VALUES (7,'Doctors');"
        "INSERT INTO RQE_USER_UGROUP (USERID,GROUPID) SELECT ID,7 FROM RQE_USER WHERE ACCOUNT='doc';"
        "INSERT INTO RQE_USER_UGROUP (USERID,GROUPID) SELECT ID,1 FROM RQE_USER WHERE ACCOUNT='doc';"
        "PRAGMA foreign_keys=OFF;"
        "INSERT INTO RQE_USER_UGROUP (USERID,GROUPID) SELECT ID,99 FROM RQE_USER WHERE ACCOUNT='doc';"
        "INSERT INTO RQE_SIGNATURE (ID,NAME,XMLSETTING) VALUES (3,'plain',NULL);"
        "INSERT INTO RQE_SIGNATURE (ID,NAME,XMLSETTING) VALUES (4,'s4','<Sign><Name>Signed by Who</Name>"
        "<ImageXZoom>50</ImageXZoom><TSFont>" + os::ToUtf8(fontText) + "</TSFont></Sign>');"
        "INSERT INTO RQE_USER_SIGNATURE (USERID,SIGNID,FLAG) SELECT ID,3,0 FROM RQE_USER WHERE ACCOUNT='doc';"
        "INSERT INTO RQE_USER_SIGNATURE (USERID,SIGNID,FLAG) SELECT ID,4,1 FROM RQE_USER WHERE ACCOUNT='doc';"
        "INSERT INTO RQE_USER_SIGNATURE (USERID,SIGNID,FLAG) SELECT ID,98,1 FROM RQE_USER WHERE ACCOUNT='doc';");
    std::vector<RQExtUserInfo> list;
    ASSERT_TRUE(db_.LoadAccounts(list));
    // The two added accounts and the built-in admin, which the test did not insert.
    ASSERT_EQ(list.size(), 3u);

    const RQExtUserInfo* doc = Find(list, u"doc");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->NAME, u"Dr. Who");
    EXPECT_EQ(doc->PERMISSION, 66u);
    EXPECT_TRUE(doc->permissionKnown);
    EXPECT_EQ(doc->LASTLOGIN, 1772600767);  // TZ=UTC
    // The link to group 99 is dropped without failing the load.
    EXPECT_EQ(doc->groups, (std::set<std::u16string>{u"Doctors", u"Users"}));
    // Signature 3 has no XML and goes by its row's NAME. Signature 4 goes by the Name in its XML,
    // not by the row's 's4'.
    EXPECT_EQ(doc->signatures, (std::set<std::u16string>{u"plain", u"Signed by Who"}));
    // FLAG 1 marks the default. The link to 98 has FLAG 1 too, but without a signature row it must
    // not displace signature 4.
    EXPECT_EQ(doc->defaultSignature, u"Signed by Who");
    EXPECT_FALSE(doc->builtIn);

    const RQExtUserInfo* nurse = Find(list, u"nurse");
    ASSERT_NE(nurse, nullptr);
    // A NULL permission reads as 0xFFFF, whose low byte would mean all rights. permissionKnown
    // tells the two apart, and RightsOfTheCurrentUser checks that such an account gets none.
    EXPECT_EQ(nurse->PERMISSION, 0xFFFFu);
    EXPECT_FALSE(nurse->permissionKnown);
    EXPECT_EQ(nurse->LASTLOGIN, 0);

    const RQExtUserInfo* admin = Find(list, u"admin");
    ASSERT_NE(admin, nullptr);
    EXPECT_TRUE(admin->builtIn);
    EXPECT_EQ(admin->groups, (std::set<std::u16string>{u"Administrators"}));
    EXPECT_EQ(db_.GetBuiltinAdmin().ID, admin->ID);

    RQESignatureMap signatures;
    ASSERT_TRUE(db_.LoadSignatures(signatures));
    EXPECT_EQ(signatures[4].imageXZoom, 50.0f);
    // The XML of signature 4 has no ImageYZoom, so this is the default.
    EXPECT_EQ(signatures[4].imageYZoom, 100.0f);
    EXPECT_EQ(signatures[4].font.height, -12);
    EXPECT_EQ(signatures[4].font.weight, 700);
    EXPECT_EQ(signatures[4].font.italic, 1);
    EXPECT_EQ(signatures[4].font.faceName, u"Arial");
    // Without XML the signature falls back to the report font.
    EXPECT_EQ(signatures[3].font, GetReportLogFont());
}

// The account is compared without case, the password with case and with its blanks. The quotes in
// the names and in the last case check that typed text is taken as a value and not as part of a
// statement.
TEST_F(AccountsTest, CheckLoginMatchesPasswordAndAccountWithoutCase) {
    AddUser(u"O'Brien", u"Pa55'word", "64");
    struct Case {
        const char16_t* account;
        const char16_t* password;
        bool ok;
    } cases[] = {
        {u"admin", u"", true},         {u"ADMIN", u"", true},           {u"admin", u" ", false},
        {u"O'Brien", u"Pa55'word", true}, {u"o'brien", u"Pa55'word", true}, {u"O'Brien", u"pa55'word", false},
        {u"nobody", u"", false},       {u"", u"", false},               {u"admin' OR '1'='1", u"", false},
    };
    for (const Case& c : cases) {
        // Starts as true so that the check below proves CheckLogin clears it itself, on refused
        // logins as well.
        bool reset = true;
        EXPECT_EQ(db_.CheckLogin(c.account, c.password, reset), c.ok) << os::ToUtf8(c.account);
        EXPECT_FALSE(reset);
    }
}

// The rights are the low byte of PERMISSION: 322 is 0x142, so 0x42 is left. A NULL permission
// gives 0.
TEST_F(AccountsTest, RightsOfTheCurrentUser) {
    AddUser(u"listed", u"", "64");
    AddUser(u"deleter", u"", "322");  // 0x142: low byte 0x42
    AddUser(u"unknown", u"", "NULL");
    std::vector<RQExtUserInfo> list;
    ASSERT_TRUE(db_.LoadAccounts(list));

    EXPECT_EQ(db_.GetCurrentRights(), kAllRights);  // nobody, login not required
    struct Case {
        const char16_t* account;
        uint8_t rights;
    } cases[] = {{u"admin", 0xFF}, {u"listed", 0x40}, {u"deleter", 0x42}, {u"unknown", 0x00}};
    for (const Case& c : cases) {
        db_.SetCurrentUser(Find(list, c.account));
        EXPECT_EQ(db_.GetCurrentRights(), c.rights) << os::ToUtf8(c.account);
        EXPECT_EQ(db_.GetCurrentAccount(), c.account);
    }
    // The loop ended with "unknown" as the current user, so this asks an account without rights.
    EXPECT_FALSE(db_.HasRight(kRightDeleteRecords));
    db_.SetCurrentUser(Find(list, u"deleter"));
    EXPECT_TRUE(db_.HasRight(kRightDeleteRecords));
    EXPECT_FALSE(db_.HasRight(kRightProgramOptions));

    db_.DeleteCurrentUser();
    EXPECT_EQ(db_.GetCurrentAccount(), u"");
    // The setting is written while db_ is closed, so that the next Open finds it. With nobody
    // logged in the rights are now 0, where the same state gave all rights at the start of the
    // test.
    db_.Close();
    Sql("INSERT INTO RQE_CONFIG (NAME,DATA1) VALUES ('Std','1')");
    ASSERT_TRUE(db_.Open(folder_));
    EXPECT_EQ(db_.GetCurrentRights(), 0);  // login required and nobody logged in
}

TEST_F(AccountsTest, EventLogRowsLastLoginAndQuotes) {
    os::FixedClock clock(1772600767);  // 2026-03-04 05:06:07 UTC
    os::SetClock(&clock);
    AddUser(u"O'Brien", u"", "64");
    std::u16string text = u"Doe, John',H260304ABCDEF";
    // Without a time the row takes the clock's, and a null text is stored as NULL. The next call
    // passes 0, which is a real time and comes back as 1970-01-01 00:00:00.
    EXPECT_TRUE(db_.WriteEventLog(std::nullopt, u"O'Brien", kEvtLogin, nullptr, true));
    EXPECT_TRUE(db_.WriteEventLog(int64_t{0}, u"O'Brien", kEvtRecordOpened, &text, false));
    // An empty account is refused and leaves no row, which the count of 2 below confirms.
    EXPECT_FALSE(db_.WriteEventLog(std::nullopt, u"", kEvtLogin, nullptr, true));
    EXPECT_TRUE(db_.UpdateLastLogin(u"o'brien", 1772600767));
    os::SetClock(nullptr);

    // The inner SELECT fixes the row order for group_concat. ifnull is needed because joining text
    // with NULL gives NULL, and group_concat would then skip the whole row.
    EXPECT_EQ(Scalar("SELECT group_concat(TYPEID||'|'||EVTID||'|'||ACCOUNT||'|'||LOGTIME||'|'||ifnull(DATA1,'null'),"
                     "' / ') FROM (SELECT * FROM RQE_LOG ORDER BY ID)"),
              "1|2|O'Brien|2026-03-04 05:06:07|null / 1|8|O'Brien|1970-01-01 00:00:00|Doe, John',H260304ABCDEF");
    EXPECT_EQ(Scalar("SELECT LASTLOGIN FROM RQE_USER WHERE ACCOUNT='O''Brien'"), "2026-03-04 05:06:07");
    EXPECT_EQ(db_.GetEventLogCount(), 2);

    EXPECT_FALSE(db_.LogEventForCurrentUser(kEvtRecordDeleted, u"x"));  // nobody logged in
    std::vector<RQExtUserInfo> list;
    ASSERT_TRUE(db_.LoadAccounts(list));
    db_.SetCurrentUser(Find(list, u"O'Brien"));
    EXPECT_TRUE(db_.LogEventForCurrentUser(kEvtRecordDeleted, u"x"));
    // Two rows plus this one: the refused call without a current user added nothing.
    EXPECT_EQ(db_.GetEventLogCount(), 3);
}

TEST_F(AccountsTest, TrimRemovesExactlyTheOldestRowsEvenWithGaps) {
    // Writes IDs 1 to 20 and removes 5 to 9, which leaves 15 rows: 1 to 4 and 10 to 20.
    Sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20) "
        "INSERT INTO RQE_LOG (TYPEID,EVTID,ACCOUNT,LOGTIME) SELECT 1,8,'a','2026-01-01 00:00:00' FROM c;"
        "DELETE FROM RQE_LOG WHERE ID BETWEEN 5 AND 9;");
    // The four oldest rows are 1 to 4, so 11 rows stay.
    db_.TrimEventLog(4);
    EXPECT_EQ(Scalar("SELECT group_concat(ID) FROM (SELECT ID FROM RQE_LOG ORDER BY ID)"), "10,11,12,13,14,15,16,17,18,19,20");
    db_.TrimEventLog(0);
    EXPECT_EQ(db_.GetEventLogCount(), 11);
    // 0 removed nothing, while a negative count empties the log.
    db_.TrimEventLog(-1);
    EXPECT_EQ(db_.GetEventLogCount(), 0);
}

TEST_F(AccountsTest, ResetCodeClearsThePasswordOnce) {
    AddUser(u"doc", u"forgotten", "64");
    db_.Close();
    // The key is set between Close and Open, as it is again at the end of this test; keep that
    // order when changing the settings.
    db_.SetSettings({.adminInitialPassword = {}, .resetCodeKey = u"vendor key"});
    ASSERT_TRUE(db_.Open(folder_));

    EXPECT_EQ(db_.GetResetRequestCode(u"nobody"), u"");
    std::u16string request = db_.GetResetRequestCode(u"Doc");
    ASSERT_FALSE(request.empty());
    // The request code ignores the account's case and stays the same as long as the stored form
    // does, so a code made for it remains usable until then.
    EXPECT_EQ(request, db_.GetResetRequestCode(u"doc"));
    std::u16string code = MakeResetCode(u"vendor key", request);

    bool reset = false;
    // The code is typed in place of the password. It has to fit both the key and the account, so a
    // code made with another key fails, and so does a good code under another name.
    EXPECT_FALSE(db_.CheckLogin(u"doc", MakeResetCode(u"other key", request), reset));
    EXPECT_FALSE(db_.CheckLogin(u"nobody", code, reset));
    EXPECT_TRUE(db_.CheckLogin(u"Doc", code, reset));
    EXPECT_TRUE(reset);
    // An ordinary login again, so the flag must go back to false.
    EXPECT_TRUE(db_.CheckLogin(u"doc", u"", reset));
    EXPECT_FALSE(reset);
    // The reset made a new form, so the same code does not work twice.
    EXPECT_NE(db_.GetResetRequestCode(u"doc"), request);
    // Stores another form, so the account's request code changes again and the used code, made for
    // the first request, must still fail.
    Sql("UPDATE RQE_USER SET PSD='" + os::ToUtf8(MakePasswordForm(u"doc", u"new", db_.GetInstallSalt(), 5)) +
        "' WHERE ACCOUNT='doc'");
    EXPECT_FALSE(db_.CheckLogin(u"doc", code, reset));

    // Without a key no code is accepted.
    db_.Close();
    db_.SetSettings({});
    ASSERT_TRUE(db_.Open(folder_));
    request = db_.GetResetRequestCode(u"doc");
    EXPECT_FALSE(db_.CheckLogin(u"doc", MakeResetCode(u"vendor key", request), reset));
    EXPECT_FALSE(db_.CheckLogin(u"doc", MakeResetCode(u"", request), reset));
}

TEST_F(AccountsTest, ClosedDatabaseGivesEmptyResults) {
    db_.Close();
    // The list starts with one entry so that the test sees LoadAccounts empty it even when it
    // fails.
    std::vector<RQExtUserInfo> list{RQExtUserInfo{}};
    bool reset = true;
    std::u16string form = u"x";
    EXPECT_FALSE(db_.LoadAccounts(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(db_.CheckLogin(u"admin", u"", reset));
    EXPECT_FALSE(db_.ReadPasswordDigest(u"admin", form));
    EXPECT_FALSE(db_.UpdateLastLogin(u"admin", 0));
    EXPECT_FALSE(db_.WriteEventLog(std::nullopt, u"admin", kEvtLogin, nullptr, false));
    EXPECT_EQ(db_.GetEventLogCount(), 0);
    EXPECT_EQ(db_.MakePasswordDigest(u"admin", u""), u"");
    // The built-in account's name is available without a database.
    EXPECT_EQ(db_.GetBuiltinAdmin().ACCOUNT, u"admin");
}

}  // namespace
