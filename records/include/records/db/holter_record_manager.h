// The record list of one record folder: the folder's records in memory, filled by scanning
// the ".rif" files or from "RecInfo.db", filtered by a record field and by the presence of
// the sample file. Two lists live for the whole run: the main list and the import list.
// Only the user-interface thread uses a list; the main list is also the process-wide
// listener that mirrors every ".rif" saved or deleted into the open database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "records/db/record_db_manager.h"
#include "records/record_info.h"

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
    // the folder once for all its work).
    void Reload(const os::FolderEntries* listing = nullptr);
    size_t GetCount() const { return records_.size(); }
    RecordInfo* GetRecord(int index);
    bool GetRecordCopy(int index, RecordInfo& out, uint32_t options);
    bool SetRecord(int index, const RecordInfo& record);
    bool SetRecordAnalysisValue(int index, uint32_t value);
    uint8_t GetRecordStatus(int index, int partIndex) const;
    bool SetRecordAnalysed(int index, int partIndex);
    bool SetRecordAnalyst(const char16_t* text, int index);
    void SaveRecord(int index);
    RecordInfo* FindRecord(std::u16string_view name);
    bool SaveRecordInfoAs(RecordInfo& record, std::u16string_view path);
    bool StoreRecordFile(std::u16string_view path, const RecordInfo& record);
    void AddImportedNames(std::vector<std::u16string>& names);
    void Clear() {
        ++*generation_;
        records_.clear();
    }
    // Changes whenever the records may have moved or gone (a reload, a clear, the list's
    // end): what keeps a pointer to a record checks it before reading through the pointer.
    // The cell outlives the list.
    std::shared_ptr<const uint64_t> GetGeneration() const { return generation_; }

    CRQRecordDBManager* GetDatabaseManager() { return db_.get(); }
    const std::u16string& GetDatabaseFolder() const { return dbFolder_; }

    // --- IHolterRecInfoEvent ---
    void OnSaved(const RecordInfo& record, const std::vector<uint8_t>& bytes) override;
    void OnDeleted(const RecordInfo& record) override;
    bool OnSaving(const std::u16string& path, std::u16string& pathToWrite) override;

private:
    // Appends the record (moved when `consume`, else a copy) unless a filter skips it;
    // imported records are stamped and saved at once, or collected in `stampLater`.
    bool AddIfMatching(RecordInfo& record, bool stampImported, std::vector<size_t>* stampLater,
                       bool consume = false);
    bool PassesFieldFilter(const RecordInfo& record) const;
    void StampImported(RecordInfo& record);
    void ScanFolder(const std::u16string& folder, bool stampImported, const os::FolderEntries* listing);
    void LoadFromDatabase(const std::u16string& pattern, bool stampImported, std::vector<RecordInfo>& old,
                          const os::FolderEntries* listing);
    uint64_t Ticks() const;

    bool insertFlag_ = false;
    bool useDatabase_ = false;
    std::unique_ptr<CRQRecordDBManager> db_;
    std::vector<RecordInfo> records_;
    std::u16string folder_;
    std::u16string dbFolder_;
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
