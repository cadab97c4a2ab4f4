/*
 * Names a record, works out where its files lie, and deletes or probes them. A new name comes from
 * the date and a number in the record's key, stepped until no ".rif" of that name exists. The path
 * methods of RecordInfo rest on MakeRecordFilePath and MakeRecordPath, which decide what goes into
 * the subfolder and what carries a part number, so deletion and lock checks look where the other
 * code writes. Deleting a whole record is handed to DeleteRecordAsJob, while DeleteRecordFolder
 * and DeleteFilesByExtension remove files directly. The current record folder is shared by all
 * threads under a lock.
 */
#include "records/record_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "core/appfolder.h"
#include "core/file.h"
#include "core/file_helpers.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/file_step.h"
#include "os/folder_entries.h"
#include "os/format.h"
#include "os/ini.h"
#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "core/eventlog.h"
#include "records/record_delete.h"
#include "records/record_in_use.h"
#include "records/record_info.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_folderLock;
std::u16string g_recordFolder;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool Exists(const std::u16string& path) {
    std::error_code ec;
    return fs::exists(ToPath(path), ec);
}

// d has to be below 36: 9 gives '9', 10 gives 'A' and 35 gives 'Z'.
char16_t CodeChar(uint32_t d) {
    return static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10);
}

// For 5 March 2024 and v = 100 the name is "H24030500001S": two digits each for year, month and
// day, then the six-character code.
std::u16string NameFromCode(const std::tm& date, uint32_t v) {
    std::u16string code;
    MakeRecordNameCode(v, code);
    return os::Format(u"H%02d%02d%02d%s", date.tm_year % 100, date.tm_mon + 1, date.tm_mday, code);
}

// A new value for the name search once a thousand neighbouring codes were taken. Our own
// generator, so the process-wide rand() sequence is left alone.
uint32_t RandomCodeValue() {
    static std::mutex lock;
    static std::mt19937 rng{std::random_device{}()};
    std::lock_guard guard(lock);
    // Each draw keeps 15 bits, so the lowest bit of a second one is added to make 16; two halves
    // then fill all 32 bits.
    auto half = [] {
        const uint32_t r1 = rng() & 0x7FFF, r2 = rng() & 0x7FFF;
        return (2 * r2 + (r1 % 2)) & 0xFFFF;
    };
    const uint32_t low = half();
    return low | (half() << 16);
}

// Opened means the probe got the lock, so nobody else held it at that moment.
enum class LockState { Opened, SharingViolation, OtherFailure };

// Probes without waiting and lets go at once. Without O_CREAT a missing file is not made and
// counts as OtherFailure, as does a symbolic link at the end of the path. An flock belongs to the
// open file, so a lock this same process holds through another descriptor is reported as a
// violation too.
LockState TryLock(std::u16string_view path) {
    const std::string p = ToPath(path).string();
    const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return LockState::OtherFailure;
    const int rc = ::flock(fd, LOCK_EX | LOCK_NB);
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);  // also releases a lock we may have got
    if (rc == 0) return LockState::Opened;
    return err == EWOULDBLOCK ? LockState::SharingViolation : LockState::OtherFailure;
}

}  // namespace

// ---- folder and extensions ----

std::u16string GetDefaultRecordFolder() { return GetAppFolder() + u"HRDATA"; }

// Returns a copy, since the string may be replaced once the lock is released. The default is
// worked out after the inner block, without holding the lock.
std::u16string GetRecordFolder() {
    {
        std::lock_guard lock(g_folderLock);
        if (!g_recordFolder.empty()) return g_recordFolder;
    }
    return GetDefaultRecordFolder();
}

// An empty folder brings back the default one.
void SetRecordFolder(std::u16string_view folder) {
    std::lock_guard lock(g_folderLock);
    g_recordFolder = folder;
}

const std::vector<std::u16string>& GetRecordExtensions() {
    // Never destroyed: the start's narrowing of file modes, which the program's end does not
    // wait for, may still judge names with it while the process ends.
    static const auto* const list = new std::vector<std::u16string>{
        u".rif", u".dat", u".ebi", u".ebt", u".hrv", u".ptf", u".evt", u".cfg", u".pac",
        u".twa", u".pak", u".adt", u".acc", u".beq", u".pef", u".ini", u".rpt"};
    return *list;
}

// Called for its side effect: the first call builds the list.
void FillRecordExtensionLists() { GetRecordExtensions(); }

// ---- names ----

