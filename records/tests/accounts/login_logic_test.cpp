// The login's decisions without its window.
#include "records/accounts/login_logic.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "account_test_util.h"
#include "core/eventlog.h"
#include "os/clock.h"
#include "records/accounts/password_form.h"
#include "records/accounts/reset_code.h"

namespace {

// SetUp opens the database twice. The first time gives the salt needed for the forms; then the
// 'Std' row is added while it is closed, and the second Open starts with login required and nobody
// logged in.
class LoginLogicTest : public AccountDbTest {
protected:
    void SetUp() override {
        AccountDbTest::SetUp();
        db_.SetSettings({.adminInitialPassword = {}, .resetCodeKey = u"k"});
        ASSERT_TRUE(db_.Open(folder_));
        AddUser("Listed", "pw", "64");
        // 64 is 0x40 and 18 is 0x12. The 0x40 bit decides whether the login window lists an
        // account, so this one can log in only by typing its name.
        AddUser("Hidden", "pw", "18");
        db_.Close();
        Sql("INSERT INTO RQE_CONFIG (NAME,DATA1) VALUES ('Std','1')");
        ASSERT_TRUE(db_.Open(folder_));
    }
    // account goes into the statement as it is, so it must not contain a single quote. db_ must be
    // open, for the salt.
    void AddUser(const std::string& account, const std::string& password, const std::string& permission) {
        std::u16string form = MakePasswordForm(os::FromUtf8(account), os::FromUtf8(password), db_.GetInstallSalt(), 77);
        Sql("INSERT INTO RQE_USER (ACCOUNT,PSD,PERMISSION) VALUES ('" + account + "','" + os::ToUtf8(form) + "'," +
            permission + ")");
    }
};

TEST_F(LoginLogicTest, StartupAsksForTheLoginOnlyWhenRequired) {
    // Goes through the three outcomes: login required, login not required, and a database that
    // does not open.
    AccountStartup startup = DecideAccountStartup(db_);
    EXPECT_TRUE(startup.showLogin);
    EXPECT_FALSE(startup.reportOpenFailure);
    EXPECT_EQ(db_.GetCurrentRights(), 0);  // nothing granted before the login

    db_.Close();
    Sql("DELETE FROM RQE_CONFIG WHERE NAME='Std'");
    ASSERT_TRUE(db_.Open(folder_));
    startup = DecideAccountStartup(db_);
    EXPECT_FALSE(startup.showLogin);
    EXPECT_EQ(db_.GetCurrentRights(), kAllRights);

    db_.Close();
    // Open refuses this value. A failed open must not count as "login not required", so the rights
    // are 0 here and not kAllRights.
    Sql("UPDATE RQE_CONFIG SET DATA1='bad' WHERE NAME='Env'");
    EXPECT_FALSE(db_.Open(folder_));
    startup = DecideAccountStartup(db_);
    EXPECT_TRUE(startup.reportOpenFailure);
    EXPECT_EQ(db_.GetCurrentRights(), 0);
}

TEST_F(LoginLogicTest, ListOffersOnlyListedAccountsButTypedOnesLogIn) {
    LoginDialogLogic logic(db_);
    logic.LoadAccounts();
    std::vector<std::u16string> listed = logic.ListedAccounts();
    // The test does not depend on the list's order. Sorting goes by code unit, so u"Listed" comes
    // before u"admin".
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Listed", u"admin"}));  // admin: PERMISSION -1

    os::FixedClock clock(1772600767);
    os::SetClock(&clock);
    // The account matches without case, but the password does not, so "PW" is refused. The failure
    // leaves no row in the database log and no current user.
    LoginDialogLogic::OkResult wrong = logic.OnOk(u"hidden", u"PW");
    EXPECT_FALSE(wrong.accepted);
    EXPECT_EQ(wrong.messageId, kIdsLoginWrong);
    EXPECT_EQ(db_.GetCurrentUser(), nullptr);
    EXPECT_EQ(db_.GetEventLogCount(), 0);

    LoginDialogLogic::OkResult ok = logic.OnOk(u"hidden", u"pw");
    os::SetClock(nullptr);
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.messageId, 0u);
    EXPECT_EQ(db_.GetCurrentAccount(), u"Hidden");
    // The rights come from the stored PERMISSION 18, although the account is not in the offered
    // list.
    EXPECT_EQ(db_.GetCurrentRights(), 18);
    // The row names the account as stored, not as typed.
    EXPECT_EQ(Scalar("SELECT EVTID||','||ACCOUNT||','||LOGTIME FROM RQE_LOG"), "2,Hidden,2026-03-04 05:06:07");
    EXPECT_EQ(Scalar("SELECT LASTLOGIN FROM RQE_USER WHERE ACCOUNT='Hidden'"), "2026-03-04 05:06:07");

