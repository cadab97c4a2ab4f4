#include "record_list_reading.h"

#include <fcntl.h>
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/file.h"
#include "core/memfile.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "os/usable_cpus.h"
#include "records/db/record_db_manager.h"

namespace records {

namespace {

// A record on its way into the list: a database row (an entry of the list kept as it is, or the
// bytes to parse) or a ".rif" file to read (by its name as listed in the open folder), and
// what they gave.
struct ParsedRow {
    std::u16string name;  // a database row's
    std::u16string path;
    const std::string* listedName = nullptr;
    std::vector<uint8_t> bytes;
    size_t entry = LoadedRecord::kNoEntry;  // the list's entry of the row's name
    bool keep = false;                      // that entry stays as it is: nothing to parse
    bool fromFile = false;
    std::unique_ptr<RecordInfo> record;
    bool parsed = false;
    uint64_t digest = 0;  // of the bytes parsed
    // What the list keeps of a record parsed that passes the filter, made where it was parsed:
    // made on the reading's own thread (texts folded and packed, fresh memory touched), it was a
    // large part of that thread's time, and that thread is the one the whole reading waits for.
    std::optional<RecordListEntry> made;
    // The folder's files of the row's name, looked for beside the parsing once the folder's files
    // are gathered: how many (their places among the files, at most two), or -1 where the
    // reading's own thread looks for them.
    int filesFound = -1;
    uint32_t filesAt[2] = {0, 0};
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

void ParseRow(ParsedRow& row, int folder, const RecordListFilter& filter, CMemFileExt& mem) {
    row.parsed = false;
    row.made.reset();
    if (!row.fromFile && (row.keep || row.bytes.empty())) return;
    if (!row.record) row.record = std::make_unique<RecordInfo>();
    if (row.fromFile) {
        row.parsed = folder >= 0 && row.listedName ? row.record->LoadAt(folder, row.listedName->c_str(), row.path, mem)
                                                   : row.record->Load(row.path, nullptr, &mem);
        if (row.parsed) row.digest = RecordDigest(mem.GetBufferPtr(), static_cast<size_t>(mem.GetLength()));
    } else {
        row.parsed = mem.Attach(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), row.path, {}) &&
                     row.record->ParseStream(mem);
        if (row.parsed) row.digest = RecordDigest(row.bytes.data(), row.bytes.size());
    }
    if (row.parsed && filter.Passes(*row.record)) row.made.emplace(*row.record);
}

// Reading and parsing are most of a large list's load: the rows of a batch that need it are
// read and parsed on up to four threads, each taking a stretch of the batch. The helpers are
// made once for the whole reading and wait between batches.
class RowParsers {
public:
    RowParsers(int folder, const RecordListFilter& filter) : folder_(folder), filter_(filter) {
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

    void Parse(std::vector<ParsedRow>& batch, size_t count, std::function<void(ParsedRow&)> also = {}) {
        Begin(batch, count, true, std::move(also));
        Stretch(0, mem_);
        Finish();
    }

    // Parses the batch on the helpers alone while the caller goes on (reading the next batch's
    // rows), and does `also` for each row there; Finish waits for it. Without helpers the batch
    // is parsed here and now.
    void Start(std::vector<ParsedRow>& batch, size_t count, std::function<void(ParsedRow&)> also) {
        if (helpers_.empty()) return Parse(batch, count, std::move(also));
        Begin(batch, count, false, std::move(also));
    }
    void Finish() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    // The caller takes the first share when it parses too.
    void Begin(std::vector<ParsedRow>& batch, size_t count, bool callerHelps, std::function<void(ParsedRow&)> also) {
        constexpr size_t kRowsPerThread = 64;
        const size_t workers = helpers_.size() + (callerHelps ? 1 : 0);
        const size_t shares = std::min(workers, std::max<size_t>(1, count / kRowsPerThread));
        {
            std::lock_guard lock(mutex_);
            batch_ = &batch;
            also_ = std::move(also);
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
        for (size_t i = count_ * share / shares_; i < count_ * (share + 1) / shares_; ++i) {
            ParseRow(batch[i], folder_, filter_, mem);
            if (also_) also_(batch[i]);
        }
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
    const RecordListFilter& filter_;
    CMemFileExt mem_{4096};
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<ParsedRow>* batch_ = nullptr;
    std::function<void(ParsedRow&)> also_;
    size_t count_ = 0, shares_ = 1, first_ = 1, pending_ = 0;
    uint64_t round_ = 0;
    bool quit_ = false;
};

bool FileExists(const std::u16string& path) {
    std::error_code ec;
    return std::filesystem::exists(ToPath(path), ec);
}

// The list's entries when the load began, by their names as the table tells them apart. A
// record read is matched to its entry, each entry once: of entries whose names the table takes
// for one (files that differ in an ASCII letter's case), one with the record's counter first.
class ListedEntries {
public:
    explicit ListedEntries(const std::vector<ListedEntry>& listed) : listed_(listed), claimed_(listed.size(), 0) {
        byName_.reserve(listed.size());
        for (size_t i = 0; i < listed.size(); ++i) byName_.emplace(listed[i].key, i);
    }
    // The entry of the name not claimed yet, now claimed; kNoEntry when there is none.
    size_t Claim(std::u16string_view name, int32_t counter) {
        if (byName_.empty()) return LoadedRecord::kNoEntry;
        const auto [first, last] = byName_.equal_range(TableNameKey(name));
        size_t any = LoadedRecord::kNoEntry;
        for (auto it = first; it != last; ++it) {
            if (claimed_[it->second]) continue;
            if (listed_[it->second].counter == counter) return Take(it->second);
            if (any == LoadedRecord::kNoEntry) any = it->second;
        }
        return any == LoadedRecord::kNoEntry ? any : Take(any);
    }
    bool SameCounter(size_t entry, int32_t counter) const {
        return entry != LoadedRecord::kNoEntry && listed_[entry].counter == counter;
    }
    // A record read from its file: its entry, which it replaces unless the file holds the
    // bytes the entry was read from. (A file written afresh, not saved again, may keep the
    // counter its entry had: only a row's counter, or the bytes, say unchanged.)
    LoadedRecord Match(const RecordInfo& record, uint64_t digest) {
        return Match(record, digest, [&] { return RecordListEntry(record); });
    }
    // The same with the entry made already.
    LoadedRecord Match(const RecordInfo& record, uint64_t digest, RecordListEntry& made) {
        return Match(record, digest, [&] { return std::move(made); });
    }

private:
    template <typename MakeEntry>
    LoadedRecord Match(const RecordInfo& record, uint64_t digest, MakeEntry&& make) {
        const size_t entry = Claim(record.name, record.UpdateCounter());
        if (entry != LoadedRecord::kNoEntry && digest != 0 && listed_[entry].digest == digest)
            return {entry, std::nullopt, record.name, 0};
        return {entry, make(), {}, digest};
    }

    size_t Take(size_t entry) {
        claimed_[entry] = 1;
        return entry;
    }

    const std::vector<ListedEntry>& listed_;
    std::unordered_multimap<uint64_t, size_t> byName_;
    std::vector<char> claimed_;
};

// The ".rif" files of the folder, in the listing's order. The folder is opened once and each
// file is read by its name in it: no path is looked up again for each of 100,000 files.
RecordListOutcome ReadRecordFiles(const RecordListInput& in, const TakeRecordBatch& take,
                                  const std::atomic<bool>& stop) {
    const std::filesystem::path dir = ToPath(in.folder);
    os::FolderEntries own;
    const os::FolderEntries* listing = in.listing;
    if (!listing && os::ListFolderEntries(dir, own)) listing = &own;
    if (!listing) return {true, false, false, {}};
    // The names, and where the listing has each, are held for as long as the reading lasts: in
    // one block, not a string each.
    records::NameBlock files;
    std::vector<uint32_t> listed;
    FindRecordInfoFiles(in.folder, listing, files, nullptr, &listed);
    const os::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ListedEntries entries(in.listed);
    RowParsers parsers(folder.get(), in.filter);
    std::vector<ParsedRow> batch(std::min(BatchRows(kScanBatch), files.size()));
    for (ParsedRow& row : batch) row.fromFile = true;
    for (size_t at = 0; at < files.size(); at += batch.size()) {
        if (stop) return {};
        const size_t n = std::min(batch.size(), files.size() - at);
        for (size_t i = 0; i < n; ++i) {
            batch[i].path.assign(in.folder).append(files[at + i]);
            batch[i].listedName = &(*listing)[listed[at + i]].name;
        }
        parsers.Parse(batch, n);
        RecordBatch out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i)
            if (batch[i].made) out.push_back(entries.Match(*batch[i].record, batch[i].digest, *batch[i].made));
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

// The folder's ".rif" files by their names as the table tells them apart, gathered on a thread
// of their own while the first rows are read, to square the rows with: a job cut short (a kill,
// a power cut) can leave a row whose record is gone, or a record without its row. Only a whole
// listing squares anything: a folder that could not be listed would pass every row for a
// record that is gone.
class FolderFiles {
public:
    // Takes over the input's listing: it goes as soon as the files are gathered. A `stop` set
    // meanwhile ends the gathering early, with the folder not whole.
    FolderFiles(RecordListInput& in, bool gather, const std::atomic<bool>& stop)
        : folder_(in.folder), listing_(in.listing), listingOwner_(std::move(in.listingOwner)), stop_(stop) {
        in.listing = nullptr;
        if (!gather) {
            Release();
            return;
        }
        try {
            thread_ = std::thread([this] { Gather(); });
        } catch (const std::system_error&) {
            Gather();
        }
    }
    ~FolderFiles() { Wait(); }
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    // Whether the folder was listed whole (false when not gathered).
    bool Whole() {
        Wait();
        return whole_;
    }
    // Whether the files are gathered (Whole need not wait): from then on they may be looked for
    // on any thread.
    bool Gathered() const { return gathered_.load(std::memory_order_acquire); }
    // The places of the files of the row's name, at most two: how many, -1 when there are more.
    int Find(std::u16string_view name, uint32_t (&at)[2]) const {
        int found = 0;
        ForEachOf(name, [&](uint32_t i) {
            if (found < 2) at[found] = i;
            ++found;
        });
        return found <= 2 ? found : -1;
    }
    // Marks the files of the row's name as having their row; false when there is none.
    bool MarkListed(std::u16string_view name) {
        bool any = false;
        ForEachOf(name, [&](uint32_t i) {
            listed_[i] = 1;
            any = true;
        });
        return any;
    }
    // The same with the files found already.
    bool MarkFound(const uint32_t* at, int found) {
        for (int i = 0; i < found; ++i) listed_[at[i]] = 1;
        return found > 0;
    }
    // The files without a row, in the order of their names.
    std::vector<std::u16string> Unlisted() const {
        std::vector<std::u16string> out;
        for (size_t i = 0; i < files_.size(); ++i)
            if (!listed_[i]) out.emplace_back(files_[i]);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // A file by the key of its name (TableNameKey); files of one key lie side by side.
    struct KeyAt {
        uint64_t key;
        uint32_t at;
    };

    void Wait() {
        if (thread_.joinable()) thread_.join();
    }
    template <typename Each>
    void ForEachOf(std::u16string_view name, Each&& each) const {
        const uint64_t key = TableNameKey(name);
        auto it = std::lower_bound(byKey_.begin(), byKey_.end(), key, [](const KeyAt& k, uint64_t v) { return k.key < v; });
        for (; it != byKey_.end() && it->key == key; ++it)
            if (SameTableName(Title(it->at), name)) each(it->at);
    }
    std::u16string_view Title(size_t i) const { return files_[i].substr(0, files_[i].size() - 4); }

    void Gather() {
        FindRecordInfoFiles(folder_, listing_, files_, &whole_, nullptr, false, &stop_);
        byKey_.reserve(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) byKey_.push_back({TableNameKey(Title(i)), static_cast<uint32_t>(i)});
        std::sort(byKey_.begin(), byKey_.end(), [](const KeyAt& a, const KeyAt& b) { return a.key < b.key; });
        listed_.assign(files_.size(), 0);
        gathered_.store(true, std::memory_order_release);
        Release();
    }
    void Release() {
        listing_ = nullptr;
        const bool last = listingOwner_.use_count() == 1;
        listingOwner_.reset();
        // The names were allocated on the thread that listed them, whose arena keeps the freed
        // pages resident: they go back while the rows are read, not at the reading's end (a stopped
        // reading's are not: the program's end would wait for it).
        if (last && !stop_) ::malloc_trim(0);
    }

    const std::u16string folder_;
    const os::FolderEntries* listing_;
    std::shared_ptr<const os::FolderEntries> listingOwner_;
    const std::atomic<bool>& stop_;
    std::thread thread_;
    bool whole_ = false;
    std::atomic<bool> gathered_{false};
    // 100,000 files are held for as long as the reading lasts: their names in one block, and
    // a sorted table of their keys rather than a hash map's node each.
    NameBlock files_;
    std::vector<KeyAt> byKey_;
    std::vector<char> listed_;
};

// Watching the database's writes for as long as the reading lasts.
struct Watch {
    CRQRecordDBManager& db;
    const int64_t last = db.WatchChanges();  // the table's last row when the reading began
    ~Watch() { db.StopWatching(); }
};

// The rows the table held when the reading began, in its order, a short hold of the lock at a
// time: the window's saves and deletes go ahead between two holds. The rows of a batch are
// parsed side by side while the next batch's rows are read, then handed on in the table's
// order, so the list is the same as one read row by row.
class RowReading {
public:
    RowReading(RecordListInput& in, const Watch& watch, FolderFiles& folder, const TakeRecordBatch& take,
               const std::atomic<bool>& stop)
        : in_(in), db_(*in.db), watch_(watch), folder_(folder), take_(take), stop_(stop), entries_(in.listed) {}

    // False when the reading failed or was stopped, or the list would take no more.
    bool Run() {
        while (taking_ && !stop_) {
            // Never more rows than the batch has room for: the slots are the sink's.
            const size_t most = std::min(kRowsPerHold, parseBatch_ - filled_);
            const int count = db_.ReadRows(after_, watch_.last, most, kLongestHold,
                                           [this](const std::u16string& name, int32_t counter) { return Sink(name, counter); },
                                           changed_, &rowids_);
            if (count < 0) {
                failed_ = true;
                break;
            }
            if (filled_ == parseBatch_) StartParsing();
            if (count == 0) break;
        }
        if (!taking_ || stop_) {
            if (parsing_) parsers_.Finish();
            return false;
        }
        // What was read before a failure is handed on all the same.
        StartParsing();
        TakeParsed();
        return !failed_ && taking_ && !stop_;
    }
    bool Failed() const { return failed_; }
    int64_t After() const { return after_; }
    // The names the manager wrote or deleted meanwhile, noted up to the last hold.
    std::vector<std::u16string>& Changed() { return changed_; }
    // The rows read whose record's file is gone.
    const std::vector<std::u16string>& Gone() const { return gone_; }
    ListedEntries& Entries() { return entries_; }
    void ForgetRowsRead() {
        std::vector<int64_t>().swap(rowids_);
        std::u16string().swap(names_);
        std::vector<uint32_t>().swap(nameEnds_);
    }
    // The rows read, by row id: their names as the table tells them apart.
    std::vector<std::pair<int64_t, std::u16string>> RowsRead() const {
        std::vector<std::pair<int64_t, std::u16string>> rows;
        rows.reserve(rowids_.size());
        for (size_t i = 0; i < rowids_.size() && i < nameEnds_.size(); ++i) {
            const uint32_t begin = i == 0 ? 0 : nameEnds_[i - 1];
            rows.emplace_back(rowids_[i], names_.substr(begin, nameEnds_[i] - begin));
        }
        return rows;
    }

private:
    std::vector<uint8_t>* Sink(const std::u16string& name, int32_t counter) {
        // In place: a name made and dropped for each of 100,000 rows is time the whole reading
        // waits for.
        AppendTableName(names_, name);
        nameEnds_.push_back(static_cast<uint32_t>(names_.size()));
        // The row's name becomes a path: nothing but a plain name may pass.
        if (!os::IsPlainName(name)) return nullptr;
        ParsedRow& slot = batches_[current_][filled_++];
        slot.name = name;
        slot.filesFound = -1;
        slot.path.assign(in_.folder).append(name).append(u".rif");
        slot.entry = entries_.Claim(name, counter);
        // An entry whose row kept its counter needs no bytes.
        slot.keep = entries_.SameCounter(slot.entry, counter);
        return slot.keep ? nullptr : &slot.bytes;
    }

    void StartParsing() {
        TakeParsed();
        if (filled_ == 0 || !taking_) return;
        // Once the folder's files are gathered the rows' files are looked for beside the parsing:
        // the reading's own thread is the one the whole reading waits for.
        std::function<void(ParsedRow&)> find;
        if (in_.square && folder_.Gathered())
            find = [this](ParsedRow& row) { row.filesFound = folder_.Find(row.name, row.filesAt); };
        parsers_.Start(batches_[current_], filled_, std::move(find));
        parsing_ = filled_;
        filled_ = 0;
        current_ = 1 - current_;
    }

    void TakeParsed() {
        if (parsing_ == 0) return;
        parsers_.Finish();
        const bool square = in_.square && folder_.Whole();
        std::vector<ParsedRow>& batch = batches_[1 - current_];
        RecordBatch out;
        out.reserve(parsing_);
        for (size_t i = 0; i < parsing_; ++i) {
            ParsedRow& row = batch[i];
            // A file the listing did not have may have come since (another workstation's record,
            // its row given a row id the reading had yet to come to).
            const bool listed = !square || (row.filesFound >= 0 ? folder_.MarkFound(row.filesAt, row.filesFound)
                                                                 : folder_.MarkListed(row.name));
            if (!listed && !FileExists(row.path)) {
                gone_.push_back(row.name);
                continue;
            }
            if (row.keep) out.push_back({row.entry, std::nullopt, row.name, 0});
            else if (row.made) out.push_back({row.entry, std::move(row.made), {}, row.digest});
        }
        parsing_ = 0;
        if (!out.empty() && taking_) taking_ = take_(out);
    }

    RecordListInput& in_;
    CRQRecordDBManager& db_;
    const Watch& watch_;
    FolderFiles& folder_;
    const TakeRecordBatch& take_;
    const std::atomic<bool>& stop_;
    ListedEntries entries_;
    const size_t parseBatch_ = BatchRows(kParseBatch);
    std::vector<ParsedRow> batches_[2] = {std::vector<ParsedRow>(parseBatch_), std::vector<ParsedRow>(parseBatch_)};
    size_t current_ = 0, filled_ = 0;
    size_t parsing_ = 0;  // rows of the other batch being parsed
    bool taking_ = true, failed_ = false;
    RowParsers parsers_{-1, in_.filter};
    int64_t after_ = 0;
    std::vector<std::u16string> changed_;
    std::vector<std::u16string> gone_;
    std::vector<int64_t> rowids_;
    // The rows' names as the table tells them apart, one after another (a string each would
    // take some 80 bytes a row for as long as the reading lasts), and where each ends.
    std::u16string names_;
    std::vector<uint32_t> nameEnds_;
};

// The names whose rows another connection (another workstation on the same folder) added or
// took away among the rows the reading had read: it may have given a new row the id of one
// deleted, and its deletes are not noted. Read through the names' index a hold at a time.
// False when the names could not be read.
bool NamesOthersChanged(CRQRecordDBManager& db, std::vector<std::pair<int64_t, std::u16string>> read, int64_t after,
                        const std::atomic<bool>& stop, std::vector<std::u16string>& names) {
    std::vector<std::pair<int64_t, std::u16string>> now;
    std::u16string from;
    for (;;) {
        if (stop) return false;
        const int count = db.ReadNames(from, kRowsPerHold, kLongestHold, now);
        if (count < 0) return false;
        if (count == 0) break;
    }
    for (auto& row : now) row.second = TableName(row.second);
    std::sort(now.begin(), now.end());
    // `read` is in row id order already.
    auto n = now.begin();
    for (const auto& [rowid, name] : read) {
        while (n != now.end() && n->first < rowid) {
            names.push_back(n->second);  // a row among those read that the reading never saw
            ++n;
        }
        if (n != now.end() && n->first == rowid) {
            if (n->second != name) {
                names.push_back(name);
                names.push_back(n->second);
            }
            ++n;
        } else {
            names.push_back(name);  // gone, or moved to another row
        }
    }
    // The rows after the last one read are read at the end anyway.
    for (; n != now.end() && n->first <= after; ++n) names.push_back(n->second);
    return true;
}

// What was written or deleted while the rows were read, and the rows added since the reading
// began, as they stand now: these records are the list's whatever the folder's listing said.
// False when they could not be read.
bool ReadRevisions(RecordListInput& in, RowReading& reading, const std::atomic<bool>& stop,
                   std::vector<RevisedRecord>& revised) {
    CRQRecordDBManager& db = *in.db;
    std::vector<std::u16string> names = std::move(reading.Changed());
    if (db.OthersWroteSinceWatching() && !NamesOthersChanged(db, reading.RowsRead(), reading.After(), stop, names))
        return false;
    // Not needed again: they go before the reading waits for the whole file's check.
    reading.ForgetRowsRead();
    std::unordered_map<std::u16string, size_t> at;  // by TableName
    std::vector<std::vector<uint8_t>> bytes;
    const auto slot = [&](const std::u16string& name) {
        const auto [it, fresh] = at.try_emplace(TableName(name), revised.size());
        if (fresh) {
            revised.push_back({name, std::nullopt});
            bytes.emplace_back();
        }
        return it->second;
    };
    if (!db.ReadRowsAtEnd(reading.After(), names, [&](const std::u16string& name, int32_t) -> std::vector<uint8_t>* {
            return os::IsPlainName(name) ? &bytes[slot(name)] : nullptr;
        }))
        return false;
    // A name noted without its row now: the record was deleted.
    for (const std::u16string& name : names)
        if (os::IsPlainName(name)) slot(name);
    CMemFileExt mem(4096);
    for (size_t i = 0; i < revised.size(); ++i) {
        if (bytes[i].empty()) continue;
        RecordInfo record;
        if (mem.Attach(bytes[i].data(), static_cast<uint32_t>(bytes[i].size()), in.folder + revised[i].name + u".rif", {}) &&
            record.ParseStream(mem) && in.filter.Passes(record))
            revised[i].record.emplace(record);
    }
    return true;
}

// Squares the table with the folder once the reading is whole: the rows of records whose file
// is gone are deleted, and the records without their row get one and join the list in the order
// of their names. A stop leaves the rest to the next load. False when stopped.
bool SquareWithFolder(RecordListInput& in, RowReading& reading, FolderFiles& folder,
                      const std::vector<RevisedRecord>& revised, const TakeRecordBatch& take,
                      const std::atomic<bool>& stop) {
    CRQRecordDBManager& db = *in.db;
    std::unordered_set<std::u16string> isRevised;
    for (const RevisedRecord& r : revised) isRevised.insert(TableName(r.name));
    for (const std::u16string& name : reading.Gone()) {
        if (stop) return false;
        if (!isRevised.count(TableName(name))) db.DeleteRecord(name);
    }
    RecordBatch added;
    RecordInfo record;
    for (const std::u16string& file : folder.Unlisted()) {
        if (stop) return false;
        std::vector<uint8_t> bytes;
        if (!record.Load(in.folder + file, &bytes)) continue;
        db.UpdateRecord(bytes, record.name, record.UpdateCounter(), false);
        if (in.filter.Passes(record)) added.push_back(reading.Entries().Match(record, RecordDigest(bytes.data(), bytes.size())));
    }
    if (!added.empty()) take(added);
    return true;
}

// The rows of the database, in the table's order; on the first load of a folder they are
// squared with its files.
RecordListOutcome ReadDatabaseRows(RecordListInput& in, const TakeRecordBatch& take, const std::atomic<bool>& stop) {
    // The whole file's check reads all of it: it runs on a connection of its own meanwhile.
    std::optional<CheckBeside> check;
    if (in.checkWhole) check.emplace(*in.db);
    FolderFiles folder(in, in.square, stop);
    const Watch watch{*in.db};
    RowReading reading(in, watch, folder, take, stop);
    const bool read = reading.Run();
    // A reading that failed partway, its last read of what came meanwhile included, says nothing
    // of the rows it did not come to: nothing is squared. A damaged file fails that way too, and
    // its check says so.
    const auto failed = [&]() -> RecordListOutcome {
        if (check && check->Wait(stop) == RecordDbCheck::Result::kFailed) return {false, false, true, {}};
        return {};
    };
    if (!read) return reading.Failed() ? failed() : RecordListOutcome{};
    std::vector<RevisedRecord> revised;
    if (!ReadRevisions(in, reading, stop, revised)) return stop ? RecordListOutcome{} : failed();
    if (check) {
        const RecordDbCheck::Result checked = check->Wait(stop);
        // A check cut short counts as neither: nothing is written, and the next start checks again.
        if (checked == RecordDbCheck::Result::kCutShort) return {};
        if (checked == RecordDbCheck::Result::kFailed) return {false, false, true, std::move(revised)};
    }
    const bool square = in.square && folder.Whole();
    if (square && !SquareWithFolder(in, reading, folder, revised, take, stop)) return {};
    return {true, square, false, std::move(revised)};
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
    std::u16string folded;
    AppendTableName(folded, name);
    return folded;
}

void AppendTableName(std::u16string& to, std::u16string_view name) {
    const size_t at = to.size();
    to += name;
    for (auto c = to.begin() + static_cast<std::ptrdiff_t>(at); c != to.end(); ++c)
        if (*c >= u'a' && *c <= u'z') *c = static_cast<char16_t>(*c - u'a' + u'A');
}

uint64_t TableNameKey(std::u16string_view name) {
    // FNV-1a over the code units, ASCII letters folded as TableName folds them.
    uint64_t key = 14695981039346656037ull;
    for (char16_t c : name) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        key = (key ^ c) * 1099511628211ull;
    }
    return key;
}

bool SameTableName(std::u16string_view a, std::u16string_view b) {
    const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

uint64_t RecordDigest(const uint8_t* bytes, size_t size) {
    const uint64_t digest = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes), size));
    return digest != 0 ? digest : 1;
}

void SetBatchRowsForTesting(size_t rows) { batchRowsForTesting.store(rows); }

RecordListOutcome ReadRecordList(RecordListInput& input, const TakeRecordBatch& take, const std::atomic<bool>& stop) {
    return input.db ? ReadDatabaseRows(input, take, stop) : ReadRecordFiles(input, take, stop);
}

}  // namespace records
