/*
 * Keeps local copies of files in a cache folder below the program folder and registers them by
 * name in a SQLite table. CacheFile asks Lookup for a copy whose time and size still equal the
 * source's, and otherwise copies the file and then registers it. RunCopyJob does this, or the way
 * back, for a list of files on a worker thread that calls Run, while a dialog shows the progress.
 * mutex_ guards the connection and open_ and is not held during a copy; jobMutex_ lets one batch
 * run at a time. The table holds only registrations, so a damaged database is replaced by an empty
 * one.
 */
#include "records/db/data_cache_manager.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "core/appfolder.h"
#include "core/debuglog.h"
#include "core/file.h"
#include "core/pathparts.h"
#include "core/timetext.h"
#include "os/drive_table.h"
#include "os/format.h"
#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"
#include "ui/res_string.h"

namespace fs = std::filesystem;

namespace {

// FileName is unique without regard to ASCII case, so "A.rif" and "a.RIF" share one row. The
// ROLLBACK rules apply to plain inserts; a REPLACE statement overrides the one for uniqueness and
// overwrites the row instead.
constexpr char16_t kCreateTable[] =
    u"CREATE TABLE [RQ_CACHE_DATA]\t\t\t\t\t\t\t\t\t   (\t\t\t\t\t\t\t\t\t   [ID]\t\t\t\tINTEGER PRIMARY KE"
    u"Y AUTOINCREMENT,"
    u"\t\t\t\t\t\t\t\t\t   [FileName]\t\tCHAR(64) NOT NULL ON CONFLICT ROLLBACK UNIQUE ON CONFLICT ROLLBACK"
    u" COLLATE NOCASE,\t\t\t\t\t\t\t\t\t   [FileExt]\t\tCHAR(16) COLLATE NOCASE,"
    u"\t\t\t\t\t\t\t\t\t   [ImportTime]\t\tDATETIME,\t\t\t\t\t\t\t\t\t   [Flag]\t\t\tINTEGER,"
    u"\t\t\t\t\t\t\t\t\t   [Data1]\t\t\tINTEGER,\t\t\t\t\t\t\t\t\t   [Data2]\t\t\tVARCHAR,"
    u"\t\t\t\t\t\t\t\t\t   [Data3]\t\t\tVARCHAR,"
    u"\t\t\t\t\t\t\t\t\t   [Data4]\t\t\tVARCHAR\t\t\t\t\t\t\t\t\t   )";
constexpr char16_t kCreateIndex[] = u"CREATE UNIQUE INDEX idx_RQ_CACHE_DATA ON RQ_CACHE_DATA (ID,FileName);";
// Replacing deletes the old row and inserts a new one, so a file registered again gets a new ID
// and its unlisted columns become NULL.
constexpr char16_t kReplace[] = u"REPLACE INTO RQ_CACHE_DATA (FileName,FileExt,ImportTime) VALUES (?,?,?)";
constexpr char16_t kTimeFormat[] = u"%Y-%m-%d %H:%M:%S";
constexpr int kSqliteCorrupt = 11;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

std::atomic<uint32_t> g_systemFlags{0x10002};
std::mutex g_probeMutex;
std::function<bool(std::u16string_view)> g_probe;

// SQLite may already have ended the transaction by itself, and then this statement fails. The
// error is dropped so that the caller can still log the one that led here.
void Rollback(CppSQLite3DB& db, std::u16string_view sql) {
    try {
        db.ExecDML(sql);
    } catch (const CppSQLite3Exception&) {
    }
}

std::u16string FileNameOf(std::u16string_view path) {
    std::u16string name;
    GetFileNamePart(path, name);
    return name;
}

// The extension without its dot, upper-cased.
std::u16string UpperExtension(std::u16string_view name) {
    std::u16string ext;
    GetExtensionPart(ext, name);
    if (!ext.empty()) ext.erase(0, 1);
    return os::ToUpper(ext);
}

bool StatfsIsNetwork(fs::path p) {
    std::error_code ec;
    // The nearest part of the path that exists tells the file system.
    while (!p.empty() && !fs::exists(p, ec)) {
        // The root is its own parent, so without this test the loop would not end. A relative path
        // climbs to an empty one instead and counts as local.
        if (p == p.parent_path()) return false;
        p = p.parent_path();
    }
    struct statfs st {};
    return !p.empty() && ::statfs(p.c_str(), &st) == 0 && os::IsNetworkFileSystem(st.f_type);
}

}  // namespace

