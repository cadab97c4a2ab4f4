// The account database's rows as the login and the account views read them. Byte 0 bit 0
// gives the first listed account a known name and the stored form of a known password, which
// the login then types, so the login gets past its check (the fuzzer cannot make a digest);
// the rest is a list of rows (table, then
// each column as NULL, an integer, a text or a blob) written into a real account database
// through bound parameters. The readers then load users, groups, signatures (with their XML
// settings) and links, decide the start-up, fill the login's account list and log in. The
// stored-password scrambler of the account settings is checked on the whole input: what it
// scrambles must unscramble to the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/file_helpers.h"
#include "core/scrambler.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "fuzz_scratch.h"
#include "records/accounts/login_logic.h"
#include "records/accounts/rq_ext_db_manager.h"

namespace {

struct Table {
    const char16_t* insert;
    int columns;
};
constexpr Table kTables[] = {
    {u"INSERT INTO RQE_USER (ID,ACCOUNT,NAME,COMMENT,PSD,PERMISSION,LASTLOGIN) VALUES (?,?,?,?,?,?,?)", 7},
    {u"INSERT INTO RQE_UGROUP (ID,NAME,COMMENT,PERMISSION) VALUES (?,?,?,?)", 4},
    {u"INSERT INTO RQE_USER_UGROUP (USERID,GROUPID) VALUES (?,?)", 2},
    {u"INSERT INTO RQE_SIGNATURE (ID,NAME,TEXTSIGN,XMLSETTING) VALUES (?,?,?,?)", 4},
    {u"INSERT INTO RQE_USER_SIGNATURE (USERID,SIGNID,FLAG) VALUES (?,?,?)", 3},
    {u"INSERT OR REPLACE INTO RQE_CONFIG (NAME,DATA1,DATA2,DATA5) VALUES (?,?,?,?)", 4},
};
constexpr const char16_t* kClear[] = {u"DELETE FROM RQE_USER_SIGNATURE", u"DELETE FROM RQE_USER_UGROUP",
                                      u"DELETE FROM RQE_SIGNATURE",      u"DELETE FROM RQE_UGROUP",
                                      u"DELETE FROM RQE_USER",           u"DELETE FROM RQE_CONFIG",
                                      u"DELETE FROM RQE_LOG"};

struct Input {
    const uint8_t* p;
    size_t n;
    bool Byte(uint8_t& b) {
        if (!n) return false;
        b = *p++, --n;
        return true;
    }
    size_t Take(size_t want) { return want < n ? want : n; }
};

// The open database of this process: made once (its creation digests the administrator's
// password, which is slow), emptied before each input.
CRQExtDBManager& Manager() {
    // The folder first, so it is removed only after the database is closed.
    static const std::filesystem::path& folder = fuzz::Scratch();
    static CRQExtDBManager db;
    if (!db.IsOpen()) {
        std::u16string path = FromPath(folder);
        AppendBackslash(path);
        db.Open(path);
    }
    return db;
}

// The known account's stored form, made once: a digest is slow by design (and slower still
// under the sanitizers), so an input makes none of its own.
constexpr const char16_t* kKnownAccount = u"fuzzlogin";
constexpr const char16_t* kKnownPassword = u"fuzz-secret";
const std::u16string& KnownForm() {
    static const std::u16string form = Manager().MakePasswordDigest(kKnownAccount, kKnownPassword);
    return form;
}

void BindField(CppSQLite3Statement& st, int index, Input& in) {
    uint8_t kind = 0;
    if (!in.Byte(kind)) return;  // unbound: NULL
    switch (kind % 4) {
        case 0:
            return;
        case 1: {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                uint8_t b = 0;
                in.Byte(b);
                v |= uint32_t{b} << (8 * i);
            }
            st.BindInt(index, static_cast<int32_t>(v));
            return;
        }
        case 2: {
            uint8_t len = 0;
            in.Byte(len);
            const size_t bytes = in.Take(size_t{len} * 2) & ~size_t{1};
            std::u16string text(bytes / 2, u'\0');
            for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(in.p[2 * i] | in.p[2 * i + 1] << 8);
            in.p += bytes, in.n -= bytes;
            st.BindText(index, text);
            return;
        }
        default: {
            uint8_t len = 0;
            in.Byte(len);
            const size_t bytes = in.Take(len);
            st.BindBlob(index, in.p, static_cast<int>(bytes));
            in.p += bytes, in.n -= bytes;
            return;
        }
    }
}

}  // namespace

