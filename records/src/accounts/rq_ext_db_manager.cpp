// Opening and creating the account database, the install salt, the built-in administrator
// and the program flags.
#include "records/accounts/rq_ext_db_manager.h"

#include <filesystem>
#include <system_error>

#include "account_db_util.h"
#include "account_schema.h"
#include "core/appfolder.h"
#include "core/debuglog.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "os/format.h"
#include "os/text.h"
#include "records/accounts/password_form.h"

using account_db::LogDbError;
using account_db::Transaction;

// One database object serves the manager for its whole life; Open and Close reuse it, and nothing
// is opened here.
CRQExtDBManager::CRQExtDBManager() : db_(std::make_unique<CppSQLite3DB>()) {
    db_->SetBusyTimeout(CppSQLite3DB::kDefaultBusyTimeoutMs);
}

CRQExtDBManager::~CRQExtDBManager() { Close(); }

// The static is built on the first call and destroyed at program exit, when the destructor closes
// the database.
CRQExtDBManager& CRQExtDBManager::GetInstance() {
    static CRQExtDBManager instance;
    return instance;
}

bool CRQExtDBManager::Open() { return Open(GetAppFolder()); }

// Returns true only when the tables exist and the salt is loaded; otherwise failure_ tells which
// stage failed. While open, a call returns true at once, even for a different folder. The folder
// and the file name are joined as they stand, so no separator is added here.
bool CRQExtDBManager::Open(const std::u16string& folder) {
    if (open_) return true;
    path_ = folder + kAccountDbName;
    failure_ = OpenFailure::None;
    std::filesystem::path file(os::ToUtf8(path_));
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // An unreadable size and a zero-length file both lead to creation; a file with content is
    // opened first and judged by its tables.
    bool create = ec || size == 0;
    if (!create) {
        try {
            db_->Open(path_);
            db_->ExecDML(u"PRAGMA foreign_keys = ON;");
            // A first start killed before its creation committed leaves a database without
            // tables (once the engine has rolled its journal back): made afresh like a
            // missing file.
            create = db_->ExecScalar(u"SELECT COUNT(*) FROM sqlite_master") == 0;
            // CreateDatabase opens the same object again, so it has to be closed first. open_
            // stays false until the tables are there.
            if (create) db_->Close();
            else open_ = true;
        } catch (const CppSQLite3Exception& e) {
            LogDbError(u"DB Open Error:", e);
            failure_ = OpenFailure::OpenError;
            // Close() would skip the handle here, because open_ is still false; the object is
            // therefore closed directly.
            try {
                db_->Close();
            } catch (const CppSQLite3Exception&) {
            }
            return false;
        }
    }
    // The half-made file is closed and then removed, so the next Open starts from a missing file
    // again.
    if (create && !CreateDatabase()) {
        try {
            db_->Close();
        } catch (const CppSQLite3Exception& e) {
            LogDbError(u"DB Close Error:", e);
        }
        std::filesystem::remove(file, ec);
        failure_ = OpenFailure::CreateError;
        return false;
    }
    // Needs open_, which either branch above has set by now.
    if (!InitAdminAccount()) {
        // Going on with a new salt would silently invalidate every stored password.
        DebugPrintf(u"Account database %s: the install salt cannot be read; the database stays closed\n",
                    path_);
        Close();
        failure_ = OpenFailure::SaltError;
        return false;
    }
    return open_;
}

// Also drops what was derived from this database: the current user, the cached flags and the salt.
// A failing close is only logged, and the state is reset all the same. failure_ is kept, so Open
// can report its reason after calling this.
void CRQExtDBManager::Close() {
    if (open_) {
        try {
            db_->Close();
        } catch (const CppSQLite3Exception& e) {
            LogDbError(u"DB Close Error:", e);
        }
    }
    open_ = false;
    current_.reset();
    builtinAdmin_.reset();
    stdFlags_.reset();
    salt_ = 0;
}

