#include "records/db/holter_record_manager.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/file.h"
#include "core/file_helpers.h"
#include "core/memfile.h"
#include "os/clock.h"
#include "os/end_request.h"
#include "os/format.h"
#include "os/text.h"
#include "record_list_reading.h"
#include "records/record_files.h"
#include "ui/res_string.h"

namespace {

// Folders compare with either separator.
std::u16string NormalFolder(std::u16string folder) {
    for (char16_t& c : folder)
        if (c == u'\\') c = u'/';
    AppendBackslash(folder);
    return folder;
}

float ScanPercent(int count) {
    const float p = 84.0f + static_cast<float>(std::log(static_cast<double>(count))) /
                                static_cast<float>(std::log(2.0));
    return p > 99.5f ? 99.5f : p;
}

// A name the folder's listing gives that may be a record's ".rif" (counted, not checked).
bool RifName(const std::string& name) {
    const size_t n = name.size();
    return n > 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'r' && (name[n - 2] | 0x20) == 'i' &&
           (name[n - 1] | 0x20) == 'f';
}


std::atomic<size_t> mostWaitingForTesting{0};

}  // namespace

// A load on a thread of its own and what it has read that the list has not taken yet.
struct CHolterRecordManager::BackgroundLoad {
    // Records read and not taken yet, at most (some 130 bytes each), before the reading waits.
    const size_t mostWaiting = mostWaitingForTesting.load() ? mostWaitingForTesting.load() : 8192;

    records::RecordListInput input;
    std::shared_ptr<const os::FolderEntries> listing;  // what input.listing points into
    std::function<void()> ready;
    std::atomic<bool> stop{false};
    std::thread thread;

    std::mutex mutex;  // guards what follows
    std::deque<records::RecordBatch> waiting;
    size_t waitingRecords = 0;
    bool unbounded = false;  // the list waits for the reading's end before it takes
    // The list has taken from it; until then the reading of a load begun before its window is
    // shown (StartLoadUnboxed) waits for nobody: the window can take nothing before its first turn.
    bool taken = true;
    std::condition_variable room;  // told when the list takes
    bool told = false;  // `ready` was called since the list last took
    bool ended = false;
    records::RecordListOutcome outcome;

    // The load's own thread.
    void Run() {
        const auto take = [this](records::RecordBatch& batch) {
            // The program's end needs nothing more of the list.
            if (stop || os::EndRequested()) return false;
            bool tell = false;
            {
                std::unique_lock lock(mutex);
                // A window that lags behind the reading (a busy machine) would have the whole
                // list wait here a second time over: the reading waits for it instead.
                while (waitingRecords >= mostWaiting && taken && !unbounded && !stop && !os::EndRequested())
                    room.wait_for(lock, std::chrono::milliseconds(20));
                if (stop || os::EndRequested()) return false;
                waitingRecords += batch.size();
                waiting.push_back(std::move(batch));
                tell = !std::exchange(told, true);
            }
            if (tell) ready();
            return true;
        };
        // A reading of the database's rows lets the names go once it has gathered the files.
        if (input.db) input.listingOwner = std::move(listing);
        records::RecordListOutcome read = records::ReadRecordList(input, take, stop);
        // The folder's names and the list's keys were the reading's alone (a folder of 100,000
        // records lists some 15 MB of names): they go now, not after the list has taken all.
        input.listing = nullptr;
        listing.reset();
        std::vector<records::ListedEntry>().swap(input.listed);
        // The reading's buffers and the records it parsed are freed by now, but the allocator
        // would keep their pages for the rest of the run (some 50 MB after 100,000 records):
        // they go back to the system here, off the window's thread. A stopped load leaves
        // that: the program's end, or the load that comes in its place, would wait for it.
        if (!stop && !os::EndRequested()) ::malloc_trim(0);
        bool tell = false;
        {
            std::lock_guard lock(mutex);
            outcome = std::move(read);
            ended = true;
            tell = !std::exchange(told, true);
        }
        if (tell) ready();
    }
};

CHolterRecordManager::CHolterRecordManager() = default;

