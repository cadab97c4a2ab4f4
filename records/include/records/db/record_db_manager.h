// "RecInfo.db": for every record of a record folder the exact bytes of its ".rif" with the
// record's update counter. A cache of the ".rif" files that can always be rebuilt from
// them; the record list loads from it when the record-database switch is on.
//
// One connection per manager, guarded by the manager's lock: a rebuild running on the job
// thread and a save coming in on the user-interface thread never use it at the same time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite/cpp_sqlite3.h"
#include "os/folder_entries.h"
#include "records/db/job_progress.h"

inline constexpr char16_t kRecordDbFileName[] = u"RecInfo.db";

// Job flags of RunRecordDbTask.
inline constexpr uint32_t kRecordDbRebuild = 0x1;
inline constexpr uint32_t kRecordDbRebuildIfMissing = 0x2;
inline constexpr uint32_t kRecordDbShowProgress = 0x4;
// An existing database is opened without the whole file's check, which the caller runs later
// with CRQRecordDBManager::PassesQuickCheck (the start reads the list meanwhile).
inline constexpr uint32_t kRecordDbCheckLater = 0x8;

// String ids the job uses.
inline constexpr uint32_t kStrDbCreateTitle = 347;     // creating the record information database
inline constexpr uint32_t kStrDbRebuildText = 2441;    // rebuilding the database
inline constexpr uint32_t kStrDbRebuildSummary = 2440; // rebuild finished, %d ok, %d failed
inline constexpr uint32_t kStrDbFileError = 3097;      // the database file cannot be removed
inline constexpr uint32_t kStrInfoCaption = 2009;

// Writes "<prefix>Code=%d,Message=%s\n" to the debug log.
void LogDbError(std::u16string_view prefix, const CppSQLite3Exception& e);

class CRQDBHelperThread;

// The progress dialog of a database job: the kit's dialog, with what the job reports back.
class CRQDBCommonProgressDlg {
public:
    explicit CRQDBCommonProgressDlg(std::unique_ptr<IProgressDialog> dialog, CRQDBHelperThread* thread);

    IProgressDialog& Dialog() { return *dialog_; }
    // The dialog is up: it hides itself (it is shown only when a rebuild starts) and lets
    // the job thread run.
    void OnInitDialog();

    std::atomic<int32_t> successCount{0};
    std::atomic<int32_t> failureCount{0};
    std::atomic<int32_t> errorTextId{0};

private:
    std::unique_ptr<IProgressDialog> dialog_;
    CRQDBHelperThread* thread_;
};

// The rows of QueryAll; holds the manager's lock while it lives.
class RecordDbQuery {
public:
    RecordDbQuery(std::unique_lock<std::recursive_mutex> lock, CppSQLite3Query query)
        : lock_(std::move(lock)), query_(std::move(query)) {}
    CppSQLite3Query& Query() { return query_; }

private:
    std::unique_lock<std::recursive_mutex> lock_;
    CppSQLite3Query query_;
};

class CRQRecordDBManager {
public:
    CRQRecordDBManager();
    virtual ~CRQRecordDBManager();
    CRQRecordDBManager(const CRQRecordDBManager&) = delete;
    CRQRecordDBManager& operator=(const CRQRecordDBManager&) = delete;

    void SetPath(std::u16string_view path);
    std::u16string GetPath() const;
    void SetProgressDialog(CRQDBCommonProgressDlg* dialog);
    bool IsOpen() const { return open_.load(); }

    // Modes 0 and 1 open the file and fall back to mode 2 when it cannot be opened, is
    // damaged or lacks its table; mode 2 rebuilds the database from the ".rif" files of
    // `pattern` (folder + "*.rif"), in place when the file is sound, else in a new file.
    // Either way the table's old rows are replaced by the new ones in one transaction.
    // Other modes give the open flag.
    bool Open(int mode, std::u16string_view pattern);
    // The next Open of an existing database leaves the whole file's check to PassesQuickCheck.
    void SetCheckLater(bool later) { checkLater_ = later; }
    // Whether the database file passes the engine's quick check, read on a connection of its
    // own: false only when it is damaged or not a database; true also when another connection
    // holds it too long to tell (it is checked at the next opening then).
    static bool PassesQuickCheck(const std::u16string& path);
    const std::u16string& Path() const { return path_; }
    // Removes the file (with its journal) and creates the empty table.
    bool CreateDatabase();
    bool Rebuild(std::u16string_view pattern);
    void Close();