// Builds tables, indexes and the two groups in one transaction, so an exception before Commit
// leaves none of them committed. Sets open_ only at the very end.
bool CRQExtDBManager::CreateDatabase() {
    try {
        db_->Open(path_);
        Transaction tx(*db_, u"CreateDB");
        // SQLite fixes the text encoding once the database has content, so this must precede the
        // first table.
        db_->ExecDML(u"PRAGMA encoding = \"UTF-16le\";");
        db_->ExecDML(u"PRAGMA foreign_keys = ON;");
        for (const char16_t* statement : account_schema::kCreateTables) db_->ExecDML(statement);
        std::u16string_view indexes(account_schema::kCreateIndexes);
        // Cuts the index text at each semicolon and runs the pieces singly: "A;B;" gives "A" and
        // "B", and blank pieces are skipped. The cut knows nothing of quotes, so no statement in
        // that text may contain a semicolon of its own.
        while (!indexes.empty()) {
            size_t end = indexes.find(u';');
            std::u16string_view piece = indexes.substr(0, end);
            if (!os::Trim(piece).empty()) db_->ExecDML(piece);
            // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the last
            // piece would run forever.
            if (end == std::u16string_view::npos) break;
            indexes.remove_prefix(end + 1);
        }
        db_->ExecDML(u"REPLACE INTO RQE_UGROUP (ID, NAME,PERMISSION) VALUES ('0', 'Administrators','-1')");
        db_->ExecDML(u"REPLACE INTO RQE_UGROUP (ID, NAME) VALUES ('1', 'Users')");
        tx.Commit();
        // The pragma does nothing inside a transaction; this connection needs it too.
        db_->ExecDML(u"PRAGMA foreign_keys = ON;");
        open_ = true;
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB Open Error:", e);
        return false;
    }
}

// Gives 1 for a salt read, 0 when there is no such row and -1 when the query fails or the text is
// malformed. The caller depends on the difference: only 0 permits making a new salt.
int CRQExtDBManager::ReadSalt(uint32_t& salt) {
    try {
        CppSQLite3Statement s =
            db_->CompileStatement(u"SELECT DATA1 FROM RQE_CONFIG WHERE NAME=? LIMIT 1");
        s.BindText(1, u"Env");
        CppSQLite3Query q = s.ExecQuery();
        if (q.Eof()) return 0;
        std::u16string text = q.GetStringField(0);
        if (text.size() != 8 || !os::ScanOneHex(text, salt)) return -1;
        return 1;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryCDE Error:", e);
        return -1;
    }
}

void CRQExtDBManager::StoreSalt(uint32_t salt) {
    CppSQLite3Statement s = db_->CompileStatement(u"REPLACE INTO RQE_CONFIG (NAME,DATA1) VALUES (?,?)");
    s.BindText(1, u"Env");
    // Padded to eight digits because ReadSalt refuses any other length: 0x2A is stored as
    // "0000002A".
    s.BindText(2, os::Format(u"%08X", salt));
    s.ExecDML();
}

// Loads or creates the salt and adds the administrator if it is missing. False means that no
// usable salt exists; a missing administrator alone does not fail the start.
bool CRQExtDBManager::InitAdminAccount() {
    if (!open_) return false;
    uint32_t salt = 0;
    const int read = ReadSalt(salt);
    if (read < 0) return false;
    const bool newSalt = read == 0;
    if (newSalt) {
        std::optional<uint32_t> fresh = RandomUInt32();
        if (!fresh) return false;
        salt = *fresh;
    }
    // A salt without the administrator is what a start killed between the two used to
    // leave; the account is added as a first creation adds it.
    const bool addAdmin = !AdminExists();
    if (!newSalt && !addAdmin) {
        salt_ = salt;
        return true;
    }
    // The digest is slow: made before the transaction, so the salt and the account it
    // belongs to are written together, or neither is.
    std::u16string form;
    if (addAdmin) {
        const std::optional<uint32_t> nonce = RandomUInt32();
        // Uses the local salt, since salt_ is not set yet; MakePasswordDigest would work with the
        // wrong value here.
        if (nonce) form = MakePasswordForm(kBuiltinAdminAccount, settings_.adminInitialPassword, salt, *nonce);
        if (form.empty()) DebugPrintf(u"DB AddAd Error:no password form\n");
    }
    // With the old salt and no form there is nothing to write. The account stays missing, and the
    // next Open tries again.
    if (!newSalt && form.empty()) {
        salt_ = salt;
        return true;
    }
    try {
        Transaction tx(*db_, u"AddAd");
        if (newSalt) StoreSalt(salt);
        if (!form.empty()) AddBuiltinAdmin(form);
        tx.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogDbError(newSalt ? u"DB SetEnv Error:" : u"DB AddAd Error:", e);
        // A new salt that was not stored must not be used, as digests made with it could not be
        // checked after a restart. An old salt is still valid, so only the account is missing.
        if (newSalt) return false;
    }
    if (newSalt) DebugPrintf(u"Account database: new install salt stored\n");
    salt_ = salt;
    return true;
}

