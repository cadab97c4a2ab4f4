// Accounts, login, rights and the operation log of the account database.
#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

#include "account_db_util.h"
#include "core/debuglog.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "core/xml/xml_lite_doc.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/format.h"
#include "os/text.h"
#include "records/accounts/password_form.h"
#include "records/accounts/reset_code.h"
#include "records/accounts/rq_ext_db_manager.h"

using account_db::IntField;
using account_db::IntFieldOr0;
using account_db::LogDbError;
using account_db::Transaction;

namespace {

std::u16string LocalTimeText(int64_t time) {
    std::tm t = os::LocalTime(time);
    // tm counts years from 1900 and months from 0, so a tm_mon of 2 is written as 03.
    return os::Format(u"%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
}

// The signature's display name from its settings document, when it has one.
void ApplySignatureSettings(const std::u16string& xml, RQESignBasicInfo& sign) {
    if (xml.empty()) return;
    XmlLiteDoc doc;
    // The length is passed in bytes, two for each char16_t. When the document does not load, the
    // signature keeps the values of its columns.
    if (doc.LoadFromMemory(xml.data(), static_cast<int32_t>(xml.size() * sizeof(char16_t))) != 0)
        return;
    const XmlLiteNode* root = doc.GetFirstChild();
    // Steps over unnamed nodes and those whose name starts with '?', such as the XML declaration,
    // to reach the root element.
    while (root != nullptr && (root->GetName().empty() || root->GetName()[0] == u'?'))
        root = root->GetNextSibling();
    if (root == nullptr) return;
    root->GetChildText(u"Name", sign.NAME);
    if (const XmlLiteNode* fontNode = root->FindChild(u"TSFont")) {
        std::array<uint8_t, BinaryValueSize> bytes{};
        // The font is replaced only when the binary value was read; otherwise it stays as it was.
        if (fontNode->GetBinaryValue(bytes)) sign.font = DecodeLogFont(bytes);
    }
    root->GetChildInt(u"SignType", sign.signType);
    root->GetChildInt(u"ImageWidth", sign.imageWidth);
    root->GetChildInt(u"ImageHeight", sign.imageHeight);
    root->GetChildText(u"ImageSource", sign.imageSource);
    root->GetChildFloat(u"ImageXOffset", sign.imageXOffset);
    root->GetChildFloat(u"ImageYOffset", sign.imageYOffset);
    root->GetChildFloat(u"ImageXZoom", sign.imageXZoom);
    root->GetChildFloat(u"ImageYZoom", sign.imageYZoom);
}

}  // namespace

// ---- Loading ------------------------------------------------------------------------

bool CRQExtDBManager::LoadUsers(RQExtUserRowMap& users) {
    CppSQLite3Query q =
        db_->ExecQuery(u"SELECT ID,ACCOUNT,NAME,COMMENT,PERMISSION,LASTLOGIN,PSD FROM RQE_USER");
    // The columns are read by position below, so the column list, this count and the indexes must
    // change together.
    if (q.NumFields() != 7) return false;
    for (; !q.Eof(); q.NextRow()) {
        RQExtUserRow row;
        row.present = 0;
        int64_t v = 0;
        // The present bits tell a NULL column from one that holds 0 or empty text. LoadAccounts
        // needs that difference for the permission.
        if (IntField(q, 0, v)) row.present |= RQExtUserRow::kHasId;
        row.ID = static_cast<int32_t>(v);
        auto text = [&](int column, std::u16string& out, uint32_t bit) {
            if (q.FieldDataType(column) == account_db::kSqlNull) return;
            out = q.GetStringField(column);
            row.present |= bit;
        };
        text(1, row.ACCOUNT, RQExtUserRow::kHasAccount);
        text(2, row.NAME, RQExtUserRow::kHasName);
        text(3, row.COMMENT, RQExtUserRow::kHasComment);
        if (IntField(q, 4, v)) {
            row.PERMISSION = static_cast<uint32_t>(v);
            row.present |= RQExtUserRow::kHasPermission;
        }
        if (q.FieldDataType(5) != account_db::kSqlNull) {
            int64_t t = q.GetDateTimeField(5, -1);
            // A result of -1 is treated like a NULL column: LASTLOGIN keeps its default and its
            // bit stays clear.
            if (t != -1) {
                row.LASTLOGIN = t;
                row.present |= RQExtUserRow::kHasLastLogin;
            }
        }
        text(6, row.PSD, RQExtUserRow::kHasPsd);
        // The ID is the key that the link tables refer to. A row with a NULL ID lands under 0, and
        // a repeated ID replaces the row before it.
        users[row.ID] = row;
    }
    return true;
}

bool CRQExtDBManager::LoadGroups(RQExtUserGroupMap& groups) {
    CppSQLite3Query q = db_->ExecQuery(u"SELECT ID,NAME FROM RQE_UGROUP");
    if (q.NumFields() != 2) return false;
    ContainerInsert<RQExtUserGroupMap, RQExtUserGroupInfo> insert(groups);
    ContainerInsertBase<RQExtUserGroupInfo>& receiver = insert;
    for (; !q.Eof(); q.NextRow()) {
        RQExtUserGroupInfo group;
        group.ID = IntFieldOr0(q, 0);
        group.NAME = q.GetStringField(1);
        receiver(group);
    }
    return true;
}

bool CRQExtDBManager::LoadUserGroupLinks(const RQExtUserGroupMap& groups,
                                         std::vector<std::pair<int32_t, std::u16string>>& links) {
    CppSQLite3Query q = db_->ExecQuery(u"SELECT USERID,GROUPID FROM RQE_USER_UGROUP");
    if (q.NumFields() != 2) return false;
    for (; !q.Eof(); q.NextRow()) {
        // A link to a group that is not in the map is dropped, so the groups have to be loaded
        // before this runs.
        auto group = groups.find(IntFieldOr0(q, 1));
        if (group != groups.end()) links.emplace_back(IntFieldOr0(q, 0), group->second.NAME);
    }
    return true;
}

bool CRQExtDBManager::LoadSignatures(RQESignatureMap& signatures) {
    CppSQLite3Query q = db_->ExecQuery(u"SELECT ID,NAME,TEXTSIGN,XMLSETTING FROM RQE_SIGNATURE");
    if (q.NumFields() != 4) return false;
    ContainerInsert<RQESignatureMap, RQESignBasicInfo> insert(signatures);
    ContainerInsertBase<RQESignBasicInfo>& receiver = insert;
    for (; !q.Eof(); q.NextRow()) {
        RQESignBasicInfo sign;
        sign.ID = IntFieldOr0(q, 0);
        sign.NAME = q.GetStringField(1);
        sign.TEXTSIGN = q.GetStringField(2);
        // Runs after the NAME column has been read, because a Name in the settings document is to
        // take its place.
        ApplySignatureSettings(q.GetStringField(3), sign);
        receiver(sign);
    }
    return true;
}

bool CRQExtDBManager::LoadUserSignatureLinks(const RQESignatureMap& signatures,
                                             std::vector<UserSignatureLink>& links) {
    CppSQLite3Query q = db_->ExecQuery(u"SELECT USERID,SIGNID,FLAG FROM RQE_USER_SIGNATURE");
    if (q.NumFields() != 3) return false;
    for (; !q.Eof(); q.NextRow()) {
        // The link carries the signature's name as it stands after its settings were applied, not
        // the signature's ID. Links to signatures not in the map are dropped.
        auto sign = signatures.find(IntFieldOr0(q, 1));
        if (sign != signatures.end())
            links.push_back({IntFieldOr0(q, 0), IntFieldOr0(q, 2), sign->second.NAME});
    }
    return true;
}

// Joins five tables in memory: each user row becomes an entry, then the links add group and
// signature names by user ID. The queries all run before the first entry is added, so a failed one
// leaves the list empty and the built-in administrator unchanged.
bool CRQExtDBManager::LoadAccounts(std::vector<RQExtUserInfo>& accounts) {
    accounts.clear();
    if (!open_) return false;
    try {
        RQExtUserRowMap users;
        RQExtUserGroupMap groups;
        std::vector<std::pair<int32_t, std::u16string>> groupLinks;
        RQESignatureMap signatures;
        std::vector<UserSignatureLink> signLinks;
        // The order matters: the group and signature links are resolved against the maps that the
        // loaders before them have filled.
        if (!LoadUsers(users) || !LoadGroups(groups) || !LoadUserGroupLinks(groups, groupLinks) ||
            !LoadSignatures(signatures) || !LoadUserSignatureLinks(signatures, signLinks))
            return false;

        std::unordered_map<int32_t, size_t> position;
        int builtIn = -1;
        for (const auto& [id, row] : users) {
            RQExtUserInfo info;
            info.ACCOUNT = row.ACCOUNT;
            info.PSD = row.PSD;
            info.NAME = row.NAME;
            info.COMMENT = row.COMMENT;
            info.permissionKnown = (row.present & RQExtUserRow::kHasPermission) != 0;
            // A NULL permission gets a substitute value here, but permissionKnown stays false, and
            // GetCurrentRights then grants nothing unless the account is the built-in one.
            info.PERMISSION = info.permissionKnown ? row.PERMISSION : kPermissionWhenNull;
            info.LASTLOGIN = row.LASTLOGIN;
            info.ID = id;
            info.builtIn = SameAccount(row.ACCOUNT, kBuiltinAdminAccount);
            if (info.builtIn) builtIn = static_cast<int>(accounts.size());
            // Remembers an index rather than a pointer, since push_back may move the entries when
            // the vector grows.
            position[id] = accounts.size();
            accounts.push_back(std::move(info));
        }
        for (const auto& [userId, groupName] : groupLinks) {
            auto at = position.find(userId);
            // A link whose user was not loaded is skipped; groups are kept by name, not by ID.
            if (at != position.end()) accounts[at->second].groups.insert(groupName);
        }
        for (const UserSignatureLink& link : signLinks) {
            auto at = position.find(link.userId);
            if (at == position.end()) continue;
            RQExtUserInfo& info = accounts[at->second];
            info.signatures.insert(link.signatureName);
            // Bit 0 of the link's flag marks the default signature. If several links of a user
            // have it set, the last one read wins.
            if (link.flag & 0x1) info.defaultSignature = link.signatureName;
        }
        // Done last, so that the copy kept as the administrator already has its groups and
        // signatures.
        if (builtIn >= 0) SetBuiltinUser(accounts[builtIn]);
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"QueryUIL Error:", e);
        return false;
    }
}

