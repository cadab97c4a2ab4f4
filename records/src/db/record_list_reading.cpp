#include "record_list_reading.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/file.h"
#include "core/memfile.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"

namespace records {

namespace {

constexpr uint8_t kStatusReportOnly = 4;

// A record on its way into the list: a database row (the entry kept from the last load, or
// the bytes to parse) or a ".rif" file to read, and what they gave.
struct ParsedRow {
    std::u16string path;
    std::vector<uint8_t> bytes;
    size_t keep = SIZE_MAX;  // the index of the old entry taken as it is
    bool fromFile = false;
    std::unique_ptr<RecordInfo> record;
    bool parsed = false;
};

constexpr size_t kParseBatch = 2048;
// Files are read in smaller batches: a slow folder (a share far away) still hands its first
// records on soon, and a stop is seen between them.
constexpr size_t kScanBatch = 512;

// Reading and parsing are most of a large list's load: the rows of a batch that need it are
// read and parsed on up to four threads, each taking a stretch of the batch.
void ParseRows(std::vector<ParsedRow>& batch, size_t count) {
    const auto parse = [&batch](size_t from, size_t to) {
        CMemFileExt mem(4096);
        for (size_t i = from; i < to; ++i) {
            ParsedRow& row = batch[i];
            row.parsed = false;
            if (!row.fromFile && (row.keep != SIZE_MAX || row.bytes.empty())) continue;
            if (!row.record) row.record = std::make_unique<RecordInfo>();
            if (row.fromFile) {
                row.parsed = row.record->Load(row.path, nullptr, &mem);
                continue;
            }
            row.parsed = mem.Attach(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), row.path, {}) &&
                         row.record->ParseStream(mem);
        }
    };
    constexpr size_t kRowsPerThread = 64;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t shares = std::min<size_t>({4, cores, std::max<size_t>(1, count / kRowsPerThread)});
    std::vector<std::thread> helpers;
    size_t unhelped = shares;  // the first stretch no helper could be started for
    for (size_t s = 1; s < shares; ++s) {
        try {
            helpers.emplace_back(parse, count * s / shares, count * (s + 1) / shares);
        } catch (const std::system_error&) {
            unhelped = s;
            break;
        }
    }
    parse(0, count / shares);
    if (unhelped < shares) parse(count * unhelped / shares, count);
    for (auto& t : helpers) t.join();
}

bool FileExists(const std::u16string& path) {
    std::error_code ec;
    return std::filesystem::exists(ToPath(path), ec);
}

// The ".rif" files of the folder, in the listing's order.
RecordListOutcome ReadRecordFiles(const RecordListInput& in, const TakeRecordBatch& take,
                                  const std::atomic<bool>& stop) {
    const std::vector<std::u16string> files = FindRecordInfoFiles(in.folder, in.listing);
    std::vector<ParsedRow> batch(std::min(kScanBatch, files.size()));
    for (ParsedRow& row : batch) row.fromFile = true;
    for (size_t at = 0; at < files.size(); at += batch.size()) {
        if (stop) return {};
        const size_t n = std::min(batch.size(), files.size() - at);
        for (size_t i = 0; i < n; ++i) batch[i].path = in.folder + files[at + i];
        ParseRows(batch, n);
        RecordBatch out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i)
            if (batch[i].parsed && in.filter.Passes(*batch[i].record)) out.push_back(std::move(batch[i].record));
        if (!out.empty() && !take(out)) return {};
    }
    return {true, false};
}