    // Logging out writes event 3 under the account that was current and then leaves nobody
    // current, so the second call below has nobody to log and adds no row.
    LogOutCurrentUser(db_);
    EXPECT_EQ(db_.GetCurrentUser(), nullptr);
    EXPECT_EQ(Scalar("SELECT group_concat(EVTID||','||ACCOUNT) FROM (SELECT * FROM RQE_LOG ORDER BY ID)"),
              "2,Hidden,3,Hidden");
    LogOutCurrentUser(db_);
    EXPECT_EQ(db_.GetEventLogCount(), 2);
}

// Waits run on the clock that time passing moves, not on the one a user or a time service
// sets: a clock set back or forward during a wait leaves it as it was.
TEST(LoginThrottleClock, SettingTheClockChangesNoWait) {
    // The steps are in seconds, the waits below in microseconds.
    const std::pair<const char*, int64_t> steps[] = {{"set back an hour", -3600}, {"set forward an hour", 3600},
                                                     {"set back a year", -365 * 86400}};
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        os::FixedClock clock(1772600767);
        // SetClock gets the address of a local, so the clock has to be taken out again before the
        // loop body ends.
        os::SetClock(&clock);
        LoginThrottle throttle;
        // Runs one time more than kFreeFailures, so the last call is the first that causes a wait,
        // of 2 seconds.
        for (int i = 0; i <= LoginThrottle::kFreeFailures; ++i) throttle.Failed(u"anna");
        ASSERT_EQ(throttle.WaitMicros(u"anna"), 2000000);
        // Half a second really passes; Set then moves only the time of day. By that time, a clock
        // set back an hour would stretch the wait to about an hour, and one set forward would end
        // it at once.
        clock.Advance(500000);
        clock.Set(1772600767 + step);
        // 2 seconds less the half that passed, whichever way the clock was set.
        EXPECT_EQ(throttle.WaitMicros(u"anna"), 1500000);
        clock.Advance(1500000);
        EXPECT_EQ(throttle.WaitMicros(u"anna"), 0);
        os::SetClock(nullptr);
    }
}

// The database, the login delays and the rights see one account where the database's column
// does: ASCII letters without case, every other letter as it is.
TEST_F(LoginLogicTest, OneRuleForTheSameAccount) {
    // These two differ only in a letter outside ASCII and are two accounts with their own
    // passwords. Typing u"ärztin" with the first one's password therefore has to be checked
    // against the second row and fail.
    AddUser("Ärztin", "first", "18");
    AddUser("ärztin", "second", "64");
    AddUser("ANNA", "third", "18");
    struct Case {
        const char16_t *stored, *typed;
        const char16_t* password;  // the stored account's
        bool same;
    } const cases[] = {
        {u"Ärztin", u"ärztin", u"first", false},
        {u"ANNA", u"anna", u"third", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.typed));
        EXPECT_EQ(SameAccount(c.stored, c.typed), c.same);

        os::FixedClock clock(1772600767);
        os::SetClock(&clock);
        LoginThrottle throttle;
        for (int i = 0; i <= LoginThrottle::kFreeFailures; ++i) throttle.Failed(c.stored);
        // The failures were counted under the stored spelling, so the typed one waits only if both
        // name the same account.
        EXPECT_EQ(throttle.WaitMicros(c.typed) > 0, c.same);

        // logic is not given the throttle filled above, so that wait does not hold up this login.
        LoginDialogLogic logic(db_);
        logic.LoadAccounts();
        const LoginDialogLogic::OkResult typed = logic.OnOk(c.typed, c.password);
        os::SetClock(nullptr);
        EXPECT_EQ(typed.accepted, c.same);
        if (c.same) {
            // The current account has the stored spelling, "ANNA", not the typed one.
            EXPECT_EQ(db_.GetCurrentAccount(), c.stored);
            EXPECT_EQ(db_.GetCurrentRights(), 18);
            LogOutCurrentUser(db_);
        }
    }
}

