#include "records/db/record_db_manager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/debuglog.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "core/memfile.h"
#include "os/end_request.h"
#include "os/format.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "records/record_info.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kCreateTable[] =
    u"CREATE TABLE [RQ_RECORD]\t\t\t\t\t\t\t\t\t\t(\t\t\t\t\t\t\t\t\t\t[RecID]\t\t\tCHAR(32) NOT NULL ON CONFLICT "
    u"ROLLBACK PRIMARY KEY ON CONFLICT ROLLBACK COLLATE NOCASE,\t\t\t\t\t\t\t\t\t\t[UpdateCount]\tINTEGER,"
    u"\t\t\t\t\t\t\t\t\t\t[Content]\t\tBLOB,\t\t\t\t\t\t\t\t\t\t[Flag]\t\t\tINTEGER,\t\t\t\t\t\t\t\t\t\t"
    u"[Data1]\t\t\tINTEGER,\t\t\t\t\t\t\t\t\t\t[Data2]\t\t\tVARCHAR\t\t\t\t\t\t\t\t\t\t)";
constexpr char16_t kCreateIndex[] = u"CREATE UNIQUE INDEX idx_RQ_RECORD ON RQ_RECORD (RecID);";
constexpr int kSqliteBusy = 5;
constexpr int kSqliteInteger = 1;
constexpr int kSqliteNull = 5;
constexpr int kSqliteInterrupt = 9;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADb = 26;

// The natural logarithm in double precision, rounded to float (0 gives minus infinity).
float NaturalLog(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

float RebuildPercent(int32_t n) {
    float p = n < 1000 ? 80.0f * static_cast<float>(std::sin(n / 1000.0 * 1.5707963705))
                       : 71.0f + NaturalLog(static_cast<float>(n)) / NaturalLog(2.0f);
    return p > 99.5f ? 99.5f : p;
}

std::u16string FolderOfPattern(std::u16string_view pattern) {
    const size_t slash = pattern.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(pattern.substr(0, slash + 1));
}

// Executes each non-empty piece of a text split at ';'.
void ExecPieces(CppSQLite3DB& db, std::u16string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view piece = text.substr(start, end - start);
        if (!os::Trim(piece).empty()) db.ExecDML(piece);
        start = end + 1;
    }
}

// Removes a file; true when it is gone (or never was).
bool RemoveFile(const std::u16string& path) {
    std::error_code ec;
    fs::remove(ToPath(path), ec);
    return !fs::exists(fs::symlink_status(ToPath(path), ec));
}

// A row's counter: -1 without one. The table's counters are integers; any other value is read
// as its text's number, as the program always read it. Either is held within 32 bits, as the
// text's reading holds it.
int32_t RowCounterOf(const CppSQLite3Query& query, int column) {
    switch (query.FieldDataType(column)) {
        case kSqliteNull:
            return -1;
        case kSqliteInteger:
            return static_cast<int32_t>(std::clamp<int64_t>(query.GetInt64Field(column), INT32_MIN, INT32_MAX));
        default:
            return os::WToL(query.GetStringField(column));
    }
}

// A row's name, counter and, when the sink asks for them, bytes, from the query's columns
// `first` to `first` + 2. `name` is the caller's, its room used again from row to row.
void SinkRow(const CppSQLite3Query& query, int first, const CRQRecordDBManager::RowSink& sink, std::u16string& name) {
    query.GetStringField(first, name);
    std::vector<uint8_t>* bytes = sink(name, RowCounterOf(query, first + 1));
    if (!bytes) return;
    int length = 0;
    const uint8_t* blob = query.GetBlobField(first + 2, length);
    if (blob && length > 0) bytes->assign(blob, blob + length);
    else bytes->clear();
}

void SinkRow(const CppSQLite3Query& query, int first, const CRQRecordDBManager::RowSink& sink) {
    std::u16string name;
    SinkRow(query, first, sink, name);
}

}  // namespace

