// The import cache: local copies of record files that come from a network folder, kept in
// the program's "Cache" folder (Cache/<title>/<name>), and "RQCache.db", which registers
// every file name taken in with its import time. One manager per process; its connection
// is guarded by a lock, so the copy job's thread and the acquisition may both use it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sqlite/cpp_sqlite3.h"
#include "core/uithread.h"
#include "records/db/file_copy.h"
#include "records/db/job_progress.h"

inline constexpr char16_t kCacheDbFileName[] = u"RQCache.db";
inline constexpr char16_t kCacheFolderName[] = u"Cache";
// Bit of the misc settings' System flags that turns the import cache on.
inline constexpr uint32_t kSystemFlagImportCache = 0x20;
// Copy job modes.
inline constexpr uint32_t kCacheJobCacheFiles = 16;
inline constexpr uint32_t kCacheJobRestoreFiles = 32;
inline constexpr uint32_t kStrCopyPercent = 2451;  // completed %d%%

// The misc settings' System flags as far as the cache reads them; the settings set them.
void SetCacheSystemFlags(uint32_t flags);
uint32_t GetCacheSystemFlags();
// Whether a path lies on a network file system. "X:" paths ask the drive table for the
// letter's mount; other paths are checked where they (or their nearest parent) exist.
bool IsOnNetworkFileSystem(std::u16string_view path);
// Replaces the check above (tests); none restores it.
void SetRemotePathProbe(std::function<bool(std::u16string_view)> probe);

struct CacheEntry {
    std::u16string fileName;
    std::u16string cachedPath;
    std::u16string fileExt;
    int64_t importTime = 0;
    int64_t lastWriteTime = 0;  // of the cached copy, in 100 ns units from 1601
    int64_t size = 0;           // of the cached copy
};

// Last-write time (100 ns units from 1601, as stored file times are) and size; false when
// there is no such file.
bool GetFileTimeAndSize(std::u16string_view path, int64_t& lastWriteTime, int64_t& size);

// Progress of a copy job: bytes of the files started so far, the job's total, the dialog.
struct CacheProgressData {
    int64_t bytesStarted = 0;
    int64_t totalBytes = 0;
    IProgressDialog* dialog = nullptr;
};
// Posts the job's percentage ("completed %d%%") to the dialog; the copy always continues.
int CacheCopyProgress(int64_t totalSize, int64_t transferred, uint32_t reason, void* data);

struct CacheCopyJob {
    uint32_t mode = 0;
    std::vector<std::u16string> files;
    IProgressDialog* dialog = nullptr;
    CacheProgressData* progress = nullptr;
    bool result = false;
};

class CRQDataCacheManager : public IUIThreadCallback {
public:
    // The process-wide manager of the program folder, made on first use.
    static CRQDataCacheManager& GetInstance();
    // A manager of another folder (tests and tools); opens or creates its database.
    explicit CRQDataCacheManager(std::u16string programFolder);
    ~CRQDataCacheManager() override;
    CRQDataCacheManager(const CRQDataCacheManager&) = delete;
    CRQDataCacheManager& operator=(const CRQDataCacheManager&) = delete;

    bool Open();
    bool IsOpen() const;
    // With the import cache on, whether the path lies on a network drive.
    bool IsRemotePath(std::u16string_view path) const;

    // Registers the existing files as imported now: the count, -1 when not open, -2 on a
    // database error (nothing of the batch is registered).
    int AddFiles(const std::vector<std::u16string>& files);
    // The entry of the path's file name; true when its cached copy is current (both files
    // exist with the same last-write time and size).
    bool Lookup(CacheEntry& entry, std::u16string_view path);
    // A current cached copy's path in `out`; else, with `copy`, copies the file into the
    // cache and registers it.
    bool CacheFile(std::u16string_view path, std::u16string& out, CopyProgressRoutine routine, void* data,
                   bool copy);

    std::u16string GetCacheFolder() const;
    // Cache folder + "/" + title + "/" + name. False (and `out` empty) for a name that is
    // not a plain file name, or when the folder is asked for and cannot be made.
    bool BuildCachePath(std::u16string& out, std::u16string_view fileName, bool createFolder) const;
    bool GetCachePath(std::u16string_view path, std::u16string& out) const;

    // Runs a copy job: mode 16 caches the files, mode 32 copies cached files back over
    // them. False when any file failed. With a progress dialog the job posts 1531/5 at the
    // end.
    bool RunJob(CacheCopyJob& job);
    // The job on a worker thread, in a modal progress dialog when one can be made.
    bool RunCopyJob(uint32_t mode, const std::vector<std::u16string>& files);

    // IUIThreadCallback: runs the job handed to the worker; 0 ends the thread.
    int Run(uint32_t param) override;
    void OnThreadExit(uint32_t) override {}

private:
    bool CreateDatabase();
    void CloseConnection();
    bool CacheFiles(CacheCopyJob& job);
    bool RestoreCachedFiles(CacheCopyJob& job);

    mutable std::mutex mutex_;
    bool open_ = false;
    std::unique_ptr<CppSQLite3DB> db_;
    std::u16string programFolder_;
    std::u16string dbPath_;
    std::mutex jobMutex_;
    CacheCopyJob* pendingJob_ = nullptr;
};
