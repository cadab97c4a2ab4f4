#include "record_list_reading.h"

#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/file.h"
#include "core/memfile.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "os/usable_cpus.h"
#include "records/db/record_db_manager.h"

namespace records {

namespace {

// A record on its way into the list: a database row (the entry kept from the last load, or
// the bytes to parse) or a ".rif" file to read (by its name as listed in the open folder),
// and what they gave.
struct ParsedRow {
    std::u16string name;  // a database row's
    std::u16string path;
    const std::string* listedName = nullptr;
    std::vector<uint8_t> bytes;
    size_t keep = SIZE_MAX;  // the index of the old entry taken as it is
    bool fromFile = false;
    std::unique_ptr<RecordInfo> record;
    bool parsed = false;
};

constexpr size_t kParseBatch = 2048;
// Rows read under one hold of the database's lock, and the longest hold (a database on a slow
// share): a save of the window waits for no more.
constexpr size_t kRowsPerHold = 256;
constexpr std::chrono::milliseconds kLongestHold{5};
// Files are read in smaller batches: a slow folder (a share far away) still hands its first
// records on soon, and a stop is seen between them.
constexpr size_t kScanBatch = 512;
std::atomic<size_t> batchRowsForTesting{0};

size_t BatchRows(size_t usual) {
    const size_t rows = batchRowsForTesting.load();
    return rows ? rows : usual;
}

void ParseRow(ParsedRow& row, int folder, CMemFileExt& mem) {
    row.parsed = false;
    if (!row.fromFile && (row.keep != SIZE_MAX || row.bytes.empty())) return;
    if (!row.record) row.record = std::make_unique<RecordInfo>();
    if (row.fromFile) {
        row.parsed = folder >= 0 && row.listedName ? row.record->LoadAt(folder, row.listedName->c_str(), row.path, mem)
                                                   : row.record->Load(row.path, nullptr, &mem);
        return;
    }
    row.parsed = mem.Attach(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), row.path, {}) &&
                 row.record->ParseStream(mem);
}

// Reading and parsing are most of a large list's load: the rows of a batch that need it are
// read and parsed on up to four threads, each taking a stretch of the batch. The helpers are
// made once for the whole reading and wait between batches.
class RowParsers {
public:
    explicit RowParsers(int folder) : folder_(folder) {
        const size_t wanted = std::min<size_t>(4, os::UsableCpus());
        for (size_t s = 1; s < wanted; ++s) {
            try {
                helpers_.emplace_back([this, s] { Help(s - 1); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~RowParsers() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : helpers_) t.join();
    }

    void Parse(std::vector<ParsedRow>& batch, size_t count) {
        Begin(batch, count, true);
        Stretch(0, mem_);
        Finish();
    }

    // Parses the batch on the helpers alone while the caller goes on (reading the next batch's
    // rows); Finish waits for it. Without helpers the batch is parsed here and now.
    void Start(std::vector<ParsedRow>& batch, size_t count) {
        if (helpers_.empty()) return Parse(batch, count);
        Begin(batch, count, false);
    }
    void Finish() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    // The caller takes the first share when it parses too.
    void Begin(std::vector<ParsedRow>& batch, size_t count, bool callerHelps) {
        constexpr size_t kRowsPerThread = 64;
        const size_t workers = helpers_.size() + (callerHelps ? 1 : 0);
        const size_t shares = std::min(workers, std::max<size_t>(1, count / kRowsPerThread));
        {
            std::lock_guard lock(mutex_);
            batch_ = &batch;
            count_ = count;
            shares_ = shares;
            first_ = callerHelps ? 1 : 0;
            pending_ = shares - first_;
            ++round_;
        }
        wake_.notify_all();
    }
    void Stretch(size_t share, CMemFileExt& mem) {
        std::vector<ParsedRow>& batch = *batch_;
        for (size_t i = count_ * share / shares_; i < count_ * (share + 1) / shares_; ++i) ParseRow(batch[i], folder_, mem);
    }
    void Help(size_t helper) {
        CMemFileExt mem(4096);
        uint64_t seen = 0;
        for (;;) {
            size_t share = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || round_ != seen; });
                if (quit_) return;
                seen = round_;
                share = helper + first_;
                if (share >= shares_) continue;
            }
            Stretch(share, mem);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    const int folder_;
    CMemFileExt mem_{4096};
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<ParsedRow>* batch_ = nullptr;
    size_t count_ = 0, shares_ = 1, first_ = 1, pending_ = 0;
    uint64_t round_ = 0;
    bool quit_ = false;
};

bool FileExists(const std::u16string& path) {
    std::error_code ec;
    return std::filesystem::exists(ToPath(path), ec);
}

// The ".rif" files of the folder, in the listing's order. The folder is opened once and each
// file is read by its name in it: no path is looked up again for each of 100,000 files.
RecordListOutcome ReadRecordFiles(const RecordListInput& in, const TakeRecordBatch& take,
                                  const std::atomic<bool>& stop) {
    const std::filesystem::path dir = ToPath(in.folder);
    os::FolderEntries own;
    const os::FolderEntries* listing = in.listing;
    if (!listing && os::ListFolderEntries(dir, own)) listing = &own;
    if (!listing) return {true, false, false, {}};
    std::vector<const std::string*> listed;
    const std::vector<std::u16string> files = FindRecordInfoFiles(in.folder, listing, nullptr, &listed);
    const os::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RowParsers parsers(folder.get());
    std::vector<ParsedRow> batch(std::min(BatchRows(kScanBatch), files.size()));
    for (ParsedRow& row : batch) row.fromFile = true;
    for (size_t at = 0; at < files.size(); at += batch.size()) {
        if (stop) return {};
        const size_t n = std::min(batch.size(), files.size() - at);
        for (size_t i = 0; i < n; ++i) {
            batch[i].path.assign(in.folder).append(files[at + i]);
            batch[i].listedName = listed[at + i];
        }
        parsers.Parse(batch, n);
        RecordBatch out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i)
            if (batch[i].parsed && in.filter.Passes(*batch[i].record)) out.push_back(std::move(batch[i].record));
        if (!out.empty() && !take(out)) return {};
    }
    return {true, false, false, {}};
}

// The database's whole check on a thread of its own beside the reading.
class CheckBeside {
public:
    explicit CheckBeside(CRQRecordDBManager& db) : check_(db), done_(result_.get_future()) {
        try {
            thread_ = std::thread([this] { result_.set_value(check_.Run()); });
        } catch (const std::system_error&) {
            result_.set_value(check_.Run());
        }
    }
    ~CheckBeside() {
        check_.Cancel();
        if (thread_.joinable()) thread_.join();
    }
    CheckBeside(const CheckBeside&) = delete;
    CheckBeside& operator=(const CheckBeside&) = delete;

