#include "records/db/holter_record_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/file.h"
#include "core/file_helpers.h"
#include "core/memfile.h"
#include "os/clock.h"
#include "os/format.h"
#include "os/text.h"
#include "records/record_files.h"
#include "ui/res_string.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kStatusReportOnly = 4;

bool FileExists(const std::u16string& path) {
    std::error_code ec;
    return fs::exists(ToPath(path), ec);
}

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

}  // namespace

CHolterRecordManager::CHolterRecordManager() = default;

CHolterRecordManager::~CHolterRecordManager() {
    ++*generation_;
    if (GetRecInfoListener() == this) SetRecInfoListener(nullptr);
}

uint64_t CHolterRecordManager::Ticks() const {
    if (ticks_) return ticks_();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

namespace {

// A record on its way into the list: a database row (the entry kept from the last load, or
// the bytes to parse) or a ".rif" file to read, and what they gave.
struct ParsedRow {
    std::u16string path;
    std::vector<uint8_t> bytes;
    RecordInfo* keep = nullptr;
    bool fromFile = false;
    RecordInfo record;
    bool parsed = false;
};

constexpr size_t kParseBatch = 2048;
// Files are read in smaller batches: the progress box of a slow folder (a share far away)
// is served only between them.
constexpr size_t kScanBatch = 512;

// Reading and parsing are most of a large list's load: the rows of a batch that need it are
// read and parsed on up to four threads, each taking a stretch of the batch.
void ParseRows(std::vector<ParsedRow>& batch, size_t count) {
    const auto parse = [&batch](size_t from, size_t to) {
        CMemFileExt mem(4096);
        for (size_t i = from; i < to; ++i) {
            ParsedRow& row = batch[i];
            row.parsed = false;
            if (row.fromFile) {
                row.parsed = row.record.Load(row.path, nullptr, &mem);
                continue;
            }
            if (row.keep || row.bytes.empty()) continue;
            row.parsed = mem.Attach(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), row.path, {}) &&
                         row.record.ParseStream(mem);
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

}  // namespace

void CHolterRecordManager::Reload(const os::FolderEntries* listing) {
    std::u16string folder = folder_.empty() ? GetRecordFolder() : folder_;
    AppendBackslash(folder);
    const std::u16string pattern = folder + u"*.rif";
    const bool stamp = !importedNames_.empty();
    std::vector<RecordInfo> old;
    ++*generation_;
    old.swap(records_);
    if (useDatabase_) LoadFromDatabase(pattern, stamp, old, listing);
    else ScanFolder(folder, stamp, listing);
    if (stamp) importedNames_.clear();
}

bool CHolterRecordManager::PassesFieldFilter(const RecordInfo& record) const {
    if (fieldSelector_ < 1 || fieldSelector_ > 12) return true;
    std::u16string field;
    if (fieldSelector_ == 1) field = record.extraText;
    else if (fieldSelector_ <= 4) field = record.texts[fieldSelector_ + 7];  // texts 10 to 12
    else if (fieldSelector_ <= 11) record.GetCustomValue(fieldSelector_ - 2, field);  // values 3 to 9
    else field = record.texts[6];  // text 7
    return field == filterText_;
}

void CHolterRecordManager::StampImported(RecordInfo& record) {
    record.importTime = os::NowUnix();
    record.Save();
}

bool CHolterRecordManager::AddIfMatching(RecordInfo& record, bool stampImported, std::vector<size_t>* stampLater,
                                         bool consume) {
    if (!PassesFieldFilter(record)) return false;
    if ((filterOptions_ & kRecordFilterNeedData) && record.status != kStatusReportOnly) {
        std::u16string data;
        record.GetDataFilePath(data, record.IsMultiPart() ? 0 : -1);
        if (!FileExists(data)) return false;
    }
    if (stampImported && importedNames_.count(os::ToUpper(record.name))) {
        if (stampLater) stampLater->push_back(records_.size());
        else StampImported(record);
    }
    if (consume) records_.push_back(std::move(record));
    else records_.push_back(record);
    return true;
}

void CHolterRecordManager::ScanFolder(const std::u16string& folder, bool stampImported,
                                      const os::FolderEntries* listing) {
    const uint64_t start = Ticks();
    std::unique_ptr<IProgressDialog> dialog;
    bool dialogTried = false;
    int count = 0;
    const std::vector<std::u16string> files = FindRecordInfoFiles(folder, listing);
    records_.reserve(files.size());
    // The files are read a batch at a time side by side, and taken in the listing's order.
    std::vector<ParsedRow> batch(std::min(kScanBatch, files.size()));
    for (ParsedRow& row : batch) row.fromFile = true;
    for (size_t at = 0; at < files.size(); at += batch.size()) {
        const size_t n = std::min(batch.size(), files.size() - at);
        for (size_t i = 0; i < n; ++i) batch[i].path = folder + files[at + i];
        ParseRows(batch, n);
        for (size_t i = 0; i < n; ++i) {
            if (!batch[i].parsed) continue;
            // Moved, not copied: every field the next load needs it sets again.
            if (!AddIfMatching(batch[i].record, stampImported, nullptr, true)) continue;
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
                                           os::Format(u"No.%-4d %s", count, records_.back().name)));
                dialog->SetProgress(ScanPercent(count));
                dialog->PumpMessages();
            }
        }
    }
}