void LogDbError(std::u16string_view prefix, const CppSQLite3Exception& e) {
    DebugPrintf(u"%sCode=%d,Message=%s\n", std::u16string(prefix), e.ErrorCode(), e.ErrorMessage());
}

// ---- progress dialog of a job ----

CRQDBCommonProgressDlg::CRQDBCommonProgressDlg(std::unique_ptr<IProgressDialog> dialog, CRQDBHelperThread* thread)
    : dialog_(std::move(dialog)), thread_(thread) {}

void CRQDBCommonProgressDlg::OnInitDialog() {
    dialog_->Show(false);
    if (thread_) thread_->Resume();
}

// ---- manager ----

CRQRecordDBManager::CRQRecordDBManager() { MakeConnection(); }

void CRQRecordDBManager::MakeConnection() {
    db_ = std::make_unique<CppSQLite3DB>();
    db_->SetBusyTimeout(busyTimeoutMs_);
    // Called with the manager's lock held, on the thread that waits.
    db_->SetWaitNotice([this](const std::string& holder) {
        lastHolder_ = os::FromUtf8(holder);
        Tell(RecordDbWait::Kind::kWaiting, writing_);
    });
}

CRQRecordDBManager::~CRQRecordDBManager() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void CRQRecordDBManager::SetPath(std::u16string_view path) {
    std::lock_guard lock(mutex_);
    path_ = path;
}

std::u16string CRQRecordDBManager::GetPath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void CRQRecordDBManager::SetProgressDialog(CRQDBCommonProgressDlg* dialog) {
    std::lock_guard lock(mutex_);
    dialog_ = dialog;
}

CRQRecordDBManager::RebuildStats CRQRecordDBManager::GetRebuildStats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void CRQRecordDBManager::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void CRQRecordDBManager::CloseLocked() {
    if (open_ && !pending_.empty()) {
        // The last chance of the changes kept: written with a short wait (a program's end does
        // not wait a minute), else named in the event log (each ".rif" holds its change; a
        // rebuild brings the table up to them).
        const int wait = db_->GetBusyTimeout();
        db_->SetBusyTimeout(kCloseWaitMs);
        bool held = false;
        for (const Change& change : pending_)
            if (held || (held = WriteChange(change) == Written::kKept))
                EvtLogPrintf(u"RQRDM kept change not written to %s:%s", path_, change.name);
        db_->SetBusyTimeout(wait);
    }
    pending_.clear();
    open_ = false;
    try {
        db_->Close();
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"RQRDM DB Close Error:", e);
        // The engine closes the connection once its last statement is gone.
        MakeConnection();
    }
}

bool CRQRecordDBManager::OpenExisting(bool checkLater) {
    try {
        db_->Open(path_, CppSQLite3DB::Locking::kShareLease);
        db_->ExecDML(u"PRAGMA foreign_keys = ON;");
        // A file that opens may still be damaged or not ours; such a database is rebuilt.
        if (!checkLater && db_->ExecScalarStr(u"PRAGMA quick_check(1);") != u"ok")
            throw CppSQLite3Exception(kSqliteCorrupt, u"database integrity check failed");
        db_->ExecQuery(u"SELECT RecID,UpdateCount,Content FROM RQ_RECORD LIMIT 0").Finalize();
        open_ = true;
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"RQRDM DB Open Error:", e);
        CloseLocked();
        return false;
    }
}

bool CRQRecordDBManager::OpenUnchecked() {
    std::lock_guard lock(mutex_);
    stats_ = {};
    return !path_.empty() && OpenExisting(true);
}