void SetCacheSystemFlags(uint32_t flags) { g_systemFlags = flags; }
uint32_t GetCacheSystemFlags() { return g_systemFlags; }

void SetRemotePathProbe(std::function<bool(std::u16string_view)> probe) {
    std::lock_guard lock(g_probeMutex);
    g_probe = std::move(probe);
}

bool IsOnNetworkFileSystem(std::u16string_view path) {
    // A path with a drive letter is judged by the folder its drive is mounted on, so "z:/a" looks
    // up Z. A drive that is unknown or has no mount folder counts as local.
    if (path.size() >= 2 && path[1] == u':') {
        const auto drive = os::FindDrive(os::ToUpperChar(path[0]));
        return drive && !drive->mountDir.empty() && StatfsIsNetwork(drive->mountDir);
    }
    return !path.empty() && StatfsIsNetwork(ToPath(path));
}

// Gives the time in 100 ns ticks since 1601. A link is followed, anything but a regular file is
// refused, and on failure both outputs stay as they were.
bool GetFileTimeAndSize(std::u16string_view path, int64_t& lastWriteTime, int64_t& size) {
    struct stat st {};
    if (::stat(os::ToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    lastWriteTime = (static_cast<int64_t>(st.st_mtim.tv_sec) + kFileTimeEpochSeconds) * 10000000 +
                    st.st_mtim.tv_nsec / 100;
    size = st.st_size;
    return true;
}

// Turns the state of one file's copy into a percentage of the whole job. A stream switch marks the
// start of a file and adds its size to bytesStarted, so bytesStarted - totalSize is what the
// earlier files came to. With files of 100 and 300 bytes, 150 bytes into the second gives 400 -
// 300 + 150 = 250 of 400, or 62.5 percent. The result always lets the copy continue.
int CacheCopyProgress(int64_t totalSize, int64_t transferred, uint32_t reason, void* data) {
    auto* progress = static_cast<CacheProgressData*>(data);
    if (!progress || !progress->dialog) return kCopyContinue;
    if (reason == kCopyStreamSwitch) progress->bytesStarted += totalSize;
    // A job of empty files has nothing left to do.
    const double percent =
        progress->totalBytes > 0
            ? 100.0 * static_cast<double>(progress->bytesStarted - totalSize + transferred) / progress->totalBytes
            : 100.0;
    progress->dialog->PostProgress(static_cast<float>(percent),
                                   os::Format(ui::LoadResStringCopy(kStrCopyPercent), static_cast<int>(percent)));
    progress->dialog->PostMessage1531(kProgressUpdate, 0);
    return kCopyContinue;
}

// ---- manager ----

CRQDataCacheManager& CRQDataCacheManager::GetInstance() {
    static CRQDataCacheManager instance(GetAppFolder());
    return instance;
}

CRQDataCacheManager::CRQDataCacheManager(std::u16string programFolder)
    : db_(std::make_unique<CppSQLite3DB>()), programFolder_(std::move(programFolder)) {
    // Later paths are made by plain appending, so the folder must end in a separator.
    if (!programFolder_.empty() && programFolder_.back() != u'/' && programFolder_.back() != u'\\')
        programFolder_.push_back(u'/');
    db_->SetBusyTimeout(CppSQLite3DB::kDefaultBusyTimeoutMs);
    Open();
}

CRQDataCacheManager::~CRQDataCacheManager() {
    std::lock_guard lock(mutex_);
    CloseConnection();
}

bool CRQDataCacheManager::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// Expects mutex_ to be held. A connection that fails to close is dropped for a new object, so a
// later Open does not inherit its state.
void CRQDataCacheManager::CloseConnection() {
    open_ = false;
    try {
        db_->Close();
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"CacheDB Close Error:", e);
        db_ = std::make_unique<CppSQLite3DB>();
    }
}

bool CRQDataCacheManager::Open() {
    std::lock_guard lock(mutex_);
    if (open_) return true;
    dbPath_ = programFolder_ + kCacheDbFileName;
    std::error_code ec;
    const auto size = fs::file_size(ToPath(dbPath_), ec);
    // A missing or empty file has nothing to check and goes straight to CreateDatabase.
    if (!ec && size > 0) {
        try {
            db_->Open(dbPath_);
            db_->ExecDML(u"PRAGMA foreign_keys = ON;");
            // A damaged file, or one without the table, only holds registrations: it is
            // made afresh below rather than failing every later call.
            if (db_->ExecScalarStr(u"PRAGMA quick_check(1);") != u"ok")
                throw CppSQLite3Exception(kSqliteCorrupt, u"database integrity check failed");
            // LIMIT 0 reads no row, but the statement cannot be prepared if the table or one of
            // these columns is missing.
            db_->ExecQuery(u"SELECT FileName,FileExt,ImportTime FROM RQ_CACHE_DATA LIMIT 0").Finalize();
            open_ = true;
            return true;
        } catch (const CppSQLite3Exception& e) {
            LogDbError(u"CacheDB Open Error:", e);
            CloseConnection();
        }
    }
    return CreateDatabase();
}

// Expects mutex_ to be held and dbPath_ to be set. Whatever was at that path is deleted, and on
// failure the half-made file goes too, so the next Open starts over.
bool CRQDataCacheManager::CreateDatabase() {
    // The side files must go with the database, or SQLite could apply an old journal to the new
    // file.
    for (const char16_t* suffix : {u"", u"-journal", u"-wal", u"-shm"}) {
        std::error_code ec;
        fs::remove(ToPath(dbPath_ + suffix), ec);
    }
    bool begun = false;
    try {
        db_->Open(dbPath_);
        db_->ExecDML(u"BEGIN TRANSACTION CreateCacheDB;");
        begun = true;
        // The encoding can be chosen only while the database is still empty, so this comes before
        // the table.
        db_->ExecDML(u"PRAGMA encoding = \"UTF-16le\";");
        db_->ExecDML(kCreateTable);
        std::u16string_view index(kCreateIndex);
        for (size_t start = 0; start <= index.size();) {
            size_t end = index.find(u';', start);
            if (end == std::u16string_view::npos) end = index.size();
            const std::u16string_view piece = index.substr(start, end - start);
            // The index text ends in a semicolon, which leaves an empty last piece that is not a
            // statement.
            if (!os::Trim(piece).empty()) db_->ExecDML(piece);
            start = end + 1;
        }
        db_->ExecDML(u"COMMIT TRANSACTION CreateCacheDB;");
        // SQLite ignores this setting inside a transaction, so it follows the commit.
        db_->ExecDML(u"PRAGMA foreign_keys = ON;");
        open_ = true;
        return true;
    } catch (const CppSQLite3Exception& e) {
        if (begun) Rollback(*db_, u"ROLLBACK TRANSACTION CreateCacheDB;");
        LogDbError(u"Cache DB Open Error:", e);
    }
    CloseConnection();
    std::error_code ec;
    fs::remove(ToPath(dbPath_), ec);
    return false;
}

bool CRQDataCacheManager::IsRemotePath(std::u16string_view path) const {
    if (!(GetCacheSystemFlags() & kSystemFlagImportCache)) return false;
    std::function<bool(std::u16string_view)> probe;
    {
        std::lock_guard lock(g_probeMutex);
        // The probe is copied under the lock and called after it is released, so a slow probe
        // holds up no one and may itself call SetRemotePathProbe.
        probe = g_probe;
    }
    return probe ? probe(path) : IsOnNetworkFileSystem(path);
}

// Registers names without copying any file. Returns the number of paths registered, -1 when the
// database is not open, or -2 after a database error, in which case the whole batch is rolled
// back. Missing files are passed over: three paths with one missing give 2.
int CRQDataCacheManager::AddFiles(const std::vector<std::u16string>& files) {
    std::lock_guard lock(mutex_);
    if (!open_) return -1;
    bool begun = false;
    try {
        db_->ExecDML(u"BEGIN TRANSACTION ICFile;");
        begun = true;
        CppSQLite3Statement replace = db_->CompileStatement(kReplace);
        int count = 0;
        for (const std::u16string& path : files) {
            std::error_code ec;
            if (!fs::exists(ToPath(path), ec)) continue;
            const std::u16string name = FileNameOf(path);
            // SQLite refuses new values on a statement that has run until it is reset.
            replace.Reset();
            replace.BindText(1, name);
            replace.BindText(2, UpperExtension(name));
            replace.BindText(3, FormatLocalNow(kTimeFormat));
            replace.ExecDML();
            ++count;
        }
        replace.Finalize();
        db_->ExecDML(u"COMMIT TRANSACTION ICFile;");
        return count;
    } catch (const CppSQLite3Exception& e) {
        if (begun) Rollback(*db_, u"ROLLBACK TRANSACTION ICFile;");
        LogDbError(u"CacheDB ICFile Error:", e);
        return -2;
    }
}

// True only when the name is registered, the copy exists and it matches the source. For an
// outdated copy the result is false although entry is already filled in.
bool CRQDataCacheManager::Lookup(CacheEntry& entry, std::u16string_view path) {
    entry = CacheEntry();
    const std::u16string name = FileNameOf(path);
    std::u16string cached;
    if (!BuildCachePath(cached, name, false)) return false;
    std::u16string ext;
    int64_t importTime = 0;
    {
        // Held for the query alone; the file times are read after the block, since a source on a
        // network may answer slowly.
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        try {
            CppSQLite3Statement select =
                db_->CompileStatement(u"SELECT FileExt,ImportTime FROM RQ_CACHE_DATA WHERE FileName=?");
            select.BindText(1, name);
            CppSQLite3Query row = select.ExecQuery();
            if (row.Eof() || row.NumFields() != 2) return false;
            ext = row.GetStringField(0);
            importTime = row.GetDateTimeField(1);
        } catch (const CppSQLite3Exception& e) {
            LogDbError(u"CacheDB Lookup Error:", e);
            return false;
        }
    }
    entry.fileName = name;
    entry.cachedPath = cached;
    entry.fileExt = ext;
    entry.importTime = importTime;
    int64_t sourceTime = 0, sourceSize = 0;
    const bool haveCopy = GetFileTimeAndSize(cached, entry.lastWriteTime, entry.size);
    // The times must agree exactly, so a hit depends on the copy carrying the source's write time.
    return haveCopy && GetFileTimeAndSize(path, sourceTime, sourceSize) && sourceTime == entry.lastWriteTime &&
           sourceSize == entry.size;
}

bool CRQDataCacheManager::CacheFile(std::u16string_view path, std::u16string& out, CopyProgressRoutine routine,
                                    void* data, bool copy) {
    out.clear();
    if (!IsOpen()) return false;
    CacheEntry entry;
    if (Lookup(entry, path)) {
        out = entry.cachedPath;
        return true;
    }
    // With copy false the call only reports whether a current copy exists and changes nothing.
    if (!copy) return false;
    const std::u16string name = FileNameOf(path);
    std::u16string target;
    if (!BuildCachePath(target, name, true)) return false;
    std::error_code ec;
    // Removed beforehand so that a failed copy does not leave the outdated file in place.
    fs::remove(ToPath(target), ec);
    if (!CopyFileWithProgress(path, target, routine, data)) return false;

    std::lock_guard lock(mutex_);
    // The copy ran without the lock, so the connection may have been closed since the first check.
    // Registering comes last, so a failed copy adds no row.
    if (!open_) return false;
    bool begun = false;
    try {
        db_->ExecDML(u"BEGIN TRANSACTION ICData;");
        begun = true;
        CppSQLite3Statement replace = db_->CompileStatement(kReplace);
        replace.BindText(1, name);
        replace.BindText(2, UpperExtension(name));
        replace.BindText(3, FormatLocalNow(kTimeFormat));
        replace.ExecDML();
        replace.Finalize();
        db_->ExecDML(u"COMMIT TRANSACTION ICData;");
        out = target;
        return true;
    } catch (const CppSQLite3Exception& e) {
        if (begun) Rollback(*db_, u"ROLLBACK TRANSACTION ICData;");
        LogDbError(u"CacheDB ICData Error:", e);
        return false;
    }
}

std::u16string CRQDataCacheManager::GetCacheFolder() const { return programFolder_ + kCacheFolderName; }

bool CRQDataCacheManager::BuildCachePath(std::u16string& out, std::u16string_view fileName,
                                         bool createFolder) const {
    out.clear();
    // Names come from outside (card files, network folders): only a plain name, and a
    // title that is one too, may become part of a cache path.
    if (!os::IsPlainName(fileName)) return false;
    // Only the last dot splits off the extension: "scan.01.rif" goes to "scan.01/scan.01.rif"
    // below the cache folder. The title needs a check of its own, since a name like "..x" has the
    // title ".".
    const size_t dot = fileName.rfind(u'.');
    const std::u16string_view title = dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot);
    if (!os::IsPlainName(title)) return false;
    const std::u16string folder = os::Format(u"%s/%s", GetCacheFolder(), std::u16string(title));
    if (createFolder) {
        std::error_code ec;
        fs::create_directories(ToPath(folder), ec);
        // The outcome decides, not the error code.
        if (!fs::is_directory(ToPath(folder), ec)) return false;
    }
    out = folder + u"/" + std::u16string(fileName);
    return true;
}

