#include "records/record_recovery.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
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
#include "os/unique_fd.h"
#include "os/save_temp.h"
#include "os/text.h"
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

// An exclusive lock on the file or folder, without waiting; -1 when another holds it.
int TryLock(const fs::path& p, bool folder) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- walks through one open folder ----
// A folder as it is configured (or as a note of ours names it) is opened once; everything
// below it is reached from that descriptor by plain names, never through a link, never
// across into another file system.

constexpr int kDepthLimit = 64;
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

// The identity of the open file; false when it is no plain file.
bool IdentityOf(int fd, FileIdentity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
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

// Removes the record's own files through the open folder `dir` that holds its ".rif": those
// beside it, or those in its subfolder, opened without following a link; the subfolder goes
// only when that empties it (a moved record's subfolder may hold the user's files). False,
// with nothing removed, when the subfolder is a link or no folder.
bool RemoveOwnFilesAt(int dir, const RecordInfo& record) {
    const bool subfolder = (record.flags & rif::kFlagSubfolder) != 0;
    const std::string subName = os::ToUtf8(record.name);
    os::UniqueFd sub;
    if (subfolder) {
        if (!IsPlainName(subName)) return false;
        sub.Reset(OpenSubfolder(dir, subName));
        if (!sub.ok()) return errno == ENOENT;  // nothing left in it to remove
    }
    const int where = subfolder ? sub.get() : dir;
    for (const std::string& name : OwnFileNames(record)) {
        if (TypeAt(where, name) == 0) continue;
        os::FileStep();
        ::unlinkat(where, name.c_str(), 0);
    }
    if (subfolder) ::unlinkat(dir, subName.c_str(), AT_REMOVEDIR);  // when empty
    return true;
}

// Gives the owner full access to the folder `name` of `dir` (a copy of a read-only medium
// must not keep its folder alive); the folder opened, or -1.
int OpenToRemove(int dir, const std::string& name) {
    const int fd = OpenSubfolder(dir, name);
    if (fd >= 0 || errno != EACCES) return fd;
    os::UniqueFd at(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!at.ok() || ::fstat(at.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !os::ChangeModeThrough(at.get(), (st.st_mode & 07777) | S_IRWXU))
        return -1;
    return OpenSubfolder(dir, name);
}

// Removes the entry `name` of the open folder `dir` with all it holds, never following a link
// and leaving whatever lies on another file system (a mount inside it) where it is.
void RemoveTreeAt(int dir, const std::string& name, dev_t device, int depth) {
    // Names come from a listing: any name the file system holds, a '\' in it included, is one
    // of the tree's entries and must go with it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    if (TypeAt(dir, name) != S_IFDIR) {
        ::unlinkat(dir, name.c_str(), 0);
        return;
    }
    os::UniqueFd sub(OpenToRemove(dir, name));
    struct stat st {};
    if (!sub.ok() || ::fstat(sub.get(), &st) != 0 || st.st_dev != device || depth > kDepthLimit) return;
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(sub.get(), (st.st_mode & 07777) | S_IRWXU);
    os::FolderEntries entries;
    os::ListFolderEntries(sub.get(), entries);
    for (const auto& e : entries) RemoveTreeAt(sub.get(), e.name, device, depth + 1);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// The folder's entry `name` with all it holds; `folder` is opened as given.
void RemoveTree(const fs::path& folder, const std::string& name) {
    os::UniqueFd dir(OpenFolder(folder));
    struct stat st {};
    if (!dir.ok() || ::fstat(dir.get(), &st) != 0) return;
    os::FileStep();
    RemoveTreeAt(dir.get(), name, st.st_dev, 0);
}

// A path's components as spelled ("a//b/" is "a", "b"): nothing resolved, nothing normalised.
std::vector<std::string> Components(const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p)
        if (!c.empty()) parts.push_back(c.string());
    return parts;
}

// Written whole under a temporary name, then given its name: a note is there complete or
// not at all.
bool WriteNote(const fs::path& file, const std::string& text) {
    const fs::path temp = os::SaveTempPath(file);
    {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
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

struct CommitNote {
    std::vector<std::u16string> names;
    std::u16string sourceRif;
    // The moved record's ".rif" as the job saw it when it wrote the note; notes of earlier
    // versions have none.
    bool sourceKnown = false;
    FileIdentity source;
};

std::string FormatCommitNote(const CommitNote& note) {
    std::string text;
    for (const auto& n : note.names) text += "record " + os::ToUtf8(n) + "\n";
    if (!note.sourceRif.empty()) text += "source " + os::ToUtf8(note.sourceRif) + "\n";
    if (note.sourceKnown) {
        char line[128];
        std::snprintf(line, sizeof line, "sourcefile %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 "\n",
                      note.source.device, note.source.inode, note.source.size, note.source.seconds,
                      note.source.nanoseconds);
        text += line;
    }
    return text;
}

bool ReadCommitNote(const fs::path& file, CommitNote& note) {
    std::ifstream in(file);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (StartsWith(line, "record ")) {
            const std::u16string name = os::FromUtf8(line.substr(7));
            // A name becomes a path: nothing but one plain component.
            if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string::npos)
                return false;
            note.names.push_back(name);
        } else if (StartsWith(line, "source ")) {
            note.sourceRif = os::FromUtf8(line.substr(7));
        } else if (StartsWith(line, "sourcefile ")) {
            FileIdentity& id = note.source;
            char end = 0;
            note.sourceKnown = std::sscanf(line.c_str() + 11, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "%c",
                                           &id.device, &id.inode, &id.size, &id.seconds, &id.nanoseconds, &end) == 5;
        }
    }
    return true;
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

// The renames of one record's promotion, taken back in reverse order when a later one fails.
class Moves {
public:
    bool Do(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        Rename(from, to, ec);
        if (ec) return false;
        done_.emplace_back(from, to);
        return true;
    }
    void Undo() {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            std::error_code ec;
            Rename(it->second, it->first, ec);
        }
        done_.clear();
    }

private:
    std::vector<std::pair<fs::path, fs::path>> done_;
};

// An old record whose ".rif" a run cut short took into the bin's "leaving" goes back into
// the folder with the files of it the bin holds, its ".rif" last. Until its ".rif" moves on
// to "gone" nothing staged has moved in, so its names are free unless a new record took them.
void PutBack(const fs::path& staging, const fs::path& folder, const std::u16string& name) {
    const std::string rifName = os::ToUtf8(name + u".rif");
    const fs::path leaving = ExistingBinFolder(staging, "leaving");
    std::error_code ec;
    if (leaving.empty() || TypeOf(leaving / rifName, ec) != fs::file_type::regular ||
        TypeOf(folder / rifName, ec) != fs::file_type::not_found)
        return;
    if (const fs::path files = ExistingBinFolder(staging, "files"); !files.empty()) {
        std::vector<std::string> back;
        for (fs::directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
            std::string entry = it->path().filename().string();
            if (BelongsToRecord(os::FromUtf8(entry), name)) back.push_back(std::move(entry));
        }
        for (const std::string& entry : back) {
            std::error_code moved;
            if (TypeOf(folder / entry, moved) == fs::file_type::not_found) Rename(files / entry, folder / entry, moved);
        }
    }
    Rename(leaving / rifName, folder / rifName, ec);
}

// The record `name` of the staging folder into `folder`. The record of that name that is
// there leaves first, as a whole: its ".rif" first (into the bin's "leaving"), then its files,
// then the ".rif" moves on to "gone"; only then do the staged files move in, the ".rif" last.
// Every step may already have happened: a second run picks up where the first stopped, and
// never takes a file that moved in for an old one. Everything a run needs is checked before
// anything moves; a rename that fails all the same takes back what this run moved, and an old
// record an earlier run took into the bin goes back: a commit that stops hides no record. True
// when the record is in place, or when there is nothing of it to place (a name the file system
// refuses, logged).
bool Promote(const fs::path& staging, const fs::path& folder, const std::u16string& name) {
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
    const auto refuse = [&](std::u16string_view why) {
        PutBack(staging, folder, name);
        LogOnce(staging.string(), u"Staging folder not finished, %s: %s (every record left where it was)", why,
                FromPath(staging));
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
        for (std::string& n : TopLevelNames(old))
            if (Present(folder / n)) own.push_back(std::move(n));
    }
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry == kReplaced || entry == kCommitNote || entry == rifName) continue;
        if (BelongsToRecord(os::FromUtf8(entry), name)) entries.push_back(it->path());
    }
    if (ec) return refuse(u"it cannot be read");
    // A subfolder of the same name that belongs to no record the bin took stays the user's:
    // it goes to the bin too rather than be merged with. A folder where a file goes stops it.
    std::vector<std::string> occupied;
    for (const fs::path& e : entries) {
        const std::string entry = e.filename().string();
        if (std::find(own.begin(), own.end(), entry) != own.end()) continue;  // leaves with the old record
        const fs::file_type there = TypeOf(folder / entry, ec);
        if (there == fs::file_type::not_found) continue;
        if (there == fs::file_type::none) return refuse(u"its target cannot be read");
        if (TypeOf(e, ec) == fs::file_type::directory) occupied.push_back(entry);
        else if (there == fs::file_type::directory) return refuse(u"a folder stands where a file of the record goes");
    }
    fs::path leaving, gone, files;
    if (leaves && ((leaving = BinFolder(staging, "leaving")).empty() || (gone = BinFolder(staging, "gone")).empty()))
        return refuse(u"its bin is no folder of its own");
    if ((!own.empty() || !occupied.empty()) && (files = BinFolder(staging, "files")).empty())
        return refuse(u"its bin is no folder of its own");

    Moves moves;
    const auto failed = [&] {
        moves.Undo();
        return refuse(u"a file could not be moved");
    };
    if (targetType == fs::file_type::regular && !moves.Do(target, leaving / rifName)) return failed();
    for (const std::string& n : own)
        if (!moves.Do(folder / n, files / n)) return failed();
    if (leaves && !moves.Do(leaving / rifName, gone / rifName)) return failed();
    for (const std::string& n : occupied)
        if (!moves.Do(folder / n, files / n)) return failed();
    for (const fs::path& e : entries)
        if (!moves.Do(e, folder / e.filename())) return failed();
    return moves.Do(staged, target) || failed();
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

