// The wrapper through which every SQLite database is used: a connection, a compiled
// statement with bound parameters, a result cursor, and the one exception they throw.
// All SQL and result text is UTF-16. Every failure is thrown as CppSQLite3Exception;
// callers catch it, log "Code=%d,Message=%s\n" and roll their transaction back.
//
// Values from outside belong in bound parameters (CompileStatement, Bind*, ExecDML or
// ExecQuery); EscapeSqlQuotes is only for text placed inside a literal of fixed SQL.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// The wrapper's own result code.
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
public:
    // The message is "<code name>[<code>]: <text>".
    explicit CppSQLite3Exception(int code, std::u16string_view text = {});
    virtual ~CppSQLite3Exception() = default;
    CppSQLite3Exception(const CppSQLite3Exception&) = default;
    CppSQLite3Exception& operator=(const CppSQLite3Exception&) = default;

    int ErrorCode() const { return code_; }
    const std::u16string& ErrorMessage() const { return message_; }

    // "SQLITE_OK" ... "SQLITE_RANGE" for 0..25, "SQLITE_ROW", "SQLITE_DONE",
    // "CPPSQLITE_ERROR", else "UNKNOWN_ERROR".
    static const char16_t* ErrorCodeAsString(int code);

private:
    int code_;
    std::u16string message_;
};

class CppSQLite3Query;

class CppSQLite3Statement {
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    // Finalizes; a failure is swallowed.
    virtual ~CppSQLite3Statement();

    // Parameter indexes count from 1; text and bytes are copied.
    void BindText(int index, std::u16string_view text);
    void BindInt(int index, int32_t value);
    void BindInt64(int index, int64_t value);
    void BindBlob(int index, const void* bytes, int count);

    // Steps once and resets; the number of rows changed. A row or an error throws with the
    // reset's code (0 for a row).
    int ExecDML();
    // The statement's rows. The query borrows the statement, which must outlive it; it is
    // reset when the query is finalized.
    CppSQLite3Query ExecQuery();
    // Ready to run again; the bound values stay.
    void Reset();
    void Finalize();

private:
    void CheckStatement() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    virtual ~CppSQLite3Query();

    bool Eof() const { return eof_; }
    int NumFields() const { return columns_; }
    // Moves to the next row or to the end. A failure forgets the statement and throws;
    // every later call throws "Null Virtual Machine pointer".
    void NextRow();

    // Column accessors of the current row; an index outside the columns, or no current
    // row, throws "Invalid field index requested".
    int FieldDataType(int column) const;
    // NULL gives the empty text.
    std::u16string GetStringField(int column) const;
    // The same into `text`, whose room is used again (a reading of 100,000 rows).
    void GetStringField(int column, std::u16string& text) const;
    // The value as a 64-bit integer, as the engine converts it (NULL gives 0).
    int64_t GetInt64Field(int column) const;
    // The bytes stay valid until the next step.
    const uint8_t* GetBlobField(int column, int& length) const;
    // Text "%d-%d-%d %d:%d:%d" as local calendar time; NULL, missing numbers or values
    // that make no time (years before 1970 included) give the default.
    int64_t GetDateTimeField(int column, int64_t defaultValue = 0) const;

    void Finalize();

private:
    void CheckStatement() const;
    void CheckField(int column) const;
    // Gives the statement back: finalized when owned, else reset. Returns the engine's code.
    int Release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool eof_ = true;
    int columns_ = 0;
    bool ownsStatement_ = false;
};

class CppSQLite3DB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    // Closes; a failure is swallowed (the engine closes the connection once its last
    // statement is finalized).
    virtual ~CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;

    // How the connection keeps other connections to the file out while it reads or writes.
    enum class Locking {
        // The engine's own byte-range locks: enough where every connection is of this machine,
        // or the file system carries them between machines.
        kLocal,
        // Before those, the database's lease ("<file>-lease", os/share_lease.h), one process
        // of one workstation at a time: for a database workstations share over a network
        // share that need not carry locks between them.
        kShareLease,
    };
    void Open(const std::u16string& path, Locking locking = Locking::kLocal);
    // A failure (for example a statement not yet finalized) throws and keeps the connection.
    void Close();

    // Ends the statement that runs on this connection with SQLITE_INTERRUPT; nothing when none
    // runs. Any thread may call it while the connection is open.
    void Interrupt();

    // How long a statement waits for a lock held elsewhere before SQLITE_BUSY.
    void SetBusyTimeout(int milliseconds);
    int GetBusyTimeout() const { return busyTimeoutMs_; }
    // Told once a statement has waited a second for the file (with the holder of the
    // database's lease, "<pid>-<host>", when another workstation's holds it): the user
    // hears why the program waits. On the thread that waits.
    void SetWaitNotice(std::function<void(const std::string& holder)> notice);

    // Runs one statement; 0 on success (never a change count). Every failure throws.
    int ExecDML(std::u16string_view sql);
    CppSQLite3Query ExecQuery(std::u16string_view sql);
    // The first column of the first row as a decimal number (NULL gives 0).
    int ExecScalar(std::u16string_view sql);
    // The same as text (NULL gives the empty text).
    std::u16string ExecScalarStr(std::u16string_view sql);
    CppSQLite3Statement CompileStatement(std::u16string_view sql);

private:
    void CheckDB() const;
    // Null when the text holds no statement.
    sqlite3_stmt* Compile(std::u16string_view sql);

    static int Busy(void* self, int count);
    void InstallBusyHandler();

    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
    std::function<void(const std::string&)> waitNotice_;
    std::chrono::steady_clock::time_point busySince_;
    bool busyTold_ = false;
};

// A copy with every "'" doubled, for text inside an SQL literal.
std::u16string EscapeSqlQuotes(std::u16string_view text);
