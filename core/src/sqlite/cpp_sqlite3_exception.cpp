/*
 * Builds the exception of the SQLite wrapper, whose message joins the code's name, its number and
 * a text, as in "SQLITE_BUSY[5]: database is locked".
 */
#include "core/sqlite/cpp_sqlite3.h"

#include "os/format.h"

CppSQLite3Exception::CppSQLite3Exception(int code, std::u16string_view text)
    : code_(code), message_(os::Format(u"%s[%d]: %s", ErrorCodeAsString(code), code, text)) {}

const char16_t* CppSQLite3Exception::ErrorCodeAsString(int code) {
    // The code is the index, so the names must stay in the order of SQLite's codes 0 to 25.
    static const char16_t* const kNames[] = {
        u"SQLITE_OK",       u"SQLITE_ERROR",  u"SQLITE_INTERNAL",  u"SQLITE_PERM",     u"SQLITE_ABORT",
        u"SQLITE_BUSY",     u"SQLITE_LOCKED", u"SQLITE_NOMEM",     u"SQLITE_READONLY", u"SQLITE_INTERRUPT",
        u"SQLITE_IOERR",    u"SQLITE_CORRUPT", u"SQLITE_NOTFOUND", u"SQLITE_FULL",     u"SQLITE_CANTOPEN",
        u"SQLITE_PROTOCOL", u"SQLITE_EMPTY",  u"SQLITE_SCHEMA",    u"SQLITE_TOOBIG",   u"SQLITE_CONSTRAINT",
        u"SQLITE_MISMATCH", u"SQLITE_MISUSE", u"SQLITE_NOLFS",     u"SQLITE_AUTH",     u"SQLITE_FORMAT",
        u"SQLITE_RANGE"};
    if (code >= 0 && code < static_cast<int>(std::size(kNames))) return kNames[code];
    switch (code) {
        case 100: return u"SQLITE_ROW";
        case 101: return u"SQLITE_DONE";
        case CPPSQLITE_ERROR: return u"CPPSQLITE_ERROR";
        // Extended codes, such as 261 for a kind of busy, end up here because their upper bits are
        // not masked off.
        default: return u"UNKNOWN_ERROR";
    }
}