    // What the check found once it has ended; a stop meanwhile cuts it short.
    RecordDbCheck::Result Wait(const std::atomic<bool>& stop) {
        while (done_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (stop) check_.Cancel();
        return done_.get();
    }

private:
    RecordDbCheck check_;
    std::promise<RecordDbCheck::Result> result_;
    std::future<RecordDbCheck::Result> done_;
    std::thread thread_;
};

// The rows of the database, in the table's order; on the first load of a folder they are
// squared with its files.
RecordListOutcome ReadDatabaseRows(RecordListInput& in, const TakeRecordBatch& take, const std::atomic<bool>& stop) {
    CRQRecordDBManager& db = *in.db;
    // The whole file's check reads all of it: it runs on a connection of its own meanwhile.
    std::optional<CheckBeside> check;
    if (in.checkWhole) check.emplace(db);
    // The entries of the last load by their names as the table tells them apart.
    std::unordered_map<std::u16string, size_t> byName;
    byName.reserve(in.old.size());
    for (size_t i = 0; i < in.old.size(); ++i) byName.emplace(TableName(in.old[i]->name), i);

    // A job cut short (a kill, a power cut) can leave a row whose record is gone, or a record
    // without its row. The names on disk, upper case, each with its file, are gathered on a
    // thread of their own while the first rows are read; rows are squared with them as their
    // batch is taken. Squared only against a whole listing: a folder that could not be listed
    // would pass every row for a record that is gone.
    bool square = false;
    std::vector<std::u16string> rifFiles;
    // Upper-case name to its last file; further files of that name (in another case) are
    // chained through `sameName`.
    std::unordered_map<std::u16string, uint32_t> onDisk;
    std::vector<uint32_t> sameName;
    constexpr uint32_t kNoMore = UINT32_MAX;
    std::vector<char> listed;
    const auto gather = [&] {
        rifFiles = FindRecordInfoFiles(in.folder, in.listing, &square, nullptr, false);
        onDisk.reserve(rifFiles.size());
        sameName.assign(rifFiles.size(), kNoMore);
        for (size_t i = 0; i < rifFiles.size(); ++i) {
            const auto [it, fresh] = onDisk.try_emplace(
                os::ToUpper(std::u16string_view(rifFiles[i]).substr(0, rifFiles[i].size() - 4)), static_cast<uint32_t>(i));
            if (!fresh) {
                sameName[i] = it->second;
                it->second = static_cast<uint32_t>(i);
            }
        }
        listed.assign(rifFiles.size(), 0);
    };
    struct Gatherer {
        std::thread thread;
        void Wait() {
            if (thread.joinable()) thread.join();
        }
        ~Gatherer() { Wait(); }
    } gatherer;
    if (in.square) {
        try {
            gatherer.thread = std::thread(gather);
        } catch (const std::system_error&) {
            gather();
        }
    }
    // Marks the files of that name (any case) as listed; false when there is none.
    const auto markListed = [&](const std::u16string& upper) {
        const auto it = onDisk.find(upper);
        if (it == onDisk.end()) return false;
        for (uint32_t i = it->second; i != kNoMore; i = sameName[i]) listed[i] = 1;
        return true;
    };

    // The window saves and deletes records while the rows are read: the lock goes between
    // short batches of rows. The rows the table held at the start are read in its order; what
    // the manager wrote or deleted meanwhile, and the rows added after the start (by this
    // program or another on the same folder), are read once more as they stand at the end and
    // square the list: each record once, as saved, and none that was deleted.
    struct Watch {
        CRQRecordDBManager& db;
        const int64_t last = db.WatchChanges();
        ~Watch() { db.StopWatching(); }
    } watch{db};
    std::vector<std::u16string> changed;
    int64_t after = 0;
    std::vector<std::u16string> gone;
    bool readFailed = false;
    {
        // Rows are read a batch at a time; the batch's records are parsed side by side while
        // the next batch's rows are read, then taken in the table's order, so the list is the
        // same as one read row by row.
        const size_t parseBatch = BatchRows(kParseBatch);
        std::vector<ParsedRow> batches[2] = {std::vector<ParsedRow>(parseBatch), std::vector<ParsedRow>(parseBatch)};
        size_t current = 0, filled = 0;
        size_t parsing = 0;  // rows of the other batch being parsed
        bool taking = true;
        RowParsers parsers(-1);
        const auto takeParsed = [&] {
            if (parsing == 0) return;
            parsers.Finish();
            gatherer.Wait();
            std::vector<ParsedRow>& batch = batches[1 - current];
            RecordBatch out;
            out.reserve(parsing);
            for (size_t i = 0; i < parsing; ++i) {
                ParsedRow& row = batch[i];
                if (square && !markListed(os::ToUpper(row.name))) {
                    gone.push_back(row.name);
                    row.record.reset();  // parsed for nothing: the slot's next row starts afresh
                    continue;
                }
                std::unique_ptr<RecordInfo> record;
                if (row.keep != SIZE_MAX) {
                    record = std::move(in.old[row.keep]);
                    record->rifPath = row.path;
                } else if (row.parsed) {
                    record = std::move(row.record);
                }
                if (record && in.filter.Passes(*record)) out.push_back(std::move(record));
            }
            parsing = 0;
            if (!out.empty() && taking) taking = take(out);
        };
        const auto startParsing = [&] {
            takeParsed();
            if (filled == 0 || !taking) return;
            parsers.Start(batches[current], filled);
            parsing = filled;
            filled = 0;
            current = 1 - current;
        };
        // An entry kept from the last load whose row has the same counter needs no bytes. Each
        // is claimed once: the batch that takes it may be taken after later rows are read.
        std::vector<char> claimed(in.old.size(), 0);
        const CRQRecordDBManager::RowSink row = [&](const std::u16string& name, int32_t counter) -> std::vector<uint8_t>* {
            // The row's name becomes a path: nothing but a plain name may pass.
            if (!os::IsPlainName(name)) return nullptr;
            ParsedRow& slot = batches[current][filled++];
            slot.name = name;
            slot.path = in.folder + name + u".rif";
            slot.keep = SIZE_MAX;
            if (!byName.empty()) {
                const auto it = byName.find(TableName(name));
                if (it != byName.end() && !claimed[it->second] && in.old[it->second] &&
                    in.old[it->second]->UpdateCounter() == counter) {
                    slot.keep = it->second;
                    claimed[slot.keep] = 1;
                    return nullptr;
                }
            }
            return &slot.bytes;
        };
        while (taking && !stop) {
            // Never more rows than the batch has room for: the slots are the sink's.
            const size_t most = std::min(kRowsPerHold, parseBatch - filled);
            const int count = db.ReadRows(after, watch.last, most, kLongestHold, row, changed);
            if (count < 0) {
                readFailed = true;
                break;
            }
            if (filled == parseBatch) startParsing();
            if (count == 0) break;
        }
        if (!taking || stop) {
            if (parsing) parsers.Finish();
            return {};
        }
        startParsing();
        takeParsed();
        if (!taking || stop) return {};
    }
    gatherer.Wait();
    // A reading that failed partway, its last read of what came meanwhile included, says nothing
    // of the rows it did not come to: nothing is squared. A damaged file fails that way too, and
    // its check says so.
    const auto failed = [&]() -> RecordListOutcome {
        if (check && check->Wait(stop) == RecordDbCheck::Result::kFailed) return {false, false, true, {}};
        return {};
    };
    if (readFailed) return failed();

    // What changed while the rows were read, and the rows added since the start, as they
    // stand now: these records are the list's whatever the folder's listing said.
    std::vector<RevisedRecord> revised;
    std::unordered_map<std::u16string, size_t> revisedAt;  // by TableName
    {
        std::vector<std::vector<uint8_t>> bytes;
        const auto at = [&](const std::u16string& name) {
            const auto [it, fresh] = revisedAt.try_emplace(TableName(name), revised.size());
            if (fresh) {
                revised.push_back({name, nullptr});
                bytes.emplace_back();
            }
            return it->second;
        };
        if (!db.ReadRowsAtEnd(after, changed, [&](const std::u16string& name, int32_t) -> std::vector<uint8_t>* {
                return os::IsPlainName(name) ? &bytes[at(name)] : nullptr;
            }))
            return failed();
        // A name noted without its row now: the record was deleted.
        for (const std::u16string& name : changed)
            if (os::IsPlainName(name)) at(name);
        CMemFileExt mem(4096);
        for (size_t i = 0; i < revised.size(); ++i) {
            if (bytes[i].empty()) continue;
            auto record = std::make_unique<RecordInfo>();
            if (mem.Attach(bytes[i].data(), static_cast<uint32_t>(bytes[i].size()), in.folder + revised[i].name + u".rif",
                           {}) &&
                record->ParseStream(mem) && in.filter.Passes(*record))
                revised[i].record = std::move(record);
        }
    }
    const auto isRevised = [&](std::u16string_view name) { return revisedAt.count(TableName(name)) > 0; };

    if (check) {
        const RecordDbCheck::Result checked = check->Wait(stop);
        // A check cut short counts as neither: nothing is written, and the next start checks again.
        if (checked == RecordDbCheck::Result::kCutShort) return {};
        if (checked == RecordDbCheck::Result::kFailed) return {false, false, true, std::move(revised)};
    }
    // A stop from here on leaves the rest of the squaring to the next load.
    for (const auto& name : gone) {
        if (stop) return {};
        if (!isRevised(name)) db.DeleteRecord(name);
    }
    if (!square) return {true, false, false, std::move(revised)};
    // Records without their row join the list in the order of their names.
    std::vector<size_t> unlisted;
    for (size_t i = 0; i < rifFiles.size(); ++i)
        if (!listed[i]) unlisted.push_back(i);
    std::sort(unlisted.begin(), unlisted.end(), [&](size_t a, size_t b) { return rifFiles[a] < rifFiles[b]; });
    RecordBatch added;
    for (size_t i : unlisted) {
        if (stop) return {};
        auto record = std::make_unique<RecordInfo>();
        std::vector<uint8_t> bytes;
        if (!record->Load(in.folder + rifFiles[i], &bytes)) continue;
        db.UpdateRecord(bytes, record->name, record->UpdateCounter(), false);
        if (in.filter.Passes(*record)) added.push_back(std::move(record));
    }
    if (!added.empty()) take(added);
    return {true, true, false, std::move(revised)};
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
    if (needData && record.status != rif::kStatusReportOnly) {
        std::u16string data;
        record.GetDataFilePath(data, record.IsMultiPart() ? 0 : -1);
        if (!FileExists(data)) return false;
    }
    return true;
}

std::u16string TableName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

void SetBatchRowsForTesting(size_t rows) { batchRowsForTesting.store(rows); }

RecordListOutcome ReadRecordList(RecordListInput& input, const TakeRecordBatch& take, const std::atomic<bool>& stop) {
    return input.db ? ReadDatabaseRows(input, take, stop) : ReadRecordFiles(input, take, stop);
}

}  // namespace records