// Runs inside the caller's transaction and lets exceptions through, so that a failed group link
// also undoes the account.
void CRQExtDBManager::AddBuiltinAdmin(const std::u16string& form) {
    CppSQLite3Statement add =
        db_->CompileStatement(u"REPLACE INTO RQE_USER (ACCOUNT,COMMENT,PSD,PERMISSION)\t\tVALUES (?,?,?,?)");
    add.BindText(1, kBuiltinAdminAccount);
    add.BindText(2, u"Administrator");
    add.BindText(3, form);
    add.BindInt(4, -1);
    add.ExecDML();
    add.Finalize();
    // The insert names no ID, so the key is read back for the link row. The group was written by
    // CreateDatabase.
    std::u16string userId = db_->ExecScalarStr(u"SELECT ID FROM RQE_USER WHERE ACCOUNT='admin' LIMIT 1");
    std::u16string groupId = db_->ExecScalarStr(u"SELECT ID FROM RQE_UGROUP WHERE NAME='Administrators' LIMIT 1");
    CppSQLite3Statement link =
        db_->CompileStatement(u"REPLACE INTO RQE_USER_UGROUP (USERID,GROUPID)\t\tVALUES (?,?)");
    link.BindText(1, userId);
    link.BindText(2, groupId);
    link.ExecDML();
}

// Returns an empty string when the account is empty, the database is closed or no random number is
// available. A fresh nonce is drawn for each call.
std::u16string CRQExtDBManager::MakePasswordDigest(const std::u16string& account,
                                                   const std::u16string& password) {
    if (account.empty() || !open_) return {};
    std::optional<uint32_t> nonce = RandomUInt32();
    if (!nonce) return {};
    return MakePasswordForm(account, password, salt_, *nonce);
}

// A closed database and a failed query give false, just as a missing account does.
bool CRQExtDBManager::AdminExists() {
    if (!open_) return false;
    try {
        CppSQLite3Statement s =
            db_->CompileStatement(u"SELECT COUNT(*) FROM RQE_USER WHERE ACCOUNT=? LIMIT 1");
        s.BindText(1, kBuiltinAdminAccount);
        CppSQLite3Query q = s.ExecQuery();
        return !q.Eof() && account_db::IntFieldOr0(q, 0) > 0;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return false;
    }
}

// Looks only for the row that ReadSalt uses, without checking its text, so a malformed salt still
// counts as present.
bool CRQExtDBManager::EnvRowExists() {
    if (!open_) return false;
    try {
        CppSQLite3Statement s =
            db_->CompileStatement(u"SELECT COUNT(*) FROM RQE_CONFIG WHERE NAME=? LIMIT 1");
        s.BindText(1, u"Env");
        CppSQLite3Query q = s.ExecQuery();
        return !q.Eof() && account_db::IntFieldOr0(q, 0) > 0;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryCDE Error:", e);
        return false;
    }
}

// Reads once and then answers from the cache, even if the value is a zero from a closed database
// or a missing row. Close drops the cache; ReadStdFlags refreshes it.
uint32_t CRQExtDBManager::GetStdFlags() {
    if (!stdFlags_) {
        stdFlags_ = std::make_unique<uint32_t>(0);
        ReadStdFlags();
    }
    return *stdFlags_;
}

// If the row is missing or the query fails, the value already cached stays as it was.
void CRQExtDBManager::ReadStdFlags() {
    if (!stdFlags_) stdFlags_ = std::make_unique<uint32_t>(0);
    if (!open_) return;
    try {
        CppSQLite3Query q = db_->ExecQuery(u"SELECT DATA1 FROM RQE_CONFIG WHERE NAME='Std' LIMIT 1");
        if (q.NumFields() == 1 && !q.Eof()) *stdFlags_ = static_cast<uint32_t>(account_db::IntFieldOr0(q, 0));
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"QueryStd Error:", e);
    }
}