CHolterRecordManager::~CHolterRecordManager() {
    StopLoad();
    ++*generation_;
    if (GetRecInfoListener() == this) SetRecInfoListener(nullptr);
}

uint64_t CHolterRecordManager::Ticks() const {
    if (ticks_) return ticks_();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

CHolterRecordManager::Prepared CHolterRecordManager::PrepareLoad(records::RecordListInput& input,
                                                                  const os::FolderEntries* listing, bool unboxed) {
    StopLoad();
    std::u16string folder = folder_.empty() ? GetRecordFolder() : folder_;
    AppendBackslash(folder);
    stampImported_ = !importedNames_.empty();
    stampLater_.clear();
    loadFolder_ = NormalFolder(folder);
    // Another folder's records go; this folder's stay, and the load finds them again.
    if (loadFolder_ != listFolder_) {
        ++*generation_;
        entries_.clear();
        whole_.clear();
        keys_.clear();
        digests_.clear();
        changed_.clear();
        listFolder_ = loadFolder_;
    }
    fileFolder_ = folder;
    expected_ = 0;
    if (listing)
        for (const os::FolderEntry& entry : *listing)
            if (RifName(entry.name)) ++expected_;
    ReserveEntries(expected_);
    loadSeen_.assign(entries_.size(), 0);
    input.listed.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) input.listed[i] = {keys_[i], entries_[i].UpdateCounter(), digests_[i]};
    input.folder = folder;
    input.listing = listing;
    input.filter = {(filterOptions_ & kRecordFilterNeedData) != 0, fieldSelector_, filterText_};
    loadFilter_ = std::make_unique<records::RecordListFilter>(input.filter);
    if (!useDatabase_) return Prepared::kRead;

    if (!db_) {
        db_ = std::make_unique<CRQRecordDBManager>();
        db_->SetWaitNotice(waitNotice_);
        SetRecInfoListener(this);
    }
    if (db_->IsOpen()) db_->Close();
    if (loadFolder_ != NormalFolder(dbFolder_)) dbFolder_ = folder;
    // The whole check runs beside the reading; a database it found damaged is made afresh. A
    // file there opens at once; one missing or unusable is made behind a progress box.
    const std::u16string path = folder + kRecordDbFileName;
    std::error_code ec;
    db_->SetPath(path);
    const bool opened = !rebuildNext_ && std::filesystem::exists(ToPath(path), ec) && db_->OpenUnchecked();
    if (!opened && unboxed) return Prepared::kBoxed;
    const bool afresh = std::exchange(rebuildNext_, false);
    if (!opened)
        OpenRecordDatabase(folder, *db_, kRecordDbNoCount | (afresh ? kRecordDbRebuildAfresh : kRecordDbCheckLater));
    if (!db_->IsOpen()) return Prepared::kNothing;
    input.checkWhole = !afresh && !db_->GetRebuildStats().rebuilt;
    if (stampImported_) {
        std::set<std::u16string> names;
        for (const auto& [key, name] : importedNames_) names.insert(name);
        StoreImportedRecordsInDatabase(names, folder, *db_);
    }
    input.db = db_.get();
    // The first load of a folder squares the rows with the ".rif" files: a job cut short (a
    // kill, a power cut) can leave a row whose record is gone, or a record without its row.
    input.square = loadFolder_ != reconciledFolder_;
    return Prepared::kRead;
}

void CHolterRecordManager::ReserveEntries(size_t count) {
    entries_.reserve(count);
    whole_.reserve(count);
    keys_.reserve(count);
    digests_.reserve(count);
}

void CHolterRecordManager::FitEntries() {
    expected_ = 0;
    // A filter left out many of the files counted.
    if (entries_.capacity() - entries_.size() <= entries_.size() / 8 + 64) return;
    entries_.shrink_to_fit();
    whole_.shrink_to_fit();
    keys_.shrink_to_fit();
    digests_.shrink_to_fit();
}

void CHolterRecordManager::NoteImported(size_t index) {
    if (stampImported_ && importedNames_.count(records::TableName(entries_[index].Name()))) stampLater_.push_back(index);
}

