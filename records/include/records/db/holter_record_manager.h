// The record list of one record folder: the folder's records in memory, filled by scanning
// the ".rif" files or from "RecInfo.db", filtered by a record field and by the presence of
// the sample file. Two lists live for the whole run: the main list and the import list.
// Only the user-interface thread uses a list; the main list is also the process-wide
// listener that mirrors every ".rif" saved or deleted into the open database. A list can also
// be read on a thread of its own (the start's load): it then grows a batch at a time, and a
// record once in it never moves, so what points at it stays good while the list grows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/db/record_db_manager.h"
#include "records/record_change_rights.h"
#include "records/record_info.h"

namespace records {
struct RecordListInput;
struct RecordListOutcome;
}  // namespace records

class CMemFileExt;

// Filter option bit: leave out records whose sample file is missing (report-only records
// excepted).
inline constexpr uint32_t kRecordFilterNeedData = 0x1;
// GetRecordCopy options.
inline constexpr uint32_t kCopyFixLeadNames = 0x1;
inline constexpr uint32_t kCopyReloadIfChanged = 0x2;

// String ids of the scan's progress.
inline constexpr uint32_t kStrImportTitle = 341;  // importing data...
inline constexpr uint32_t kStrImportText = 339;   // importing data %s ...

class CHolterRecordManager : public IHolterRecInfoEvent {
public:
    CHolterRecordManager();
    ~CHolterRecordManager() override;
    CHolterRecordManager(const CHolterRecordManager&) = delete;
    CHolterRecordManager& operator=(const CHolterRecordManager&) = delete;

    // --- settings of the list ---
    void SetFolder(std::u16string_view folder) { folder_ = folder; }
    const std::u16string& GetFolder() const { return folder_; }
    void SetFilterOptions(uint32_t options) { filterOptions_ = options; }
    // Selector 0 filters nothing; 1 to 12 pick the field that must equal the text exactly.
    void SetFieldFilter(uint32_t selector, std::u16string_view text) {
        fieldSelector_ = selector;
        filterText_ = text;
    }
    void SetUseDatabase(bool on) { useDatabase_ = on; }
    bool GetUseDatabase() const { return useDatabase_; }
    // Milliseconds of a monotonic clock; tests replace it.
    void SetTickSource(std::function<uint64_t()> ticks) { ticks_ = std::move(ticks); }

    // --- the list ---
    // `listing`, when given, is the record folder's names taken just before (the start lists
    // the folder once for all its work). A load that runs is stopped first.
    void Reload(const os::FolderEntries* listing = nullptr);
    // Reads the list afresh as Reload does, but on a thread of its own: the list empties at
    // once and grows by what TakeLoaded takes. `ready` is called on that thread whenever there
    // is something to take (the first batch, then each time as many records wait as the list
    // holds, and the end); it must only pass the news on (post a message). With the database
    // on, the database is opened first, on the calling thread.
    void StartLoad(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready);
    // Appends what the load has read since; true once the load has ended and all of it is in
    // the list (also when no load runs).
    bool TakeLoaded();
    bool Loading() const { return load_ != nullptr; }
    // Whether the last load found the database damaged (the start's load opens it without its
    // whole check and runs that beside the reading); a Reload then rebuilds it. Asking clears it.
    bool TakeDamaged() { return std::exchange(damaged_, false); }
    // Ends a load that runs before its next batch: the records taken stay, the rest is
    // dropped, and the database is not squared with the folder (the next load does it).
    void StopLoad();
    // Waits for a load that runs and takes all it reads.
    void FinishLoad();
    // Every record of the list: a load that runs is finished first.
    size_t GetCount() {
        FinishLoad();
        return records_.size();
    }
    // The records in the list now, a load that runs or not (the list's view as it grows).
    size_t GetLoadedCount() const { return records_.size(); }
    RecordInfo* GetRecord(int index);
    bool GetRecordCopy(int index, RecordInfo& out, uint32_t options);
    bool SetRecord(int index, const RecordInfo& record);
    bool SetRecordAnalysisValue(int index, uint32_t value);
    uint8_t GetRecordStatus(int index, int partIndex) const;
    bool SetRecordAnalysed(int index, int partIndex);
    bool SetRecordAnalyst(const char16_t* text, int index);
    // Saves the entry's ".rif" (and its row, with the database on); false, with nothing
    // written, when it cannot be done whole (WhyChangeRefused).
    bool SaveRecord(int index);
    // What keeps this user from saving or deleting the record whole, its files and, with the
    // database on, its row (records::WhyRecordChangeRefused); empty when nothing does.
    std::u16string WhyChangeRefused(const RecordInfo& record, records::RecordChange change);
    // Deletes the entry's record files (RecordInfo::DeleteFiles) once WhyChangeRefused finds
    // nothing in the way; false, with nothing changed and `why` told, otherwise.
    bool DeleteRecordFiles(int index, std::u16string& why);
    RecordInfo* FindRecord(std::u16string_view name);
    bool SaveRecordInfoAs(RecordInfo& record, std::u16string_view path);
    bool StoreRecordFile(std::u16string_view path, const RecordInfo& record);
    void AddImportedNames(std::vector<std::u16string>& names);
    void Clear();
    // Changes whenever the records may have moved or gone (a reload, a clear, the list's
    // end): what keeps a pointer to a record checks it before reading through the pointer.
    // The cell outlives the list.
    std::shared_ptr<const uint64_t> GetGeneration() const { return generation_; }

