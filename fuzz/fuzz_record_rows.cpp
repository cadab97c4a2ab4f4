// Rows of the record database ("RecInfo.db") and of the import cache's database
// ("RQCache.db") as they are read back from files that any workstation sharing the folder
// may have written: the record list loaded from its database, and the cache's look-up of
// each row's name. The input is up to eight rows, each: a byte whose value modulo 5 gives
// the type of the stored counter or time (0 text, 1 integer, 2 real, 3 NULL, 4 blob), whose
// bit 7 says the record's ".rif" is gone from the folder and bit 6 that the record has no
// row (a ".rif" beside the database that the list adds to it), then three texts of a length
// byte each (the name, the counter or time, the file extension) and the record bytes (two
// length bytes, little-endian), which are the row's and the ".rif"'s. The list is loaded
// twice, the second time keeping what the first parsed and stamping the rows' names as
// imported, as after an archive import. A row's name never leads a path out of its folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/file.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "fuzz_record_list.h"
#include "fuzz_scratch.h"
#include "os/text.h"
#include "records/db/data_cache_manager.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    int kind = 0;
    bool onDisk = true, inDatabase = true;
    std::string name, value, ext, bytes;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Next(Row& row) {
        if (p_ == end_) return false;
        row.kind = *p_ % 5;
        row.onDisk = !(*p_ & 0x80);
        row.inDatabase = !(*p_ & 0x40);
        ++p_;
        return Text(row.name, 1) && Text(row.value, 1) && Text(row.ext, 1) && Text(row.bytes, 2);
    }

private:
    bool Text(std::string& out, int lengthBytes) {
        if (end_ - p_ < lengthBytes) return false;
        size_t n = *p_++;
        if (lengthBytes == 2) n |= size_t(*p_++) << 8;
        n = std::min<size_t>(n, end_ - p_);
        out.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
};

// The stored value in the type the row asks for; values are always bound, never spliced.
constexpr char16_t kTyped[] =
    u"CASE ?9 WHEN 0 THEN ?8 WHEN 1 THEN CAST(?8 AS INTEGER) WHEN 2 THEN CAST(?8 AS REAL) "
    u"WHEN 3 THEN NULL ELSE CAST(?8 AS BLOB) END";

void Insert(CppSQLite3DB& db, std::u16string_view sql, const Row& row, bool withBlob) {
    try {
        CppSQLite3Statement s = db.CompileStatement(sql);
        s.BindText(1, os::FromUtf8(row.name));
        s.BindText(2, os::FromUtf8(row.ext));
        if (withBlob) s.BindBlob(3, row.bytes.data(), static_cast<int>(row.bytes.size()));
        else s.BindText(3, u"");
        s.BindText(8, os::FromUtf8(row.value));
        s.BindInt(9, row.kind);
        s.ExecDML();
    } catch (const CppSQLite3Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536 || fuzz::Scratch().empty()) return 0;
    const fs::path folder = fuzz::Scratch() / "rows";
    static const bool made = [&] {
        std::error_code ec;
        fs::create_directories(folder, ec);
        CRQRecordDBManager records;
        records.SetPath(FromPath(folder / "RecInfo.db"));
        return records.CreateDatabase();
    }();
    static CRQDataCacheManager cache(FromPath(folder) + u"/");
    if (!made || !cache.IsOpen()) return 0;

    std::vector<Row> rows;
    Input in(data, size);
    for (Row row; rows.size() < 8 && in.Next(row);) rows.push_back(row);
    // The folder as the last input left it, less all but the two databases.
    const auto database = [](const std::string& name) {
        std::string_view file = name;
        for (std::string_view suffix : {"-journal", "-wal", "-shm"})
            if (file.ends_with(suffix)) file.remove_suffix(suffix.size());
        return file == "RecInfo.db" || file == "RQCache.db";
    };
    std::error_code ec;
    fuzz::OpenUpFolder(folder);
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (!database(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (!database(entry.path().filename().string())) return 0;
    for (const Row& row : rows) {
        // Only a name the list could take becomes a file: anything else would be written
        // somewhere else or nowhere. A later row of the same name replaces the file.
        const bool plain = !row.name.empty() && row.name != "." && row.name != ".." &&
                           row.name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
        if (!row.onDisk || !plain) continue;
        fs::remove(folder / (row.name + ".rif"), ec);
        if (!fuzz::WriteNewFile(folder / (row.name + ".rif"), row.bytes)) return 0;
    }
    {
        CppSQLite3DB db;
        try {
            db.Open(FromPath(folder / "RecInfo.db"));
            db.ExecDML(u"DELETE FROM RQ_RECORD;");
            CppSQLite3DB cacheDb;
            cacheDb.Open(FromPath(folder / "RQCache.db"));
            cacheDb.ExecDML(u"DELETE FROM RQ_CACHE_DATA;");
            for (const Row& row : rows) {
                if (row.inDatabase)
                    Insert(db,
                           std::u16string(u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?1,") + kTyped +
                               u",?3)",
                           row, true);
                Insert(cacheDb,
                       std::u16string(u"INSERT INTO RQ_CACHE_DATA (FileName,FileExt,ImportTime) VALUES (?1,?2,") +
                           kTyped + u")",
                       row, false);
            }
        } catch (const CppSQLite3Exception&) {
            return 0;
        }
    }

    CHolterRecordManager list;
    list.SetFolder(FromPath(folder) + u"/");
    list.SetUseDatabase(true);
    const std::u16string prefix = FromPath(folder) + u"/";
    for (int load = 0; load < 2; ++load) {
        if (load == 1) {
            // As after an archive import: the records of those names are stamped imported.
            std::vector<std::u16string> names;
            for (const Row& row : rows) names.push_back(os::FromUtf8(row.name));
            list.AddImportedNames(names);
        }
        list.Reload();
        fuzz::CheckRecordsInFolder(list, prefix);
    }
    for (const Row& row : rows) {
        CacheEntry entry;
        cache.Lookup(entry, FromPath(folder / "remote") + u"/" + os::FromUtf8(row.name));
    }
    return 0;
}