    bool Clear();
    int32_t GetCount();
    std::unique_ptr<RecordDbQuery> QueryAll();
    // False at the end of the rows; a NULL name gives empty, a NULL counter -1, NULL bytes
    // none. When `wantBytes` is given and says no for the row's name and counter, the bytes
    // are left unread (empty).
    bool NextRow(RecordDbQuery& query, std::u16string& name, int32_t& counter, std::vector<uint8_t>& bytes,
                 const std::function<bool(const std::u16string&, int32_t)>& wantBytes = {});
    // update set: the row of the name gets the counter and bytes, and a missing row is
    // inserted when `insertIfMissing`; update clear: insert or replace.
    bool UpdateRecord(std::span<const uint8_t> bytes, std::u16string_view name, int32_t counter, bool update,
                      bool insertIfMissing = true);
    bool DeleteRecord(std::u16string_view name);

    // What the last Open with a rebuild did.
    struct RebuildStats {
        bool rebuilt = false;
        int32_t successCount = 0;
        int32_t failureCount = 0;
    };
    RebuildStats GetRebuildStats() const;

private:
    // `checkLater`: without the whole file's check (PassesQuickCheck).
    bool OpenExisting(bool checkLater = false);
    bool CreateDatabaseLocked();
    // Closes and removes the file with its journals; reports a file that cannot go.
    bool RemoveDatabaseFilesLocked();
    void CreateSchema();
    void Rollback(std::u16string_view transaction);
    // `freshFile`: the file was just removed; the table is made in the rebuild's own
    // transaction.
    bool RebuildLocked(std::u16string_view pattern, bool freshFile);
    void CloseLocked();

    mutable std::recursive_mutex mutex_;
    std::atomic<bool> open_{false};
    std::unique_ptr<CppSQLite3DB> db_;
    std::u16string path_;
    bool checkLater_ = false;
    CRQDBCommonProgressDlg* dialog_ = nullptr;
    RebuildStats stats_;
};

// Stores the ".rif" of every name (folder + name + ".rif") by insert or replace. False when
// the manager is not open, the folder is empty or a database error ends the loop. Names
// that are not plain file names are skipped.
bool StoreImportedRecordsInDatabase(const std::set<std::u16string>& names, std::u16string folder,
                                    CRQRecordDBManager& manager);

// The record of one database job.
struct RecordDbJob {
    std::atomic<int32_t> state{0};  // 1 = run
    std::u16string folder;
    CRQDBCommonProgressDlg* dialog = nullptr;
    uint32_t flags = 0;
    int32_t rowCount = 0;
    bool rebuilt = false;
    int32_t successCount = 0;
    int32_t failureCount = 0;
};

// The job thread: made suspended, runs the job once resumed, then ends.
class CRQDBHelperThread {
public:
    CRQDBHelperThread(RecordDbJob* job, CRQRecordDBManager* manager) : job_(job), manager_(manager) {}
    ~CRQDBHelperThread();
    CRQDBHelperThread(const CRQDBHelperThread&) = delete;
    CRQDBHelperThread& operator=(const CRQDBHelperThread&) = delete;

    bool CreateSuspended();
    // Lets the thread run; a second call does nothing.
    void Resume();
    void Join();
    // Runs the job when its state is 1; false, so that the thread ends.
    bool InitInstance();

private:
    RecordDbJob* job_;
    CRQRecordDBManager* manager_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool resumed_ = false;
};

// What a database job did.
struct RecordDbJobResult {
    int32_t rowCount = 0;
    bool rebuilt = false;
    int32_t successCount = 0;
    int32_t failureCount = 0;
    int32_t errorTextId = 0;
};

// Opens, creates or rebuilds the database of `folder` on a job thread; with
// kRecordDbShowProgress and a dialog factory the calling thread sits in the modal progress
// dialog meanwhile, else it waits. `manager` none uses a temporary manager. The row count.
int32_t RunRecordDbTask(uint32_t flags, std::u16string_view folder, CRQRecordDBManager* manager,
                        RecordDbJobResult* result = nullptr);
// The record list's open: rebuild when missing, with progress. `checkLater`: an existing file
// is checked whole by the caller afterwards (kRecordDbCheckLater).
int32_t OpenRecordDatabase(std::u16string_view folder, CRQRecordDBManager& manager, bool checkLater = false);
// The options page's rebuild on a temporary manager.
int32_t RebuildRecordDatabase(std::u16string_view folder, uint32_t flags, RecordDbJobResult* result = nullptr);
// The summary of a rebuild ("%d ok, %d failed" in the current language).
std::u16string RebuildSummaryText(const RecordDbJobResult& result);

// The names of the ".rif" files of a folder (extension without regard to case), sorted;
// links and non-files are left out. `listing`, when given, is the folder's names taken just
// before. `listed`, when asked, is false when the folder could not be listed: no names then
// says nothing about which records are on disk. `asListed`, when asked (with a listing
// given), gets the same names as the listing spells them (UTF-8), in the same order. The
// names are sorted unless `sorted` is false (they are then in the listing's order).
std::vector<std::u16string> FindRecordInfoFiles(std::u16string_view folder,
                                                const os::FolderEntries* listing = nullptr, bool* listed = nullptr,
                                                std::vector<const std::string*>* asListed = nullptr,
                                                bool sorted = true);