bool CRQRecordDBManager::Open(int mode, std::u16string_view pattern) {
    std::lock_guard lock(mutex_);
    stats_ = {};
    const bool checkLater = std::exchange(checkLater_, false);
    const bool afresh = std::exchange(rebuildAfresh_, false);
    // The engine would take an empty name for a temporary database.
    if (path_.empty()) return false;
    bool tried = false;
    if (afresh && mode >= 0 && mode <= 2) {
        // Checked once already and found damaged: a refill in place would fail on it.
        tried = true;
        mode = 2;
    } else if (mode == 0 || mode == 1) {
        if (OpenExisting(checkLater)) return true;
        tried = true;
        mode = 2;
    }
    if (mode != 2) return open_;
    // A sound database is refilled in place, so a rebuild cut short keeps its old rows;
    // only a missing or unusable file is made afresh, its table and rows in one
    // transaction, so a cut there leaves no table and the next open rebuilds again.
    std::error_code ec;
    if (!tried && fs::file_size(ToPath(path_), ec) > 0 && !ec && OpenExisting()) return RebuildLocked(pattern, false);
    if (pattern.empty()) {
        CreateDatabaseLocked();
        return false;
    }
    if (!RemoveDatabaseFilesLocked()) return false;
    return RebuildLocked(pattern, true);
}

bool CRQRecordDBManager::CreateDatabase() {
    std::lock_guard lock(mutex_);
    return CreateDatabaseLocked();
}

bool CRQRecordDBManager::RemoveDatabaseFilesLocked() {
    CloseLocked();
    // The file and its journals are removed rather than cut in place, so no stale journal
    // can be replayed into the new database.
    bool removed = true;
    for (const char16_t* suffix : {u"", u"-journal", u"-wal", u"-shm"}) removed = RemoveFile(path_ + suffix) && removed;
    if (removed) return true;
    if (dialog_) {
        dialog_->errorTextId = static_cast<int32_t>(kStrDbFileError);
        // Posted, not sent: the user-interface thread may be waiting for this
        // manager's lock, and the job must never wait for it in turn.
        dialog_->Dialog().PostMessage1531(kProgressErrorBox, kStrDbFileError);
    }
    DebugPrintf(u"RQRDM DB Create Error:cannot remove %s\n", path_);
    return false;
}

void CRQRecordDBManager::CreateSchema() {
    db_->ExecDML(u"PRAGMA encoding = \"UTF-16le\";");
    db_->ExecDML(kCreateTable);
    ExecPieces(*db_, kCreateIndex);
}

void CRQRecordDBManager::Rollback(std::u16string_view name) {
    try {
        db_->ExecDML(u"ROLLBACK TRANSACTION " + std::u16string(name) + u";");
    } catch (const CppSQLite3Exception&) {
    }
}

bool CRQRecordDBManager::CreateDatabaseLocked() {
    if (!RemoveDatabaseFilesLocked()) return false;
    bool begun = false;
    try {
        db_->Open(path_, CppSQLite3DB::Locking::kShareLease);
        db_->ExecDML(u"BEGIN TRANSACTION CreateRQRDB;");
        begun = true;
        CreateSchema();
        db_->ExecDML(u"COMMIT TRANSACTION CreateRQRDB;");
        db_->ExecDML(u"PRAGMA foreign_keys = ON;");
        open_ = true;
        return true;
    } catch (const CppSQLite3Exception& e) {
        if (begun) Rollback(u"CreateRQRDB");
        LogDbError(u"RQRDM DB Create Error:", e);
        CloseLocked();
        return false;
    }
}

bool CRQRecordDBManager::Rebuild(std::u16string_view pattern) {
    std::lock_guard lock(mutex_);
    return RebuildLocked(pattern, false);
}