void CHolterRecordManager::Append(RecordListEntry entry, uint64_t digest) {
    keys_.push_back(records::TableNameKey(entry.Name()));
    digests_.push_back(digest);
    entries_.push_back(std::move(entry));
    whole_.emplace_back();
    NoteImported(entries_.size() - 1);
}

void CHolterRecordManager::EraseEntries(const std::vector<char>& leaving) {
    std::vector<size_t> moved(entries_.size(), SIZE_MAX);
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i < leaving.size() && leaving[i]) continue;
        entries_[kept] = std::move(entries_[i]);
        whole_[kept] = std::move(whole_[i]);
        keys_[kept] = keys_[i];
        digests_[kept] = digests_[i];
        moved[i] = kept++;
    }
    entries_.resize(kept);
    whole_.resize(kept);
    keys_.resize(kept);
    digests_.resize(kept);
    std::vector<size_t> stamp;
    for (size_t index : stampLater_)
        if (index < moved.size() && moved[index] != SIZE_MAX) stamp.push_back(moved[index]);
    stampLater_ = std::move(stamp);
}

void CHolterRecordManager::Seen(size_t index) {
    loadSeen_[index] = 1;
    NoteImported(index);
}

void CHolterRecordManager::RefreshEntry(size_t index) {
    const RecordInfo& record = *whole_[index];
    entries_[index] = RecordListEntry(record);
    keys_[index] = records::TableNameKey(record.name);
}

const RecordInfo* CHolterRecordManager::KeptRecord(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= whole_.size()) return nullptr;
    return whole_[static_cast<size_t>(index)].get();
}

RecordSource CHolterRecordManager::SourceOf(int index) const {
    RecordSource source;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return source;
    const RecordListEntry& entry = entries_[static_cast<size_t>(index)];
    source.name = entry.Name();
    source.rifPath = entry.RifPath(fileFolder_);
    // The database's row while the list's database is open, else the record's file.
    if (useDatabase_ && db_ && db_->IsOpen() && NormalFolder(dbFolder_) == listFolder_) source.db = db_.get();
    return source;
}

bool CHolterRecordManager::ReadWhole(size_t index, RecordInfo& record, uint64_t& digest) {
    return ReadWholeRecord(SourceOf(static_cast<int>(index)), record, digest) == 0;
}

void CHolterRecordManager::RereadWhole(size_t index) {
    if (!whole_[index]) return;
    // In its place, so that what points at the record stays good; one that cannot be read
    // keeps what it held.
    RecordInfo again;
    uint64_t digest = 0;
    if (ReadWhole(index, again, digest)) *whole_[index] = std::move(again);
}

bool CHolterRecordManager::FilterPasses(size_t index) {
    if (loadFilter_->selector == 0 && !loadFilter_->needData) return true;
    // The fields a filter reads are the record's.
    if (whole_[index]) return loadFilter_->Passes(*whole_[index]);
    RecordInfo record;
    uint64_t digest = 0;
    return ReadWhole(index, record, digest) && loadFilter_->Passes(record);
}

void CHolterRecordManager::TakeBatch(records::RecordBatch& batch) {
    for (records::LoadedRecord& loaded : batch) {
        // Matched by its name's key: an entry of another name with the same key is not it.
        // (Kept as it was, such a row's record waits for the next load.)
        if (loaded.entry < loadSeen_.size() &&
            !records::SameTableName(entries_[loaded.entry].Name(), loaded.record ? loaded.record->Name() : loaded.name))
            loaded.entry = records::LoadedRecord::kNoEntry;
        if (loaded.entry >= loadSeen_.size()) {
            if (loaded.record) Append(std::move(*loaded.record), loaded.digest);
            continue;
        }
        if (loaded.record) {
            entries_[loaded.entry] = std::move(*loaded.record);
            digests_[loaded.entry] = loaded.digest;
            RereadWhole(loaded.entry);
            changed_.push_back(loaded.entry);
        } else if (!FilterPasses(loaded.entry)) {
            continue;  // left out by a filter set since it was listed
        }
        Seen(loaded.entry);
    }
}

