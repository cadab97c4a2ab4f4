/*
 * Exercises the SQLite wrapper against a real database file: text and blobs, change counts, error
 * codes, date fields and locking between connections. The fixture gives each of its tests a fresh
 * folder and an open connection with five known rows, and the expected counts and sums start from
 * those. Failures reach the caller as exceptions, which the Thrown helper turns into a message and
 * a code to compare. Errors from the engine keep SQLite's code, while misuse caught by the wrapper
 * itself carries 1000.
 */
#include "core/sqlite/cpp_sqlite3.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "os/format.h"
#include "os/text.h"

namespace {

// A database file in a temporary folder, with a table of five rows.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        std::string t = ::testing::TempDir() + "sqlXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        path_ = os::FromUtf8((dir_ / "数据.db").string());
        db_.Open(path_);
        // SQLite fixes the encoding when the database is created, so this must run before the
        // first table is made.
        db_.ExecDML(u"PRAGMA encoding = \"UTF-16le\";");
        // The UNIQUE name lets tests provoke a constraint error. Data and At are not filled below,
        // so they start as NULL.
        db_.ExecDML(u"CREATE TABLE T (Id INTEGER PRIMARY KEY, Name TEXT UNIQUE, Num INTEGER, Data BLOB, At TEXT);");
        for (int i = 1; i <= 5; ++i) db_.ExecDML(os::Format(u"INSERT INTO T (Name, Num) VALUES ('n%d', %d);", i, i));
    }
    void TearDown() override {
        // Close throws while a statement is still open, so this also catches a test that leaves
        // one behind. It comes before the folder is removed, while the file still exists.
        EXPECT_NO_THROW(db_.Close());
        std::filesystem::remove_all(dir_);
    }

    // The message of what `action` throws, or "<none>".
    static std::u16string Thrown(const std::function<void()>& action, int* code = nullptr) {
        // The code is written only when something is thrown, so callers set it to another value
        // first to avoid reading an old one.
        try {
            action();
        } catch (const CppSQLite3Exception& e) {
            if (code) *code = e.ErrorCode();
            return e.ErrorMessage();
        }
        return u"<none>";
    }

    std::filesystem::path dir_;
    std::u16string path_;
    CppSQLite3DB db_;
};

}  // namespace

