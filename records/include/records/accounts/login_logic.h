// What the login decides, apart from its window: which accounts the list offers, what the
// login button does, the reset request code, what the main frame does around the dialog.
// CLoginDialog (records_ui) shows this; tests drive it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/accounts/login_throttle.h"
#include "records/accounts/rq_ext_db_manager.h"

// Texts the login shows (string ids).
inline constexpr uint32_t kIdsLoginWrong = 2564;       // account name or password wrong
inline constexpr uint32_t kIdsPasswordCleared = 2567;  // the password has been cleared
inline constexpr uint32_t kIdsInfoCaption = 2009;
// A log with more rows than this is halved after a login.
inline constexpr int kEventLogTrimAbove = 200000;
// The exit code of a program whose login was cancelled.
inline constexpr int kLoginCancelledExitCode = -1;

class LoginDialogLogic {
public:
    explicit LoginDialogLogic(CRQExtDBManager& db, LoginThrottle& throttle = ProcessLoginThrottle())
        : db_(db), throttle_(throttle) {}

    // Loads the account list (the dialog's initialisation). A database that cannot be
    // read gives an empty list; typing an account still works.
    void LoadAccounts();
    // The accounts offered in the list: those with the listed-at-login right.
    std::vector<std::u16string> ListedAccounts() const;
    // The loaded account whose ACCOUNT equals the text without regard to case, or null.
    const RQExtUserInfo* FindAccount(std::u16string_view account) const;

    struct OkResult {
        bool accepted = false;
        // A message to show before the dialog closes (accepted) or stays (refused); 0 none.
        uint32_t messageId = 0;
    };
    // The login button: checks the pair; on success makes the account the current user,
    // writes the login row (under the account as stored) and stamps the last login. A
    // failure is written to the event log (the account, never the password) and counted
    // against the account; while the account must wait, nothing is checked at all.
    OkResult OnOk(const std::u16string& account, const std::u16string& password);
    // Microseconds until the account may try again (0: now); the login button stays off
    // meanwhile.
    int64_t WaitMicros(std::u16string_view account) const { return throttle_.WaitMicros(account); }

    // The reset panel: closed at the start, opened by the link, never closed again.
    bool IsResetPanelOpen() const { return panelOpen_; }
    // Opens the panel; true when it was closed.
    bool OpenResetPanel() { return !panelOpen_ && (panelOpen_ = true); }
    // The request code shown for the account text: empty when it names no loaded account.
    std::u16string RequestCodeFor(std::u16string_view account) const;

private:
    CRQExtDBManager& db_;
    LoginThrottle& throttle_;
    std::vector<RQExtUserInfo> accounts_;
    bool panelOpen_ = false;
};

// What the main frame does about accounts once its windows exist.
struct AccountStartup {
    // The account database could not be opened: tell the user (why: GetOpenFailure).
    bool reportOpenFailure = false;
    // A login is required and nobody is logged in: run the login.
    bool showLogin = false;
};
AccountStartup DecideAccountStartup(CRQExtDBManager& db);

// An account switch or the program's exit: writes the logout row for the current user (in
// its own transaction) and forgets the user; nothing when nobody is logged in.
void LogOutCurrentUser(CRQExtDBManager& db);

// After the login dialog ended with `dialogResult`: true to go on (after a login the log
// is halved when it holds more than kEventLogTrimAbove rows); false when the login was
// cancelled, and the caller ends the program through its normal shut-down, with the exit
// code kLoginCancelledExitCode.
bool AfterLoginDialog(CRQExtDBManager& db, int dialogResult);
