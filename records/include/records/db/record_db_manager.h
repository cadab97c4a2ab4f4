// "RecInfo.db": for every record of a record folder the exact bytes of its ".rif" with the
// record's update counter. A cache of the ".rif" files that can always be rebuilt from
// them; the record list loads from it when the record-database switch is on.
//
// One connection per manager, guarded by the manager's lock: a rebuild running on the job
// thread and a save coming in on the user-interface thread never use it at the same time. The
// start's list reading holds the lock for one short batch of rows at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite/cpp_sqlite3.h"
#include "os/folder_entries.h"
#include "records/db/job_progress.h"
#include "records/name_block.h"

inline constexpr char16_t kRecordDbFileName[] = u"RecInfo.db";

// Job flags of RunRecordDbTask.
inline constexpr uint32_t kRecordDbRebuild = 0x1;
inline constexpr uint32_t kRecordDbRebuildIfMissing = 0x2;
inline constexpr uint32_t kRecordDbShowProgress = 0x4;
// An existing database is opened without the whole file's check, which the caller runs later
// with a RecordDbCheck (the list is read meanwhile).
inline constexpr uint32_t kRecordDbCheckLater = 0x8;
// The rows are not counted (the job's count is 0): a count reads the whole table's index.
inline constexpr uint32_t kRecordDbNoCount = 0x10;
// The file is known damaged (its whole check failed): it is made afresh from the ".rif" files
// without being opened or checked again.
inline constexpr uint32_t kRecordDbRebuildAfresh = 0x20;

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

// A manager's lock on its connection. The start's reading takes it for one short batch of
// rows at a time, and only once nobody else waits for it: a plain mutex goes back to the
// thread that just let go of it, and a save would wait for the whole table.
class RecordDbLock {
public:
    void lock() {
        waiting_.fetch_add(1);
        mutex_.lock();
        waiting_.fetch_sub(1);
        waiting_.notify_all();
    }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    // Locks once every other thread that waits for the lock has had it.
    void LockAfterOthers() {
        for (int waiting = waiting_.load(); waiting > 0; waiting = waiting_.load()) waiting_.wait(waiting);
        mutex_.lock();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<int> waiting_{0};
};

// The rows of QueryAll; holds the manager's lock while it lives.
class RecordDbQuery {
public:
    RecordDbQuery(std::unique_lock<RecordDbLock> lock, CppSQLite3Query query)
        : lock_(std::move(lock)), query_(std::move(query)) {}
    CppSQLite3Query& Query() { return query_; }

private:
    std::unique_lock<RecordDbLock> lock_;
    CppSQLite3Query query_;
};

class RecordDbCheck;

// What a user is told of a change of the database that waited for another workstation, which
// held the database's lease (a database on a share is read and written by one workstation at
// a time).
struct RecordDbWait {
    enum class Kind {
        kWaiting,       // the change waits (a second so far)
        kKept,          // it could not be written within the wait: kept, written later
        kWrittenLater,  // a change kept before is written now
    };
    Kind kind = Kind::kWaiting;
    std::u16string holder;  // "<machine> (<pid>-<host>)" of the lease's holder, when known
    std::u16string name;    // the record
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
    // The next Open of an existing database leaves the whole file's check to a RecordDbCheck.
    void SetCheckLater(bool later) { checkLater_ = later; }
    // Opens the file as it is, without its whole check (a RecordDbCheck's) and without making
    // it afresh: false when it cannot be opened so.
    bool OpenUnchecked();
    // The next Open (modes 0 to 2) removes the file and makes it afresh from the ".rif" files.
    void SetRebuildAfresh(bool afresh) { rebuildAfresh_ = afresh; }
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