// The rows of the database, in the table's order; on the first load of a folder they are
// squared with its files.
RecordListOutcome ReadDatabaseRows(RecordListInput& in, const TakeRecordBatch& take, const std::atomic<bool>& stop) {
    CRQRecordDBManager& db = *in.db;
    std::unordered_map<std::u16string, size_t> byName;
    byName.reserve(in.old.size());
    for (size_t i = 0; i < in.old.size(); ++i) byName.emplace(os::ToUpper(in.old[i]->name), i);

    // A job cut short (a kill, a power cut) can leave a row whose record is gone, or a record
    // without its row. The names on disk, upper case and sorted, each with its file; one flat
    // array rather than a tree of 100,000 nodes. Squared only against a whole listing: a
    // folder that could not be listed would pass every row for a record that is gone.
    bool square = false;
    std::vector<std::u16string> rifFiles;
    std::vector<std::pair<std::u16string, uint32_t>> onDisk;
    std::vector<char> listed;
    if (in.square) {
        rifFiles = FindRecordInfoFiles(in.folder, in.listing, &square);
        onDisk.reserve(rifFiles.size());
        for (size_t i = 0; i < rifFiles.size(); ++i)
            onDisk.emplace_back(os::ToUpper(std::u16string_view(rifFiles[i]).substr(0, rifFiles[i].size() - 4)),
                                static_cast<uint32_t>(i));
        std::sort(onDisk.begin(), onDisk.end());
        listed.assign(rifFiles.size(), 0);
    }
    // Marks the files of that name (any case) as listed; false when there is none.
    const auto markListed = [&](const std::u16string& upper) {
        auto it = std::lower_bound(onDisk.begin(), onDisk.end(), upper,
                                   [](const auto& entry, const std::u16string& key) { return entry.first < key; });
        bool any = false;
        for (; it != onDisk.end() && it->first == upper; ++it) listed[it->second] = any = true;
        return any;
    };
    std::vector<std::u16string> gone;
    {
        std::unique_ptr<RecordDbQuery> rows = db.QueryAll();
        if (!rows) return {};
        // Rows are read a batch at a time; the batch's records are parsed side by side, then
        // taken in the table's order, so the list is the same as one read row by row.
        std::vector<ParsedRow> batch(kParseBatch);
        size_t filled = 0;
        bool taking = true;
        const auto takeBatch = [&] {
            ParseRows(batch, filled);
            RecordBatch out;
            out.reserve(filled);
            for (size_t i = 0; i < filled; ++i) {
                ParsedRow& row = batch[i];
                std::unique_ptr<RecordInfo> record;
                if (row.keep != SIZE_MAX) {
                    record = std::move(in.old[row.keep]);
                    record->rifPath = row.path;
                } else if (row.parsed) {
                    record = std::move(row.record);
                }
                if (record && in.filter.Passes(*record)) out.push_back(std::move(record));
            }
            filled = 0;
            if (!out.empty()) taking = take(out);
        };
        std::u16string name;
        int32_t counter = 0;
        // An entry kept from the last load whose row has the same counter needs no bytes.
        size_t keep = SIZE_MAX;
        const auto kept = [&](const std::u16string& row, int32_t rowCounter) {
            keep = SIZE_MAX;
            if (byName.empty()) return true;
            const auto it = byName.find(os::ToUpper(row));
            if (it != byName.end() && in.old[it->second] && in.old[it->second]->UpdateCounter() == rowCounter)
                keep = it->second;
            return keep == SIZE_MAX;
        };
        while (taking && !stop && db.NextRow(*rows, name, counter, batch[filled].bytes, kept)) {
            // The row's name becomes a path: nothing but a plain name may pass.
            if (!IsPlainName(name)) continue;
            if (square && !markListed(os::ToUpper(name))) {
                gone.push_back(name);
                continue;
            }
            ParsedRow& row = batch[filled];
            row.path = in.folder + name + u".rif";
            row.keep = keep;
            if (++filled == batch.size()) takeBatch();
        }
        if (!taking || stop) return {};
        takeBatch();
        if (!taking || stop) return {};
    }
    for (const auto& name : gone) db.DeleteRecord(name);
    if (!square) return {true, false};
    RecordBatch added;
    for (size_t i = 0; i < rifFiles.size(); ++i) {
        if (listed[i]) continue;
        auto record = std::make_unique<RecordInfo>();
        std::vector<uint8_t> bytes;
        if (!record->Load(in.folder + rifFiles[i], &bytes)) continue;
        db.UpdateRecord(bytes, record->name, record->UpdateCounter(), false);
        if (in.filter.Passes(*record)) added.push_back(std::move(record));
    }
    if (!added.empty()) take(added);
    return {true, true};
}

}  // namespace

bool RecordListFilter::Passes(const RecordInfo& record) const {
    if (selector >= 1 && selector <= 12) {
        std::u16string field;
        if (selector == 1) field = record.extraText;
        else if (selector <= 4) field = record.texts[selector + 7];  // texts 10 to 12
        else if (selector <= 11) record.GetCustomValue(selector - 2, field);  // values 3 to 9
        else field = record.texts[6];  // text 7
        if (field != text) return false;
    }
    if ((options & kRecordFilterNeedData) && record.status != kStatusReportOnly) {
        std::u16string data;
        record.GetDataFilePath(data, record.IsMultiPart() ? 0 : -1);
        if (!FileExists(data)) return false;
    }
    return true;
}

RecordListOutcome ReadRecordList(RecordListInput& input, const TakeRecordBatch& take, const std::atomic<bool>& stop) {
    return input.db ? ReadDatabaseRows(input, take, stop) : ReadRecordFiles(input, take, stop);
}

}  // namespace records
