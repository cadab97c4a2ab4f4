#include "lease_vfs.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "os/open_folder.h"
#include "os/share_lease.h"
#include "os/unique_fd.h"

namespace sqlite_detail {

namespace {

namespace fs = std::filesystem;

// The lease of one database, shared by this process's connections to it.
struct DatabaseLease {
    std::mutex mutex;
    os::HeldLease lease;
    int holders = 0;      // connections of this process that hold it now
    int connections = 0;  // connections of this process open on the database
    std::string lastBusyHolder;
};

std::mutex g_leasesLock;
std::map<std::string, std::shared_ptr<DatabaseLease>>& Leases() {
    static auto* leases = new std::map<std::string, std::shared_ptr<DatabaseLease>>;
    return *leases;
}

std::shared_ptr<DatabaseLease> LeaseFor(const std::string& path) {
    std::lock_guard lock(g_leasesLock);
    std::shared_ptr<DatabaseLease>& lease = Leases()[path];
    if (!lease) lease = std::make_shared<DatabaseLease>();
    ++lease->connections;
    return lease;
}

void Forget(const std::string& path) {
    std::lock_guard lock(g_leasesLock);
    const auto it = Leases().find(path);
    if (it != Leases().end() && --it->second->connections == 0) Leases().erase(it);
}

sqlite3_vfs* Real() { return sqlite3_vfs_find(nullptr); }

struct LeaseFile {
    sqlite3_file base;
    sqlite3_file* real;  // the default layer's file, placed right after this one
    std::string* path;   // the main database's; null for its journals
    std::shared_ptr<DatabaseLease>* lease;
    bool holding;        // this connection counts among the lease's holders
    bool withoutLease;   // reads let through where no lease can be made (a read-only folder)
};

LeaseFile* Of(sqlite3_file* file) { return reinterpret_cast<LeaseFile*>(file); }
const sqlite3_io_methods* RealMethods(sqlite3_file* file) { return Of(file)->real->pMethods; }

// Takes the lease for this connection: SQLITE_OK, SQLITE_BUSY while another holds it.
int Hold(LeaseFile& file, int level) {
    DatabaseLease& lease = **file.lease;
    std::lock_guard lock(lease.mutex);
    if (lease.holders == 0) {
        const fs::path path(*file.path);
        std::string holder, why;
        switch (lease.lease.TryTake(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                    path.filename().string() + "-lease", &holder, &why)) {
            case os::HeldLease::Take::kTaken:
                break;
            case os::HeldLease::Take::kBusy:
                lease.lastBusyHolder = holder;
                return SQLITE_BUSY;
            case os::HeldLease::Take::kFailed:
                // A user who may not make a file in the folder writes nothing there either: a
                // read goes on under the engine's own lock, a write is refused.
                if (level > SQLITE_LOCK_SHARED) return SQLITE_IOERR_LOCK;
                file.withoutLease = true;
                return SQLITE_OK;
        }
    }
    ++lease.holders;
    file.holding = true;
    return SQLITE_OK;
}

void LetGo(LeaseFile& file) {
    file.withoutLease = false;
    if (!file.holding) return;
    file.holding = false;
    DatabaseLease& lease = **file.lease;
    std::lock_guard lock(lease.mutex);
    if (--lease.holders == 0) lease.lease.Release();
}

int Close(sqlite3_file* f) {
    LeaseFile& file = *Of(f);
    int rc = SQLITE_OK;
    if (file.real->pMethods) rc = file.real->pMethods->xClose(file.real);
    if (file.path) {
        LetGo(file);
        Forget(*file.path);
        delete file.lease;
        delete file.path;
    }
    file.path = nullptr;
    file.lease = nullptr;
    return rc;
}

int Lock(sqlite3_file* f, int level) {
    LeaseFile& file = *Of(f);
    bool took = false;
    if (file.path && level >= SQLITE_LOCK_SHARED) {
        if (file.withoutLease && level > SQLITE_LOCK_SHARED) return SQLITE_IOERR_LOCK;
        if (!file.holding && !file.withoutLease) {
            if (const int rc = Hold(file, level); rc != SQLITE_OK) return rc;
            took = file.holding;
        }
    }
    const int rc = RealMethods(f)->xLock(file.real, level);
    if (rc != SQLITE_OK && took) LetGo(file);
    return rc;
}

int Unlock(sqlite3_file* f, int level) {
    LeaseFile& file = *Of(f);
    const int rc = RealMethods(f)->xUnlock(file.real, level);
    if (file.path && level == SQLITE_LOCK_NONE) LetGo(file);
    return rc;
}

int CheckReserved(sqlite3_file* f, int* reserved) {
    LeaseFile& file = *Of(f);
    const int rc = RealMethods(f)->xCheckReservedLock(file.real, reserved);
    // While this process holds the lease nobody else writes; without it, whoever holds it
    // may be writing.
    if (rc == SQLITE_OK && !*reserved && file.path && !file.holding) {
        const fs::path path(*file.path);
        const os::UniqueFd dir(os::OpenFolder(path.parent_path()));
        const auto state = dir.ok() ? os::LookAtLease(dir.get(), path.filename().string() + "-lease").state
                                    : os::LeaseLook::State::kUnknown;
        if (state == os::LeaseLook::State::kLive || state == os::LeaseLook::State::kUnknown) *reserved = 1;
    }
    return rc;
}

int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return RealMethods(f)->xRead(Of(f)->real, b, n, at); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) { return RealMethods(f)->xWrite(Of(f)->real, b, n, at); }
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return RealMethods(f)->xTruncate(Of(f)->real, size); }
int Sync(sqlite3_file* f, int flags) { return RealMethods(f)->xSync(Of(f)->real, flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return RealMethods(f)->xFileSize(Of(f)->real, size); }
int Control(sqlite3_file* f, int op, void* arg) { return RealMethods(f)->xFileControl(Of(f)->real, op, arg); }
int SectorSize(sqlite3_file* f) { return RealMethods(f)->xSectorSize(Of(f)->real); }
int Characteristics(sqlite3_file* f) { return RealMethods(f)->xDeviceCharacteristics(Of(f)->real); }
// Shared memory serves the write-ahead log only, which a database on a share never uses
// (its index lives in memory the workstations cannot share): refused.
int ShmMap(sqlite3_file*, int, int, int, void volatile**) { return SQLITE_IOERR_SHMMAP; }
int ShmLock(sqlite3_file*, int, int, int) { return SQLITE_IOERR_SHMLOCK; }
void ShmBarrier(sqlite3_file*) {}
int ShmUnmap(sqlite3_file*, int) { return SQLITE_OK; }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
    if (RealMethods(f)->iVersion < 3) {
        *p = nullptr;
        return SQLITE_OK;
    }
    return RealMethods(f)->xFetch(Of(f)->real, at, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    if (RealMethods(f)->iVersion < 3) return SQLITE_OK;
    return RealMethods(f)->xUnfetch(Of(f)->real, at, p);
}

const sqlite3_io_methods kMethods = {3,        Close,      Read,         Write,         Truncate,       Sync,
                                     FileSize, Lock,       Unlock,       CheckReserved, Control,        SectorSize,
                                     Characteristics, ShmMap, ShmLock, ShmBarrier,   ShmUnmap,       Fetch,
                                     Unfetch};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    LeaseFile& file = *Of(f);
    file.base.pMethods = nullptr;
    file.real = reinterpret_cast<sqlite3_file*>(&file + 1);
    file.path = nullptr;
    file.lease = nullptr;
    file.holding = false;
    file.withoutLease = false;
    const int rc = Real()->xOpen(Real(), name, file.real, flags, outFlags);
    if (!file.real->pMethods) return rc;
    file.base.pMethods = &kMethods;
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && name) {
        file.path = new std::string(name);
        file.lease = new std::shared_ptr<DatabaseLease>(LeaseFor(*file.path));
    }
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Real()->xDelete(Real(), name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return Real()->xAccess(Real(), name, flags, out); }
int FullPath(sqlite3_vfs*, const char* name, int n, char* out) { return Real()->xFullPathname(Real(), name, n, out); }
void* DlOpen(sqlite3_vfs*, const char* name) { return Real()->xDlOpen(Real(), name); }
void DlError(sqlite3_vfs*, int n, char* out) { Real()->xDlError(Real(), n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* s))(void) { return Real()->xDlSym(Real(), h, s); }
void DlClose(sqlite3_vfs*, void* h) { Real()->xDlClose(Real(), h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return Real()->xRandomness(Real(), n, out); }
int Sleep(sqlite3_vfs*, int us) { return Real()->xSleep(Real(), us); }
int CurrentTime(sqlite3_vfs*, double* t) { return Real()->xCurrentTime(Real(), t); }
int LastError(sqlite3_vfs*, int n, char* out) { return Real()->xGetLastError(Real(), n, out); }
int CurrentTime64(sqlite3_vfs*, sqlite3_int64* t) { return Real()->xCurrentTimeInt64(Real(), t); }

constexpr char kName[] = "hw-lease";

sqlite3_vfs* Register() {
    StartEngine();
    sqlite3_vfs* real = Real();
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(LeaseFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPath;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = LastError;
    vfs.xCurrentTimeInt64 = CurrentTime64;
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
}

}  // namespace

void StartEngine() {
    static const bool started = [] {
        // Without the library's count of the memory it holds: every allocation of every
        // connection took one lock for it, and the start's reading of the rows waited there for
        // the whole file's check on its own connection beside it. Nothing here reads the count.
        // (Too late once the library has started: then it is refused and counts on. A first
        // connection of another kind, the accounts' at the start, would start it.)
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)started;
}

const char* LeaseVfsName() {
    static sqlite3_vfs* const vfs = Register();
    return vfs->zName;
}

std::string LeaseHolderOf(const std::string& path) {
    std::lock_guard lock(g_leasesLock);
    const auto it = Leases().find(path);
    if (it == Leases().end()) return {};
    std::lock_guard leaseLock(it->second->mutex);
    return it->second->lastBusyHolder;
}

}  // namespace sqlite_detail