// For a note that does not record its source's identity (written by an earlier version): the
// source's folder when it is a folder recovery manages, the staging folder's target or the
// record folder, spelled as the settings spell them. Empty for anything else: a folder reached
// another way (a link) is refused too. A note in a folder others can write to could name
// anything. Only the spelling is compared, before anything at that place is looked at.
fs::path ManagedSourceFolder(const fs::path& target, const CommitNote& note) {
    const auto parent = Components(SourceFolderAsSpelled(note));
    if (parent.empty()) return {};
    for (const fs::path& folder : {target, ToPath(GetRecordFolder())})
        if (!folder.empty() && Components(folder) == parent) return folder;
    return {};
}

// A tombstone in the source's ".deleting" that is the very file the note records: the
// removal of the source was cut short, and is finished.
void FinishSourceTombstone(int dir, const std::string& rifName, const fs::path& sourceFolder, const FileIdentity& id) {
    const std::string binName = os::ToUtf8(kDeletingFolder);
    os::UniqueFd bin(OpenSubfolder(dir, binName));
    if (!bin.ok()) return;
    os::UniqueFd fd(OpenRecordFileAt(bin.get(), rifName));
    FileIdentity found;
    RecordInfo record;
    if (!fd.ok() || !IdentityOf(fd.get(), found) || found != id ||
        !LoadRecordFrom(fd.get(), rifName, sourceFolder / rifName, record) || !RemoveOwnFilesAt(dir, record))
        return;
    os::FileStep();
    ::unlinkat(bin.get(), rifName.c_str(), 0);
    ::unlinkat(dir, binName.c_str(), AT_REMOVEDIR);  // when empty
}

