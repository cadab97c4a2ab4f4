#include "records/db/holter_record_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

// Whether the entry was saved after the load last read its row: the table holds the entry's
// counter for its name now. (The window may save an entry while the load squares the folder
// and before the window takes the load's end.)
bool RowHoldsEntry(CRQRecordDBManager* db, const RecordInfo& entry) {
    if (!db || !db->IsOpen()) return false;
    std::vector<std::u16string> names{entry.name};
    bool holds = false;
    // Only the row of that name: none comes after the last row id there can be.
    db->ReadRowsAtEnd(INT64_MAX, names, [&](const std::u16string&, int32_t counter) -> std::vector<uint8_t>* {
        holds = counter == entry.UpdateCounter();
        return nullptr;
    });
    return holds;
}

}  // namespace

// A load on a thread of its own and what it has read that the list has not taken yet.
struct CHolterRecordManager::BackgroundLoad {
    records::RecordListInput input;
    std::shared_ptr<const os::FolderEntries> listing;  // what input.listing points into
    std::function<void()> ready;
    std::atomic<bool> stop{false};
    std::thread thread;

    std::mutex mutex;  // guards what follows
    std::vector<records::RecordBatch> waiting;
    size_t waitingCount = 0;
    size_t taken = 0;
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
                std::lock_guard lock(mutex);
                waitingCount += batch.size();
                waiting.push_back(std::move(batch));
                // Each take at least doubles the list: a view that sorts the whole list at
                // each take does twice the work of one sort at most.
                if (!told && (taken == 0 || waitingCount >= taken)) tell = told = true;
            }
            if (tell) ready();
            return true;
        };
        records::RecordListOutcome read = records::ReadRecordList(input, take, stop);
        bool tell = false;
        {
            std::lock_guard lock(mutex);
            outcome = std::move(read);
            ended = true;
            tell = !told;
            told = true;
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

bool CHolterRecordManager::PrepareLoad(records::RecordListInput& input, const os::FolderEntries* listing,
                                       bool checkLater) {
    StopLoad();
    std::u16string folder = folder_.empty() ? GetRecordFolder() : folder_;
    AppendBackslash(folder);
    stampImported_ = !importedNames_.empty();
    stampLater_.clear();
    loadFolder_ = NormalFolder(folder);
    std::vector<std::unique_ptr<RecordInfo>> old;
    ++*generation_;
    old.swap(records_);
    input.folder = folder;
    input.listing = listing;
    input.filter = {(filterOptions_ & kRecordFilterNeedData) != 0, fieldSelector_, filterText_};
    if (!useDatabase_) return true;

    if (!db_) {
        db_ = std::make_unique<CRQRecordDBManager>();
        SetRecInfoListener(this);
    }
    if (db_->IsOpen()) db_->Close();
    // Entries of the same folder's last load are kept when their row is unchanged.
    if (loadFolder_ == NormalFolder(dbFolder_) && !old.empty()) input.old = std::move(old);
    else dbFolder_ = folder;
    OpenRecordDatabase(folder, *db_, checkLater);
    if (!db_->IsOpen()) return false;
    input.checkWhole = checkLater && !db_->GetRebuildStats().rebuilt;
    if (stampImported_) StoreImportedRecordsInDatabase(importedNames_, folder, *db_);
    input.db = db_.get();
    // The first load of a folder squares the rows with the ".rif" files: a job cut short (a
    // kill, a power cut) can leave a row whose record is gone, or a record without its row.
    input.square = loadFolder_ != reconciledFolder_;
    return true;
}

void CHolterRecordManager::Append(std::unique_ptr<RecordInfo> record) {
    if (stampImported_ && importedNames_.count(os::ToUpper(record->name))) stampLater_.push_back(records_.size());
    records_.push_back(std::move(record));
}

void CHolterRecordManager::EndLoad(records::RecordListOutcome& outcome) {
    // A record saved or deleted while the rows were read is listed once, as it was saved, or
    // not at all. Its entry is looked for by its name as the table tells names apart; many of
    // them (another workstation's import came meanwhile) are looked for in the list's names
    // gathered once.
    std::unordered_map<std::u16string, RecordInfo*> byName;
    if (outcome.revised.size() > 8)
        for (const auto& r : records_) byName.emplace(records::TableName(r->name), r.get());
    const auto find = [&](const std::u16string& name) -> RecordInfo* {
        const std::u16string key = records::TableName(name);
        if (!byName.empty()) {
            const auto it = byName.find(key);
            return it == byName.end() ? nullptr : it->second;
        }
        const auto entry = std::find_if(records_.begin(), records_.end(),
                                        [&](const auto& r) { return records::TableName(r->name) == key; });
        return entry == records_.end() ? nullptr : entry->get();
    };
    std::unordered_set<const RecordInfo*> gone;
    bool moved = false;
    for (records::RevisedRecord& revised : outcome.revised) {
        RecordInfo* entry = find(revised.name);
        if (!entry) {
            if (revised.record) Append(std::move(revised.record));
        } else if (revised.record && entry->UpdateCounter() == revised.record->UpdateCounter()) {
            // As the load read it.
        } else if (RowHoldsEntry(db_.get(), *entry)) {
            // Saved since the load read its row last: the entry is as the table holds it.
        } else if (!revised.record) {
            gone.insert(entry);
        } else {
            // In its place, so that what points at the entry stays good.
            *entry = std::move(*revised.record);
            moved = true;
        }
    }
    if (!gone.empty()) {
        // The entries to stamp keep their records, wherever the records move.
        std::unordered_set<const RecordInfo*> stamp;
        for (size_t i : stampLater_) stamp.insert(records_[i].get());
        std::erase_if(records_, [&](const auto& r) { return gone.count(r.get()) > 0; });
        stampLater_.clear();
        for (size_t i = 0; i < records_.size(); ++i)
            if (stamp.count(records_[i].get())) stampLater_.push_back(i);
        moved = true;
    }
    if (moved) ++*generation_;
    if (outcome.squared) reconciledFolder_ = loadFolder_;
    if (outcome.damaged) {
        damaged_ = true;
        // The next opening checks it whole and rebuilds it.
        if (db_) db_->Close();
    }
    // Saved only once the rows are read: a save changes the table the query walks.
    for (size_t i : stampLater_) StampImported(*records_[i]);
    stampLater_.clear();
    if (stampImported_ && outcome.whole) importedNames_.clear();
    stampImported_ = false;
}

void CHolterRecordManager::Reload(const os::FolderEntries* listing) {
    records::RecordListInput input;
    if (!PrepareLoad(input, listing)) {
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
        for (auto& record : batch) {
            Append(std::move(record));
            if (!scan) continue;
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
                dialog->SetText(os::Format(ui::LoadResStringCopy(kStrImportText),
                                           os::Format(u"No.%-4d %s", count, records_.back()->name)));
                dialog->SetProgress(ScanPercent(count));
                dialog->PumpMessages();
            }
        }
        return true;
    };
    const std::atomic<bool> never{false};
    records::RecordListOutcome outcome = records::ReadRecordList(input, take, never);
    EndLoad(outcome);
}