// ---- Built-in administrator and current user ------------------------------------------

const RQExtUserInfo& CRQExtDBManager::GetBuiltinAdmin() {
    // On first use an administrator with every permission bit is made up, so there is one even
    // when the database is closed or has no such row.
    if (!builtinAdmin_) {
        builtinAdmin_ = std::make_unique<RQExtUserInfo>();
        builtinAdmin_->ACCOUNT = kBuiltinAdminAccount;
        builtinAdmin_->PERMISSION = 0xFFFFFFFFu;
        builtinAdmin_->permissionKnown = true;
        builtinAdmin_->groups.insert(u"Administrators");
        builtinAdmin_->builtIn = true;
        std::vector<RQExtUserInfo> scratch;
        // Called for its effect only: when the table holds the built-in account, LoadAccounts
        // passes it to SetBuiltinUser, which overwrites the made-up values. The list itself is
        // thrown away.
        LoadAccounts(scratch);
    }
    return *builtinAdmin_;
}

void CRQExtDBManager::SetBuiltinUser(const RQExtUserInfo& account) {
    if (!account.builtIn) return;
    // Later calls assign to the existing object instead of replacing it, so a reference handed out
    // by GetBuiltinAdmin stays valid and shows the new values.
    if (!builtinAdmin_) builtinAdmin_ = std::make_unique<RQExtUserInfo>();
    *builtinAdmin_ = account;
}