// The moved record's source goes once its copy is in place, and only while it is provably
// what the job moved: the very file the note records (the same device, inode, size and
// modification time), and still the record that was copied (the same id). Its ".rif" goes
// first (into ".deleting" beside it, as a delete moves it), then its own files, then the
// tombstone. Everything is reached through the source's folder, opened once, by plain names
// and without following a link. True when the source is gone; false when it stays (not
// provably the job's own, or its subfolder a link): nothing of it is touched then.
bool RemoveSource(const fs::path& target, const fs::path& sourceFolder, const CommitNote& note) {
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
        if (note.sourceKnown) FinishSourceTombstone(dir.get(), rifName, sourceFolder, note.source);
        return true;
    }
    if (type != S_IFREG) return false;
    os::UniqueFd fd(OpenRecordFileAt(dir.get(), rifName));
    FileIdentity found;
    RecordInfo copy, source;
    if (!fd.ok() || !IdentityOf(fd.get(), found) || (note.sourceKnown && found != note.source) ||
        !copy.Load(FromPath(target / rifName)) || !LoadRecordFrom(fd.get(), rifName, sourceFolder / rifName, source) ||
        source.recordId != copy.recordId)
        return false;
    const bool subfolder = (source.flags & rif::kFlagSubfolder) != 0;
    // A record of parts without any part names no file but its ".rif", which it keeps.
    if (!subfolder && source.IsMultiPart() && source.parts.empty()) return false;
    if (subfolder) {
        const mode_t sub = TypeAt(dir.get(), os::ToUtf8(source.name));
        if (sub != 0 && sub != S_IFDIR) return false;
    }
    const std::string binName = os::ToUtf8(kDeletingFolder);
    os::FileStep();
    ::mkdirat(dir.get(), binName.c_str(), 0777);
    os::UniqueFd bin(OpenSubfolder(dir.get(), binName));
    if (!bin.ok() || ::renameat(dir.get(), rifName.c_str(), bin.get(), rifName.c_str()) != 0)
        ::unlinkat(dir.get(), rifName.c_str(), 0);
    RemoveOwnFilesAt(dir.get(), source);
    os::FileStep();
    if (bin.ok()) ::unlinkat(bin.get(), rifName.c_str(), 0);
    ::unlinkat(dir.get(), binName.c_str(), AT_REMOVEDIR);  // when empty
    return true;
}