bool CRQRecordDBManager::RebuildLocked(std::u16string_view pattern, bool freshFile) {
    // A folder that cannot be listed (gone, unreadable, a network share away) rebuilds
    // nothing: emptying the table for it would lose every row, and a file made afresh for
    // it would be left open without a table. Listed before anything is opened.
    const std::u16string folder = FolderOfPattern(pattern);
    bool listed = false;
    const std::vector<std::u16string> files = FindRecordInfoFiles(folder, nullptr, &listed);
    if (!listed) return false;
    if (freshFile) {
        try {
            db_->Open(path_, CppSQLite3DB::Locking::kShareLease);
            open_ = true;
        } catch (const CppSQLite3Exception& e) {
            LogDbError(u"RQRDM DB Create Error:", e);
            CloseLocked();
            return false;
        }
    }
    if (!open_ || pattern.empty()) return false;
    stats_ = {};
    stats_.rebuilt = true;
    IProgressDialog* dialog = dialog_ ? &dialog_->Dialog() : nullptr;

    int32_t n = 0, failed = 0;
    bool ok = true, begun = false;
    try {
        if (dialog) dialog->Show(true);
        // Emptying and refilling are one transaction: a rebuild cut short by a crash or a
        // kill leaves the old rows, never an empty table that would pass for a valid one.
        db_->ExecDML(u"BEGIN TRANSACTION RebuildRQRDB;");
        begun = true;
        if (freshFile) CreateSchema();
        else db_->ExecDML(u"DELETE FROM RQ_RECORD");
        CppSQLite3Statement insert =
            db_->CompileStatement(u"REPLACE INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?,?,?);");
        RecordInfo record;
        CMemFileExt mem(4096);
        std::vector<uint8_t> raw;
        for (const std::u16string& file : files) {
            // The program's end does not wait for a rebuild: rolled back, the file is as it was
            // (or without its table, which the next opening rebuilds).
            if (os::EndRequested()) throw CppSQLite3Exception(kSqliteInterrupt, u"rebuild stopped by the program's end");
            if (!record.Load(folder + file, &raw, &mem)) {
                ++failed;
                continue;
            }
            insert.Reset();
            insert.BindText(1, record.name);
            insert.BindInt(2, record.UpdateCounter());
            insert.BindBlob(3, raw.data(), static_cast<int>(raw.size()));
            if (insert.ExecDML() > 0) {
                ++n;
                if (dialog) {
                    dialog->PostProgress(RebuildPercent(n), os::Format(u"No.%-4d %s", n, record.name));
                    dialog->PostMessage1531(kProgressUpdate, 0);
                }
            }
        }
        insert.Finalize();
        db_->ExecDML(u"COMMIT TRANSACTION RebuildRQRDB;");
        if (freshFile) db_->ExecDML(u"PRAGMA foreign_keys = ON;");
    } catch (const CppSQLite3Exception& e) {
        if (begun) Rollback(u"RebuildRQRDB");
        LogDbError(u"RQRDM DB URI Error:", e);
        ok = false;
        // A new file without its table is no database to keep open.
        if (freshFile) CloseLocked();
    }
    stats_.successCount = n;
    stats_.failureCount = failed;
    if (dialog_) {
        dialog_->successCount = n;
        dialog_->failureCount = failed;
    }
    return ok;
}

bool CRQRecordDBManager::Clear() {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    const RecordDbCheck::WritePause pause(check_);
    try {
        db_->ExecDML(u"DELETE FROM RQ_RECORD");
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"RQRDM DB CAR Error:", e);
        return false;
    }
}

int32_t CRQRecordDBManager::GetCount() {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    try {
        return db_->ExecScalar(u"SELECT COUNT(*) FROM RQ_RECORD LIMIT 1");
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return 0;
    }
}

std::unique_ptr<RecordDbQuery> CRQRecordDBManager::QueryAll() {
    std::unique_lock lock(mutex_);
    if (!open_) return nullptr;
    try {
        CppSQLite3Query query = db_->ExecQuery(u"SELECT RecID,UpdateCount,Content FROM RQ_RECORD");
        if (query.NumFields() != 3) return nullptr;
        return std::make_unique<RecordDbQuery>(std::move(lock), std::move(query));
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return nullptr;
    }
}