void CRQExtDBManager::SetCurrentUser(const RQExtUserInfo* account) {
    // Null only makes sure that the administrator exists. It does not log anybody out: current_
    // keeps its value until DeleteCurrentUser resets it.
    if (account == nullptr) {
        GetBuiltinAdmin();
        return;
    }
    // The account is copied, so the current user does not depend on the caller's list, which
    // LoadAccounts clears on every load.
    if (!current_) current_ = std::make_unique<RQExtUserInfo>();
    *current_ = *account;
    if (!account->builtIn && !account->permissionKnown)
        DebugPrintf(u"Account %s has no permission value: no rights are granted\n", account->ACCOUNT);
}

void CRQExtDBManager::DeleteCurrentUser() { current_.reset(); }

std::u16string CRQExtDBManager::GetCurrentAccount() const {
    return current_ ? current_->ACCOUNT : std::u16string();
}

std::u16string CRQExtDBManager::GetCurrentUserName() const {
    return current_ ? current_->NAME : std::u16string();
}

uint8_t CRQExtDBManager::GetCurrentRights() {
    if (current_) {
        // The built-in account has all rights whatever its row says, so a NULL or zero permission
        // cannot lock it out.
        if (current_->builtIn) return kAllRights;
        if (!current_->permissionKnown) return 0;
        // Only the low eight bits of the permission count as rights here: 0x1FF gives 0xFF, and
        // 0x100 gives 0.
        return static_cast<uint8_t>(current_->PERMISSION & 0xFF);
    }
    // Nobody logged in: without a required login that is the normal state of a station.
    // With a required login it only happens before the login ends; nothing may be granted.
    // An existing database that could not be opened may require a login that cannot be
    // checked, so it grants nothing either; only a station without one has every right.
    if (failure_ == OpenFailure::OpenError || failure_ == OpenFailure::SaltError) return 0;
    return (GetStdFlags() & kStdFlagLoginRequired) ? 0 : kAllRights;
}