void CHolterRecordManager::EndLoad(records::RecordListOutcome& outcome) {
    // A record saved or deleted while the rows were read is listed once, as it was saved, or
    // not at all. Its entry is looked for by its name as the table tells names apart; many of
    // them (another workstation's import came meanwhile) are looked for in the list's names
    // gathered once.
    std::unordered_map<std::u16string, size_t> byName;
    if (outcome.revised.size() > 8)
        for (size_t i = 0; i < entries_.size(); ++i) byName.emplace(records::TableName(entries_[i].Name()), i);
    const auto find = [&](const std::u16string& name) -> size_t {
        if (!byName.empty()) {
            const auto it = byName.find(records::TableName(name));
            return it == byName.end() ? SIZE_MAX : it->second;
        }
        const int index = FindIndex(name);
        return index < 0 ? SIZE_MAX : static_cast<size_t>(index);
    };
    std::vector<char> gone(entries_.size(), 0);
    std::vector<char> revisedEntry(entries_.size(), 0);
    for (records::RevisedRecord& revised : outcome.revised) {
        const size_t index = find(revised.name);
        if (index == SIZE_MAX) {
            if (revised.record) Append(std::move(*revised.record), 0);
            continue;
        }
        revisedEntry[index] = 1;
        const RecordListEntry& entry = entries_[index];
        if (revised.record && entry.UpdateCounter() == revised.record->UpdateCounter()) {
            // As the load read it.
        } else if (db_ && db_->IsOpen() && db_->RowCounter(entry.Name()) == entry.UpdateCounter()) {
            // Saved since the load read its row last: the entry is as the table holds it.
        } else if (!revised.record) {
            gone[index] = 1;
            continue;
        } else {
            entries_[index] = std::move(*revised.record);
            digests_[index] = 0;
            RereadWhole(index);
            changed_.push_back(index);
        }
        if (index < loadSeen_.size() && !loadSeen_[index]) Seen(index);
    }
    // A whole reading handed on every entry it found: the others are gone.
    if (outcome.whole)
        for (size_t i = 0; i < loadSeen_.size(); ++i)
            if (!loadSeen_[i] && !revisedEntry[i]) gone[i] = 1;
    if (std::find(gone.begin(), gone.end(), 1) != gone.end()) {
        // The entries to stamp move with the others, those that go are not stamped.
        EraseEntries(gone);
        // Indices moved: what keeps one looks again.
        ++*generation_;
        changed_.clear();
    }
    loadSeen_.clear();
    FitEntries();
    if (outcome.squared) reconciledFolder_ = loadFolder_;
    if (outcome.damaged) {
        damaged_ = rebuildNext_ = true;
        if (db_) db_->Close();
    }
    // Saved only once the rows are read: a save changes the table the query walks. A row
    // shown already shows the stamp.
    std::sort(stampLater_.begin(), stampLater_.end());
    stampLater_.erase(std::unique(stampLater_.begin(), stampLater_.end()), stampLater_.end());
    for (size_t index : stampLater_) {
        StampImported(index);
        changed_.push_back(index);
    }
    stampLater_.clear();
    if (stampImported_ && outcome.whole) importedNames_.clear();
    stampImported_ = false;
}

