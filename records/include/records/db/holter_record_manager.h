// The record list of one record folder: the folder's records in memory, filled by scanning
// the ".rif" files or from "RecInfo.db", filtered by a record field and by the presence of
// the sample file. The list keeps of each record what its rows draw, sort and search
// (RecordListEntry); a record is read whole from its file the first time it is asked for
// (GetRecord: to open, save, export or delete it), and that object stays while its entry does. Two lists live for the whole run: the main list and the import list.
// Only the user-interface thread uses a list; the main list is also the process-wide
// listener that mirrors every ".rif" saved or deleted into the open database. A list can also
// be read on a thread of its own (a load in the background): it then grows a batch at a time.
// A record once in the list stays where it is while a load runs, so what points at it stays
// good: a load of the same folder takes the entries it finds unchanged as they are, changes
// the others in place, adds new ones at the end and takes out those gone only at its end.
#pragma once

#include <algorithm>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/db/record_db_manager.h"
#include "records/db/record_source.h"
#include "records/record_change_rights.h"
#include "records/record_info.h"
#include "records/record_list_entry.h"

namespace records {
struct LoadedRecord;
struct RecordListFilter;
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
// String id said beside a choice among the records listed while a reading still brings more:
// "(the record list is still being read)".
inline constexpr uint32_t kStrListStillRead = 4258;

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
    // the folder once for all its work). A load that runs is stopped first. The database is
    // opened without its whole check, which runs beside the reading.
    void Reload(const os::FolderEntries* listing = nullptr);
    // Reads the list afresh as Reload does, but on a thread of its own: the list grows, and
    // changes, by what TakeLoaded takes. `ready` is called whenever there is something to take
    // (on the load's thread at each batch and at the end, on the calling thread when a take
    // left some for later); it must only pass the news on (post a message). With the database
    // on, the database is opened first, on the calling thread.
    void StartLoad(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready);
    // StartLoad where nothing shows a box: false, with nothing begun and `ready` never called,
    // where the database must first be made (behind a progress box). The start begins its
    // reading so before its window is shown: until the list first takes, the reading waits for
    // nobody (the window can take nothing before its first turn).
    bool StartLoadUnboxed(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready);
    // Takes what the load has read since (a few thousand records at most; `ready` is called
    // again for the rest); true once the load has ended and all of it is in the list (also
    // when no load runs).
    bool TakeLoaded();
    bool Loading() const { return load_ != nullptr; }
    // Tests read a few records in many batches: `batchRows` records to a batch and at most
    // `mostWaiting` read and not taken before the reading waits (0: the usual sizes). Loads that
    // begin afterwards use them.
    static void SetLoadSizesForTesting(size_t batchRows, size_t mostWaiting);
    // The records a load has read that the list has not taken yet.
    size_t WaitingRecordsForTesting() const;
    // Whether a load has records still to bring: it reads on, or what it read waits to be
    // taken. One that brought them all may go on until its end, which waits for the holds.
    bool StillReading() const;
    // Whether the last load found the database damaged (a load opens it without its whole
    // check and runs that beside the reading); the next load rebuilds it. Asking clears it.
    bool TakeDamaged() { return std::exchange(damaged_, false); }
    // Ends a load that runs before its next batch: the records taken stay, the rest is
    // dropped, and the database is not squared with the folder (the next load does it).
    // `fit` gives the room kept for the records not read back (the program's end needs none:
    // moving 100,000 records into a fitted list took it up to 700 ms on a busy machine).
    void StopLoad(bool fit = true);
    // Waits for a load that runs and takes all it reads.
    void FinishLoad();
    // The records in the list now; a load that runs is not waited for.
    size_t GetCount() const { return entries_.size(); }
    size_t GetLoadedCount() const { return entries_.size(); }
    // The records the list will hold once the load that runs has ended, as far as the folder's
    // listing tells (its ".rif" files); the records there are now when it does not tell. Rows
    // made a batch at a time room for as many at once, rather than growing by doubling.
    size_t GetExpectedCount() const { return std::max(expected_, entries_.size()); }
    // The indices of the entries a load changed in place since the last call (their rows show
    // them as they were); none once the generation changed.
    std::vector<size_t> TakeChangedEntries() { return std::exchange(changed_, {}); }
    // While a hold lives the list's indices stay as they are: a load's end, which may take
    // entries out, waits for the last hold to go (the list still grows at its end meanwhile).
    // What keeps indices across a loop of its own (a dialog's choice, a delete that asks) holds.
    class IndexHold {
    public:
        explicit IndexHold(CHolterRecordManager& list) : list_(list) { ++list_.holds_; }
        ~IndexHold() {
            if (--list_.holds_ == 0) list_.HoldsReleased();
        }
        IndexHold(const IndexHold&) = delete;
        IndexHold& operator=(const IndexHold&) = delete;