// ---- Passwords -------------------------------------------------------------------------

bool CRQExtDBManager::ReadAccountRow(const std::u16string& account, std::u16string& form,
                                     bool& found) {
    // Both outputs are reset before anything can fail. The return value says whether the query
    // ran, found whether the account has a row, so a missing account gives true with found false.
    form.clear();
    found = false;
    if (account.empty() || !open_) return false;
    try {
        CppSQLite3Statement s =
            db_->CompileStatement(u"SELECT PSD FROM RQE_USER WHERE ACCOUNT=? LIMIT 1");
        // The name is bound as a parameter, so quotes in it stay data and cannot change the
        // statement.
        s.BindText(1, account);
        CppSQLite3Query q = s.ExecQuery();
        if (!q.Eof()) {
            found = true;
            form = q.GetStringField(0);
        }
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"QueryPCC Error:", e);
        return false;
    }
}

bool CRQExtDBManager::ReadPasswordDigest(const std::u16string& account, std::u16string& form) {
    bool found = false;
    // The found flag is dropped here, so true with an empty form can also mean that the account
    // has no row.
    return ReadAccountRow(account, form, found);
}

std::u16string CRQExtDBManager::GetResetRequestCode(const std::u16string& account) {
    std::u16string form;
    bool found = false;
    // An account without a row gets no code, as there is no stored form to tie the code to.
    if (!ReadAccountRow(account, form, found) || !found) return {};
    return MakeResetRequestCode(account, salt_, form);
}

bool CRQExtDBManager::CheckLogin(const std::u16string& account, const std::u16string& password,
                                 bool& reset) {
    // Cleared first, so that a true result with reset still false means an ordinary login with the
    // password.
    reset = false;
    if (account.empty() || !open_) return false;
    std::u16string form;
    bool found = false;
    if (!ReadAccountRow(account, form, found)) return false;
    // The ordinary case ends here; the reset code is tried only when the text does not verify as
    // the password.
    if (VerifyPasswordForm(form, account, password, salt_)) return true;
    if (!found) return false;

    // Not the password: perhaps the vendor's reset code for this account's request code.
    if (!ResetCodeMatches(settings_.resetCodeKey, MakeResetRequestCode(account, salt_, form), password))
        return false;
    // The account gets the form of an empty password, not an empty column: VerifyPasswordForm
    // refuses an empty form. If no form could be made, the old password stays.
    std::u16string cleared = MakePasswordDigest(os::ToLower(account), u"");
    if (cleared.empty()) return false;
    try {
        Transaction tx(*db_, u"CPSD");
        CppSQLite3Statement s = db_->CompileStatement(u"UPDATE RQE_USER SET PSD=? WHERE ACCOUNT=?");
        s.BindText(1, cleared);
        s.BindText(2, account);
        // Unless exactly one row changed, the return skips Commit and the destructor of tx rolls
        // the update back.
        if (s.ExecDML() != 1) return false;
        tx.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB CPSD Error:", e);
        return false;
    }
    DebugPrintf(u"Account %s: password cleared by a reset code\n", account);
    // Set only after the commit, so OnOk reports a cleared password only when the change is
    // stored.
    reset = true;
    return true;
}