// The library keeps no count of the memory it holds (a lock of the whole process taken at every
// allocation of every connection), whichever kind of connection comes first in the process: at
// the program's start that is the accounts' local one, not a shared database's. In a process of
// its own, where the library has not started yet.
TEST(SqliteEngineDeathTest, AFirstLocalConnectionLeavesTheMemoryUncounted) {
    // This style starts the test program afresh for the child process. A plain fork would inherit
    // a library already started by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The connection is still open at the exit call and surely holds memory, so a reading of 0
    // means that nothing is counted. _Exit skips destructors and exit handlers.
    EXPECT_EXIT(
        {
            CppSQLite3DB db;
            db.Open(u":memory:");
            db.ExecDML(u"CREATE TABLE T (Name TEXT);");
            db.ExecDML(u"INSERT INTO T VALUES ('a row of some length to be counted');");
            std::_Exit(sqlite3_memory_used() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CppSQLite3Exception, MessagesAndCodeNames) {
    const struct {
        int code;
        const char16_t* name;
    } names[] = {{0, u"SQLITE_OK"},          {5, u"SQLITE_BUSY"},        {11, u"SQLITE_CORRUPT"},
                 {19, u"SQLITE_CONSTRAINT"}, {25, u"SQLITE_RANGE"},      {26, u"UNKNOWN_ERROR"},
                 {100, u"SQLITE_ROW"},       {101, u"SQLITE_DONE"},      {1000, u"CPPSQLITE_ERROR"},
                 {-1, u"UNKNOWN_ERROR"}};
    for (const auto& n : names) EXPECT_EQ(std::u16string(CppSQLite3Exception::ErrorCodeAsString(n.code)), n.name);
    const CppSQLite3Exception e(CPPSQLITE_ERROR, u"Invalid scalar query");
    const CppSQLite3Exception copy = e;
    EXPECT_EQ(copy.ErrorCode(), 1000);
    // The message is built as name, code in brackets, colon and text.
    EXPECT_EQ(copy.ErrorMessage(), u"CPPSQLITE_ERROR[1000]: Invalid scalar query");
    // Without a text the prefix still ends in colon and space.
    EXPECT_EQ(CppSQLite3Exception(5).ErrorMessage(), u"SQLITE_BUSY[5]: ");
}

TEST(EscapeSqlQuotes, DoublesSingleQuotesOnly) {
    EXPECT_EQ(EscapeSqlQuotes(u"O'Brien"), u"O''Brien");
    EXPECT_EQ(EscapeSqlQuotes(u"''"), u"''''");
    EXPECT_EQ(EscapeSqlQuotes(u"张三 \"x\""), u"张三 \"x\"");
}

TEST_F(SqliteTest, ChineseTextAndQuotesRoundTripThroughBoundParameters) {
    // The second name would end the literal and drop the table if it were pasted into the SQL. The
    // empty one must stay a text and not turn into NULL.
    const std::u16string names[] = {u"张三", u"O'Brien'); DROP TABLE T;--", u"", u"\U0001F600 ‘’ \"q\""};
    CppSQLite3Statement insert = db_.CompileStatement(u"INSERT INTO T (Name, Num, Data) VALUES (?, ?, ?);");
    int num = 100;
    for (const auto& name : names) {
        insert.BindText(1, name);
        insert.BindInt(2, num++);
        // The blob length is in bytes, two for each UTF-16 unit.
        insert.BindBlob(3, name.data(), static_cast<int>(name.size() * 2));
        // ExecDML leaves the statement ready for new values, so the loop can bind and run it
        // again.
        EXPECT_EQ(insert.ExecDML(), 1);
    }
    insert.Finalize();
    // Five rows from the fixture plus the four inserted here.
    EXPECT_EQ(db_.ExecScalar(u"SELECT COUNT(*) FROM T;"), 9) << "the table is still there";

    CppSQLite3Statement select = db_.CompileStatement(u"SELECT Name, Num, Data FROM T WHERE Name = ?;");
    num = 100;
    for (const auto& name : names) {
        select.BindText(1, name);
        CppSQLite3Query q = select.ExecQuery();
        ASSERT_FALSE(q.Eof()) << os::ToUtf8(name);
        EXPECT_EQ(q.NumFields(), 3);
        EXPECT_EQ(q.GetStringField(0), name);
        EXPECT_EQ(q.FieldDataType(0), SQLITE_TEXT);
        EXPECT_EQ(os::WToL(q.GetStringField(1)), num++);
        // Starts at -1 so that the call must set it, also for the empty name, whose blob has
        // length 0.
        int length = -1;
        const uint8_t* bytes = q.GetBlobField(2, length);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes), static_cast<size_t>(length) / 2), name);
        q.NextRow();
        EXPECT_TRUE(q.Eof());
        // Ends only this run: the next turn binds and runs the same statement again.
        q.Finalize();
    }
    // the same text through an escaped literal
    db_.ExecDML(u"UPDATE T SET Name = '" + EscapeSqlQuotes(u"李'四") + u"' WHERE Num = 1;");
    EXPECT_EQ(db_.ExecScalarStr(u"SELECT Name FROM T WHERE Num = 1;"), u"李'四");
    EXPECT_EQ(db_.ExecScalarStr(u"PRAGMA encoding;"), u"UTF-16le");
}

TEST_F(SqliteTest, ChangeCountsAndScalars) {
    // All five rows change, yet the connection's ExecDML returns 0. Callers who need the number of
    // changed rows must compile a statement, as below.
    EXPECT_EQ(db_.ExecDML(u"UPDATE T SET Num = Num + 10;"), 0) << "never a change count";
    CppSQLite3Statement update = db_.CompileStatement(u"UPDATE T SET Num = Num + 10;");
    EXPECT_EQ(update.ExecDML(), 5);
    EXPECT_EQ(update.ExecDML(), 5) << "reset after running, ready again";
    // The numbers 1 to 5 add up to 15, and three updates add 10 to each of five rows.
    EXPECT_EQ(db_.ExecScalar(u"SELECT SUM(Num) FROM T;"), 15 + 150);
    EXPECT_EQ(db_.ExecScalar(u"SELECT Data FROM T;"), 0) << "NULL";
    EXPECT_EQ(db_.ExecScalarStr(u"SELECT Data FROM T;"), u"");
    db_.ExecDML(u"DELETE FROM T;");
    EXPECT_EQ(db_.ExecScalar(u"SELECT COUNT(*) FROM T;"), 0);
    int code = 0;
    // No row at all is an error, unlike a row holding NULL, which gives 0 or an empty text above.
    EXPECT_EQ(Thrown([&] { db_.ExecScalar(u"SELECT Num FROM T;"); }, &code),
              u"CPPSQLITE_ERROR[1000]: Invalid scalar query");
    EXPECT_EQ(code, 1000);
    // A text with only a comment holds no statement, and is accepted without an error.
    EXPECT_EQ(db_.ExecDML(u"  -- nothing\n"), 0);
}

TEST_F(SqliteTest, StatementExecDmlOfARowThrowsCodeZero) {
    // A SELECT stops at its first row instead of finishing. The wrapper throws for that, but the
    // engine has no error to report, hence code 0 with its text "not an error".
    CppSQLite3Statement s = db_.CompileStatement(u"SELECT Name FROM T;");
    int code = -1;
    EXPECT_EQ(Thrown([&] { s.ExecDML(); }, &code), u"SQLITE_OK[0]: not an error");
    EXPECT_EQ(code, 0);
}