bool CRQRecordDBManager::NextRow(RecordDbQuery& rows, std::u16string& name, int32_t& counter,
                                 std::vector<uint8_t>& bytes,
                                 const std::function<bool(const std::u16string&, int32_t)>& wantBytes) {
    CppSQLite3Query& query = rows.Query();
    try {
        if (query.Eof()) return false;
        bytes.clear();
        SinkRow(query, 0, [&](const std::u16string& n, int32_t c) {
            name = n;
            counter = c;
            return !wantBytes || wantBytes(name, counter) ? &bytes : nullptr;
        });
        query.NextRow();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return false;
    }
}

int64_t CRQRecordDBManager::WatchChanges() {
    std::lock_guard lock(mutex_);
    watching_ = true;
    changes_.clear();
    watchedVersion_ = 0;
    if (!open_) return 0;
    try {
        watchedVersion_ = db_->ExecScalar(u"PRAGMA data_version;");
        CppSQLite3Statement last = db_->CompileStatement(u"SELECT max(rowid) FROM RQ_RECORD;");
        CppSQLite3Query query = last.ExecQuery();
        return query.Eof() ? 0 : query.GetInt64Field(0);
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return 0;
    }
}

void CRQRecordDBManager::StopWatching() {
    std::lock_guard lock(mutex_);
    watching_ = false;
    changes_.clear();
}

void CRQRecordDBManager::NoteChange(std::u16string_view name) {
    if (watching_) changes_.emplace_back(name);
}

int CRQRecordDBManager::ReadRows(int64_t& after, int64_t last, size_t most, std::chrono::steady_clock::duration longest,
                                 const RowSink& row, std::vector<std::u16string>& changed, std::vector<int64_t>* rowids) {
    mutex_.LockAfterOthers();
    std::lock_guard lock(mutex_, std::adopt_lock);
    const auto until = std::chrono::steady_clock::now() + longest;
    changed.insert(changed.end(), std::make_move_iterator(changes_.begin()), std::make_move_iterator(changes_.end()));
    changes_.clear();
    if (!open_) return -1;
    try {
        CppSQLite3Statement select = db_->CompileStatement(
            u"SELECT rowid,RecID,UpdateCount,Content FROM RQ_RECORD WHERE rowid>? AND rowid<=? ORDER BY rowid LIMIT ?;");
        select.BindInt64(1, after);
        select.BindInt64(2, last);
        select.BindInt(3, static_cast<int32_t>(std::min<size_t>(most, INT32_MAX)));
        int count = 0;
        std::u16string name;
        for (CppSQLite3Query query = select.ExecQuery(); !query.Eof(); query.NextRow()) {
            // A damaged table can hand back a row that does not come after the last one read:
            // read again from there, it would be read for ever.
            const int64_t rowid = query.GetInt64Field(0);
            if (rowid <= after) throw CppSQLite3Exception(kSqliteCorrupt, u"rows out of order");
            after = rowid;
            if (rowids) rowids->push_back(rowid);
            SinkRow(query, 1, row, name);
            ++count;
            if (std::chrono::steady_clock::now() >= until) break;
        }
        return count;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return -1;
    }
}

bool CRQRecordDBManager::OthersWroteSinceWatching() {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    try {
        return db_->ExecScalar(u"PRAGMA data_version;") != watchedVersion_;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        // Unknown: taken as written, so the reading looks at every name once more.
        return true;
    }
}

int CRQRecordDBManager::ReadNames(std::u16string& afterName, size_t most, std::chrono::steady_clock::duration longest,
                                  std::vector<std::pair<int64_t, std::u16string>>& names) {
    mutex_.LockAfterOthers();
    std::lock_guard lock(mutex_, std::adopt_lock);
    const auto until = std::chrono::steady_clock::now() + longest;
    if (!open_) return -1;
    try {
        CppSQLite3Statement select = db_->CompileStatement(
            u"SELECT rowid,RecID FROM RQ_RECORD WHERE RecID>? ORDER BY RecID LIMIT ?;");
        select.BindText(1, afterName);
        select.BindInt(2, static_cast<int32_t>(std::min<size_t>(most, INT32_MAX)));
        int count = 0;
        for (CppSQLite3Query query = select.ExecQuery(); !query.Eof(); query.NextRow()) {
            names.emplace_back(query.GetInt64Field(0), query.GetStringField(1));
            afterName = names.back().second;
            ++count;
            if (std::chrono::steady_clock::now() >= until) break;
        }
        return count;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return -1;
    }
}