    private:
        CHolterRecordManager& list_;
    };
    // A record that a job of this program wrote into the list's folder (an acquisition, an
    // import, a restore) is listed at once, as a save lists its record: an entry of its name is
    // made again in place (and told by TakeChangedEntries), else the record joins the list at
    // its end. A load that runs is stopped first; the reading that follows squares the list with
    // the folder and finds the entry there, once. The entry's index; -1 when the file cannot be
    // read or the list's filter leaves it out.
    int ListRecordFile(std::u16string_view rifPath);
    // Entries whose records a job took out of the folder (a delete, a backup with move) leave
    // the list at once; each entry after them moves down by as many places as left before it,
    // and what keeps indices moves them the same way. A load that runs is stopped first. Not
    // while an IndexHold lives.
    void UnlistRecords(std::vector<int> indices);
    // What the list keeps of the record at `index`; null outside the list.
    const RecordListEntry* GetEntry(int index) const;
    // The record at `index` whole: read from its file the first time (a file changed since the
    // list read it changes the entry too, told by TakeChangedEntries), then kept while the entry
    // stays, in place. Null outside the list or when the file cannot be read.
    RecordInfo* GetRecord(int index);
    // The record at `index` as GetRecord keeps it, when it was read whole already; else null.
    const RecordInfo* KeptRecord(int index) const;
    // Where the record at `index` is read whole from, for a read on another thread
    // (ReadWholeRecord); an empty source outside the list.
    RecordSource SourceOf(int index) const;
    // The record at `index` as another thread read it from SourceOf (with the digest the read
    // gave) is kept as GetRecord keeps what it reads, unless a record is kept already; read
    // again when the list knows other bytes of it. As GetRecord.
    RecordInfo* KeepRead(int index, RecordInfo record, uint64_t digest);
    // The index of the record GetRecord gave (compared by address only), -1 when it is not in
    // the list.
    int IndexOf(const RecordInfo* entry) const;
    // The record GetRecord gave was changed in place: the list shows it as it now is.
    void RecordChanged(int index);
    bool GetRecordCopy(int index, RecordInfo& out, uint32_t options);
    // The entry becomes a copy of the record (its name too).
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
    // The index of the name as the database's table tells names apart, -1 when none.
    int FindIndex(std::u16string_view name) const;
    // The record of the name, whole (GetRecord).
    RecordInfo* FindRecord(std::u16string_view name);
    bool SaveRecordInfoAs(RecordInfo& record, std::u16string_view path);
    bool StoreRecordFile(std::u16string_view path, const RecordInfo& record);
    void AddImportedNames(std::vector<std::u16string>& names);
    void Clear();
    // Changes whenever the records may have moved or gone (a reload, a clear, the list's
    // end): what keeps a pointer to a record checks it before reading through the pointer.
    // The cell outlives the list.
    std::shared_ptr<const uint64_t> GetGeneration() const { return generation_; }

    // A load that runs is stopped first: the caller may close the connection.
    CRQRecordDBManager* GetDatabaseManager() {
        StopLoad();
        return db_.get();
    }
    const std::u16string& GetDatabaseFolder() const { return dbFolder_; }
    // Hears of the record database's waits for another workstation (CRQRecordDBManager's wait
    // notice), for every database the list opens; empty stops it.
    void SetDatabaseWaitNotice(std::function<void(const RecordDbWait&)> notice);