bool CRQExtDBManager::UpdateLastLogin(const std::u16string& account, int64_t time) {
    if (account.empty() || !open_) return false;
    try {
        Transaction tx(*db_, u"SULLT");
        CppSQLite3Statement s =
            db_->CompileStatement(u"UPDATE RQE_USER SET LASTLOGIN=? WHERE ACCOUNT=?");
        s.BindText(1, LocalTimeText(time));
        s.BindText(2, account);
        // The number of changed rows is not looked at, so an account without a row also gives
        // true.
        s.ExecDML();
        tx.Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"SULLT Error:", e);
        return false;
    }
}

// ---- Operation log ---------------------------------------------------------------------

bool CRQExtDBManager::WriteEventLog(std::optional<int64_t> time, const std::u16string& account,
                                    int32_t eventId, const std::u16string* data1,
                                    bool inTransaction) {
    if (account.empty() || !open_) return false;
    try {
        std::optional<Transaction> tx;
        // SQLite does not nest BEGIN, so a caller already inside a transaction must pass false. As
        // tx is declared before the statement, the statement is destroyed first and a rollback
        // comes after it.
        if (inTransaction) tx.emplace(*db_, u"ISCL");
        // Without data the column is left out altogether and takes its default. The fifth
        // parameter exists only in the longer statement, which is why it is bound under the same
        // condition.
        CppSQLite3Statement s = db_->CompileStatement(
            data1 ? u"REPLACE INTO RQE_LOG (TYPEID,EVTID,ACCOUNT,LOGTIME,DATA1) VALUES (?,?,?,?,?)"
                  : u"REPLACE INTO RQE_LOG (TYPEID,EVTID,ACCOUNT,LOGTIME) VALUES (?,?,?,?)");
        s.BindInt(1, kLogTypeId);
        s.BindInt(2, eventId);
        s.BindText(3, account);
        // Without a given time the entry gets the current one; either way it is stored as local
        // time text.
        s.BindText(4, LocalTimeText(time ? *time : os::NowUnix()));
        if (data1) s.BindText(5, *data1);
        s.ExecDML();
        if (tx) tx->Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"ISCL Error:", e);
        return false;
    }
}

bool CRQExtDBManager::LogEventForCurrentUser(int32_t eventId, const std::u16string& data1) {
    if (!current_) return false;
    // No transaction is opened here, so the call also works while the caller has one running.
    return WriteEventLog(std::nullopt, current_->ACCOUNT, eventId, &data1, false);
}

int CRQExtDBManager::GetEventLogCount() {
    if (!open_) return 0;
    try {
        return db_->ExecScalar(u"SELECT COUNT(*) FROM RQE_LOG LIMIT 1");
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryLIC Error:", e);
        // A failed count reads as an empty log, the same answer as for a closed database.
        return 0;
    }
}

void CRQExtDBManager::TrimEventLog(int n) {
    if (!open_) return;
    try {
        Transaction tx(*db_, u"CLI");
        // A negative n empties the log, while 0 goes to the other branch, where LIMIT 0 selects no
        // rows and nothing is deleted.
        if (n < 0) {
            db_->ExecDML(u"DELETE FROM RQE_LOG");
        } else {
            // By position rather than by the last ID handed out, so gaps in the IDs never
            // take more rows than asked.
            CppSQLite3Statement s = db_->CompileStatement(
                u"DELETE FROM RQE_LOG WHERE ID IN (SELECT ID FROM RQE_LOG ORDER BY ID LIMIT ?)");
            // With IDs 3, 7, 8 and 20 and n = 2, rows 3 and 7 are deleted. When n exceeds the
            // number of rows, all of them go.
            s.BindInt(1, n);
            s.ExecDML();
        }
        // Both branches commit here; an exception before this point leaves the log as it was,
        // since tx rolls back.
        tx.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB ClearLI Error:", e);
    }
}