// Finishes a committed staging folder (the caller holds its lock), or removes one that was
// never committed. `recovering`: the note is read back at the start, not the one this run
// just wrote, and its source is checked before anything there is touched. Once its records
// are in place the commit is finished whatever becomes of a moved record's source.
bool FinishStaging(const fs::path& staging, bool recovering) {
    const fs::path folder = staging.parent_path();
    CommitNote note;
    std::error_code ec;
    if (TypeOf(staging / kCommitNote, ec) == fs::file_type::regular && ReadCommitNote(staging / kCommitNote, note)) {
        for (const auto& name : note.names)
            if (!Promote(staging, folder, name)) return false;
        if (!note.sourceRif.empty()) {
            // A note this run wrote names the source the job itself moved; one read back is
            // trusted as far as what it records of its source proves.
            const fs::path sourceFolder = !recovering       ? ToPath(note.sourceRif).parent_path()
                                          : note.sourceKnown ? SourceFolderAsSpelled(note)
                                                             : ManagedSourceFolder(folder, note);
            if (sourceFolder.empty() || note.names.size() != 1 || !RemoveSource(folder, sourceFolder, note))
                EvtLogPrintf(u"Moved record's source left in place, not provably the file the job moved: the record "
                             u"is now in both folders (%s, and %s)",
                             note.sourceRif, FromPath(folder));
        }
    }
    RemoveTree(folder, staging.filename().string());
    return true;
}

// A staging folder nobody holds: finished or removed.
bool RecoverStaging(const fs::path& staging) {
    const int fd = TryLock(staging, true);
    if (fd < 0) return false;
    const bool done = FinishStaging(staging, true);
    ::close(fd);
    return done;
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
    // mkdtemp makes it the owner's alone; a colleague's start must be able to finish or remove
    // it, as any folder of a shared record folder.
    ::fchmod(lock_, 0777 & ~os::CurrentUmask());
    path_ = pattern;
}

RecordStaging::~RecordStaging() {
    // A commit that could not finish stays for the next look, which tries again.
    if (!path_.empty() && !unfinished_) {
        std::error_code ec;
        if (fs::exists(path_, ec)) RemoveTree(path_.parent_path(), path_.filename().string());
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
    CommitNote note{names, sourceRif, false, {}};
    if (!sourceRif.empty()) {
        // What the source is now, so that a later look can tell it from any other file.
        os::UniqueFd source(::open(ToPath(sourceRif).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        note.sourceKnown = source.ok() && IdentityOf(source.get(), note.source);
    }
    if (!WriteNote(path_ / kCommitNote, FormatCommitNote(note))) return false;
    unfinished_ = !FinishStaging(path_, false);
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
        std::ifstream in(note);
        std::string target;
        std::getline(in, target);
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
    for (const fs::path& staging : stagings) dealt += RecoverStaging(staging) ? 1 : 0;
    return dealt;
}

int FinishInterruptedDeletes(const std::u16string& folder) {
    const fs::path dir = ToPath(folder);
    const std::string binName = os::ToUtf8(kDeletingFolder);
    os::UniqueFd top(OpenFolder(dir));
    if (!top.ok()) return 0;
    os::UniqueFd bin(OpenSubfolder(top.get(), binName));  // a link of that name is no bin of ours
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

void RecoverRecordFolder(const std::u16string& folder) {
    if (folder.empty()) return;
    FinishInterruptedDeletes(folder);
    RecoverStagings(folder);
    RemoveStaleTemporaries(folder);
}

}  // namespace records