void CHolterRecordManager::LoadFromDatabase(const std::u16string& pattern, bool stampImported,
                                            std::vector<RecordInfo>& old, const os::FolderEntries* listing) {
    const size_t slash = pattern.find_last_of(u"/\\");
    if (slash == std::u16string::npos) return;
    const std::u16string folder = pattern.substr(0, slash + 1);
    if (!db_) {
        db_ = std::make_unique<CRQRecordDBManager>();
        SetRecInfoListener(this);
    }
    if (db_->IsOpen()) db_->Close();

    std::unordered_map<std::u16string, size_t> byName;
    if (NormalFolder(folder) == NormalFolder(dbFolder_) && !old.empty()) {
        byName.reserve(old.size());
        for (size_t i = 0; i < old.size(); ++i) byName.emplace(os::ToUpper(old[i].name), i);
    } else {
        dbFolder_ = folder;
    }

    OpenRecordDatabase(folder, *db_);
    if (!db_->IsOpen()) return;
    if (stampImported) StoreImportedRecordsInDatabase(importedNames_, folder, *db_);

    // The first load of a folder squares the rows with the ".rif" files: a job cut short (a
    // kill, a power cut) can leave a row whose record is gone, or a record without its row.
    // The names on disk, upper case and sorted, each with its file; one flat array rather
    // than a tree of 100,000 nodes.
    bool reconcile = false;
    std::vector<std::u16string> rifFiles;
    std::vector<std::pair<std::u16string, uint32_t>> onDisk;
    std::vector<char> listed;
    if (NormalFolder(folder) != reconciledFolder_) {
        // Squared only against a whole listing: a folder that could not be listed would
        // pass every row for a record that is gone. The next load tries again.
        rifFiles = FindRecordInfoFiles(folder, listing, &reconcile);
        if (reconcile) reconciledFolder_ = NormalFolder(folder);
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

    std::vector<size_t> stampLater;
    records_.reserve(std::max<size_t>(old.size(), static_cast<size_t>(std::max(db_->GetCount(), 0))));
    {
        std::unique_ptr<RecordDbQuery> rows = db_->QueryAll();
        if (!rows) return;
        // Rows are read a batch at a time; the batch's records are parsed side by side, then
        // taken in the table's order, so the list is the same as one read row by row.
        std::vector<ParsedRow> batch(kParseBatch);
        size_t filled = 0;
        const auto takeBatch = [&] {
            ParseRows(batch, filled);
            for (size_t i = 0; i < filled; ++i) {
                ParsedRow& row = batch[i];
                if (row.keep) {
                    row.keep->rifPath = row.path;
                    AddIfMatching(*row.keep, stampImported, &stampLater, true);
                } else if (row.parsed) {
                    // Moved, not copied: every field the next parse needs it sets again.
                    AddIfMatching(row.record, stampImported, &stampLater, true);
                }
            }
            filled = 0;
        };
        std::u16string name;
        int32_t counter = 0;
        // An entry kept from the last load whose row has the same counter needs no bytes.
        RecordInfo* keep = nullptr;
        const auto kept = [&](const std::u16string& row, int32_t rowCounter) {
            keep = nullptr;
            if (byName.empty()) return true;
            const auto it = byName.find(os::ToUpper(row));
            if (it != byName.end() && old[it->second].UpdateCounter() == rowCounter) keep = &old[it->second];
            return keep == nullptr;
        };
        while (db_->NextRow(*rows, name, counter, batch[filled].bytes, kept)) {
            // The row's name becomes a path: nothing but a plain name may pass.
            if (!IsPlainName(name)) continue;
            if (reconcile && !markListed(os::ToUpper(name))) {
                gone.push_back(name);
                continue;
            }
            ParsedRow& row = batch[filled];
            row.path = folder + name + u".rif";
            row.keep = keep;
            if (++filled == batch.size()) takeBatch();
        }
        takeBatch();
    }
    for (const auto& name : gone) db_->DeleteRecord(name);
    if (reconcile) {
        for (size_t i = 0; i < rifFiles.size(); ++i) {
            if (listed[i]) continue;
            const std::u16string& file = rifFiles[i];
            RecordInfo record;
            std::vector<uint8_t> bytes;
            if (!record.Load(folder + file, &bytes)) continue;
            db_->UpdateRecord(bytes, record.name, record.UpdateCounter(), false);
            AddIfMatching(record, stampImported, &stampLater, true);
        }
    }
    // Saved only once the rows are read: a save changes the table the query walks.
    for (size_t i : stampLater) StampImported(records_[i]);
}

RecordInfo* CHolterRecordManager::GetRecord(int index) {
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return nullptr;
    return &records_[static_cast<size_t>(index)];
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
    return records_[static_cast<size_t>(index)].GetStatus(partIndex);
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

void CHolterRecordManager::SaveRecord(int index) {
    if (RecordInfo* entry = GetRecord(index)) entry->Save();
}

RecordInfo* CHolterRecordManager::FindRecord(std::u16string_view name) {
    if (name.empty()) return nullptr;
    for (RecordInfo& r : records_)
        if (os::EqualsNoCase(r.name, name)) return &r;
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
