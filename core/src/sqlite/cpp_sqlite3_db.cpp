#include "core/sqlite/cpp_sqlite3.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "os/text.h"
#include "os/regular_file.h"
#include "lease_vfs.h"
#include "sqlite_common.h"

using sqlite_detail::EngineMessage;

CppSQLite3DB::~CppSQLite3DB() {
    // close_v2 never leaves the connection behind: with statements still open it closes
    // once the last of them is finalized.
    if (db_) sqlite3_close_v2(db_);
}

namespace {

// SQLite creates a database with a fixed mode (0644) and gives its journals the database's:
// the file is made here first, with what the umask gives a new file, so a record folder's
// database is open to the group as much as the records it lists.
void CreateWithTheUmasksMode(const std::u16string& path) {
    if (path.empty() || path == u":memory:" || path.starts_with(u"file:")) return;
    const int fd = os::OpenRegularFile(os::ToUtf8(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
}

}  // namespace

void CppSQLite3DB::Open(const std::u16string& path, Locking locking) {
    if (db_) Close();
    sqlite_detail::StartEngine();
    CreateWithTheUmasksMode(path);
    sqlite3* db = nullptr;
    const int rc = locking == Locking::kShareLease
                       ? sqlite3_open_v2(os::ToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                         sqlite_detail::LeaseVfsName())
                       : sqlite3_open16(path.c_str(), &db);
    if (rc != SQLITE_OK) {
        const std::u16string message = EngineMessage(db);
        sqlite3_close(db);
        throw CppSQLite3Exception(rc, message);
    }
    db_ = db;
    InstallBusyHandler();
}

void CppSQLite3DB::Close() {
    if (!db_) return;
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, EngineMessage(db_));
    db_ = nullptr;
}

void CppSQLite3DB::Interrupt() {
    if (db_) sqlite3_interrupt(db_);
}

void CppSQLite3DB::SetBusyTimeout(int milliseconds) {
    busyTimeoutMs_ = milliseconds;
    if (db_) InstallBusyHandler();
}

void CppSQLite3DB::SetWaitNotice(std::function<void(const std::string& holder)> notice) {
    waitNotice_ = std::move(notice);
    if (db_) InstallBusyHandler();
}

void CppSQLite3DB::InstallBusyHandler() {
    if (!waitNotice_) {
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
        return;
    }
    sqlite3_busy_handler(db_, &CppSQLite3DB::Busy, this);
}

// The engine's own waiting (sleeps that grow to 100 ms, up to the time-out), which also tells
// of a wait that lasts.
int CppSQLite3DB::Busy(void* p, int count) {
    auto* self = static_cast<CppSQLite3DB*>(p);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        self->busySince_ = now;
        self->busyTold_ = false;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - self->busySince_);
    if (waited.count() >= self->busyTimeoutMs_) return 0;
    if (!self->busyTold_ && waited >= std::chrono::seconds(1)) {
        self->busyTold_ = true;
        const char* file = sqlite3_db_filename(self->db_, "main");
        self->waitNotice_(file ? sqlite_detail::LeaseHolderOf(file) : std::string());
    }
    static constexpr int kSleepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50};
    const int sleep = count < static_cast<int>(std::size(kSleepsMs)) ? kSleepsMs[count] : 100;
    sqlite3_sleep(std::min<int>(sleep, static_cast<int>(self->busyTimeoutMs_ - waited.count())));
    return 1;
}

void CppSQLite3DB::CheckDB() const {
    if (!db_) throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Database not open");
}

sqlite3_stmt* CppSQLite3DB::Compile(std::u16string_view sql) {
    CheckDB();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare16_v2(db_, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)),
                                        &statement, nullptr);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, EngineMessage(db_));
    return statement;
}

CppSQLite3Statement CppSQLite3DB::CompileStatement(std::u16string_view sql) {
    sqlite3_stmt* statement = Compile(sql);
    if (!statement) throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Null Virtual Machine pointer");
    return CppSQLite3Statement(db_, statement);
}

int CppSQLite3DB::ExecDML(std::u16string_view sql) {
    for (;;) {
        sqlite3_stmt* statement = Compile(sql);
        if (!statement) return SQLITE_OK;  // only blanks or comments
        const int step = sqlite3_step(statement);
        const std::u16string message = EngineMessage(db_);
        const int finalized = sqlite3_finalize(statement);
        if (step == SQLITE_SCHEMA || finalized == SQLITE_SCHEMA) continue;
        // Any failure, also a busy database after the time-out or a constraint that only
        // shows when the statement is finalized, is thrown: callers roll back on the
        // exception and never read a failure as success.
        if (step != SQLITE_DONE && step != SQLITE_ROW) throw CppSQLite3Exception(step, message);
        if (finalized != SQLITE_OK) throw CppSQLite3Exception(finalized, EngineMessage(db_));
        return SQLITE_OK;
    }
}

CppSQLite3Query CppSQLite3DB::ExecQuery(std::u16string_view sql) {
    for (;;) {
        sqlite3_stmt* statement = Compile(sql);
        if (!statement) throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Null Virtual Machine pointer");
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) return CppSQLite3Query(db_, statement, true, true);
        if (step == SQLITE_ROW) return CppSQLite3Query(db_, statement, false, true);
        const std::u16string message = EngineMessage(db_);
        const int finalized = sqlite3_finalize(statement);
        if (step == SQLITE_SCHEMA || finalized == SQLITE_SCHEMA) continue;
        throw CppSQLite3Exception(finalized != SQLITE_OK ? finalized : step, message);
    }
}

std::u16string CppSQLite3DB::ExecScalarStr(std::u16string_view sql) {
    CppSQLite3Query query = ExecQuery(sql);
    if (query.Eof() || query.NumFields() < 1) {
        query.Finalize();
        throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Invalid scalar query");
    }
    std::u16string value = query.GetStringField(0);
    query.Finalize();
    return value;
}

int CppSQLite3DB::ExecScalar(std::u16string_view sql) { return os::WToL(ExecScalarStr(sql)); }