void CHolterRecordManager::Reload(const os::FolderEntries* listing) {
    records::RecordListInput input;
    if (PrepareLoad(input, listing) != Prepared::kRead) {
        records::RecordListOutcome none;
        return EndLoad(none);
    }
    const uint64_t start = Ticks();
    std::unique_ptr<IProgressDialog> dialog;
    bool dialogTried = false;
    int count = 0;
    // A folder's scan shows its progress once it has taken two seconds: the files may lie on
    // a share far away.
    const bool scan = input.db == nullptr;
    const auto take = [&](records::RecordBatch& batch) {
        for (const records::LoadedRecord& loaded : batch) {
            if (!scan) break;
            ++count;
            if (!dialogTried && count % 50 == 0 && Ticks() - start >= 2000) {
                dialogTried = true;
                dialog = MakeProgressDialog();
                if (dialog) {
                    dialog->ShowModeless();
                    dialog->SetTitle(ui::LoadResStringCopy(kStrImportTitle));
                }
            }
            if (dialog && count % 27 == 0) {
                const RecordListEntry& shown = loaded.record ? *loaded.record : entries_[loaded.entry];
                dialog->SetText(os::Format(ui::LoadResStringCopy(kStrImportText), os::Format(u"No.%-4d %s", count, shown.Name())));
                dialog->SetProgress(ScanPercent(count));
                dialog->PumpMessages();
            }
        }
        TakeBatch(batch);
        return true;
    };
    const std::atomic<bool> never{false};
    records::RecordListOutcome outcome = records::ReadRecordList(input, take, never);
    EndLoad(outcome);
}

void CHolterRecordManager::StartLoad(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready) {
    BeginLoad(std::move(listing), std::move(ready), false);
}

bool CHolterRecordManager::StartLoadUnboxed(std::shared_ptr<const os::FolderEntries> listing,
                                            std::function<void()> ready) {
    return BeginLoad(std::move(listing), std::move(ready), true);
}