std::optional<int32_t> CRQRecordDBManager::RowCounter(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    if (!open_) return std::nullopt;
    try {
        CppSQLite3Statement select = db_->CompileStatement(u"SELECT UpdateCount FROM RQ_RECORD WHERE RecID=?;");
        select.BindText(1, name);
        CppSQLite3Query query = select.ExecQuery();
        if (query.Eof()) return std::nullopt;
        return RowCounterOf(query, 0);
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return std::nullopt;
    }
}

bool CRQRecordDBManager::RowBytes(std::u16string_view name, std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    bytes.clear();
    if (!open_) return false;
    try {
        CppSQLite3Statement select = db_->CompileStatement(u"SELECT RecID,UpdateCount,Content FROM RQ_RECORD WHERE RecID=?;");
        select.BindText(1, name);
        CppSQLite3Query query = select.ExecQuery();
        if (query.Eof()) return false;
        SinkRow(query, 0, [&bytes](const std::u16string&, int32_t) { return &bytes; });
        return !bytes.empty();
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return false;
    }
}

bool CRQRecordDBManager::ReadRowsAtEnd(int64_t after, std::vector<std::u16string>& names, const RowSink& row) {
    std::lock_guard lock(mutex_);
    names.insert(names.end(), std::make_move_iterator(changes_.begin()), std::make_move_iterator(changes_.end()));
    changes_.clear();
    watching_ = false;
    if (!open_) return false;
    try {
        CppSQLite3Statement later =
            db_->CompileStatement(u"SELECT RecID,UpdateCount,Content FROM RQ_RECORD WHERE rowid>? ORDER BY rowid;");
        later.BindInt64(1, after);
        for (CppSQLite3Query query = later.ExecQuery(); !query.Eof(); query.NextRow()) SinkRow(query, 0, row);
        CppSQLite3Statement named =
            db_->CompileStatement(u"SELECT RecID,UpdateCount,Content FROM RQ_RECORD WHERE RecID=?;");
        for (const std::u16string& name : names) {
            named.BindText(1, name);
            CppSQLite3Query query = named.ExecQuery();
            if (!query.Eof()) SinkRow(query, 0, row);
        }
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDbError(u"DB QueryUSE Error:", e);
        return false;
    }
}