void MakeRecordNameCode(uint32_t v, std::u16string& out, int k) {
    out.clear();
    // Five characters come from v shifted by 30 down to 6 bits, the last from v itself. For v =
    // 100 the shift by 6 gives 1 and 100 % 36 = 28 gives 'S', so the code is "00001S". Different
    // values can share a code, as 0 and 36 do, so a code alone does not prove a name new.
    for (int shift : {30, 24, 18, 12, 6}) out.push_back(CodeChar(((v >> shift) & 0xFF) % 36));
    out.push_back(CodeChar(v % 36));
    // A negative k adds no suffix; k = 2 turns "00001S" into "00001S_2".
    if (k >= 0) out = os::Format(u"%s_%d", out, k);
}

// The same id gives the same key, and so the same date and starting number for the name search.
RecordNameKey RecordNameKey::FromRecordId(const std::array<uint8_t, rif::kRecordIdSize>& id) {
    RecordNameKey k;
    k.time = static_cast<int64_t>(os::LoadU64(id.data() + rif::kIdTimeOffset));
    k.a = os::LoadU32(id.data() + rif::kIdTickOffset);
    k.b = os::LoadU32(id.data() + rif::kIdRandomOffset);
    return k;
}

bool MakeRecordFolderName(std::u16string_view folder, std::vector<std::u16string>& names,
                          const RecordFolderNameOptions* options, const RecordNameKey& key) {
    // Cleared before the count is checked, so a false return leaves an empty list.
    names.clear();
    RecordFolderNameOptions o = options ? *options : RecordFolderNameOptions{};
    if (o.count <= 0) return false;
    // The order of these two lines matters: a single record drops the grouping, but
    // groupedWithBase brings it back, and its one name then ends in "_1".
    if (o.count == 1) o.grouped = false;
    if (o.groupedWithBase) o.grouped = true;

    std::u16string base(folder);
    AppendBackslash(base);
    const std::tm date = os::LocalTime(key.time);
    // Unsigned, so a sum that overflows simply wraps and still serves as a starting number.
    uint32_t v = key.a + key.b;
    int retries = 0;
    // Only the ".rif" decides; it lies in the folder itself even for a record whose other files
    // have a subfolder.
    auto taken = [&](const std::u16string& name) { return Exists(base + name + u".rif"); };
    // Walks up to a thousand neighbouring numbers, then jumps to a random one and begins a new
    // thousand there.
    auto next = [&] {
        if (retries < 1000) {
            ++retries;
            ++v;
        } else {
            v = RandomCodeValue();
            retries = 0;
        }
    };

    if (!o.grouped) {
        for (int32_t n = 0; n < o.count; ++n) {
            std::u16string name = NameFromCode(date, v);
            while (taken(name)) {
                next();
                name = NameFromCode(date, v);
            }
            names.push_back(name);
            // Each name gets its own thousand tries, and the search for the next starts one number
            // further on.
            retries = 0;
            ++v;
        }
        if (o.baseName) *o.baseName = names.front();
        return true;
    }

    std::u16string stem;
    // With a base, only the stem's own ".rif" is tested, not those of the numbered names.
    if (o.groupedWithBase) {
        stem = NameFromCode(date, v);
        while (taken(stem)) {
            next();
            stem = NameFromCode(date, v);
        }
        for (int32_t n = 1; n <= o.count; ++n) names.push_back(os::Format(u"%s_%d", stem, n));
    } else {
        // Without a base, one taken member rejects the whole group: with three wanted and "_2" in
        // use, the names collected so far are dropped and a new stem is tried.
        for (;;) {
            stem = NameFromCode(date, v);
            names.clear();
            bool free = true;
            for (int32_t n = 1; n <= o.count && free; ++n) {
                names.push_back(os::Format(u"%s_%d", stem, n));
                free = !taken(names.back());
            }
            if (free) break;
            next();
        }
    }
    if (o.baseName) *o.baseName = stem;
    return true;
}

// Empty when no name was made.
std::u16string MakeNewRecordName(const RecordNameKey& key) {
    std::vector<std::u16string> names;
    MakeRecordFolderName(GetRecordFolder(), names, nullptr, key);
    return names.empty() ? std::u16string() : names.front();
}

// ---- paths ----

std::u16string MakeRecordPath(std::u16string_view folder, std::u16string_view name,
                              bool withSubfolder, bool keepTrailing) {
    std::u16string path(folder);
    if (path.empty() || !IsSeparator(path.back())) path.push_back(u'/');
    if (withSubfolder) {
        path += name;
        path.push_back(u'/');
    }
    // Strips every separator at the end, not just the one added above.
    if (!keepTrailing)
        while (!path.empty() && IsSeparator(path.back())) path.pop_back();
    return path;
}