bool CHolterRecordManager::BeginLoad(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready,
                                     bool unboxed) {
    auto load = std::make_unique<BackgroundLoad>();
    load->ready = std::move(ready);
    load->listing = std::move(listing);
    load->taken = !unboxed;
    const Prepared prepared = PrepareLoad(load->input, load->listing.get(), unboxed);
    if (prepared == Prepared::kBoxed) return false;
    if (prepared == Prepared::kNothing) {
        // Nothing to read: the load has ended as it began.
        load->ended = load->told = true;
        load_ = std::move(load);
        load_->ready();
        return true;
    }
    BackgroundLoad* job = load.get();
    load_ = std::move(load);
    try {
        job->thread = std::thread([job] { job->Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: read here; the list takes it all the same way.
        job->Run();
    }
    return true;
}

bool CHolterRecordManager::TakeLoaded() {
    if (!load_) return true;
    // A take adds a thousand records at most (a batch read is cut), so that the window that
    // shows them is held no longer for a late batch than for the first, and never long: what
    // the window does for each record it shows is its hold.
    constexpr size_t kTakeMost = 1024;
    std::vector<records::RecordBatch> batches;
    bool ended = false, more = false;
    records::RecordListOutcome outcome;
    {
        std::lock_guard lock(load_->mutex);
        size_t taking = 0;
        while (!load_->waiting.empty() && taking < kTakeMost) {
            records::RecordBatch& front = load_->waiting.front();
            const size_t room = kTakeMost - taking;
            if (front.size() > room) {
                const auto cut = front.begin() + static_cast<std::ptrdiff_t>(room);
                batches.emplace_back(std::make_move_iterator(front.begin()), std::make_move_iterator(cut));
                front.erase(front.begin(), cut);
                taking = kTakeMost;
                break;
            }
            taking += front.size();
            batches.push_back(std::move(front));
            load_->waiting.pop_front();
        }
        load_->waitingRecords -= taking;
        load_->taken = true;
        more = !load_->waiting.empty();
        // Its end waits for every batch, and for the indices to be let go.
        ended = load_->ended && !more && holds_ == 0;
        load_->told = more;
        if (ended) outcome = std::move(load_->outcome);
    }
    if (!batches.empty()) load_->room.notify_one();
    for (auto& batch : batches) TakeBatch(batch);
    if (more) load_->ready();
    if (!ended) return false;
    if (load_->thread.joinable()) load_->thread.join();
    load_.reset();
    EndLoad(outcome);
    return true;
}

void CHolterRecordManager::SetLoadSizesForTesting(size_t batchRows, size_t mostWaiting) {
    records::SetBatchRowsForTesting(batchRows);
    mostWaitingForTesting.store(mostWaiting);
}

size_t CHolterRecordManager::WaitingRecordsForTesting() const {
    if (!load_) return 0;
    std::lock_guard lock(load_->mutex);
    return load_->waitingRecords;
}

bool CHolterRecordManager::StillReading() const {
    if (!load_) return false;
    std::lock_guard lock(load_->mutex);
    return !load_->ended || !load_->waiting.empty();
}

void CHolterRecordManager::HoldsReleased() {
    if (!load_) return;
    bool tell = false;
    {
        std::lock_guard lock(load_->mutex);
        tell = load_->ended && !std::exchange(load_->told, true);
    }
    if (tell) load_->ready();
}

void CHolterRecordManager::FinishLoad() {
    if (!load_) return;
    {
        // Nothing takes while this waits for the reading's end: it waits for no room.
        std::lock_guard lock(load_->mutex);
        load_->unbounded = true;
    }
    load_->room.notify_all();
    if (load_->thread.joinable()) load_->thread.join();
    while (!TakeLoaded() && holds_ == 0) {}
}

void CHolterRecordManager::StopLoad(bool fit) {
    if (!load_) return;
    load_->stop = true;
    if (load_->thread.joinable()) load_->thread.join();
    load_.reset();
    // What was taken stays; its imported records are stamped at the next load.
    loadSeen_.clear();
    if (fit) FitEntries();
    else expected_ = 0;
    stampLater_.clear();
    stampImported_ = false;
}

void CHolterRecordManager::Clear() {
    StopLoad();
    ++*generation_;
    entries_.clear();
    whole_.clear();
    keys_.clear();
    digests_.clear();
    changed_.clear();
    listFolder_.clear();
}

void CHolterRecordManager::StampImported(size_t index) {
    RecordInfo* record = GetRecord(static_cast<int>(index));
    if (!record) return;
    record->importTime = os::NowUnix();
    record->Save();
    RefreshEntry(index);
}

const RecordListEntry* CHolterRecordManager::GetEntry(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

RecordInfo* CHolterRecordManager::GetRecord(int index) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    const size_t i = static_cast<size_t>(index);
    if (whole_[i]) return whole_[i].get();
    RecordInfo record;
    uint64_t digest = 0;
    if (!ReadWhole(i, record, digest)) return nullptr;
    Keep(i, std::move(record), digest);
    return whole_[i].get();
}

RecordInfo* CHolterRecordManager::KeepRead(int index, RecordInfo record, uint64_t digest) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    const size_t i = static_cast<size_t>(index);
    if (whole_[i]) return whole_[i].get();
    // Read from other bytes than the list knows of (the record changed since, here or by
    // another workstation): which is newer is not known here, so it is read again.
    if (digests_[i] != 0 && digests_[i] != digest) return GetRecord(index);
    Keep(i, std::move(record), digest);
    return whole_[i].get();
}

void CHolterRecordManager::Keep(size_t i, RecordInfo record, uint64_t digest) {
    // A record written since the list read it (another workstation's save) is the record now.
    if (digests_[i] != 0 && digests_[i] != digest) {
        entries_[i] = RecordListEntry(record);
        keys_[i] = records::TableNameKey(record.name);
        changed_.push_back(i);
    }
    digests_[i] = digest;
    whole_[i] = std::make_unique<RecordInfo>(std::move(record));
}

void CHolterRecordManager::RecordChanged(int index) {
    if (index >= 0 && static_cast<size_t>(index) < whole_.size() && whole_[static_cast<size_t>(index)])
        RefreshEntry(static_cast<size_t>(index));
}

int CHolterRecordManager::IndexOf(const RecordInfo* entry) const {
    if (!entry) return -1;
    for (size_t i = 0; i < whole_.size(); ++i)
        if (whole_[i].get() == entry) return static_cast<int>(i);
    return -1;
}

bool CHolterRecordManager::GetRecordCopy(int index, RecordInfo& out, uint32_t options) {
    RecordInfo* record = GetRecord(index);
    if (!record) return false;
    if ((options & kCopyFixLeadNames) && record->versionRead < rif::kVersionLeadNamesFixed &&
        record->signal.channelCount == 12)
        record->FixLeadNames();
    if (options & kCopyReloadIfChanged) record->ReloadIfChanged();
    out = *record;
    return true;
}

bool CHolterRecordManager::SetRecord(int index, const RecordInfo& record) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
    const size_t i = static_cast<size_t>(index);
    if (whole_[i]) *whole_[i] = record;
    else whole_[i] = std::make_unique<RecordInfo>(record);
    RefreshEntry(i);
    digests_[i] = 0;
    return true;
}