    // --- IHolterRecInfoEvent ---
    void OnSaved(const RecordInfo& record, const std::vector<uint8_t>& bytes) override;
    void OnDeleted(const RecordInfo& record) override;
    bool OnSaving(const std::u16string& path, std::u16string& pathToWrite) override;

private:
    struct BackgroundLoad;
    // What every load does first on the calling thread: the list emptied when it holds another
    // folder's records, the database (when on) opened.
    enum class Prepared { kRead, kNothing, kBoxed };
    // kBoxed (with `unboxed`, nothing done about the database): it must be made behind a box.
    Prepared PrepareLoad(records::RecordListInput& input, const os::FolderEntries* listing, bool unboxed = false);
    bool BeginLoad(std::shared_ptr<const os::FolderEntries> listing, std::function<void()> ready, bool unboxed);
    // Takes one batch into the list.
    void TakeBatch(std::vector<records::LoadedRecord>& batch);
    // The entry of the load's beginning as the load found it; it stays.
    void Seen(size_t index);
    // The record joins the list at its end.
    void Append(RecordListEntry entry, uint64_t digest);
    // The entry made again from its record read whole, after the record changed.
    void RefreshEntry(size_t index);
    // The entry's record read whole, from where the list reads it, with the digest of what it
    // was read from (records::RecordDigest, as the reading takes it).
    bool ReadWhole(size_t index, RecordInfo& record, uint64_t& digest);
    // The record read whole is kept beside its entry (which follows it when it was read from
    // other bytes than the list knew of).
    void Keep(size_t index, RecordInfo record, uint64_t digest);
    // The record read whole since, read again in place (a reading changed it).
    void RereadWhole(size_t index);
    // Whether the load's filter takes the entry listed before the filter was set.
    bool FilterPasses(size_t index);
    // The entries marked take their leave; those after them move down.
    void EraseEntries(const std::vector<char>& leaving);
    // Takes the records the outcome revised into the list, and at the end of a whole reading
    // takes out the entries it did not find.
    void EndLoad(records::RecordListOutcome& outcome);
    void NoteImported(size_t index);
    void StampImported(size_t index);
    void HoldsReleased();
    uint64_t Ticks() const;

    bool insertFlag_ = false;
    bool useDatabase_ = false;
    std::unique_ptr<CRQRecordDBManager> db_;
    std::function<void(const RecordDbWait&)> waitNotice_;
    std::vector<RecordListEntry> entries_;
    // Each entry's record read whole, once it was asked for (null until then).
    std::vector<std::unique_ptr<RecordInfo>> whole_;
    // The key of each entry's name (records::TableNameKey), kept beside it: a load begins by
    // noting every entry's key, and 100,000 names are not read on the window's thread for it.
    // An entry's name changes only through SetRecord, or in place for one of the same key.
    std::vector<uint64_t> keys_;
    // The digest of the bytes each entry was read from (records::RecordDigest), 0 when not
    // known: a reading of the folder keeps an entry whose file still holds them.
    std::vector<uint64_t> digests_;
    std::unique_ptr<BackgroundLoad> load_;
    std::u16string listFolder_;  // whose records the list holds (normalised)
    std::u16string fileFolder_;  // where their files lie, as the load was given it
    // The load's folder (normalised) and filter; which of the entries it began with it found.
    std::u16string loadFolder_;
    std::unique_ptr<records::RecordListFilter> loadFilter_;
    std::vector<char> loadSeen_;
    size_t expected_ = 0;  // GetExpectedCount while a load runs
    // Room for the records a load expects; at its end, room left over given back.
    void ReserveEntries(size_t count);
    void FitEntries();
    std::vector<size_t> changed_;
    // Whether imported records are stamped, and the entries to stamp once the load has ended.
    bool stampImported_ = false;
    std::vector<size_t> stampLater_;
    int holds_ = 0;
    std::u16string folder_;
    std::u16string dbFolder_;
    bool damaged_ = false;
    bool rebuildNext_ = false;  // the next opening makes the damaged database afresh
    std::u16string reconciledFolder_;  // whose rows were squared with its ".rif" files
    uint32_t filterOptions_ = 0;
    uint32_t fieldSelector_ = 0;
    std::u16string filterText_;
    // Imported records' names as given, by their names as the table tells them apart.
    std::map<std::u16string, std::u16string> importedNames_;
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