CRQRecordDBManager::Written CRQRecordDBManager::WriteChange(const Change& change) {
    const RecordDbCheck::WritePause pause(check_);
    NoteChange(change.name);
    writing_ = change.name;
    Written written = Written::kYes;
    bool begun = false, syncOff = false;
    try {
        db_->ExecDML(u"PRAGMA synchronous = OFF;");
        syncOff = true;
        if (change.remove) {
            db_->ExecDML(u"BEGIN TRANSACTION DeleteRec;");
            begun = true;
            CppSQLite3Statement s = db_->CompileStatement(u"DELETE FROM RQ_RECORD WHERE RecID=? COLLATE NOCASE;");
            s.BindText(1, change.name);
            s.ExecDML();
            s.Finalize();
            db_->ExecDML(u"COMMIT TRANSACTION DeleteRec;");
        } else {
            auto store = [&](std::u16string_view sql) {
                CppSQLite3Statement s = db_->CompileStatement(sql);
                s.BindInt(1, change.counter);
                s.BindBlob(2, change.bytes.data(), static_cast<int>(change.bytes.size()));
                s.BindText(3, change.name);
                return s.ExecDML();
            };
            const int changed = change.update ? store(u"UPDATE RQ_RECORD SET UpdateCount=?,Content=? WHERE RecID=?;") : 0;
            // A record saved outside insert mode that has no row yet would otherwise vanish
            // from a list loaded from the database until the next rebuild.
            if (!change.update || (changed == 0 && change.insertIfMissing))
                store(u"REPLACE INTO RQ_RECORD (UpdateCount,Content,RecID) VALUES (?,?,?);");
        }
    } catch (const CppSQLite3Exception& e) {
        if (begun) {
            try {
                db_->ExecDML(u"ROLLBACK TRANSACTION DeleteRec;");
            } catch (const CppSQLite3Exception&) {
            }
        }
        LogDbError(change.remove ? u"RQRDM DeleteRec Error:" : u"RQRDM UpdateRec Error:", e);
        // Another workstation held the database all the wait: the change is kept for later.
        written = e.ErrorCode() == kSqliteBusy ? Written::kKept : Written::kFailed;
    }
    if (syncOff) {
        try {
            db_->ExecDML(u"PRAGMA synchronous = ON;");
        } catch (const CppSQLite3Exception& e) {
            LogDbError(change.remove ? u"RQRDM DeleteRec Error:" : u"RQRDM UpdateRec Error:", e);
        }
    }
    writing_.clear();
    return written;
}

void CRQRecordDBManager::Tell(RecordDbWait::Kind kind, std::u16string_view name) {
    if (!waitNotice_) return;
    RecordDbWait wait;
    wait.kind = kind;
    wait.holder = lastHolder_;
    wait.name = name;
    waitNotice_(wait);
}

void CRQRecordDBManager::SetWaitNotice(std::function<void(const RecordDbWait&)> notice) {
    std::lock_guard lock(mutex_);
    waitNotice_ = std::move(notice);
}

bool CRQRecordDBManager::WritePendingLocked() {
    if (pending_.empty()) return true;
    // The database was held when these were kept: each is tried without the long wait.
    const int wait = db_->GetBusyTimeout();
    db_->SetBusyTimeout(kPendingWaitMs);
    while (!pending_.empty()) {
        const Written written = WriteChange(pending_.front());
        if (written == Written::kKept) break;
        if (written == Written::kYes) {
            DebugPrintf(u"RQRDM kept change written:%s\n", pending_.front().name);
            Tell(RecordDbWait::Kind::kWrittenLater, pending_.front().name);
        }
        pending_.erase(pending_.begin());
    }
    db_->SetBusyTimeout(wait);
    return pending_.empty();
}

void CRQRecordDBManager::SetBusyTimeout(int milliseconds) {
    std::lock_guard lock(mutex_);
    busyTimeoutMs_ = milliseconds;
    db_->SetBusyTimeout(milliseconds);
}

bool CRQRecordDBManager::WritePendingChanges() {
    std::lock_guard lock(mutex_);
    return !open_ ? pending_.empty() : WritePendingLocked();
}

size_t CRQRecordDBManager::PendingChangeCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

bool CRQRecordDBManager::Store(Change change) {
    // A change never overtakes one kept before it: while any is kept, it is kept after it.
    if (WritePendingLocked()) {
        switch (WriteChange(change)) {
            case Written::kYes:
                return true;
            case Written::kFailed:
                return false;
            case Written::kKept:
                break;
        }
    }
    std::erase_if(pending_, [&](const Change& kept) { return os::EqualsNoCase(kept.name, change.name); });
    DebugPrintf(u"RQRDM change kept for later:%s\n", change.name);
    Tell(RecordDbWait::Kind::kKept, change.name);
    pending_.push_back(std::move(change));
    return false;
}