// Creates the file's cache folder as well, so the caller can write to the path at once.
bool CRQDataCacheManager::GetCachePath(std::u16string_view path, std::u16string& out) const {
    return BuildCachePath(out, FileNameOf(path), true);
}

bool CRQDataCacheManager::CacheFiles(CacheCopyJob& job) {
    const bool withProgress = job.dialog && job.progress;
    if (withProgress) job.progress->bytesStarted = 0;
    bool ok = true;
    std::u16string out;
    // One failed file does not stop the rest; it only makes the final result false.
    for (const std::u16string& path : job.files)
        if (!CacheFile(path, out, withProgress ? CacheCopyProgress : nullptr, job.progress, true)) ok = false;
    if (job.dialog) job.dialog->PostMessage1531(kProgressJobEnded, 0);
    return ok;
}

// Copies from the cache back to the listed paths. It neither asks the database nor compares times,
// so it also works while the database is closed and overwrites by name alone.
bool CRQDataCacheManager::RestoreCachedFiles(CacheCopyJob& job) {
    const bool withProgress = job.dialog && job.progress;
    if (withProgress) job.progress->bytesStarted = 0;
    bool ok = true;
    for (const std::u16string& path : job.files) {
        std::u16string cached;
        if (!BuildCachePath(cached, FileNameOf(path), false) ||
            !CopyFileWithProgress(cached, path, withProgress ? CacheCopyProgress : nullptr, job.progress))
            ok = false;
    }
    if (job.dialog) job.dialog->PostMessage1531(kProgressJobEnded, 0);
    return ok;
}