    // A reading that lets other users of the connection in between its batches of rows.
    // Each row's name and counter (a NULL name gives empty, a NULL counter -1) go to the sink,
    // which answers where the row's bytes go (cleared for NULL bytes), or null to leave them
    // unread.
    using RowSink = std::function<std::vector<uint8_t>*(const std::u16string& name, int32_t counter)>;
    // The id of the table's last row (0 for none): rows added from now on come after it.
    // Watching begins: the names of the rows that UpdateRecord and DeleteRecord write or
    // delete are noted for ReadRows and ReadRowsAtEnd to hand on.
    int64_t WatchChanges();
    // Watching ends; the names noted are forgotten.
    void StopWatching();
    // Rows of the table after the row `after` and up to the row `last` (row ids) in the table's
    // order, under one hold of the lock: `most` of them at most, and no more once `longest` has
    // passed (a slow share); `after` moves to the last row read. The names noted since the last
    // call are added to `changed`, under the same hold. The number of rows read (0 at the
    // end); -1 on an error, a row that does not come after `after` (a damaged table) included.
    // `rowids`, when given, gets each row's id in the order the sink gets the rows.
    int ReadRows(int64_t& after, int64_t last, size_t most, std::chrono::steady_clock::duration longest,
                 const RowSink& row, std::vector<std::u16string>& changed, std::vector<int64_t>* rowids = nullptr);
    // Whether another connection (another workstation's, another program's) wrote to the
    // database since watching began: those writes are not noted.
    bool OthersWroteSinceWatching();
    // The row ids and names of the rows whose names come after `afterName` in the table's order
    // of names (its NOCASE, through the names' index: no record's bytes are read), under one
    // hold of the lock: `most` at most, and no more once `longest` has passed; `afterName` moves
    // to the last name read. The number read (0 at the end); -1 on an error.
    int ReadNames(std::u16string& afterName, size_t most, std::chrono::steady_clock::duration longest,
                  std::vector<std::pair<int64_t, std::u16string>>& names);
    // The update counter of the row of `name` as the table tells names apart (-1 for a NULL
    // counter); none when there is no such row or it cannot be read.
    std::optional<int32_t> RowCounter(std::u16string_view name);
    // The bytes of the row of `name` as the table tells names apart; false when there is no such
    // row, its bytes are NULL or it cannot be read.
    bool RowBytes(std::u16string_view name, std::vector<uint8_t>& bytes);
    // Under one hold of the lock: the names noted since the last ReadRows are added to `names`
    // and watching ends; then the rows after the row `after`, and the row of each name, go to
    // the sink as they stand now (a row may come twice; a name without a row gives nothing).
    // False on an error.
    bool ReadRowsAtEnd(int64_t after, std::vector<std::u16string>& names, const RowSink& row);

    // update set: the row of the name gets the counter and bytes, and a missing row is
    // inserted when `insertIfMissing`; update clear: insert or replace.
    // Either, when another workstation holds the database past the wait, keeps the change and
    // writes it before the next change, at WritePendingChanges and at the close (false: not
    // written yet); the wait notice hears of it.
    bool UpdateRecord(std::span<const uint8_t> bytes, std::u16string_view name, int32_t counter, bool update,
                      bool insertIfMissing = true);
    bool DeleteRecord(std::u16string_view name);
    // Writes the changes kept while another workstation held the database; true when none is
    // left kept.
    bool WritePendingChanges();
    size_t PendingChangeCount() const;
    // Hears of waits for another workstation, on the thread that waits, with the manager's
    // lock held (it must not call the manager).
    void SetWaitNotice(std::function<void(const RecordDbWait&)> notice);
    // How long a reading or a change waits for the database held elsewhere (a minute unless
    // told) before it fails, or, for a change, is kept.
    void SetBusyTimeout(int milliseconds);

    // What the last Open with a rebuild did.
    struct RebuildStats {
        bool rebuilt = false;
        int32_t successCount = 0;
        int32_t failureCount = 0;
    };
    RebuildStats GetRebuildStats() const;

private:
    friend class RecordDbCheck;
    // Notes a written or deleted row's name while a reading watches (the lock held).
    void NoteChange(std::u16string_view name);
    // `checkLater`: without the whole file's check (RecordDbCheck).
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
    // A change of a row, as UpdateRecord and DeleteRecord make it.
    struct Change {
        bool remove = false;
        std::u16string name;
        int32_t counter = 0;
        std::vector<uint8_t> bytes;
        bool update = false;
        bool insertIfMissing = true;
    };
    enum class Written { kYes, kKept, kFailed };
    // Writes one change (the lock held); a change the database was too busy for is kept.
    Written WriteChange(const Change& change);
    bool WritePendingLocked();
    // Writes `change`, or keeps it when another workstation holds the database (the lock held).
    bool Store(Change change);
    void Tell(RecordDbWait::Kind kind, std::u16string_view name);
    void MakeConnection();
    // How long a kept change waits for the database when it is tried again, and at the close.
    static constexpr int kPendingWaitMs = 250;
    static constexpr int kCloseWaitMs = 5000;