// Passing the password check is not enough: the login also needs the account's row from the list,
// since the rights come from there.
TEST_F(LoginLogicTest, AccountWithoutRowAfterTheCheckIsRefused) {
    LoginDialogLogic logic(db_);
    logic.LoadAccounts();
    // Added after the list was loaded: found by reloading.
    AddUser("Late", "x", "64");
    EXPECT_TRUE(logic.OnOk(u"late", u"x").accepted);
    EXPECT_EQ(db_.GetCurrentAccount(), u"Late");
    // Leaves nobody logged in, so that the null user at the end shows the refused login set none.
    db_.DeleteCurrentUser();

    // A check that passes while the account list cannot be read grants nothing.
    Sql("DROP TABLE RQE_USER_SIGNATURE; DROP TABLE RQE_SIGNATURE;");
    // Loading the accounts also reads the signatures, so without their tables the list stays empty
    // and reloading it cannot help.
    LoginDialogLogic broken(db_);
    broken.LoadAccounts();
    EXPECT_TRUE(broken.ListedAccounts().empty());
    LoginDialogLogic::OkResult result = broken.OnOk(u"admin", u"");
    EXPECT_FALSE(result.accepted);
    // The user gets the same message as for a wrong password.
    EXPECT_EQ(result.messageId, kIdsLoginWrong);
    EXPECT_EQ(db_.GetCurrentUser(), nullptr);
    EXPECT_EQ(db_.GetCurrentRights(), 0);
}

TEST_F(LoginLogicTest, ResetPanelShowsTheRequestCodeAndTheCodeClearsThePassword) {
    LoginDialogLogic logic(db_);
    logic.LoadAccounts();
    EXPECT_FALSE(logic.IsResetPanelOpen());
    // True only for the call that opens the panel; a second call finds it open and returns false.
    EXPECT_TRUE(logic.OpenResetPanel());
    EXPECT_FALSE(logic.OpenResetPanel());
    EXPECT_TRUE(logic.IsResetPanelOpen());
    EXPECT_EQ(logic.RequestCodeFor(u"nobody"), u"");
    std::u16string request = logic.RequestCodeFor(u"LISTED");
    ASSERT_FALSE(request.empty());

    // u"k" is the key given in SetUp. A code made with a different one would be refused like a
    // wrong password.
    LoginDialogLogic::OkResult result = logic.OnOk(u"listed", MakeResetCode(u"k", request));
    EXPECT_TRUE(result.accepted);
    // An accepted login can carry a message too, so callers must not take a messageId other than 0
    // for a refusal.
    EXPECT_EQ(result.messageId, kIdsPasswordCleared);
    bool reset = false;
    EXPECT_TRUE(db_.CheckLogin(u"Listed", u"", reset));
}

TEST_F(LoginLogicTest, AfterTheDialogTheLogIsHalvedOrTheProgramEnds) {
    // Of the three dialog results tried in this test, only 1 lets the program go on.
    EXPECT_FALSE(AfterLoginDialog(db_, 2));  // cancelled: the caller shuts down
    EXPECT_FALSE(AfterLoginDialog(db_, 0));

    // Fills the log to exactly the limit, with IDs 1 to 200000.
    Sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<200000) "
        "INSERT INTO RQE_LOG (TYPEID,EVTID,ACCOUNT,LOGTIME) SELECT 1,8,'a','2026-01-01 00:00:00' FROM c;");
    EXPECT_TRUE(AfterLoginDialog(db_, 1));
    EXPECT_EQ(db_.GetEventLogCount(), 200000);  // not above the limit

    LoginDialogLogic logic(db_);
    logic.LoadAccounts();
    ASSERT_TRUE(logic.OnOk(u"admin", u"").accepted);  // the 200001st row
    // The count is now one above the limit, so the older half goes: 200001 / 2 is 100000 in whole
    // numbers, which leaves 100001 rows with the IDs 100001 to 200001.
    EXPECT_TRUE(AfterLoginDialog(db_, 1));
    EXPECT_EQ(db_.GetEventLogCount(), 100001);
    EXPECT_EQ(Scalar("SELECT MIN(ID)||'-'||MAX(ID) FROM RQE_LOG"), "100001-200001");
}

}  // namespace

