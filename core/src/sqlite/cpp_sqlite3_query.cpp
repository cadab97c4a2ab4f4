/*
 * Steps through the rows of a running SQLite statement and reads their columns as text, integers,
 * blobs or local times. A query is handed over after its first step, so its first row is readable
 * at once and NextRow moves to the one after. It either owns the statement and finalizes it on
 * release, or borrows it and only resets it, leaving it ready for another run. The field getters
 * throw once the rows are used up.
 */
#include "core/sqlite/cpp_sqlite3.h"

#include <ctime>
#include <utility>

#include "os/clock.h"
#include "os/text.h"
#include "sqlite_common.h"

using sqlite_detail::EngineMessage;

namespace {

// swscanf "%d-%d-%d %d:%d:%d": each number after optional blanks, each separator as given
// (a blank in the format matching any run of blanks, also none).
bool ScanDateTime(std::u16string_view text, int (&fields)[6]) {
    // Entry f - 1 stands before field f: "2024-03-05 07:08:09" has dashes before fields 1 and 2,
    // the blank before 3 and colons before 4 and 5.
    static constexpr char16_t kSeparators[] = u"-- ::";
    size_t i = 0;
    for (int f = 0; f < 6; ++f) {
        if (f > 0) {
            const char16_t separator = kSeparators[f - 1];
            if (separator == u' ') {
                while (i < text.size() && os::IsSpace(text[i])) ++i;
            } else {
                if (i >= text.size() || text[i] != separator) return false;
                ++i;
            }
        }
        while (i < text.size() && os::IsSpace(text[i])) ++i;
        const size_t start = i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
        // Marks the place after the sign, so that a sign without digits fails, while the
        // conversion below still gets the sign.
        const size_t digits = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
        if (i == digits) return false;
        int32_t value = 0;
        if (!os::ScanOne(text.substr(start, i - start), value)) return false;
        fields[f] = value;
    }
    // Text after the sixth number is not looked at, so fractions of a second are accepted and
    // dropped.
    return true;
}

}  // namespace

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement)
    : db_(db),
      statement_(statement),
      eof_(eof),
      columns_(statement ? sqlite3_column_count(statement) : 0),
      ownsStatement_(ownsStatement) {}

// The source is left at its end and without a statement, so its destructor releases nothing and
// its getters throw.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      eof_(std::exchange(other.eof_, true)),
      columns_(std::exchange(other.columns_, 0)),
      ownsStatement_(std::exchange(other.ownsStatement_, false)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
    if (this != &other) {
        Release();
        db_ = std::exchange(other.db_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
        eof_ = std::exchange(other.eof_, true);
        columns_ = std::exchange(other.columns_, 0);
        ownsStatement_ = std::exchange(other.ownsStatement_, false);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() { Release(); }

// Clears the pointer before the call, so a second release does nothing and returns SQLITE_OK. The
// result is returned, not thrown, because the destructor and the move assignment use this too.
int CppSQLite3Query::Release() noexcept {
    if (!statement_) return SQLITE_OK;
    sqlite3_stmt* statement = std::exchange(statement_, nullptr);
    return ownsStatement_ ? sqlite3_finalize(statement) : sqlite3_reset(statement);
}

void CppSQLite3Query::CheckStatement() const {
    if (!statement_) throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Null Virtual Machine pointer");
}

void CppSQLite3Query::CheckField(int column) const {
    CheckStatement();
    if (eof_ || column < 0 || column >= columns_)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, u"Invalid field index requested");
}

void CppSQLite3Query::NextRow() {
    CheckStatement();
    const int step = sqlite3_step(statement_);
    if (step == SQLITE_DONE) {
        eof_ = true;
    } else if (step != SQLITE_ROW) {
        // The message is copied before Release, which can change the connection's last error.
        const std::u16string message = EngineMessage(db_);
        int rc = Release();
        // Releasing after a failed step normally repeats that step's error; if it reports none,
        // the step's own code is thrown.
        if (rc == SQLITE_OK) rc = step;
        eof_ = true;
        throw CppSQLite3Exception(rc, rc == SQLITE_CORRUPT ? u"SQLITE_CORRUPT" : message);
    }
}

int CppSQLite3Query::FieldDataType(int column) const {
    CheckField(column);
    return sqlite3_column_type(statement_, column);
}

std::u16string CppSQLite3Query::GetStringField(int column) const {
    std::u16string text;
    GetStringField(column, text);
    return text;
}

void CppSQLite3Query::GetStringField(int column, std::u16string& text) const {
    CheckField(column);
    // The text must be fetched before its size: this call converts the value to UTF-16, and the
    // byte count then fits that form. Ten bytes make five units.
    const auto* chars = static_cast<const char16_t*>(sqlite3_column_text16(statement_, column));
    // An SQL NULL arrives as a null pointer and becomes an empty string.
    if (!chars) {
        text.clear();
        return;
    }
    text.assign(chars, static_cast<size_t>(sqlite3_column_bytes16(statement_, column)) / sizeof(char16_t));
}

// SQLite converts other types: NULL and text without a leading number give 0.
int64_t CppSQLite3Query::GetInt64Field(int column) const {
    CheckField(column);
    return sqlite3_column_int64(statement_, column);
}

// The bytes belong to SQLite and last until the next step, reset or finalize, or a conversion of
// the same column; copy them to keep them. An empty blob gives a null pointer and length 0.
const uint8_t* CppSQLite3Query::GetBlobField(int column, int& length) const {
    CheckField(column);
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    length = sqlite3_column_bytes(statement_, column);
    return bytes;
}

int64_t CppSQLite3Query::GetDateTimeField(int column, int64_t defaultValue) const {
    CheckField(column);
    // The type is asked before GetStringField, as SQLite leaves it undefined after a conversion.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return defaultValue;
    int f[6] = {};
    if (!ScanDateTime(GetStringField(column), f)) return defaultValue;
    // The calendar time exists from 1970 on; fields out of their ranges make no time.
    if (f[0] < 1970 || f[0] > 3000 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 || f[3] > 23 ||
        f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 59)
        return defaultValue;
    std::tm local{};
    // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    local.tm_year = f[0] - 1900;
    local.tm_mon = f[1] - 1;
    local.tm_mday = f[2];
    local.tm_hour = f[3];
    local.tm_min = f[4];
    local.tm_sec = f[5];
    const int64_t time = os::FromLocalTime(local);
    return time < 0 ? defaultValue : time;
}

// Unlike the destructor, this reports a failed finalize of an owned statement. A borrowed
// statement's reset code is dropped.
void CppSQLite3Query::Finalize() {
    const int rc = Release();
    eof_ = true;
    if (rc != SQLITE_OK && ownsStatement_) throw CppSQLite3Exception(rc, EngineMessage(db_));
}
