// The reading behind a record list's load: the ".rif" files of its folder, or the rows of its
// database, a batch at a time, each batch parsed side by side and handed on filtered in the
// listing's (the table's) order. It touches nothing of the list itself, so it runs on the
// calling thread for a reload and on a thread of its own for a load in the background.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/folder_entries.h"
#include "records/record_info.h"
#include "records/record_list_entry.h"

class CRQRecordDBManager;

namespace records {

// The list's filter as it stood when the load began.
struct RecordListFilter {
    bool needData = false;  // the sample file must exist (report-only records excepted)
    uint32_t selector = 0;  // 0 none; 1 to 12 the field that must equal `text`
    std::u16string text;
    bool Passes(const RecordInfo& record) const;
};

// An entry of the list when the load began: its name's key (TableNameKey), its update counter
// and the digest of the bytes it was read from (RecordDigest; 0: not known). Keys, not names:
// a list of 100,000 entries is noted without a string copied.
struct ListedEntry {
    uint64_t key = 0;
    int32_t counter = 0;
    uint64_t digest = 0;
};

// A record the reading hands on: its entry among those the list had when the load began (the
// entry whose name has the key of the record's, as the table tells names apart), or none; the
// record as read, or none when the entry stays as it is (its row kept its counter, its file
// the bytes the entry was read from), with the name then, by which the list makes sure of the
// entry. A record read anew has passed the filter, and comes with the digest of its bytes; an
// entry kept as it is has not been looked at (the list owns it).
struct LoadedRecord {
    static constexpr size_t kNoEntry = SIZE_MAX;
    size_t entry = kNoEntry;
    std::optional<RecordListEntry> record;
    std::u16string name;
    uint64_t digest = 0;
};
using RecordBatch = std::vector<LoadedRecord>;

// What one load reads.
struct RecordListInput {
    std::u16string folder;  // with its separator
    const os::FolderEntries* listing = nullptr;
    // What `listing` points into, when the reading may let it go once it has what it needs of
    // it (the rows' reading needs the names only to square the rows with).
    std::shared_ptr<const os::FolderEntries> listingOwner;
    RecordListFilter filter;
    // With the database: the open connection, and whether the rows are squared with the
    // folder's files (the first load of a folder).
    CRQRecordDBManager* db = nullptr;
    bool square = false;
    // The database was opened without its whole file's check: it runs beside the reading, and
    // the reading writes nothing to a database that fails it.
    bool checkWhole = false;
    // The list's entries when the load began, by index (the same folder's).
    std::vector<ListedEntry> listed;
};

// Takes one batch (in order); false stops the reading.
using TakeRecordBatch = std::function<bool(RecordBatch& batch)>;

// A record whose row was written or deleted while the reading ran, after the row had been
// read or where the reading could not see it: its entry in the list becomes this one (none:
// the record is not listed). The record has passed the filter.
struct RevisedRecord {
    std::u16string name;
    std::optional<RecordListEntry> record;
};

struct RecordListOutcome {
    bool whole = false;    // read to the end, not stopped: an entry it did not hand on is gone
    bool squared = false;  // the rows were squared with a whole listing of the folder
    bool damaged = false;  // the database failed its whole check: nothing was written to it
    // What was written or deleted while the rows were read, through the database's manager or
    // by another connection.
    std::vector<RevisedRecord> revised;
};

// Reads the list; stops before the next batch once `stop` is set. A reading stopped before its
// end squares nothing: no row is deleted for a file it did not come to. The database's lock is
// held for a short batch of rows at a time: a save or delete meanwhile goes ahead between
// them, and the reading squares its list with what they changed.
RecordListOutcome ReadRecordList(RecordListInput& input, const TakeRecordBatch& take, const std::atomic<bool>& stop);

// A record's name as the database's table tells names apart: its NOCASE folds ASCII letters
// only, so "É" and "é" name two records there. Rows, files and the list's entries are matched
// by it.
std::u16string TableName(std::u16string_view name);
// The same appended to `to`.
void AppendTableName(std::u16string& to, std::u16string_view name);
// A 64-bit digest of the name as the table tells names apart (equal for names TableName makes
// equal), made without a copy.
uint64_t TableNameKey(std::u16string_view name);
// Whether two names are one name as the table tells names apart.
bool SameTableName(std::u16string_view a, std::u16string_view b);
// A 64-bit digest of a ".rif"'s bytes (never 0): a file whose digest is its entry's holds what
// the entry was read from, whatever counter it carries.
uint64_t RecordDigest(const uint8_t* bytes, size_t size);

// Tests and fuzzing read a few records in many batches: `rows` records to a batch (0: the
// reading's own sizes). Any thread; loads that begin afterwards use it.
void SetBatchRowsForTesting(size_t rows);

}  // namespace records