    // A load that runs is finished first: the caller may close the connection.
    CRQRecordDBManager* GetDatabaseManager() {
        FinishLoad();
        return db_.get();
    }
    const std::u16string& GetDatabaseFolder() const { return dbFolder_; }

    // --- IHolterRecInfoEvent ---
    void OnSaved(const RecordInfo& record, const std::vector<uint8_t>& bytes) override;
    void OnDeleted(const RecordInfo& record) override;
    bool OnSaving(const std::u16string& path, std::u16string& pathToWrite) override;

private:
    struct BackgroundLoad;
    // What every load does first on the calling thread: the list emptied, the database (when
    // on) opened; false when there is nothing to read.
    bool PrepareLoad(records::RecordListInput& input, const os::FolderEntries* listing, bool checkLater = false);
    // The record joins the list; an imported one is stamped once the load has ended.
    void Append(std::unique_ptr<RecordInfo> record);
    // Takes the records the outcome revised into the list.
    void EndLoad(records::RecordListOutcome& outcome);
    void StampImported(RecordInfo& record);
    uint64_t Ticks() const;

    bool insertFlag_ = false;
    bool useDatabase_ = false;
    std::unique_ptr<CRQRecordDBManager> db_;
    std::vector<std::unique_ptr<RecordInfo>> records_;
    std::unique_ptr<BackgroundLoad> load_;
    // The load's folder (normalised) and whether imported records are stamped; the entries
    // to stamp once it has ended.
    std::u16string loadFolder_;
    bool stampImported_ = false;
    std::vector<size_t> stampLater_;
    std::u16string folder_;
    std::u16string dbFolder_;
    bool damaged_ = false;
    std::u16string reconciledFolder_;  // whose rows were squared with its ".rif" files
    uint32_t filterOptions_ = 0;
    uint32_t fieldSelector_ = 0;
    std::u16string filterText_;
    std::set<std::u16string> importedNames_;
    std::function<uint64_t()> ticks_;
    std::shared_ptr<uint64_t> generation_ = std::make_shared<uint64_t>(0);
};

// The main list (shown by the record view) and the import dialog's list.
CHolterRecordManager& GetMainRecordManager();
CHolterRecordManager& GetImportRecordManager();
// The record-database switch of the settings: the main list uses the database and is the
// process-wide listener while it is on; off clears both.
void ApplyRecordDatabaseSwitch(bool on);
// Flag 0x20 on the main list's entry (in memory; the caller saves it).
bool MarkRecordBackedUp(int index);
void ClearImportList();
