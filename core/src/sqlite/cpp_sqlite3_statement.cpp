/*
 * Runs one prepared SQLite statement, repeatedly if wanted, with values bound to its parameters.
 * The object owns the statement until Finalize or its destructor. Bind first, then call ExecDML,
 * which resets the statement itself, or ExecQuery, whose result borrows the statement and resets
 * it when released. That query must therefore be released before this object goes, and before new
 * values are bound. Bindings survive a reset, so only changed values need binding again.
 */
#include "core/sqlite/cpp_sqlite3.h"

#include <utility>

#include "sqlite_common.h"

using sqlite_detail::EngineMessage;

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statement_(std::exchange(other.statement_, nullptr)) {}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
    if (this != &other) {
        // Frees the statement held so far, which would otherwise leak when the pointer is
        // overwritten.
        if (statement_) sqlite3_finalize(statement_);
        db_ = std::exchange(other.db_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
    if (statement_) sqlite3_finalize(statement_);
}

void CppSQLite3Statement::CheckStatement() const {
    if (!statement_) throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Null Virtual Machine pointer");
}

// Parameter indexes start at 1 in SQLite, here and in the other bind methods.
void CppSQLite3Statement::BindText(int index, std::u16string_view text) {
    CheckStatement();
    // An empty view may have no data pointer, which the engine would store as NULL.
    const char16_t* data = text.data() ? text.data() : u"";
    // The length is in bytes, so five units pass 10. SQLITE_TRANSIENT makes SQLite copy the text,
    // so the caller's buffer may go after the call.
    const int rc = sqlite3_bind_text16(statement_, index, data, static_cast<int>(text.size() * sizeof(char16_t)),
                                       SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, u"Error binding string param");
}

void CppSQLite3Statement::BindInt(int index, int32_t value) {
    CheckStatement();
    const int rc = sqlite3_bind_int(statement_, index, value);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, u"Error binding int param");
}

void CppSQLite3Statement::BindInt64(int index, int64_t value) {
    CheckStatement();
    const int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, u"Error binding int64 param");
}

// The bytes are copied as well. A null pointer binds NULL, whatever the count.
void CppSQLite3Statement::BindBlob(int index, const void* bytes, int count) {
    CheckStatement();
    const int rc = sqlite3_bind_blob(statement_, index, bytes, count, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, u"Error binding blob param");
}

// Returns the connection's count of rows changed by its latest INSERT, UPDATE or DELETE; other
// statements leave that count as it was.
int CppSQLite3Statement::ExecDML() {
    CheckStatement();
    const int step = sqlite3_step(statement_);
    if (step == SQLITE_DONE) {
        const int changes = sqlite3_changes(db_);
        const int rc = sqlite3_reset(statement_);
        if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, EngineMessage(db_));
        return changes;
    }
    // After a failed step the reset returns that step's error code and makes the statement usable
    // again, so it comes before the throw.
    const int rc = sqlite3_reset(statement_);
    throw CppSQLite3Exception(rc, EngineMessage(db_));
}

CppSQLite3Query CppSQLite3Statement::ExecQuery() {
    CheckStatement();
    const int step = sqlite3_step(statement_);
    // The last argument marks the statement as borrowed: the query resets it, and this object
    // still finalizes it.
    if (step == SQLITE_DONE) return CppSQLite3Query(db_, statement_, true, false);
    if (step == SQLITE_ROW) return CppSQLite3Query(db_, statement_, false, false);
    // Copied before the reset, which can replace the connection's error text.
    const std::u16string message = EngineMessage(db_);
    const int rc = sqlite3_reset(statement_);
    throw CppSQLite3Exception(rc != SQLITE_OK ? rc : step, message);
}

void CppSQLite3Statement::Reset() {
    CheckStatement();
    // SQLite returns the last step's error here even though the reset itself worked, so this can
    // throw after a failed run.
    const int rc = sqlite3_reset(statement_);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, EngineMessage(db_));
}

void CppSQLite3Statement::Finalize() {
    if (!statement_) return;
    // The pointer is cleared before a possible throw, so the destructor cannot finalize the
    // statement twice.
    const int rc = sqlite3_finalize(std::exchange(statement_, nullptr));
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, EngineMessage(db_));
}