bool MakeRecordFilePath(std::u16string& out, std::u16string_view name, std::u16string_view folder,
                        bool subfolder, bool multiPart, std::u16string_view extension,
                        int partIndex) {
    // For record R1 with a subfolder and parts, ".dat" of part 0 becomes R1/R1_1.dat, ".cfg"
    // becomes R1/R1.cfg because the parts share it, and ".rif" becomes R1.rif beside the
    // subfolder. A negative partIndex leaves the number out.
    std::u16string f(folder);
    AppendBackslash(f);
    const bool besideRif = os::EqualsNoCase(extension, u".rif");
    std::u16string dataFolder = f;
    if (subfolder && !besideRif) dataFolder = MakeRecordPath(f, name, true, true);
    out = dataFolder;
    out += name;
    if (multiPart && partIndex >= 0 && !besideRif && !os::EqualsNoCase(extension, u".cfg"))
        out += os::Format(u"_%d", partIndex + 1);
    out += extension;
    return true;
}

// The dot is included: "R1.dat" gives ".dat". Separators are not looked at, so the argument should
// be a bare file name.
std::u16string GetFileExtension(std::u16string_view fileName) {
    const size_t dot = fileName.find_last_of(u'.');
    return dot == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(dot));
}

// ---- deletion and locks ----

namespace {

// The record subfolder `name` of `parent`, opened from it by its plain name, never through a
// link, and only on the parent's own mount (a folder mounted there is another folder's, never
// the record's); -1 otherwise. `top` gets the parent, opened.
int OpenOwnSubfolder(std::u16string_view parent, std::u16string_view name, os::UniqueFd& top) {
    std::u16string p(parent);
    AppendBackslash(p);
    top.Reset(os::OpenFolder(ToPath(p)));
    // The parent is opened before this test because the caller still needs it when there is no
    // usable subfolder.
    if (!os::IsPlainName(name) || !top.ok()) return -1;
    return os::OpenSubfolderOnItsMount(top.get(), os::ToUtf8(name));
}

}  // namespace

