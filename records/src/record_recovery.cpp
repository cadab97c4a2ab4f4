#include "records/record_recovery.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <list>
#include <mutex>
#include <set>
#include <system_error>

#include "core/eventlog.h"
#include "core/file.h"
#include "core/memfile.h"
#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/regular_file.h"
#include "os/remove_tree.h"
#include "os/save_temp.h"
#include "os/unique_fd.h"
#include "os/text.h"
#include "records/deleting_bin.h"
#include "records/record_files.h"
#include "records/record_info.h"

namespace fs = std::filesystem;

namespace records {
namespace {

constexpr char kStagingPrefix[] = ".stage-";
// Staging folders of archive imports of earlier versions: never committed, so always removed.
constexpr char kOldImportPrefix[] = ".import-";
constexpr char kNoteSuffix[] = ".note";
constexpr char kCommitNote[] = "commit";
constexpr char kReplaced[] = ".replaced";
constexpr char kCopySuffix[] = ".~copy";

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The entry's own type (a link is a link). `ec` is left set only when the file system would
// not say (a name too long for it, say), never for an entry that is just not there.
fs::file_type TypeOf(const fs::path& p, std::error_code& ec) {
    const fs::file_type type = fs::symlink_status(p, ec).type();
    if (type == fs::file_type::not_found) ec.clear();
    return ec ? fs::file_type::none : type;
}

// A name the file system refuses as a name: nothing of that name can be there.
bool NameRefused(const std::error_code& ec) {
    return ec == std::errc::filename_too_long || ec == std::errc::illegal_byte_sequence;
}

// Recovery looks at a folder at every start and before every job into it: what it refuses is
// logged the first time this run of the program meets it, not at every look.
template <typename... A>
void LogOnce(const std::string& key, std::u16string_view format, const A&... args) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.insert(key).second) return;
    }
    EvtLogPrintf(format, args...);
}

void Rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
    os::FileStep();
    fs::rename(from, to, ec);
}

// A rename that never takes the place of what is there: a file in a commit's bin, or one a
// move back goes to, that another commit put there in between stays, and the move fails. A
// file system without the flag gets the check just before the move.
void MoveToFreeName(const fs::path& from, const fs::path& to, std::error_code& ec) {
    os::FileStep();
    ec.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EINVAL || errno == ENOSYS) {
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) ec = std::make_error_code(std::errc::file_exists);
        else if (::rename(from.c_str(), to.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
        return;
    }
    ec = std::error_code(errno, std::generic_category());
}

// An exclusive lock on the plain file or folder, without waiting; -1 when another holds it or
// it is neither (a fifo put in a note's place waits for no writer).
int TryLock(const fs::path& p, bool folder) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- walks through one open folder ----
// A folder as it is configured (or as a note of ours names it) is opened once; everything
// below it is reached from that descriptor by plain names, never through a link, never
// across into another mount.

// Far beyond any record file; a larger one is no record of ours.
constexpr off_t kMaxRifBytes = 64 << 20;

using os::IsPlainName;
using os::OpenFolder;
using os::OpenSubfolder;

// The entry's own type (S_IFREG, S_IFDIR, S_IFLNK, ...); 0 when there is none.
mode_t TypeAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// What tells the file a job moved from any other file: a copy of it, or a file that took its
// name since, differs in at least one of these.
struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityFrom(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// The identity of the open file; false when it is no plain file.
bool IdentityOf(int fd, FileIdentity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id = IdentityFrom(st);
    return true;
}

// Reads the record file open as `fd`, a plain file. `path` and `name` are where the record
// lies, for the names of its files.
bool LoadRecordFrom(int fd, const std::string& name, const fs::path& path, RecordInfo& record) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxRifBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    CMemFileExt mem(4096);
    return mem.Attach(bytes.data(), static_cast<uint32_t>(got), FromPath(path), os::FromUtf8(name)) &&
           record.ParseStream(mem);
}