bool CRQRecordDBManager::UpdateRecord(std::span<const uint8_t> bytes, std::u16string_view name, int32_t counter,
                                      bool update, bool insertIfMissing) {
    std::lock_guard lock(mutex_);
    if (!open_ || name.empty()) return false;
    Change change;
    change.name = name;
    change.counter = counter;
    change.bytes.assign(bytes.begin(), bytes.end());
    change.update = update;
    change.insertIfMissing = insertIfMissing;
    return Store(std::move(change));
}

bool CRQRecordDBManager::DeleteRecord(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    if (!open_ || name.empty()) return false;
    Change change;
    change.remove = true;
    change.name = name;
    return Store(std::move(change));
}

// ---- the whole file's check ----

RecordDbCheck::RecordDbCheck(CRQRecordDBManager& manager) : manager_(manager), path_(manager.GetPath()) {
    std::lock_guard lock(manager_.mutex_);
    manager_.check_ = this;
}

RecordDbCheck::~RecordDbCheck() {
    Cancel();
    std::lock_guard lock(manager_.mutex_);
    if (manager_.check_ == this) manager_.check_ = nullptr;
}

RecordDbCheck::Result RecordDbCheck::Run() {
    const auto verdict = [](const CppSQLite3Exception& e) {
        LogDbError(u"RQRDM DB Check Error:", e);
        return e.ErrorCode() == kSqliteCorrupt || e.ErrorCode() == kSqliteNotADb ? Result::kFailed : Result::kPassed;
    };
    CppSQLite3DB db;
    // Only a writer elsewhere is waited for, and not long: the start's load waits for this.
    db.SetBusyTimeout(2000);
    try {
        db.Open(path_, CppSQLite3DB::Locking::kShareLease);
    } catch (const CppSQLite3Exception& e) {
        return verdict(e);
    }
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return cancelled_ || writes_ == 0; });
        if (cancelled_) return Result::kCutShort;
        reading_ = &db;
        lock.unlock();
        std::optional<Result> result;
        try {
            result = db.ExecScalarStr(u"PRAGMA quick_check(1);") == u"ok" ? Result::kPassed : Result::kFailed;
        } catch (const CppSQLite3Exception& e) {
            if (e.ErrorCode() != kSqliteInterrupt) result = verdict(e);
        }
        lock.lock();
        reading_ = nullptr;
        changed_.notify_all();
        if (result) return *result;
        // Interrupted: by Cancel, which the loop's top answers, or by a write, after which the
        // check begins again.
    }
}

void RecordDbCheck::LetGo(std::unique_lock<std::mutex>& lock) {
    // An interrupt that comes before the statement has begun is lost: it is sent again.
    while (reading_) {
        reading_->Interrupt();
        changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void RecordDbCheck::Cancel() {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
    LetGo(lock);
}

RecordDbCheck::WritePause::WritePause(RecordDbCheck* check) : check_(check) {
    if (!check_) return;
    std::unique_lock lock(check_->mutex_);
    ++check_->writes_;
    check_->LetGo(lock);
}

RecordDbCheck::WritePause::~WritePause() {
    if (!check_) return;
    {
        std::lock_guard lock(check_->mutex_);
        --check_->writes_;
    }
    check_->changed_.notify_all();
}

bool StoreImportedRecordsInDatabase(const std::set<std::u16string>& names, std::u16string folder,
                                    CRQRecordDBManager& manager) {
    if (!manager.IsOpen() || folder.empty()) return false;
    if (folder.back() != u'/' && folder.back() != u'\\') folder.push_back(u'/');
    RecordInfo record;
    CMemFileExt mem(4096);
    std::vector<uint8_t> raw;
    for (const std::u16string& name : names) {
        // Names come from archives: nothing but a plain name may reach the path.
        if (!os::IsPlainName(name)) continue;
        if (!record.Load(folder + name + u".rif", &raw, &mem)) continue;
        if (!manager.UpdateRecord(raw, name, record.UpdateCounter(), false)) {
            DebugPrintf(u"RQRDM DB CRS Error:%s\n", name);
            return false;
        }
    }
    return true;
}