TEST_F(SqliteTest, EngineErrorsAreThrownWithTheirCodes) {
    // The first and last cases fail while the SQL is compiled, the middle one only when it runs,
    // because n1 is already in the table.
    const struct {
        const char16_t* sql;
        int code;
        const char* text;
    } cases[] = {
        {u"SELEKT 1;", SQLITE_ERROR, "syntax error"},
        {u"INSERT INTO T (Name) VALUES ('n1');", SQLITE_CONSTRAINT, "UNIQUE constraint failed: T.Name"},
        {u"INSERT INTO Missing VALUES (1);", SQLITE_ERROR, "no such table: Missing"},
    };
    for (const auto& c : cases) {
        int code = 0;
        const std::string message = os::ToUtf8(Thrown([&] { db_.ExecDML(c.sql); }, &code));
        EXPECT_EQ(code, c.code) << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        code = 0;
        // ExecQuery takes the first step itself, so the constraint error is thrown here too and
        // not at a later NextRow.
        EXPECT_NE(Thrown([&] { db_.ExecQuery(c.sql); }, &code), u"<none>");
        EXPECT_EQ(code, c.code);
    }
    CppSQLite3Statement s = db_.CompileStatement(u"INSERT INTO T (Name) VALUES (?);");
    s.BindText(1, u"n2");
    int code = 0;
    Thrown([&] { s.ExecDML(); }, &code);
    EXPECT_EQ(code, SQLITE_CONSTRAINT);
    // Parameters count from 1 and this statement has one, so 7, 0 and 9 are all out of range.
    EXPECT_EQ(Thrown([&] { s.BindInt(7, 1); }, &code), u"SQLITE_RANGE[25]: Error binding int param");
    EXPECT_EQ(Thrown([&] { s.BindText(0, u"x"); }), u"SQLITE_RANGE[25]: Error binding string param");
    EXPECT_EQ(Thrown([&] { s.BindBlob(9, "x", 1); }), u"SQLITE_RANGE[25]: Error binding blob param");
    s.Finalize();
    // A finalized statement is caught by the wrapper, hence its own code 1000.
    EXPECT_EQ(Thrown([&] { s.ExecDML(); }), u"CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");

    CppSQLite3DB other;
    // SQLite creates a missing file but not missing folders. Only the start of the message is
    // compared, up to the first digit of the code.
    EXPECT_EQ(Thrown([&] { other.Open(os::FromUtf8((dir_ / "no/such/folder.db").string())); }, &code).substr(0, 17),
              u"SQLITE_CANTOPEN[1");
}

TEST_F(SqliteTest, ClosedConnectionAndFieldIndexChecks) {
    CppSQLite3DB closed;
    const std::function<void()> calls[] = {
        [&] { closed.ExecDML(u"SELECT 1;"); },   [&] { closed.ExecQuery(u"SELECT 1;"); },
        [&] { closed.ExecScalar(u"SELECT 1;"); }, [&] { closed.ExecScalarStr(u"SELECT 1;"); },
        [&] { closed.CompileStatement(u"SELECT 1;"); },
    };
    for (const auto& call : calls) EXPECT_EQ(Thrown(call), u"CPPSQLITE_ERROR[1000]: Database not open");

    CppSQLite3Query q = db_.ExecQuery(u"SELECT Id, Name FROM T ORDER BY Id;");
    // With two fields the valid indexes are 0 and 1, so these lie just outside on either side.
    for (const int bad : {-1, 2}) EXPECT_EQ(Thrown([&] { q.FieldDataType(bad); }), u"CPPSQLITE_ERROR[1000]: Invalid field index requested");
    int rows = 0;
    // The query already stands on its first row when ExecQuery returns, so Eof is tested before
    // the first NextRow.
    for (; !q.Eof(); q.NextRow()) ++rows;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(Thrown([&] { q.GetStringField(0); }), u"CPPSQLITE_ERROR[1000]: Invalid field index requested")
        << "no current row at the end";
    q.Finalize();
    EXPECT_EQ(Thrown([&] { q.NextRow(); }), u"CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");

    // a statement still open keeps the connection from closing; the handle stays usable
    CppSQLite3Statement open = db_.CompileStatement(u"SELECT 1;");
    int code = 0;
    // The query above is finalized, so the open statement alone makes the close fail.
    Thrown([&] { db_.Close(); }, &code);
    EXPECT_EQ(code, SQLITE_BUSY);
    open.Finalize();
    EXPECT_EQ(db_.ExecScalar(u"SELECT 7;"), 7);
}