int OpenRecordFileAt(int dir, const std::string& name) {
    return ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Reads the record file `name` of the open folder `dir`, a plain file and no link.
bool LoadRecordAt(int dir, const std::string& name, const fs::path& path, RecordInfo& record) {
    os::UniqueFd fd(OpenRecordFileAt(dir, name));
    return LoadRecordFrom(fd.get(), name, path, record);
}

// The names of a record's own files (its ".rif" excepted) in the folder that holds them.
std::vector<std::string> OwnFileNames(const RecordInfo& record) {
    std::vector<int> parts;
    if (record.IsMultiPart())
        for (int i = 0; i < static_cast<int>(record.parts.size()); ++i) parts.push_back(i);
    else
        parts.push_back(-1);
    std::vector<std::string> names;
    for (const auto& ext : GetRecordExtensions()) {
        if (ext == u".rif") continue;
        for (int part : parts) {
            std::u16string path;
            record.GetFilePath(path, ext, part);
            const std::string name = ToPath(path).filename().string();
            if (IsPlainName(name) && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

// What the job recorded of each of a moved record's own files, by name; a file it did not
// record (one put there since) is no file of the job's.
using FileIdentities = std::vector<std::pair<std::string, FileIdentity>>;

// The identity of the plain file `name` of the open folder `dir`, reached without a link;
// false when there is none.
bool IdentityAt(int dir, const std::string& name, FileIdentity& id) {
    os::UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return fd.ok() && IdentityOf(fd.get(), id);
}

// Whether the file `name` of `dir` is one the job recorded: there under that name with all
// of its identity the same.
bool Recorded(int dir, const std::string& name, const FileIdentities& recorded) {
    FileIdentity now;
    if (!IdentityAt(dir, name, now)) return false;
    return std::any_of(recorded.begin(), recorded.end(),
                       [&](const auto& r) { return r.first == name && r.second == now; });
}

// The folder that holds the record's own files, opened from `dir`, the folder of its ".rif":
// `dir` itself, or its subfolder as a folder of its own on the same mount (a folder mounted
// there is another folder's, never the record's). -1 with errno ENOENT when the subfolder is
// gone; -1 with another errno when it is a link, no folder or another mount.
int OpenOwnFolder(int dir, const RecordInfo& record) {
    if (!(record.flags & rif::kFlagSubfolder)) return ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    const std::string subName = os::ToUtf8(record.name);
    if (!IsPlainName(subName)) {
        errno = EINVAL;
        return -1;
    }
    return os::OpenSubfolderOnItsMount(dir, subName);
}

// Removes the record's own files through the open folder `dir` that holds its ".rif": those
// beside it, or those in its subfolder, opened without following a link; the subfolder goes
// only when that empties it (a moved record's subfolder may hold the user's files). With
// `recorded`, a file goes only while it is the one recorded there. False, with nothing
// removed, when the subfolder is a link, no folder or another mount.
bool RemoveOwnFilesAt(int dir, const RecordInfo& record, const FileIdentities* recorded = nullptr) {
    os::UniqueFd own(OpenOwnFolder(dir, record));
    if (!own.ok()) return errno == ENOENT;  // nothing left in it to remove
    for (const std::string& name : OwnFileNames(record)) {
        if (TypeAt(own.get(), name) == 0 || (recorded && !Recorded(own.get(), name, *recorded))) continue;
        os::FileStep();
        ::unlinkat(own.get(), name.c_str(), 0);
    }
    if (record.flags & rif::kFlagSubfolder) ::unlinkat(dir, os::ToUtf8(record.name).c_str(), AT_REMOVEDIR);  // when empty
    return true;
}

// Whether the record's own files may go with it: their folder is the record's own (or gone),
// and with `recorded`, every own file there is now is one the job recorded (nothing put
// there since would go with the record).
bool OwnFilesMayGo(int dir, const RecordInfo& record, const FileIdentities* recorded) {
    os::UniqueFd own(OpenOwnFolder(dir, record));
    if (!own.ok()) return errno == ENOENT;
    if (!recorded) return true;
    const auto names = OwnFileNames(record);
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return TypeAt(own.get(), name) == 0 || Recorded(own.get(), name, *recorded);
    });
}

// A path's components as spelled ("a//b/" is "a", "b"): nothing resolved, nothing normalised.
std::vector<std::string> Components(const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p)
        if (!c.empty()) parts.push_back(c.string());
    return parts;
}

// Written whole under a temporary name, then given its name: a note is there complete or
// not at all. Only its writer may change it: a note nobody else may write is its writer's own.
bool WriteNote(const fs::path& file, const std::string& text) {
    const fs::path temp = os::SaveTempPath(file);
    {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    Rename(temp, file, ec);
    if (ec) ::unlink(temp.c_str());
    return !ec;
}

// A commit note, one line each:
//   staging <device> <inode> the staging folder the note was written in
//   record <name>            a record of the staging folder to put in place, one line each
//   stagedrif <id>           a move only: the staged ".rif" that moves into place
//   source <path>            the ".rif" of the record a move takes from its place
//   sourcerif <id>           that ".rif" as the job saw it when it wrote the note
//   sourceown <id> <name>    each own file of the moved record there was then, by its name
//                            in the folder that holds the record's files
// where <id> is "<device> <inode> <size> <seconds> <nanoseconds>" of the file. Notes of the
// version before record the ".rif" alone ("sourcefile <id>"); earlier ones no identity.
struct CommitNote {
    std::vector<std::u16string> names;
    std::u16string sourceRif;
    bool stagedKnown = false;  // `staged` is the staged ".rif" the move brings in
    FileIdentity staged;
    bool sourceKnown = false;  // `source` is the ".rif" as the job saw it
    bool sourceGarbled = false;  // a line meant to record the source's identity does not read
    FileIdentity source;
    bool ownListed = false;  // `own` lists every own file of the source there was
    FileIdentities own;
};

constexpr char kStagingLine[] = "staging ";

// The line that ties a note to the staging folder `folder` (as fstat gives it): the folder's
// device and inode number, which no other folder has while it stands, and which a note
// copied, moved or linked into another folder does not name.
std::string StagingLine(const struct stat& folder) {
    return kStagingLine + std::to_string(static_cast<uint64_t>(folder.st_dev)) + " " +
           std::to_string(static_cast<uint64_t>(folder.st_ino));
}

// Whether the staging folder `st` is one this user's own job made and nobody else could have
// changed: this user's, and closed to the group and others (its setgid bit aside).
bool OwnClosedFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Whether the note `st` is one this user's own job wrote and nobody else could have changed:
// a plain file of this user's, written by nobody else, under no other name.
bool OwnNote(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           st.st_nlink == 1;
}

// "<name> (owner <user>)", for the log of what another user's job left.
std::u16string WithOwner(const fs::path& p, uid_t owner) {
    std::string user = std::to_string(owner);
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        user = found->pw_name;
    return FromPath(p) + u" (owner " + os::FromUtf8(user) + u")";
}

// Far beyond the names of any job's records; a larger note is no note of ours.
constexpr size_t kMaxNoteBytes = 1 << 20;

void AppendIdentity(std::string& text, const FileIdentity& id) {
    char numbers[112];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64, id.device,
                  id.inode, id.size, id.seconds, id.nanoseconds);
    text += numbers;
}

// The identity at the start of `text`; what follows it goes to `rest`.
bool ParseIdentity(const std::string& text, FileIdentity& id, std::string* rest = nullptr) {
    int used = 0;
    if (std::sscanf(text.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "%n", &id.device,
                    &id.inode, &id.size, &id.seconds, &id.nanoseconds, &used) != 5)
        return false;
    const std::string after = text.substr(static_cast<size_t>(used));
    if (!rest) return after.empty();
    if (after.size() < 2 || after[0] != ' ') return false;
    *rest = after.substr(1);
    return true;
}

std::string FormatCommitNote(const CommitNote& note, const struct stat& staging) {
    std::string text = StagingLine(staging) + "\n";
    for (const auto& n : note.names) text += "record " + os::ToUtf8(n) + "\n";
    if (note.stagedKnown) {
        text += "stagedrif ";
        AppendIdentity(text, note.staged);
        text += "\n";
    }
    if (!note.sourceRif.empty()) text += "source " + os::ToUtf8(note.sourceRif) + "\n";
    if (note.sourceKnown) {
        text += "sourcerif ";
        AppendIdentity(text, note.source);
        text += "\n";
        for (const auto& [name, id] : note.own) {
            text += "sourceown ";
            AppendIdentity(text, id);
            text += " " + name + "\n";
        }
    }
    return text;
}

// What a look at a staging folder's commit note found.
enum class NoteFound {
    kNone,        // no note: the job was cut short before its commit
    kOwn,         // this user's own job's note, read
    kAnothers,    // a note another wrote, may have changed or put there: `owner` is its owner
    kUnreadable,  // this user's own, but it does not read
};

// The commit note of the staging folder open as `staging` (`folder` its fstat), read only
// there: reached from that folder without a link, and this user's own job's only when it is
// OwnNote and names that very folder.
NoteFound ReadCommitNote(int staging, const struct stat& folder, CommitNote& note, uid_t& owner) {
    struct stat st {};
    if (::fstatat(staging, kCommitNote, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return NoteFound::kNone;
    os::UniqueFd fd(::openat(staging, kCommitNote, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return NoteFound::kUnreadable;
    owner = st.st_uid;
    if (!OwnNote(st)) return NoteFound::kAnothers;
    std::string text;
    if (!os::ReadSmallRegularFile(fd.get(), kMaxNoteBytes, text) || text.size() > kMaxNoteBytes)
        return NoteFound::kUnreadable;
    const std::string here = StagingLine(folder);
    bool tied = false, elsewhere = false;
    bool garbled = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (StartsWith(line, kStagingLine)) {
            (line == here ? tied : elsewhere) = true;
        } else if (StartsWith(line, "record ")) {
            const std::u16string name = os::FromUtf8(line.substr(7));
            // A name becomes a path: nothing but one plain component.
            if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string::npos)
                garbled = true;
            note.names.push_back(name);
        } else if (StartsWith(line, "stagedrif ")) {
            note.stagedKnown = ParseIdentity(line.substr(10), note.staged);
            note.sourceGarbled = note.sourceGarbled || !note.stagedKnown;
        } else if (StartsWith(line, "source ")) {
            note.sourceRif = os::FromUtf8(line.substr(7));
        } else if (StartsWith(line, "sourcefile ")) {
            note.sourceKnown = ParseIdentity(line.substr(11), note.source);
            note.sourceGarbled = note.sourceGarbled || !note.sourceKnown;
        } else if (StartsWith(line, "sourcerif ")) {
            note.sourceKnown = note.ownListed = ParseIdentity(line.substr(10), note.source);
            note.sourceGarbled = note.sourceGarbled || !note.sourceKnown;
        } else if (StartsWith(line, "sourceown ")) {
            // A line that does not read is a file the note does not vouch for: it stays.
            std::pair<std::string, FileIdentity> own;
            if (ParseIdentity(line.substr(10), own.second, &own.first) && IsPlainName(own.first))
                note.own.push_back(std::move(own));
        }
    }
    // One moved, copied or linked here from another staging folder names that folder, or none.
    if (!tied || elsewhere) return NoteFound::kAnothers;
    return garbled ? NoteFound::kUnreadable : NoteFound::kOwn;
}

// What the moved record's source is now, for the note: its ".rif" and each own file of it
// there is, reached through its folder, opened once, never through a link.
void RecordSource(CommitNote& note) {
    const fs::path rif = ToPath(note.sourceRif);
    const std::string rifName = rif.filename().string();
    os::UniqueFd dir(OpenFolder(rif.parent_path()));
    os::UniqueFd fd(dir.ok() ? OpenRecordFileAt(dir.get(), rifName) : -1);
    if (!fd.ok() || !IdentityOf(fd.get(), note.source)) return;
    note.sourceKnown = note.ownListed = true;
    RecordInfo record;
    if (!LoadRecordFrom(fd.get(), rifName, rif, record)) return;
    os::UniqueFd own(OpenOwnFolder(dir.get(), record));
    if (!own.ok()) return;
    for (const std::string& name : OwnFileNames(record)) {
        FileIdentity id;
        // A name the note's lines cannot hold is left out: that file then keeps the source.
        if (name.find('\n') == std::string::npos && IdentityAt(own.get(), name, id)) note.own.emplace_back(name, id);
    }
}

// The names in the record's folder of a record's files (its ".rif" excepted): its subfolder,
// or its files beside its ".rif".
std::vector<std::string> TopLevelNames(const RecordInfo& record) {
    if (record.flags & rif::kFlagSubfolder) {
        const std::string sub = os::ToUtf8(record.name);
        return IsPlainName(sub) ? std::vector<std::string>{sub} : std::vector<std::string>{};
    }
    return OwnFileNames(record);
}

// The folder `name` of the staging folder's bin for what a commit replaces, made where
// missing. Only folders of the staging folder's own: a link or a file in their place (a
// staging folder lies where others may write) would carry the folder's records elsewhere.
// Empty then.
fs::path BinFolder(const fs::path& staging, const char* name) {
    fs::path at = staging;
    for (const char* part : {kReplaced, name}) {
        at /= part;
        std::error_code ec;
        if (TypeOf(at, ec) == fs::file_type::not_found) fs::create_directory(at, ec);
        if (TypeOf(at, ec) != fs::file_type::directory) return {};
    }
    return at;
}

// The bin's folder `name` when it is there as a folder of its own; nothing is made.
fs::path ExistingBinFolder(const fs::path& staging, const char* name) {
    std::error_code ec;
    const fs::path bin = staging / kReplaced;
    if (TypeOf(bin, ec) != fs::file_type::directory || TypeOf(bin / name, ec) != fs::file_type::directory) return {};
    return bin / name;
}

bool Present(const fs::path& p) {
    std::error_code ec;
    const fs::file_type type = TypeOf(p, ec);
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

// "; <where it is> (its place: <where it belongs>)": a file a commit could not put back.
std::u16string StuckAt(const fs::path& is, const fs::path& belongs) {
    return u"; " + FromPath(is) + u" (its place: " + FromPath(belongs) + u")";
}

// The renames of one record's promotion, taken back in reverse order when a later one fails.
class Moves {
public:
    // `over`: the move may take the place of a plain file there (a staged file over a file of
    // the old record's name that no record of it claims), as moves into the folder always have.
    bool Do(const fs::path& from, const fs::path& to, bool over = false) {
        std::error_code ec;
        if (over) Rename(from, to, ec);
        else MoveToFreeName(from, to, ec);
        if (ec) return false;
        done_.emplace_back(from, to);
        return true;
    }
    // What could not go back is named, for the log, as StuckAt says.
    std::u16string Undo() {
        std::u16string stuck;
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            std::error_code ec;
            MoveToFreeName(it->second, it->first, ec);
            if (ec) stuck += StuckAt(it->second, it->first);
        }
        done_.clear();
        return stuck;
    }

private:
    std::vector<std::pair<fs::path, fs::path>> done_;
};

// An old record whose ".rif" a run cut short took into the bin's "leaving" goes back into
// the folder with the files of it the bin holds, its ".rif" last. Until its ".rif" moves on
// to "gone" nothing staged has moved in, so its names are free unless a new record took them.
// What could not go back is named, as StuckAt says.
std::u16string PutBack(const fs::path& staging, const fs::path& folder, const std::u16string& name) {
    const std::string rifName = os::ToUtf8(name + u".rif");
    const fs::path leaving = ExistingBinFolder(staging, "leaving");
    std::error_code ec;
    if (leaving.empty() || TypeOf(leaving / rifName, ec) != fs::file_type::regular ||
        TypeOf(folder / rifName, ec) != fs::file_type::not_found)
        return {};
    std::u16string stuck;
    if (const fs::path files = ExistingBinFolder(staging, "files"); !files.empty()) {
        std::vector<std::string> back;
        for (fs::directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
            std::string entry = it->path().filename().string();
            if (BelongsToRecord(os::FromUtf8(entry), name)) back.push_back(std::move(entry));
        }
        for (const std::string& entry : back) {
            std::error_code moved;
            if (TypeOf(folder / entry, moved) != fs::file_type::not_found) continue;
            MoveToFreeName(files / entry, folder / entry, moved);
            if (moved) stuck += StuckAt(files / entry, folder / entry);
        }
    }
    MoveToFreeName(leaving / rifName, folder / rifName, ec);
    if (ec) stuck += StuckAt(leaving / rifName, folder / rifName);
    return stuck;
}

// The record `name` of the staging folder into `folder`. The record of that name that is
// there leaves first, as a whole: its ".rif" first (into the bin's "leaving"), then its files,
// then the ".rif" moves on to "gone"; only then do the staged files move in, the ".rif" last.
// Every step may already have happened: a second run picks up where the first stopped, and
// never takes a file that moved in for an old one. Everything a run needs is checked before
// anything moves; a rename that fails all the same takes back what this run moved, and an old
// record an earlier run took into the bin goes back: a commit that stops hides no record. True
// when the record is in place, or when there is nothing of it to place (a name the file system
// refuses, logged). `noted`: every record the commit note names.
bool Promote(const fs::path& staging, const fs::path& folder, const std::u16string& name,
             const std::vector<std::u16string>& noted) {
    const std::string rifName = os::ToUtf8(name + u".rif");
    const fs::path staged = staging / rifName, target = folder / rifName;
    std::error_code ec;
    const fs::file_type stagedType = TypeOf(staged, ec);
    if (NameRefused(ec)) {
        LogOnce(staged.string(), u"Commit note names a record whose name the file system refuses, skipped: %s (in %s)",
                name, FromPath(staging));
        return true;
    }
    if (stagedType != fs::file_type::regular) return true;  // in place already, or no record at all
    const auto refuse = [&](std::u16string_view why, std::u16string stuck = {}) {
        stuck += PutBack(staging, folder, name);
        if (stuck.empty())
            LogOnce(staging.string(), u"Staging folder not finished, %s: %s (every record left where it was)", why,
                    FromPath(staging));
        else
            LogOnce(staging.string() + "\n" + os::ToUtf8(stuck),
                    u"Staging folder not finished, %s: %s; what could not be put back stays where it is: %s", why,
                    FromPath(staging), std::u16string_view(stuck).substr(2));
        return false;
    };

    // Only a record replaces a record: anything else of that name stays, and nothing moves.
    const fs::file_type targetType = TypeOf(target, ec);
    if (targetType != fs::file_type::not_found && targetType != fs::file_type::regular)
        return refuse(u"what has the record's name is no record file");
    const fs::path leavingNow = ExistingBinFolder(staging, "leaving");
    const bool taken = !leavingNow.empty() && TypeOf(leavingNow / rifName, ec) == fs::file_type::regular;
    const bool leaves = targetType == fs::file_type::regular || taken;
    RecordInfo old;
    std::vector<std::string> own;  // the old record's files and subfolder there are
    if (leaves && old.Load(FromPath(taken && targetType != fs::file_type::regular ? leavingNow / rifName : target))) {
        old.rifPath = FromPath(target);
        old.name = name;
        // Only what can be the old record's: its subfolder a folder, its files no folder. A
        // folder named like a file of it is another's (a record named "H1.dat" keeps its
        // files in the folder "H1.dat") and does not leave with it.
        const bool subfolder = (old.flags & rif::kFlagSubfolder) != 0;
        for (std::string& n : TopLevelNames(old))
            if (Present(folder / n) && (TypeOf(folder / n, ec) == fs::file_type::directory) == subfolder)
                own.push_back(std::move(n));
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry == kReplaced || entry == kCommitNote || entry == rifName) continue;
        // Only what can be the record's: a folder under its very name (its subfolder), a file
        // under a longer one; and of the records the note names that it can be, the one with
        // the longest name. Records "H1" and "H1.dat" staged together each see "H1.dat" and
        // "H1.dat.rif" as their own by name: the folder is H1.dat's, a file "H1.dat" is H1's,
        // and "H1.dat.rif" is H1.dat's.
        std::error_code typeError;
        const bool folderEntry = TypeOf(it->path(), typeError) == fs::file_type::directory;
        const std::u16string wide = os::FromUtf8(entry);
        const auto canBe = [&](const std::u16string& record) {
            return BelongsToRecord(wide, record) && folderEntry == (os::ToUpper(wide) == os::ToUpper(record));
        };
        if (!canBe(name)) continue;
        const bool longerOne = std::any_of(noted.begin(), noted.end(), [&](const std::u16string& other) {
            return other.size() > name.size() && canBe(other);
        });
        if (!longerOne) entries.push_back(it->path());
    }
    if (ec) return refuse(u"it cannot be read");
    // A subfolder of the same name that belongs to no record the bin took stays the user's:
    // it goes to the bin too rather than be merged with. A folder where a file goes stops it,
    // and so does a file where a folder goes.
    std::vector<std::string> occupied;
    for (const fs::path& e : entries) {
        const std::string entry = e.filename().string();
        if (std::find(own.begin(), own.end(), entry) != own.end()) continue;  // leaves with the old record
        const fs::file_type there = TypeOf(folder / entry, ec);
        if (there == fs::file_type::not_found) continue;
        if (there == fs::file_type::none) return refuse(u"its target cannot be read");
        if (TypeOf(e, ec) == fs::file_type::directory) {
            // A plain file is data, maybe another record's (a record "H1" keeps its data in
            // "H1.dat", where a record "H1.dat" keeps its folder): it never goes to the bin.
            if (there == fs::file_type::regular) return refuse(u"a file stands where the record's folder goes");
            occupied.push_back(entry);
        } else if (there == fs::file_type::directory) {
            return refuse(u"a folder stands where a file of the record goes");
        }
    }
    fs::path leaving, gone, files;
    if (leaves && ((leaving = BinFolder(staging, "leaving")).empty() || (gone = BinFolder(staging, "gone")).empty()))
        return refuse(u"its bin is no folder of its own");
    if ((!own.empty() || !occupied.empty()) && (files = BinFolder(staging, "files")).empty())
        return refuse(u"its bin is no folder of its own");

    Moves moves;
    const auto failed = [&] { return refuse(u"a file could not be moved", moves.Undo()); };
    if (targetType == fs::file_type::regular && !moves.Do(target, leaving / rifName)) return failed();
    for (const std::string& n : own)
        if (!moves.Do(folder / n, files / n)) return failed();
    if (leaves && !moves.Do(leaving / rifName, gone / rifName)) return failed();
    for (const std::string& n : occupied)
        if (!moves.Do(folder / n, files / n)) return failed();
    for (const fs::path& e : entries)
        if (!moves.Do(e, folder / e.filename(), true)) return failed();
    return moves.Do(staged, target, true) || failed();
}

// The folder a note's source lies directly in, as the note spells it: an absolute path with
// no step through "." or "..", ending in the staged record's ".rif". Empty for anything else.
fs::path SourceFolderAsSpelled(const CommitNote& note) {
    if (note.names.size() != 1) return {};
    const fs::path source = ToPath(note.sourceRif);
    if (!source.is_absolute() || source.filename() != ToPath(note.names[0] + u".rif")) return {};
    for (const std::string& step : Components(source.parent_path()))
        if (step == "." || step == "..") return {};
    return source.parent_path();
}

// For a note read back (always this user's own job's): the folder its source may be removed
// from, as the note spells it. Never the staging folder's own target (there the "source"
// would be the copy). Empty for anything else: a folder reached another way (a link, "..")
// is refused. Only the spelling is compared, before anything at that place is looked at.
fs::path TrustedSourceFolder(const fs::path& target, const CommitNote& note) {
    const fs::path spelled = SourceFolderAsSpelled(note);
    const auto parent = Components(spelled);
    if (parent.empty() || Components(target) == parent) return {};
    return spelled;
}

// A tombstone of this user's in the source's ".deleting" that is the very file the note
// records: the removal of the source was cut short, and is finished. Another's there (one
// anyone may plant where the folder lets them make names) finishes nothing. False when no
// such tombstone was finished.
bool FinishSourceTombstone(int dir, const std::string& rifName, const fs::path& sourceFolder, const CommitNote& note) {
    os::UniqueFd bin(OpenDeletingBin(dir));
    if (!bin.ok()) return false;
    os::UniqueFd fd(OpenRecordFileAt(bin.get(), rifName));
    FileIdentity found;
    RecordInfo record;
    struct stat st {};
    if (!fd.ok() || !IdentityOf(fd.get(), found) || found != note.source ||
        ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        !LoadRecordFrom(fd.get(), rifName, sourceFolder / rifName, record) ||
        !RemoveOwnFilesAt(dir, record, note.ownListed ? &note.own : nullptr))
        return false;
    os::FileStep();
    RemoveTombstone(dir, bin.get(), rifName);
    return true;
}

// The moved record's source goes once its copy is in place, and only while it is provably
// what the job moved: the very files the note records (the same device, inode, size and
// modification time, its ".rif" and each of its own files there is), and still the record
// that was copied (the same id). Its ".rif" goes first (into ".deleting" beside it, as a
// delete moves it), then its own files, then the tombstone. Everything is reached through the
// source's folder, opened once, by plain names and without following a link. True when the
// source is gone; false when it stays (not provably the job's own, a file of it put there
// since, or its subfolder a link or a mount): nothing of it is touched then.
bool RemoveSource(const fs::path& target, const fs::path& sourceFolder, const CommitNote& note) {
    // An identity line that does not read proves nothing, and an id alone is no proof where
    // the note meant to record more: the source stays.
    if (note.sourceGarbled) return false;
    const std::string rifName = os::ToUtf8(note.names[0] + u".rif");
    os::UniqueFd dir(OpenFolder(sourceFolder));
    // The copy took the source's name in the target: a "source" there is the copy itself.
    struct stat from {}, placed {};
    if (!dir.ok() || ::fstat(dir.get(), &from) != 0 || ::stat(target.c_str(), &placed) != 0 ||
        (from.st_dev == placed.st_dev && from.st_ino == placed.st_ino))
        return false;
    const mode_t type = TypeAt(dir.get(), rifName);
    if (type == 0) {
        // Gone already: its removal had begun.
        if (note.ownListed) FinishSourceTombstone(dir.get(), rifName, sourceFolder, note);
        return true;
    }
    // A note that records no source had none to record when it was written (this version's
    // jobs record every file of one there is): whatever is there now is another file,
    // whatever record id it holds.
    if (type != S_IFREG || !note.ownListed) return false;
    os::UniqueFd fd(OpenRecordFileAt(dir.get(), rifName));
    FileIdentity found;
    RecordInfo copy, source;
    if (!fd.ok() || !IdentityOf(fd.get(), found) || found != note.source ||
        !copy.Load(FromPath(target / rifName)) || !LoadRecordFrom(fd.get(), rifName, sourceFolder / rifName, source) ||
        source.recordId != copy.recordId)
        return false;
    const bool subfolder = (source.flags & rif::kFlagSubfolder) != 0;
    // A record of parts without any part names no file but its ".rif", which it keeps.
    if (!subfolder && source.IsMultiPart() && source.parts.empty()) return false;
    const FileIdentities* recorded = note.ownListed ? &note.own : nullptr;
    if (!OwnFilesMayGo(dir.get(), source, recorded)) return false;
    os::FileStep();
    os::UniqueFd bin(BuryRif(dir.get(), rifName));
    RemoveOwnFilesAt(dir.get(), source, recorded);
    os::FileStep();
    RemoveTombstone(dir.get(), bin.get(), rifName);
    return true;
}

// A staging folder whose records are in place, the moved record's source still to go.
struct Placed {
    fs::path staging;
    bool noted = false;  // a commit note was read: there may be a source to remove
    CommitNote note;
};

// The records of a committed staging folder put in place; nothing for one never committed.
// `fd` is the staging folder, opened and locked by the caller as OpenOwnStaging does: a
// folder of this user's own job. False when a record could not be placed, or the note is
// not this user's job's own or does not read: the folder stays as it is.
bool PlaceStaged(int fd, const fs::path& staging, Placed& placed) {
    const fs::path folder = staging.parent_path();
    placed.staging = staging;
    struct stat st {};
    uid_t owner = 0;
    const NoteFound found = ::fstat(fd, &st) != 0 ? NoteFound::kUnreadable : ReadCommitNote(fd, st, placed.note, owner);
    if (found == NoteFound::kNone) return true;
    // A note another may have written, changed, moved or linked here acts for nobody: its
    // writer's own start finishes its job.
    if (found == NoteFound::kAnothers) {
        LogOnce(staging.string(), u"Staging folder left as it is, its commit note is no note of this user's job in it: %s",
                WithOwner(staging / kCommitNote, owner));
        return false;
    }
    // A note there that does not read (damaged, too large, a name that is no plain name) was
    // a commit all the same, and its bin may hold the record it replaces: nothing of the
    // folder is touched.
    if (found == NoteFound::kUnreadable) {
        LogOnce(staging.string(), u"Staging folder left as it is, its commit note cannot be read: %s", FromPath(staging));
        return false;
    }
    placed.noted = true;
    for (const auto& name : placed.note.names)
        if (!Promote(staging, folder, name, placed.note.names)) return false;
    return true;
}

// The rest of a commit whose records are in place: the moved record's source removed, then
// the staging folder. `recovering`: the note is read back at the start, not the one this run
// just wrote, and its source is checked before anything there is touched. A source goes only
// while the record in place is the one this commit put there: another commit finished since
// may have replaced it, and then the source is the only whole copy left. Once its records are
// in place the commit is finished whatever becomes of the source.
void FinishPlaced(const Placed& placed, bool recovering) {
    const fs::path folder = placed.staging.parent_path();
    const CommitNote& note = placed.note;
    if (placed.noted && !note.sourceRif.empty()) {
        // A note this run wrote names the source the job itself moved; one read back is this
        // user's own job's, and trusted wherever its source lies, as far as what it records
        // proves.
        const fs::path sourceFolder =
            !recovering ? ToPath(note.sourceRif).parent_path() : TrustedSourceFolder(folder, note);
        // The record in place must be the very file this commit moved in, and still this
        // user's: another commit finished since may have replaced it (then the source is the
        // only whole copy left), and a record of the same id that was there before is no copy.
        struct stat st {};
        const bool ownCopy = note.names.size() == 1 &&
                             ::lstat((folder / os::ToUtf8(note.names[0] + u".rif")).c_str(), &st) == 0 &&
                             S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && IdentityFrom(st) == note.staged;
        if (sourceFolder.empty() || note.names.size() != 1)
            EvtLogPrintf(u"Moved record's source left in place, where the note may not act: the record is "
                         u"now in both folders (%s, and %s)",
                         note.sourceRif, FromPath(folder));
        else if (!note.stagedKnown)
            EvtLogPrintf(u"Moved record's source left in place, its note does not say which file its copy is: %s",
                         note.sourceRif);
        else if (!ownCopy)
            EvtLogPrintf(u"Moved record's source left in place, its copy in %s is not the file its commit moved in: %s",
                         FromPath(folder), note.sourceRif);
        else if (!RemoveSource(folder, sourceFolder, note))
            EvtLogPrintf(u"Moved record's source left in place, not provably the file the job moved: the record "
                         u"is now in both folders (%s, and %s)",
                         note.sourceRif, FromPath(folder));
    }
    os::RemoveTree(folder, placed.staging.filename().string());
}

// Finishes a committed staging folder (`fd`, opened and locked as PlaceStaged takes it), or
// removes one that was never committed.
bool FinishStaging(int fd, const fs::path& staging, bool recovering) {
    Placed placed;
    if (!PlaceStaged(fd, staging, placed)) return false;
    FinishPlaced(placed, recovering);
    return true;
}

// The staging folder `staging`, opened without following a link and locked, when this user's
// own job made it and nobody else could have changed it (OwnClosedFolder). -1 when its job
// still runs; -1 too, with the folder left exactly as it is and logged once, when it is
// another user's or open to others: only its owner's own start finishes or removes it.
int OpenOwnStaging(const fs::path& staging) {
    os::UniqueFd fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    const bool looked = fd.ok() ? ::fstat(fd.get(), &st) == 0 : ::lstat(staging.c_str(), &st) == 0;
    if (!looked || !S_ISDIR(st.st_mode)) return -1;
    if (!fd.ok() || !OwnClosedFolder(st)) {
        LogOnce(staging.string(), u"Staging folder of another user's job, or open to others, left as it is: %s",
                WithOwner(staging, st.st_uid));
        return -1;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return -1;  // its job still runs
    return fd.release();
}

// A staging folder of this user's own job that nobody holds: finished or removed.
bool RecoverStaging(const fs::path& staging) {
    os::UniqueFd fd(OpenOwnStaging(staging));
    return fd.ok() && FinishStaging(fd.get(), staging, true);
}

}  // namespace

bool BelongsToRecord(const std::u16string& entry, const std::u16string& record) {
    const std::u16string a = os::ToUpper(entry), b = os::ToUpper(record);
    return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (a[b.size()] == u'.' || a[b.size()] == u'_'));
}

RecordStaging::RecordStaging(const std::u16string& folder) {
    std::string pattern = (ToPath(folder) / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return;
    lock_ = TryLock(pattern, true);
    if (lock_ < 0) {
        std::error_code ec;
        fs::remove(pattern, ec);
        return;
    }
    // The owner's alone while it is staged: nobody else may put, change or take anything in
    // it, so whatever a start finds in it is this user's job's (OpenOwnStaging). The setgid
    // bit it took from a shared folder stays, so that what is written into it takes the
    // folder's group as the folder's own files do, and keeps it when it moves in.
    struct stat st {};
    if (::fstat(lock_, &st) != 0 || ::fchmod(lock_, S_IRWXU | (st.st_mode & S_ISGID)) != 0) {
        const int error = errno;
        ::close(lock_);
        lock_ = -1;
        std::error_code ec;
        fs::remove(pattern, ec);
        errno = error;
        return;
    }
    path_ = pattern;
}

RecordStaging::~RecordStaging() {
    // A commit that could not finish stays for the next look, which tries again.
    if (!path_.empty() && !unfinished_) {
        std::error_code ec;
        if (fs::exists(path_, ec)) os::RemoveTree(path_.parent_path(), path_.filename().string());
    }
    if (lock_ >= 0) ::close(lock_);
    if (!note_.empty() && !unfinished_) {
        std::error_code ec;
        fs::remove(note_, ec);
    }
    if (noteLock_ >= 0) ::close(noteLock_);
}

std::u16string RecordStaging::Folder() const { return path_.empty() ? std::u16string() : FromPath(path_) + u"/"; }

bool RecordStaging::NoteIn(const std::u16string& folder) {
    if (path_.empty() || !note_.empty()) return false;
    const fs::path note = ToPath(folder) / (path_.filename().string() + kNoteSuffix);
    std::error_code ec;
    if (!WriteNote(note, fs::absolute(path_, ec).string())) return false;
    noteLock_ = TryLock(note, false);
    note_ = note;
    return noteLock_ >= 0;
}

bool RecordStaging::Commit(const std::vector<std::u16string>& names, const std::u16string& sourceRif) {
    if (path_.empty()) return false;
    // The note holds a line a name: a name or a source with a line break in it (a file name
    // from an archive or a folder may hold one) would name other records, or a source, of
    // its own making. Such a commit is refused.
    const auto breaksALine = [](const std::u16string& text) { return text.find_first_of(u"\r\n") != std::u16string::npos; };
    if (breaksALine(sourceRif) || std::any_of(names.begin(), names.end(), breaksALine)) {
        errno = EINVAL;
        return false;
    }
    // Only a record replaces a record: anything else of that name stays, and nothing moves.
    const fs::path folder = path_.parent_path();
    for (const auto& name : names) {
        std::error_code ec;
        const auto type = fs::symlink_status(folder / os::ToUtf8(name + u".rif"), ec).type();
        if (type != fs::file_type::not_found && type != fs::file_type::regular) {
            errno = EEXIST;
            return false;
        }
    }
    CommitNote note;
    note.names = names;
    note.sourceRif = sourceRif;
    // What the source and its staged copy are now, so that a later look can tell them from
    // any other file.
    if (!sourceRif.empty()) {
        RecordSource(note);
        if (names.size() == 1) note.stagedKnown = IdentityAt(lock_, os::ToUtf8(names[0] + u".rif"), note.staged);
    }
    struct stat staging {};
    if (::fstat(lock_, &staging) != 0 || !WriteNote(path_ / kCommitNote, FormatCommitNote(note, staging))) return false;
    unfinished_ = !FinishStaging(lock_, path_, false);
    return !unfinished_;
}

int RecoverStagings(const std::u16string& folder, const os::FolderEntries* listing) {
    const fs::path dir = ToPath(folder);
    int dealt = 0;
    std::error_code ec;
    os::FolderEntries own;
    const os::FolderEntries& names = os::GivenOrListed(dir, listing, own);
    std::vector<fs::path> stagings, notes;
    for (const os::FolderEntry& e : names) {
        const std::string& name = e.name;
        // The name first: only the few that may be a staging's are asked for their type.
        if (!StartsWith(name, kStagingPrefix) && !StartsWith(name, kOldImportPrefix)) continue;
        const bool isFolder = os::EntryType(dir, e) == os::FolderEntry::Type::Folder;
        if (isFolder) stagings.push_back(dir / name);
        else if (StartsWith(name, kStagingPrefix) && EndsWith(name, kNoteSuffix)) notes.push_back(dir / name);
    }
    for (const fs::path& note : notes) {
        const int fd = TryLock(note, false);
        if (fd < 0) continue;  // its job still runs
        // Another's note, or one another could have changed, names nothing for this user's
        // start: its owner's own start looks at it.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !OwnNote(st)) {
            LogOnce(note.string(), u"Staging note of another user's job, or open to others, left as it is: %s",
                    WithOwner(note, st.st_uid));
            ::close(fd);
            continue;
        }
        std::string target;
        os::ReadSmallRegularFile(fd, PATH_MAX, target);
        target = target.substr(0, target.find('\n'));
        // Only a staging folder, nothing else a damaged note might name; and never one reached
        // through "..", which leads wherever a link on the way leads.
        const fs::path staging = target;
        const auto parts = Components(staging);
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
            LogOnce(note.string(), u"Staging note refused, its path steps through \"..\": %s (note kept)", FromPath(note));
            ::close(fd);
            continue;
        }
        if (staging.is_absolute() && StartsWith(staging.filename().string(), kStagingPrefix)) {
            if (TypeOf(staging, ec) == fs::file_type::directory) RecoverStaging(staging);
            else if (NameRefused(ec))
                EvtLogPrintf(u"Staging note names a path the file system refuses, removed: %s", FromPath(note));
        }
        fs::remove(note, ec);
        ::close(fd);
        ++dealt;
    }
    // Every record of every staging folder in place before any source goes: two commits may
    // name one record, and whichever is placed last stands; a source goes only if its own
    // copy is the one that stands.
    std::vector<Placed> placed;
    std::list<os::UniqueFd> locks;  // held until each is finished
    for (const fs::path& staging : stagings) {
        os::UniqueFd& lock = locks.emplace_back(OpenOwnStaging(staging));
        if (!lock.ok()) continue;  // its job still runs, or it is no folder of this user's own job
        Placed p;
        if (PlaceStaged(lock.get(), staging, p)) placed.push_back(std::move(p));
    }
    for (const Placed& p : placed) FinishPlaced(p, true);
    return dealt + static_cast<int>(placed.size());
}

int FinishInterruptedDeletes(const std::u16string& folder) {
    const fs::path dir = ToPath(folder);
    const std::string binName = os::ToUtf8(kDeletingFolder);
    os::UniqueFd top(OpenFolder(dir));
    if (!top.ok()) return 0;
    os::UniqueFd bin(OpenDeletingBin(top.get()));  // a link of that name is no bin of ours
    if (!bin.ok()) return 0;
    os::FolderEntries entries;
    os::ListFolderEntries(bin.get(), entries);
    int finished = 0;
    for (const auto& e : entries) {
        const std::string& name = e.name;
        if (TypeAt(bin.get(), name) != S_IFREG) continue;
        RecordInfo record;
        // A record that took the name since keeps its files; only the tombstone goes.
        if (TypeAt(top.get(), name) == 0 && LoadRecordAt(bin.get(), name, dir / name, record)) {
            // Only what is the record's: a moved record's subfolder may hold the user's files.
            const bool keepsItsRif = !(record.flags & rif::kFlagSubfolder) && record.IsMultiPart() && record.parts.empty();
            if (!keepsItsRif && !RemoveOwnFilesAt(top.get(), record)) {
                EvtLogPrintf(u"Interrupted delete refused, the record's subfolder is no folder of its own: %s (tombstone kept in %s)",
                             FromPath(dir / os::ToUtf8(record.name)), FromPath(dir / binName));
                continue;
            }
        }
        os::FileStep();
        ::unlinkat(bin.get(), name.c_str(), 0);
        ++finished;
    }
    ::unlinkat(top.get(), binName.c_str(), AT_REMOVEDIR);  // when empty
    return finished;
}

int RemoveStaleTemporaries(const std::u16string& folder, const os::FolderEntries* listing) {
    const fs::path dir = ToPath(folder);
    os::FolderEntries own;
    const os::FolderEntries& names = os::GivenOrListed(dir, listing, own);
    int removed = os::RemoveStaleSaveTempsIn(dir, [](std::string_view) { return true; }, &names);
    os::UniqueFd top;
    for (const os::FolderEntry& e : names) {
        if (!EndsWith(e.name, kCopySuffix)) continue;
        if (!top.ok()) top.Reset(OpenFolder(dir));
        if (!top.ok()) break;
        // A copy still running holds its file locked; one that ended since is no longer the
        // file of that name.
        os::UniqueFd fd(::openat(top.get(), e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {}, named {};
        if (!fd.ok() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstatat(top.get(), e.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
            named.st_dev != held.st_dev)
            continue;
        removed += ::unlinkat(top.get(), e.name.c_str(), 0) == 0 ? 1 : 0;
    }
    return removed;
}

int RecoverCommitsAndDeletes(const std::u16string& folder, const os::FolderEntries* listing) {
    // Commits first: a record moved in again after a delete cut short may have its files in
    // place before its ".rif", and the delete's finishing would take them for the deleted
    // record's; once the ".rif" stands they are the new record's and stay.
    const int commits = RecoverStagings(folder, listing);
    return commits + FinishInterruptedDeletes(folder);
}

void RecoverRecordFolder(const std::u16string& folder) {
    if (folder.empty()) return;
    RecoverCommitsAndDeletes(folder);
    RemoveStaleTemporaries(folder);
}

}  // namespace records
