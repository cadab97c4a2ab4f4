// A temporary program folder with an account database, and direct SQL on that file.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"

class AccountDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = ::testing::TempDir() + "accXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        folder_ = os::FromUtf8(t) + u"/";
    }
    void TearDown() override {
        db_.Close();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path DbFile() const { return dir_ / "RQExtDB.dat"; }

    // Runs SQL on the file through a connection of its own (the outside tool's view).
    void Sql(const std::string& sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(DbFile().c_str(), &h), SQLITE_OK);
        char* error = nullptr;
        int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error);
        std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(h);
        ASSERT_EQ(rc, SQLITE_OK) << message << " in " << sql;
    }
    // The first column of the first row as text; "<none>" without a row, "<null>" for NULL.
    std::string Scalar(const std::string& sql) {
        sqlite3* h = nullptr;
        std::string out = "<error>";
        if (sqlite3_open(DbFile().c_str(), &h) != SQLITE_OK) return out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(s, 0);
                out = text ? reinterpret_cast<const char*>(text) : "<null>";
            } else {
                out = rc == SQLITE_DONE ? "<none>" : "<error>";
            }
        }
        sqlite3_finalize(s);
        sqlite3_close(h);
        return out;
    }

    std::filesystem::path dir_;
    std::u16string folder_;
    CRQExtDBManager db_;
};