TEST_F(SqliteTest, AFailingRowEndsTheQuery) {
    // the second row raises an error while stepping
    CppSQLite3Query q =
        db_.ExecQuery(u"SELECT CASE WHEN Num = 2 THEN json(Name) ELSE Num END FROM T;");
    // Row 1 takes the ELSE branch and succeeds. Only row 2 hands its name to json, and n2 is not
    // valid JSON.
    ASSERT_FALSE(q.Eof());
    int code = 0;
    EXPECT_EQ(Thrown([&] { q.NextRow(); }, &code), u"SQLITE_ERROR[1]: malformed JSON");
    // The failed step has released the query, so later calls report a missing statement and not
    // the JSON error again.
    EXPECT_EQ(Thrown([&] { q.NextRow(); }), u"CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(Thrown([&] { q.GetStringField(0); }), u"CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(SqliteTest, DateTimeFields) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The default is -7 because 0 is a real result, the epoch itself. Times are read as local
    // time, so the zone is set to UTC to make the numbers hold on every machine. Single digits and
    // extra spaces before the hour are accepted, but a space before a dash is not.
    const struct {
        const char16_t* text;  // nullptr: NULL
        int64_t expected;      // -7: the default
    } cases[] = {
        {u"2026-12-13 14:05:06", 1797170706},
        {u"2020-1-2 3:4:5", 1577934245},
        {u" 2020 -01-02 03:04:05 trailing", -7},
        {u"2020-01-02  03:04:05", 1577934245},
        {u"1970-01-01 00:00:00", 0},
        {u"1969-12-31 23:59:59", -7},
        {u"2020-13-01 00:00:00", -7},
        {u"2020-01-02 24:00:00", -7},
        {u"2020-01-02", -7},
        {u"", -7},
        {nullptr, -7},
    };
    CppSQLite3Statement insert = db_.CompileStatement(u"UPDATE T SET At = ? WHERE Num = 1;");
    for (const auto& c : cases) {
        // NULL is written by plain SQL, which sets it in every row.
        if (c.text) insert.BindText(1, c.text);
        else db_.ExecDML(u"UPDATE T SET At = NULL;");
        if (c.text) insert.ExecDML();
        CppSQLite3Query q = db_.ExecQuery(u"SELECT Num, At FROM T WHERE Num = 1;");
        EXPECT_EQ(q.GetDateTimeField(1, -7), c.expected) << (c.text ? os::ToUtf8(c.text) : "NULL");
        // Without a default of its own the call falls back to 0.
        EXPECT_EQ(q.GetDateTimeField(1), c.expected == -7 ? 0 : c.expected);
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(SqliteTest, BusyDatabaseFailsAfterTheTimeOutAndWaitsForALockToGo) {
    EXPECT_EQ(db_.GetBusyTimeout(), 60000);
    CppSQLite3DB second;
    // Set before Open, and must still hold for the connection once it is open.
    second.SetBusyTimeout(50);
    second.Open(path_);
    // Compiled before the lock is taken, because preparing a statement reads the schema and would
    // itself find the database busy.
    CppSQLite3Statement s = second.CompileStatement(u"INSERT INTO T (Name) VALUES ('third');");

    // An exclusive lock shuts out readers as well, which is why the SELECT below fails too.
    db_.ExecDML(u"BEGIN EXCLUSIVE TRANSACTION Hold;");
    db_.ExecDML(u"INSERT INTO T (Name) VALUES ('held');");
    int code = 0;
    Thrown([&] { second.ExecDML(u"INSERT INTO T (Name) VALUES ('second');"); }, &code);
    EXPECT_EQ(code, SQLITE_BUSY) << "a busy database is a failure, not a result of 0";
    code = 0;
    Thrown([&] { second.ExecQuery(u"SELECT COUNT(*) FROM T;"); }, &code);
    EXPECT_EQ(code, SQLITE_BUSY);
    code = 0;
    Thrown([&] { s.ExecDML(); }, &code);
    EXPECT_EQ(code, SQLITE_BUSY);

    // with a long time-out the second connection gets in once the holder commits
    second.SetBusyTimeout(30000);
    std::u16string failure;
    // The writer may start before or after the commit. It waits in the first case and gets in at
    // once in the second, so the test does not depend on timing.
    std::thread writer([&] { failure = Thrown([&] { second.ExecDML(u"INSERT INTO T (Name) VALUES ('second');"); }); });
    db_.ExecDML(u"COMMIT TRANSACTION Hold;");
    writer.join();
    EXPECT_EQ(failure, u"<none>");
    // Five rows from the fixture, "held" and "second". The insert of "third" failed and left
    // nothing.
    EXPECT_EQ(db_.ExecScalar(u"SELECT COUNT(*) FROM T;"), 7);
}