    mutable RecordDbLock mutex_;
    std::atomic<bool> open_{false};
    std::unique_ptr<CppSQLite3DB> db_;
    std::u16string path_;
    bool checkLater_ = false;
    bool rebuildAfresh_ = false;
    CRQDBCommonProgressDlg* dialog_ = nullptr;
    RebuildStats stats_;
    bool watching_ = false;
    int64_t watchedVersion_ = 0;  // the connection's data version when watching began
    std::vector<std::u16string> changes_;
    RecordDbCheck* check_ = nullptr;  // the check that runs beside this connection
    std::vector<Change> pending_;     // kept while another workstation held the database
    std::function<void(const RecordDbWait&)> waitNotice_;
    std::u16string writing_;          // the record whose change runs now
    std::u16string lastHolder_;       // of the lease, when a wait for it was last told
    int busyTimeoutMs_ = CppSQLite3DB::kDefaultBusyTimeoutMs;
};

// The whole file's check of a manager's database (PRAGMA quick_check) on a connection of its
// own, run beside the start's reading. While it reads, the check holds the file's read lock,
// which a write through the manager would wait out: the manager's writes interrupt it, and it
// begins again once they are done. A stop cuts it short at once, whatever the file's size.
class RecordDbCheck {
public:
    enum class Result { kPassed, kFailed, kCutShort };
    // The manager's writes interrupt the check from now until it goes.
    explicit RecordDbCheck(CRQRecordDBManager& manager);
    ~RecordDbCheck();
    RecordDbCheck(const RecordDbCheck&) = delete;
    RecordDbCheck& operator=(const RecordDbCheck&) = delete;

    // Checks the file on the calling thread. Failed only when it is damaged or not a database;
    // passed also when another connection holds it too long to tell (it is checked at its next
    // opening then); cut short by Cancel: neither passed nor failed.
    Result Run();
    // Cuts the check short, also one not begun yet; returns once it has let go of the file.
    // Any thread.
    void Cancel();

private:
    friend class CRQRecordDBManager;
    // A write of the manager (its lock held): the check lets go of the file for its time.
    class WritePause {
    public:
        explicit WritePause(RecordDbCheck* check);
        ~WritePause();
        WritePause(const WritePause&) = delete;
        WritePause& operator=(const WritePause&) = delete;

    private:
        RecordDbCheck* check_;
    };
    // Interrupts the statement that runs until the check has let go (the lock held).
    void LetGo(std::unique_lock<std::mutex>& lock);

    CRQRecordDBManager& manager_;
    const std::u16string path_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    CppSQLite3DB* reading_ = nullptr;  // the connection while its statement may run
    int writes_ = 0;
    bool cancelled_ = false;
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
// The record list's open: rebuild when missing, with progress; `flags` add to that (an existing
// file checked whole by the caller afterwards: kRecordDbCheckLater).
int32_t OpenRecordDatabase(std::u16string_view folder, CRQRecordDBManager& manager, uint32_t flags = 0);
// The options page's rebuild on a temporary manager.
int32_t RebuildRecordDatabase(std::u16string_view folder, uint32_t flags, RecordDbJobResult* result = nullptr);
// The summary of a rebuild ("%d ok, %d failed" in the current language).
std::u16string RebuildSummaryText(const RecordDbJobResult& result);

// The names of the ".rif" files of a folder (extension without regard to case), sorted;
// links and non-files are left out. `listing`, when given, is the folder's names taken just
// before. `listed`, when asked, is false when the folder could not be listed: no names then
// says nothing about which records are on disk. `asListed`, when asked (with a listing
// given), gets the same names as the listing spells them (UTF-8), in the same order. The
// names are sorted unless `sorted` is false (they are then in the listing's order). A `stop`
// set meanwhile (may be null) ends the search at its next name with no names, and `listed`
// false: the program's end waits for no search of 100,000 names.
std::vector<std::u16string> FindRecordInfoFiles(std::u16string_view folder,
                                                const os::FolderEntries* listing = nullptr, bool* listed = nullptr,
                                                std::vector<const std::string*>* asListed = nullptr,
                                                bool sorted = true, const std::atomic<bool>* stop = nullptr);
// The same into one block of names (a folder's 100,000 names held while a list is read);
// `asListed` gets each name's index in `listing` (nothing without a listing).
void FindRecordInfoFiles(std::u16string_view folder, const os::FolderEntries* listing, records::NameBlock& names,
                         bool* listed = nullptr, std::vector<uint32_t>* asListed = nullptr, bool sorted = true,
                         const std::atomic<bool>* stop = nullptr);