// The database is made before the first input (libFuzzer calls this in every process it
// starts): its creation digests a password, slow by design, and must not count against the
// time an input may take.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KnownForm();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::u16string asText(reinterpret_cast<const char16_t*>(data), size / 2);
    // Ill-formed text and trailing NULs are normalised by the UTF-8 step; the rest survives.
    if (UnscrambleString(ScrambleString(asText)) != Utf8ToWide(WideToUtf8(asText))) __builtin_trap();
    UnscrambleString(asText);

    CRQExtDBManager& db = Manager();
    if (!db.IsOpen()) return 0;
    // A second connection of this process writes the rows, without syncs: the file only
    // lives for the run. (No enclosing transaction: the schema's conflict clauses roll back
    // a refused row's whole transaction.)
    static CppSQLite3DB raw;
    static bool rawOpen = false;
    try {
        if (!rawOpen) {
            raw.Open(db.GetPath());
            raw.ExecDML(u"PRAGMA synchronous = OFF;");
            raw.ExecQuery(u"PRAGMA journal_mode = MEMORY;");
            rawOpen = true;
        }
        for (const char16_t* sql : kClear) raw.ExecDML(sql);
        Input in{data + 1, size - 1};
        for (int row = 0; row < 16; ++row) {
            uint8_t t = 0;
            if (!in.Byte(t)) break;
            const Table& table = kTables[t % std::size(kTables)];
            CppSQLite3Statement st = raw.CompileStatement(table.insert);
            for (int c = 1; c <= table.columns; ++c) BindField(st, c, in);
            try {
                st.ExecDML();
            } catch (const CppSQLite3Exception&) {
                // A row the schema refuses is simply not there.
            }
        }
    } catch (const CppSQLite3Exception&) {
        return 0;
    }

    try {
        db.ReadStdFlags();
        DecideAccountStartup(db);
        RQExtUserRowMap users;
        db.LoadUsers(users);
        RQExtUserGroupMap groups;
        db.LoadGroups(groups);
        std::vector<std::pair<int32_t, std::u16string>> groupLinks;
        db.LoadUserGroupLinks(groups, groupLinks);
        RQESignatureMap signatures;
        db.LoadSignatures(signatures);
        std::vector<CRQExtDBManager::UserSignatureLink> signLinks;
        db.LoadUserSignatureLinks(signatures, signLinks);

        // A throttle of this input's own: the process's would keep every later input from
        // the check after a few failed ones.
        LoginThrottle throttle;
        LoginDialogLogic login(db, throttle);
        login.LoadAccounts();
        for (const std::u16string& account : login.ListedAccounts()) {
            login.FindAccount(account);
            login.RequestCodeFor(account);
            std::u16string form;
            db.ReadPasswordDigest(account, form);
        }
        // The login's OK, as the dialog asks it: the first listed account and a name no row
        // holds, with the input's last bytes as the password (one digest per input at most:
        // it is slow by design); then the dialog's close and a log-out, so every input starts
        // with nobody logged in.
        std::vector<std::u16string> names = login.ListedAccounts();
        names.resize(std::min<size_t>(names.size(), 1));
        names.push_back(u"nobody");
        std::u16string typed;
        for (size_t i = size - std::min<size_t>(size, 32) / 2 * 2; i + 1 < size; i += 2)
            typed += static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if ((data[0] & 1) && names.size() > 1 && !KnownForm().empty()) {
            CppSQLite3Statement st = raw.CompileStatement(u"UPDATE RQE_USER SET ACCOUNT=?, PSD=? WHERE ACCOUNT=?");
            st.BindText(1, kKnownAccount);
            st.BindText(2, KnownForm());
            st.BindText(3, names[0]);
            // The row may not take the name (another holds it): then the login fails as any.
            try {
                st.ExecDML();
            } catch (const CppSQLite3Exception&) {
            }
            names[0] = kKnownAccount;
            typed = kKnownPassword;
        }
        for (const std::u16string& account : names) login.OnOk(account, typed);
        AfterLoginDialog(db, 1);
        LogOutCurrentUser(db);
    } catch (const CppSQLite3Exception&) {
    }
    return 0;
}