void CHolterRecordManager::StartLoad(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready) {
    auto load = std::make_unique<BackgroundLoad>();
    load->ready = std::move(ready);
    load->listing = std::move(listing);
    // The database's whole check runs beside the reading instead of before it.
    if (!PrepareLoad(load->input, load->listing.get(), true)) {
        // Nothing to read: the load has ended as it began.
        load->ended = true;
        load_ = std::move(load);
        load_->ready();
        return;
    }
    BackgroundLoad* job = load.get();
    load_ = std::move(load);
    try {
        job->thread = std::thread([job] { job->Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: read here; the list takes it all the same way.
        job->Run();
    }
}

bool CHolterRecordManager::TakeLoaded() {
    if (!load_) return true;
    std::vector<records::RecordBatch> batches;
    bool ended = false;
    records::RecordListOutcome outcome;
    {
        std::lock_guard lock(load_->mutex);
        batches.swap(load_->waiting);
        load_->taken += load_->waitingCount;
        load_->waitingCount = 0;
        load_->told = false;
        ended = load_->ended;
        if (ended) outcome = std::move(load_->outcome);
    }
    for (auto& batch : batches)
        for (auto& record : batch) Append(std::move(record));
    if (!ended) return false;
    if (load_->thread.joinable()) load_->thread.join();
    load_.reset();
    EndLoad(outcome);
    return true;
}

void CHolterRecordManager::FinishLoad() {
    if (!load_) return;
    if (load_->thread.joinable()) load_->thread.join();
    TakeLoaded();
}

void CHolterRecordManager::StopLoad() {
    if (!load_) return;
    load_->stop = true;
    if (load_->thread.joinable()) load_->thread.join();
    load_.reset();
    // What was taken stays; its imported records are stamped at the next load.
    stampLater_.clear();
    stampImported_ = false;
}

void CHolterRecordManager::Clear() {
    StopLoad();
    ++*generation_;
    records_.clear();
}

void CHolterRecordManager::StampImported(RecordInfo& record) {
    record.importTime = os::NowUnix();
    record.Save();
}

RecordInfo* CHolterRecordManager::GetRecord(int index) {
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return nullptr;
    return records_[static_cast<size_t>(index)].get();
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
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    *entry = record;
    return true;
}

bool CHolterRecordManager::SetRecordAnalysisValue(int index, uint32_t value) {
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    entry->analysisValue = value;
    return true;
}

uint8_t CHolterRecordManager::GetRecordStatus(int index, int partIndex) const {
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return 0;
    return records_[static_cast<size_t>(index)]->GetStatus(partIndex);
}

bool CHolterRecordManager::SetRecordAnalysed(int index, int partIndex) {
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    entry->SetAnalysed(partIndex);
    return true;
}

bool CHolterRecordManager::SetRecordAnalyst(const char16_t* text, int index) {
    RecordInfo* entry = GetRecord(index);
    if (!entry) return false;
    entry->texts[4] = text ? text : u"";
    return true;
}

bool CHolterRecordManager::SaveRecord(int index) {
    RecordInfo* entry = GetRecord(index);
    return entry && WhyChangeRefused(*entry, records::RecordChange::kSave).empty() && entry->Save();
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

RecordInfo* CHolterRecordManager::FindRecord(std::u16string_view name) {
    FinishLoad();
    if (name.empty()) return nullptr;
    for (auto& r : records_)
        if (os::EqualsNoCase(r->name, name)) return r.get();
    return nullptr;
}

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
        for (char16_t& c : name) c = os::ToUpperChar(c);
        importedNames_.insert(name);
    }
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
    static CHolterRecordManager main;
    return main;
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
    RecordInfo* entry = GetMainRecordManager().GetRecord(index);
    if (!entry) return false;
    entry->flags |= rif::kFlagBackedUp;
    return true;
}

void ClearImportList() { GetImportRecordManager().Clear(); }