// Option 0x1 keeps the ".rpt" and ".ini" files and the subfolder itself; 0x2 also removes the
// ".rif" from the parent. With 0x1 the result is true once the parent could be opened; without it,
// only when the subfolder itself was removed.
bool DeleteRecordFolder(std::u16string_view parent, std::u16string_view name, uint32_t options) {
    if (!os::IsPlainName(name)) return false;
    const std::string sub = os::ToUtf8(name);
    os::UniqueFd top;
    os::UniqueFd dir(OpenOwnSubfolder(parent, name, top));
    if (!top.ok()) return false;
    if (dir.ok()) {
        os::FolderEntries entries;
        // The names are gathered before any is removed, so the deletions do not disturb the
        // listing.
        os::ListFolderEntries(dir.get(), entries);
        for (const os::FolderEntry& e : entries) {
            struct stat st {};
            // A link is judged as itself, so one that points to a folder is unlinked and its
            // target left alone. Real folders are passed over.
            if (::fstatat(dir.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            if (options & 0x1) {
                const std::u16string ext = GetFileExtension(os::FromUtf8(e.name));
                if (os::EqualsNoCase(ext, u".rpt") || os::EqualsNoCase(ext, u".ini")) continue;
            }
            ::unlinkat(dir.get(), e.name.c_str(), 0);
        }
    }
    // Done even when the subfolder could not be opened.
    if (options & 0x2) ::unlinkat(top.get(), os::ToUtf8(std::u16string(name) + u".rif").c_str(), 0);
    if (options & 0x1) return true;
    // AT_REMOVEDIR takes only an empty folder, so a file or folder left inside makes the result
    // false.
    return dir.ok() && ::unlinkat(top.get(), sub.c_str(), AT_REMOVEDIR) == 0;
}

bool IsLockFileHeld(std::u16string_view path) { return TryLock(path) == LockState::SharingViolation; }

// ---- the record's own files ----

std::u16string RecordInfo::GetFolder() const {
    // Keeps the separator at the end, so a name can be appended directly. A rifPath without a
    // separator gives an empty string.
    const size_t slash = rifPath.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : rifPath.substr(0, slash + 1);
}

std::u16string RecordInfo::GetDataFolder() const {
    std::u16string f = GetFolder();
    if (flags & rif::kFlagSubfolder) f = MakeRecordPath(f, name, true, true);
    return f;
}

bool RecordInfo::GetFilePath(std::u16string& out, std::u16string_view extension, int partIndex) const {
    return MakeRecordFilePath(out, name, GetFolder(), (flags & rif::kFlagSubfolder) != 0,
                              IsMultiPart(), extension, partIndex);
}

// Part numbers in names count from 1: index 0 of R1 is "R1_1".
void RecordInfo::GetPartName(std::u16string& out, int partIndex) const {
    out = IsMultiPart() && partIndex >= 0 ? os::Format(u"%s_%d", name, partIndex + 1) : name;
}

bool RecordInfo::GetDataFilePath(std::u16string& out, int partIndex) const {
    out = GetDataFolder();
    // A part takes only the extension from dataFileName and its stem from the record's name;
    // otherwise dataFileName is used as it stands.
    if (IsMultiPart() && partIndex >= 0) {
        std::u16string part;
        GetPartName(part, partIndex);
        out += part + GetFileExtension(dataFileName);
    } else {
        out += dataFileName;
    }
    return true;
}

std::u16string RecordInfo::GetIniPath() const {
    std::u16string path;
    // Index -1 leaves out the part number, so all parts share one ".ini".
    GetFilePath(path, u".ini", -1);
    return path;
}

void RecordInfo::SetNameFromFile(std::u16string_view file) {
    // Only the last dot ends the name: "R1.v2.rif" gives "R1.v2".
    const size_t dot = file.find_last_of(u'.');
    name = std::u16string(dot == std::u16string_view::npos ? file : file.substr(0, dot));
}

bool RecordInfo::ReadBuiltInValue(std::u16string_view iniPath, std::u16string& out,
                                  std::u16string_view key) const {
    // False means no value: an empty key, a missing entry and an empty entry all leave `out` empty
    // and look the same to the caller.
    out.clear();
    if (key.empty()) return false;
    const std::u16string path = iniPath.empty() ? GetIniPath() : std::u16string(iniPath);
    out = os::GetProfileString(u"BuiltIn", key, u"", 520, ToPath(path));
    return !out.empty();
}

bool RecordInfo::IsLocked() const {
    // Open in another process, here or on another workstation, by its mark: a share shows the
    // mark to every workstation whether or not it carries their locks.
    if (records::IsRecordOpenElsewhere(*this)) return true;
    std::u16string path;
    if (!IsMultiPart()) {
        // A record without parts has one lock file; a missing one means not locked.
        GetFilePath(path, u".lck", -1);
        return TryLock(path) == LockState::SharingViolation;
    }
    bool failed = false;
    LockState last = LockState::Opened;
    for (size_t i = 0; i < parts.size(); ++i) {
        GetFilePath(path, u".lck", static_cast<int>(i));
        const LockState s = TryLock(path);
        if (s != LockState::Opened) {
            failed = true;
            last = s;
        }
    }
    return failed && last == LockState::SharingViolation;
}

void RecordInfo::DeleteFilesByExtension() {
    std::u16string path;
    std::error_code ec;
    auto remove = [&] {
        // symlink_status does not follow links, so a dangling link still counts as present and is
        // removed. Errors land in `ec` and do not stop the remaining files.
        if (!fs::exists(fs::symlink_status(ToPath(path), ec))) return;
        os::FileStep();
        fs::remove(ToPath(path), ec);
    };
    for (const auto& ext : GetRecordExtensions()) {
        if (!IsMultiPart()) {
            GetFilePath(path, ext, -1);
            remove();
            continue;
        }
        // ".rif" and ".cfg" carry no part number, so later parts meet the same path again and find
        // it already gone.
        for (size_t i = 0; i < parts.size(); ++i) {
            GetFilePath(path, ext, static_cast<int>(i));
            remove();
        }
    }
}

void RecordInfo::RemoveFiles(bool ownFilesOnly) {
    const bool subfolder = (flags & rif::kFlagSubfolder) != 0;
    // A record of parts without any part names no file but its ".rif", which it keeps.
    if (!subfolder && IsMultiPart() && parts.empty()) return;
    // An empty text means the job has nothing to report. Any other goes to the event log, as this
    // method returns nothing.
    if (const std::u16string told = records::DeleteRecordAsJob(*this, ownFilesOnly); !told.empty()) EvtLogWrite(told);
}

void RecordInfo::DeleteFiles() {
    RemoveFiles();
    // The listener is optional and is called after the removal, whatever the job reported.
    if (IHolterRecInfoEvent* listener = GetRecInfoListener()) listener->OnDeleted(*this);
}
