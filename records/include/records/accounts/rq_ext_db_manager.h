// The account database "RQExtDB.dat": users, groups, signatures, configuration rows and the
// operation log, one process-wide connection. The program writes only the initial groups,
// the built-in administrator, the install salt, password resets, last-login stamps and the
// operation log; everything else is kept by an outside account-management tool.
//
// Every value that reaches SQL is a bound parameter. Database errors are caught, written to
// the debug log as "<operation prefix>Code=%d,Message=%s\n" and turned into a false or
// empty result; passwords never reach a log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/accounts/account_settings.h"
#include "records/accounts/account_types.h"

class CppSQLite3DB;

inline constexpr char16_t kAccountDbName[] = u"RQExtDB.dat";
inline constexpr char16_t kBuiltinAdminAccount[] = u"admin";

class CRQExtDBManager {
public:
    // Why the database is not open.
    enum class OpenFailure {
        None,          // open, or not tried yet
        OpenError,     // the file exists but cannot be opened
        CreateError,   // a new file could not be made (it was removed again)
        SaltError,     // the install salt cannot be read or made; passwords would not match
    };

    struct UserSignatureLink {
        int32_t userId;
        int32_t flag;
        std::u16string signatureName;
    };

    // A closed manager; the program uses the one of GetInstance.
    CRQExtDBManager();
    ~CRQExtDBManager();
    CRQExtDBManager(const CRQExtDBManager&) = delete;
    CRQExtDBManager& operator=(const CRQExtDBManager&) = delete;

    static CRQExtDBManager& GetInstance();

    // Takes the settings; called before Open.
    void SetSettings(const AccountSettings& settings) { settings_ = settings; }
    const AccountSettings& GetSettings() const { return settings_; }

    // Opens the database of the program folder, creating it when missing or empty. True
    // when open; a second call returns true without touching the file.
    bool Open();
    // The same in `folder` (with its trailing separator).
    bool Open(const std::u16string& folder);
    bool IsOpen() const { return open_; }
    OpenFailure GetOpenFailure() const { return failure_; }
    const std::u16string& GetPath() const { return path_; }
    // Closes the connection and forgets the users and cached flags.
    void Close();

    bool CreateDatabase();
    // Takes the install salt from row 'Env', or makes one when the row is missing, and
    // adds the built-in administrator when its row is missing; a new salt and the account
    // are written in one transaction. False when the salt cannot be read or made.
    bool InitAdminAccount();
    // A new stored form of `password` for `account` under the install salt; empty when the
    // account is empty, the database is not open or the digest fails.
    std::u16string MakePasswordDigest(const std::u16string& account, const std::u16string& password);
    bool AdminExists();
    bool EnvRowExists();
    uint32_t GetInstallSalt() const { return salt_; }

    // Program flags of row 'Std', read once and cached.
    uint32_t GetStdFlags();
    void ReadStdFlags();

    // ---- Accounts -------------------------------------------------------------------
    bool LoadAccounts(std::vector<RQExtUserInfo>& accounts);
    bool LoadUsers(RQExtUserRowMap& users);
    bool LoadGroups(RQExtUserGroupMap& groups);
    bool LoadUserGroupLinks(const RQExtUserGroupMap& groups,
                            std::vector<std::pair<int32_t, std::u16string>>& links);
    bool LoadSignatures(RQESignatureMap& signatures);
    bool LoadUserSignatureLinks(const RQESignatureMap& signatures,
                                std::vector<UserSignatureLink>& links);

    const RQExtUserInfo& GetBuiltinAdmin();
    void SetBuiltinUser(const RQExtUserInfo& account);

    // Copies the account into the current-user slot; null only makes sure of the built-in
    // administrator.
    void SetCurrentUser(const RQExtUserInfo* account);
    void DeleteCurrentUser();
    const RQExtUserInfo* GetCurrentUser() const { return current_.get(); }
    std::u16string GetCurrentAccount() const;
    std::u16string GetCurrentUserName() const;
    // The rights byte: the built-in administrator has every right, another user the low
    // byte of its PERMISSION (none when that was NULL). With nobody logged in: every right
    // unless the program flags require a login or an existing database could not be
    // opened (OpenError, SaltError), then none.
    uint8_t GetCurrentRights();
    bool HasRight(uint8_t right) { return (GetCurrentRights() & right) == right; }

    // The stored form of an account; a missing row gives true and the empty text.
    bool ReadPasswordDigest(const std::u16string& account, std::u16string& form);
    // True when the password matches the account's stored form, or when it is the reset
    // code of the account's request code; then `reset` is set and the password cleared.
    bool CheckLogin(const std::u16string& account, const std::u16string& password, bool& reset);
    // The request code of a password reset for an account; empty when there is no such
    // account or the database is not open.
    std::u16string GetResetRequestCode(const std::u16string& account);

    bool UpdateLastLogin(const std::u16string& account, int64_t time);
    // One operation-log row: TYPEID 1, the event, the account, the time (now when none) as
    // local "%Y-%m-%d %H:%M:%S", DATA1 when given.
    bool WriteEventLog(std::optional<int64_t> time, const std::u16string& account, int32_t eventId,
                       const std::u16string* data1, bool inTransaction);
    bool LogEventForCurrentUser(int32_t eventId, const std::u16string& data1);
    int GetEventLogCount();
    // Deletes the n oldest rows; all rows when n is negative.
    void TrimEventLog(int n);

private:
    bool ReadAccountRow(const std::u16string& account, std::u16string& form, bool& found);
    // 0 row missing, 1 read, -1 present but unreadable or the query failed.
    int ReadSalt(uint32_t& salt);
    // Both throw the database's errors; the caller's transaction holds them.
    void StoreSalt(uint32_t salt);
    void AddBuiltinAdmin(const std::u16string& form);

    AccountSettings settings_;
    bool open_ = false;
    OpenFailure failure_ = OpenFailure::None;
    std::u16string path_;
    std::unique_ptr<CppSQLite3DB> db_;
    std::unique_ptr<RQExtUserInfo> builtinAdmin_;
    std::unique_ptr<RQExtUserInfo> current_;
    std::unique_ptr<uint32_t> stdFlags_;
    uint32_t salt_ = 0;
};