int CHolterRecordManager::ListRecordFile(std::u16string_view rifPath) {
    RecordInfo record;
    std::vector<uint8_t> bytes;
    if (!record.Load(rifPath, &bytes)) return -1;
    if (fileFolder_.empty()) fileFolder_ = record.GetFolder();
    const uint64_t digest = records::RecordDigest(bytes.data(), bytes.size());
    const records::RecordListFilter filter{(filterOptions_ & kRecordFilterNeedData) != 0, fieldSelector_, filterText_};
    if (!filter.Passes(record)) return -1;
    StopLoad();
    // The list holds the folder's records by their names as the table tells them apart.
    const int index = FindIndex(record.name);
    if (index >= 0) {
        const size_t i = static_cast<size_t>(index);
        entries_[i] = RecordListEntry(record);
        keys_[i] = records::TableNameKey(record.name);
        digests_[i] = digest;
        // In its place, so that what points at the record stays good.
        if (whole_[i]) *whole_[i] = std::move(record);
        changed_.push_back(i);
        return index;
    }
    keys_.push_back(records::TableNameKey(record.name));
    digests_.push_back(digest);
    entries_.emplace_back(record);
    whole_.emplace_back();
    return static_cast<int>(entries_.size() - 1);
}

void CHolterRecordManager::UnlistRecords(std::vector<int> indices) {
    std::vector<char> leaving(entries_.size(), 0);
    bool any = false;
    for (int index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= entries_.size()) continue;
        leaving[static_cast<size_t>(index)] = 1;
        any = true;
    }
    if (!any) return;
    StopLoad();
    // A changed entry not shown yet keeps its place among those that stay.
    std::vector<size_t> before(entries_.size() + 1, 0);
    for (size_t i = 0; i < entries_.size(); ++i) before[i + 1] = before[i] + static_cast<size_t>(leaving[i]);
    std::vector<size_t> changed;
    for (size_t index : changed_)
        if (index < entries_.size() && !leaving[index]) changed.push_back(index - before[index]);
    changed_ = std::move(changed);
    EraseEntries(leaving);
}

bool CHolterRecordManager::SetRecordAnalysisValue(int index, uint32_t value) {
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    entry->analysisValue = value;
    return true;
}

uint8_t CHolterRecordManager::GetRecordStatus(int index, int partIndex) const {
    const RecordListEntry* entry = GetEntry(index);
    if (!entry) return 0;
    // The record read whole is the record, however it was changed since.
    const RecordInfo* whole = whole_[static_cast<size_t>(index)].get();
    return whole ? whole->GetStatus(partIndex) : entry->Status(partIndex);
}

bool CHolterRecordManager::SetRecordAnalysed(int index, int partIndex) {
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    entry->SetAnalysed(partIndex);
    RefreshEntry(static_cast<size_t>(index));
    return true;
}

bool CHolterRecordManager::SetRecordAnalyst(const char16_t* text, int index) {
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    entry->texts[4] = text ? text : u"";
    RefreshEntry(static_cast<size_t>(index));
    return true;
}

bool CHolterRecordManager::SaveRecord(int index) {
    RecordInfo* entry = GetRecord(index);
    if (!entry || !WhyChangeRefused(*entry, records::RecordChange::kSave).empty() || !entry->Save()) return false;
    // What the record was changed in (a caller may change it through GetRecord) is listed.
    RefreshEntry(static_cast<size_t>(index));
    digests_[static_cast<size_t>(index)] = 0;
    return true;
}

std::u16string CHolterRecordManager::WhyChangeRefused(const RecordInfo& record, records::RecordChange change) {
    // The listener writes every save and delete to the open database.
    const bool toDatabase = db_ && db_->IsOpen() && GetRecInfoListener() == this;
    return records::WhyRecordChangeRefused(record, change, toDatabase ? db_->Path() : std::u16string());
}