namespace {

// Reads pairs of bytes, low byte first, and ignores an odd byte at the end. A byte order mark
// would stay in the text as its first character.
std::u16string ReadUtf16File(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // The casts to uint8_t matter where char is signed: the pair E4 00 has to give 0x00E4, but a
    // negative char would fill the high byte and give 0xFFE4.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return text;
}

// Goes on one character after each match, so overlapping matches count too.
size_t Count(const std::u16string& text, std::u16string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Every failure is logged with the account and never the password; from the third failure
// in a row the account waits, twice as long each time up to the limit, and while it waits
// not even the right password is checked. Other accounts go on unhindered; a login that
// succeeds starts the count afresh.
TEST_F(LoginLogicTest, FailedLoginsAreLoggedAndSlowedPerAccount) {
    const std::filesystem::path log = dir_ / "EvtLog.log";
    // EvtLogger is shared by the whole program. It writes to this test's folder, and it is closed
    // before the file is read and before TearDown removes the folder.
    ASSERT_TRUE(EvtLogger.Open(log));
    os::FixedClock clock(1772600767);
    os::SetClock(&clock);
    LoginThrottle throttle;
    // With a throttle of its own the test starts without failures counted elsewhere.
    LoginDialogLogic logic(db_, throttle);
    logic.LoadAccounts();

    std::vector<int64_t> waits;
    // Each round makes one wrong guess, notes the wait, tries the right password too early and
    // then lets the wait run out, so that the next guess is checked again.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(logic.OnOk(u"Listed", u"guess-pw").messageId, kIdsLoginWrong);
        const int64_t wait = logic.WaitMicros(u"LISTED");
        waits.push_back(wait / 1000000);
        // The first two failures cause no wait, so there is nothing to try early.
        if (wait == 0) continue;
        // Refused without a message and not counted as a failure; otherwise the waits and the
        // count of 8 below would come out higher.
        const LoginDialogLogic::OkResult early = logic.OnOk(u"listed", u"pw");
        EXPECT_FALSE(early.accepted);
        EXPECT_EQ(early.messageId, 0u);
        EXPECT_EQ(logic.WaitMicros(u"Hidden"), 0);
        // One microsecond before the end the account still waits; with the last one the wait is
        // over.
        clock.Advance(wait - 1);
        EXPECT_GT(logic.WaitMicros(u"listed"), 0);
        clock.Advance(1);
    }
    // Doubling from 16 would give 32, but the limit is 30 seconds, and it stays there.
    EXPECT_EQ(waits, (std::vector<int64_t>{0, 0, 2, 4, 8, 16, 30, 30}));
    EXPECT_TRUE(logic.OnOk(u"listed", u"pw").accepted);
    db_.DeleteCurrentUser();
    // After the success this is failure 1 again, not 9, so no wait follows.
    EXPECT_EQ(logic.OnOk(u"Listed", u"guess-pw").messageId, kIdsLoginWrong);
    EXPECT_EQ(logic.WaitMicros(u"Listed"), 0);
    // An account name cannot forge a line of the log.
    logic.OnOk(u"evil\r\n23-01-01 00:00:00\tLogin Success", u"x");
    os::SetClock(nullptr);
    EvtLogger.Close();

    const std::u16string text = ReadUtf16File(log);
    // Eight guesses in the loop and one after the success. The early tries wrote no line.
    EXPECT_EQ(Count(text, u"Login Fail!Account=Listed,Count="), 9u);
    EXPECT_EQ(Count(text, u"Login Fail!Account=Listed,Count=8\r\n"), 1u);
    // The line break's two characters and the tab each became '?', so the whole name stays on one
    // line.
    EXPECT_EQ(Count(text, u"Login Fail!Account=evil??23-01-01 00:00:00?Login Success,Count=1\r\n"), 1u);
    EXPECT_EQ(Count(text, u"guess-pw"), 0u);
    // Nine failures for Listed and one for the made-up name, with no further lines.
    EXPECT_EQ(Count(text, u"\r\n"), 10u);
}
