/*
 * Takes a login attempt from the throttle through the password check to the logged-in user, and
 * decides at startup whether a login is asked for. The loaded list in accounts_ serves the
 * listing, the lookup and the reset request code; OnOk reloads it when an account that passed the
 * check is not in it. The free functions work on the database manager alone: they choose the
 * startup state, end a session and trim the log after a login.
 */
#include "records/accounts/login_logic.h"

#include "core/debuglog.h"
#include "core/eventlog.h"
#include "os/clock.h"
#include "os/text.h"

namespace {

constexpr int kIdOk = 1;
// An account name in the event log: one line, of the column's length at most.
constexpr size_t kLoggedAccountChars = 255;

// The cut can split a surrogate pair, so a high surrogate left at the end is dropped. Control
// characters become '?', so a typed line break cannot start a new log line.
std::u16string LoggedAccount(std::u16string_view account) {
    std::u16string text(account.substr(0, kLoggedAccountChars));
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    for (char16_t& c : text)
        if (c < 0x20 || c == 0x7F) c = u'?';
    return text;
}

}  // namespace

void LoginDialogLogic::LoadAccounts() {
    if (!db_.LoadAccounts(accounts_)) accounts_.clear();
}

std::vector<std::u16string> LoginDialogLogic::ListedAccounts() const {
    std::vector<std::u16string> listed;
    for (const RQExtUserInfo& account : accounts_)
        if (account.PERMISSION & kRightListedAtLogin) listed.push_back(account.ACCOUNT);
    return listed;
}

const RQExtUserInfo* LoginDialogLogic::FindAccount(std::u16string_view account) const {
    for (const RQExtUserInfo& entry : accounts_)
        if (SameAccount(entry.ACCOUNT, account)) return &entry;
    return nullptr;
}

LoginDialogLogic::OkResult LoginDialogLogic::OnOk(const std::u16string& account,
                                                  const std::u16string& password) {
    // An account still waiting is turned away before its password is looked at, and the attempt
    // does not count as a further failure.
    if (throttle_.WaitMicros(account) > 0) return {false, 0};
    bool reset = false;
    if (!db_.CheckLogin(account, password, reset)) {
        const int failures = throttle_.Failed(account);
        EvtLogPrintf(u"Login Fail!Account=%s,Count=%d", LoggedAccount(account), failures);
        return {false, kIdsLoginWrong};
    }
    throttle_.Succeeded(account);

    // The account may have been added since the list was loaded.
    const RQExtUserInfo* entry = FindAccount(account);
    if (entry == nullptr) {
        LoadAccounts();
        // The lookup must be repeated, since the pointers FindAccount gives point into accounts_,
        // which the reload refills.
        entry = FindAccount(account);
    }
    if (entry == nullptr) {
        // Nobody logged in would mean every right: refuse rather than guess.
        DebugPrintf(u"Login of %s refused: the account passed the check but its row was not found\n", account);
        return {false, kIdsLoginWrong};
    }
    db_.SetCurrentUser(entry);
    int64_t now = os::NowUnix();
    db_.WriteEventLog(now, entry->ACCOUNT, kEvtLogin, nullptr, true);
    db_.UpdateLastLogin(entry->ACCOUNT, now);
    return {true, reset ? kIdsPasswordCleared : 0};
}

std::u16string LoginDialogLogic::RequestCodeFor(std::u16string_view account) const {
    const RQExtUserInfo* entry = FindAccount(account);
    return entry ? db_.GetResetRequestCode(entry->ACCOUNT) : std::u16string();
}

AccountStartup DecideAccountStartup(CRQExtDBManager& db) {
    AccountStartup startup;
    startup.reportOpenFailure = db.GetOpenFailure() != CRQExtDBManager::OpenFailure::None;
    // When no login is due, GetBuiltinAdmin is called for its effect: it sets up the administrator
    // and loads the accounts.
    if ((db.GetStdFlags() & kStdFlagLoginRequired) && db.GetCurrentUser() == nullptr)
        startup.showLogin = true;
    else
        db.GetBuiltinAdmin();
    return startup;
}

void LogOutCurrentUser(CRQExtDBManager& db) {
    const RQExtUserInfo* user = db.GetCurrentUser();
    if (user == nullptr) return;
    // The entry is written first, because user points to the object that DeleteCurrentUser frees.
    db.WriteEventLog(std::nullopt, user->ACCOUNT, kEvtLogout, nullptr, true);
    db.DeleteCurrentUser();
}

bool AfterLoginDialog(CRQExtDBManager& db, int dialogResult) {
    if (dialogResult != kIdOk) return false;
    int count = db.GetEventLogCount();
    // Half the count, rounded down, is deleted from the lowest IDs up, so the newer entries stay.
    if (count > kEventLogTrimAbove) db.TrimEventLog(count / 2);
    return true;
}