bool CHolterRecordManager::DeleteRecordFiles(int index, std::u16string& why) {
    RecordInfo* entry = GetRecord(index);
    why = entry ? WhyChangeRefused(*entry, records::RecordChange::kDelete) : std::u16string();
    if (!entry || !why.empty()) return false;
    entry->DeleteFiles();
    return true;
}

int CHolterRecordManager::FindIndex(std::u16string_view name) const {
    if (name.empty()) return -1;
    const uint64_t key = records::TableNameKey(name);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (keys_[i] == key && records::SameTableName(entries_[i].Name(), name)) return static_cast<int>(i);
    return -1;
}

RecordInfo* CHolterRecordManager::FindRecord(std::u16string_view name) { return GetRecord(FindIndex(name)); }

bool CHolterRecordManager::SaveRecordInfoAs(RecordInfo& record, std::u16string_view path) {
    if (!useDatabase_) return record.SaveAs(path);
    insertFlag_ = true;
    const bool ok = record.SaveAs(path);
    insertFlag_ = false;
    return ok;
}

bool CHolterRecordManager::StoreRecordFile(std::u16string_view path, const RecordInfo& record) {
    if (!db_ || !db_->IsOpen()) return false;
    CMemFileExt mem(4096);
    if (!mem.LoadFile(path)) return false;
    return db_->UpdateRecord({mem.GetBufferPtr(), static_cast<size_t>(mem.GetLength())}, record.name,
                             record.UpdateCounter(), false);
}

void CHolterRecordManager::AddImportedNames(std::vector<std::u16string>& names) {
    for (std::u16string& name : names) {
        importedNames_.emplace(records::TableName(name), name);
        for (char16_t& c : name) c = os::ToUpperChar(c);
    }
}

void CHolterRecordManager::SetDatabaseWaitNotice(std::function<void(const RecordDbWait&)> notice) {
    waitNotice_ = std::move(notice);
    if (db_) db_->SetWaitNotice(waitNotice_);
}

void CHolterRecordManager::OnSaved(const RecordInfo& record, const std::vector<uint8_t>& bytes) {
    if (!db_ || bytes.empty()) return;
    if (insertFlag_) {
        db_->UpdateRecord(bytes, record.name, record.UpdateCounter(), false);
        return;
    }
    // A missing row is added only for a ".rif" of the database's own folder; a record of the
    // same name elsewhere (a backup folder) must not enter this list.
    const std::u16string folder = record.GetFolder();
    const bool ownFolder = !folder.empty() && NormalFolder(folder) == NormalFolder(dbFolder_);
    db_->UpdateRecord(bytes, record.name, record.UpdateCounter(), true, ownFolder);
}

void CHolterRecordManager::OnDeleted(const RecordInfo& record) {
    if (!db_) return;
    db_->DeleteRecord(record.name);
}

bool CHolterRecordManager::OnSaving(const std::u16string&, std::u16string&) { return false; }

CHolterRecordManager& GetMainRecordManager() {
    // Never destroyed: the program's end need not free a list of 100,000 records one by one
    // (the system takes the memory back at once), and nothing of it is written then.
    static CHolterRecordManager* const main = new CHolterRecordManager;
    return *main;
}

CHolterRecordManager& GetImportRecordManager() {
    static CHolterRecordManager import;
    return import;
}

void ApplyRecordDatabaseSwitch(bool on) {
    CHolterRecordManager& main = GetMainRecordManager();
    main.SetUseDatabase(on);
    SetRecInfoListener(on ? &main : nullptr);
}

bool MarkRecordBackedUp(int index) {
    CHolterRecordManager& list = GetMainRecordManager();
    RecordInfo* entry = list.GetRecord(index);
    if (!entry) return false;
    entry->flags |= rif::kFlagBackedUp;
    list.RecordChanged(index);
    return true;
}

void ClearImportList() { GetImportRecordManager().Clear(); }
