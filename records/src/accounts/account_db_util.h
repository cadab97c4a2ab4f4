// Small helpers of the account database code: error logging and named transactions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debuglog.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "os/text.h"

namespace account_db {

inline constexpr int kSqlNull = 5;  // the engine's code of a NULL column

inline void LogDbError(std::u16string_view prefix, const CppSQLite3Exception& e) {
    DebugPrintf(u"%sCode=%d,Message=%s\n", prefix, e.ErrorCode(), e.ErrorMessage());
}

// "BEGIN TRANSACTION <name>;" on construction; "ROLLBACK TRANSACTION <name>;" on
// destruction unless Commit ran. A failed rollback is swallowed (the caller logs the cause).
class Transaction {
public:
    Transaction(CppSQLite3DB& db, std::u16string name) : db_(db), name_(std::move(name)) {
        db_.ExecDML(u"BEGIN TRANSACTION " + name_ + u";");
        begun_ = true;
    }
    ~Transaction() {
        if (!begun_ || committed_) return;
        try {
            db_.ExecDML(u"ROLLBACK TRANSACTION " + name_ + u";");
        } catch (const CppSQLite3Exception&) {
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit() {
        db_.ExecDML(u"COMMIT TRANSACTION " + name_ + u";");
        committed_ = true;
    }

private:
    CppSQLite3DB& db_;
    std::u16string name_;
    bool begun_ = false;
    bool committed_ = false;
};

// A NULL-aware integer column.
inline bool IntField(const CppSQLite3Query& q, int column, int64_t& value) {
    if (q.FieldDataType(column) == kSqlNull) {
        value = 0;
        return false;
    }
    int64_t v = 0;
    if (!os::ScanOne(q.GetStringField(column), v)) v = 0;
    value = v;
    return true;
}

inline int32_t IntFieldOr0(const CppSQLite3Query& q, int column) {
    int64_t v = 0;
    IntField(q, column, v);
    return static_cast<int32_t>(v);
}

}  // namespace account_db