bool CRQDataCacheManager::RunJob(CacheCopyJob& job) {
    if (job.mode == kCacheJobCacheFiles) job.result = CacheFiles(job);
    else if (job.mode == kCacheJobRestoreFiles) job.result = RestoreCachedFiles(job);
    else job.result = false;
    return job.result;
}

// Called on the worker thread. The outcome travels in the job's result field, not in the return
// value.
int CRQDataCacheManager::Run(uint32_t) {
    if (pendingJob_) RunJob(*pendingJob_);
    return 0;
}

bool CRQDataCacheManager::RunCopyJob(uint32_t mode, const std::vector<std::u16string>& files) {
    // One job at a time: the worker reads the job through this manager.
    std::lock_guard jobLock(jobMutex_);
    CacheCopyJob job;
    job.mode = mode;
    job.files = files;
    CacheProgressData progress;
    for (const std::u16string& path : files) {
        std::u16string source = path;
        // For a restore the bytes to copy are those of the cached file, so its size counts towards
        // the total. A file that cannot be read adds nothing.
        if (mode == kCacheJobRestoreFiles && !BuildCachePath(source, FileNameOf(path), false)) continue;
        int64_t time = 0, size = 0;
        if (GetFileTimeAndSize(source, time, size)) progress.totalBytes += size;
    }
    std::unique_ptr<IProgressDialog> dialog = MakeProgressDialog();
    job.dialog = dialog.get();
    job.progress = dialog ? &progress : nullptr;
    progress.dialog = dialog.get();

    CCustomUIThread thread;
    thread.SetCallback(this);
    // Must be set before the thread starts, because Run reads it.
    pendingJob_ = &job;
    bool started = false;
    if (dialog) {
        // The thread starts from within DoModal, so that the dialog is there to receive its
        // messages.
        dialog->DoModal([&] { started = thread.Start(); });
    }
    // Without a dialog, or if the start inside it did not succeed, the job is started here.
    if (!started) thread.Start();
    // The job, the progress data and the dialog belong to this call, so the worker must be done
    // with them before it returns.
    thread.Join();
    pendingJob_ = nullptr;
    return job.result;
}
