#include "records/record_recovery.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/eventlog.h"
#include "core/file.h"
#include "core/memfile.h"
#include "os/file_step.h"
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

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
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

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

int OpenFolder(const fs::path& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int OpenSubfolder(int dir, const std::string& name) {
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entry's own type (S_IFREG, S_IFDIR, S_IFLNK, ...); 0 when there is none.
mode_t TypeAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Reads the record file `name` of the open folder `dir`, a plain file and no link. `path` is
// where the record lies, for the names of its files.
bool LoadRecordAt(int dir, const std::string& name, const fs::path& path, RecordInfo& record) {
    os::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxRifBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    CMemFileExt mem(4096);
    return mem.Attach(bytes.data(), static_cast<uint32_t>(got), FromPath(path), os::FromUtf8(name)) &&
           record.ParseStream(mem);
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
        ::chmod(("/proc/self/fd/" + std::to_string(at.get())).c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return -1;
    return OpenSubfolder(dir, name);
}

// Removes the entry `name` of the open folder `dir` with all it holds, never following a link
// and leaving whatever lies on another file system (a mount inside it) where it is.
void RemoveTreeAt(int dir, const std::string& name, dev_t device, int depth) {
    if (!IsPlainName(name)) return;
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
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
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
};

std::string FormatCommitNote(const CommitNote& note) {
    std::string text;
    for (const auto& n : note.names) text += "record " + os::ToUtf8(n) + "\n";
    if (!note.sourceRif.empty()) text += "source " + os::ToUtf8(note.sourceRif) + "\n";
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
        }
    }
    return true;
}

// The files and subfolder of a record (its ".rif" excepted) that exist.
std::vector<fs::path> RecordFilesOf(const RecordInfo& record) {
    std::vector<fs::path> files;
    if (record.flags & rif::kFlagSubfolder) {
        const fs::path sub = ToPath(MakeRecordPath(record.GetFolder(), record.name, true, false));
        if (Exists(sub)) files.push_back(sub);
        return files;
    }
    std::vector<int> parts;
    if (record.IsMultiPart())
        for (int i = 0; i < static_cast<int>(record.parts.size()); ++i) parts.push_back(i);
    else
        parts.push_back(-1);
    for (const auto& ext : GetRecordExtensions()) {
        if (ext == u".rif") continue;
        for (int part : parts) {
            std::u16string path;
            record.GetFilePath(path, ext, part);
            const fs::path p = ToPath(path);
            if (Exists(p) && std::find(files.begin(), files.end(), p) == files.end()) files.push_back(p);
        }
    }
    return files;
}

// The record `name` of the staging folder into `folder`. The record of that name that is
// there leaves first, as a whole: its ".rif" first (into the bin's "leaving"), then its files,
// then the ".rif" moves on to "gone"; only then do the staged files move in, the ".rif" last.
// Every step may already have happened: a second run picks up where the first stopped, and
// never takes a file that moved in for an old one.
bool Promote(const fs::path& staging, const fs::path& folder, const std::u16string& name) {
    const std::string rifName = os::ToUtf8(name + u".rif");
    const fs::path staged = staging / rifName;
    if (!fs::is_regular_file(staged)) return true;  // in place already, or no record at all
    const fs::path bin = staging / kReplaced;
    const fs::path leaving = bin / "leaving", gone = bin / "gone", files = bin / "files";
    const fs::path target = folder / rifName;
    std::error_code ec;
    if (Exists(target)) {
        fs::create_directories(leaving, ec);
        Rename(target, leaving / rifName, ec);
        if (ec) return false;
    }
    if (Exists(leaving / rifName)) {
        RecordInfo old;
        if (old.Load(FromPath(leaving / rifName))) {
            old.rifPath = FromPath(target);
            old.name = name;
            fs::create_directories(files, ec);
            for (const fs::path& file : RecordFilesOf(old)) {
                Rename(file, files / file.filename(), ec);
                if (ec) return false;
            }
        }
        fs::create_directories(gone, ec);
        Rename(leaving / rifName, gone / rifName, ec);
        if (ec) return false;
    }
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(staging, ec)) {
        const std::string entry = e.path().filename().string();
        if (entry == kReplaced || entry == kCommitNote || e.path() == staged) continue;
        if (BelongsToRecord(os::FromUtf8(entry), name)) entries.push_back(e.path());
    }
    if (ec) return false;
    for (const fs::path& e : entries) {
        const fs::path to = folder / e.filename();
        // A subfolder of the same name that belongs to no record the bin took stays the
        // user's: it goes to the bin too rather than be merged with.
        if (fs::is_directory(e) && Exists(to)) {
            fs::create_directories(files, ec);
            Rename(to, files / e.filename(), ec);
            if (ec) return false;
        }
        Rename(e, to, ec);
        if (ec) return false;
    }
    Rename(staged, target, ec);
    return !ec;
}

// The folder a commit note's source lies directly in, as the note spells it, when that is a
// folder recovery manages: the staging folder's target, or the record folder, spelled as the
// settings spell them. Empty for anything else: a relative path, a step through "..", a
// folder reached another way (a link), the ".rif" of a record other than the staged one. A
// note in a folder others can write to could name anything. Only the spelling is compared,
// before anything at that place is looked at.
fs::path ManagedSourceFolder(const fs::path& target, const CommitNote& note) {
    if (note.names.size() != 1) return {};
    const fs::path source = ToPath(note.sourceRif);
    if (!source.is_absolute() || source.filename() != ToPath(note.names[0] + u".rif")) return {};
    const auto parent = Components(source.parent_path());
    for (const fs::path& folder : {target, ToPath(GetRecordFolder())})
        if (!folder.empty() && Components(folder) == parent) return folder;
    return {};
}

// The moved record's source goes once its copy is in place, and only while it is still the
// record that was copied (the same id): its ".rif" first (into ".deleting" beside it, as a
// delete moves it), then its own files, then the tombstone. Everything is reached through the
// source's folder, opened once. False when the source is refused (no plain file, or its
// subfolder a link): nothing of it is touched then.
bool RemoveSource(const fs::path& target, const fs::path& sourceFolder, const CommitNote& note) {
    if (note.sourceRif.empty() || note.names.size() != 1) return true;
    const std::string rifName = os::ToUtf8(note.names[0] + u".rif");
    RecordInfo copy, source;
    if (!copy.Load(FromPath(target / rifName))) return true;
    os::UniqueFd dir(OpenFolder(sourceFolder));
    if (!dir.ok()) return true;
    const mode_t type = TypeAt(dir.get(), rifName);
    if (type == 0) return true;  // gone already (its removal had begun): nothing to act on
    if (type != S_IFREG) return false;
    if (!LoadRecordAt(dir.get(), rifName, sourceFolder / rifName, source) || source.recordId != copy.recordId) return true;
    const bool subfolder = (source.flags & rif::kFlagSubfolder) != 0;
    // A record of parts without any part names no file but its ".rif", which it keeps.
    if (!subfolder && source.IsMultiPart() && source.parts.empty()) return true;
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
// just wrote, and its source is checked before anything there is touched.
bool FinishStaging(const fs::path& staging, bool recovering) {
    const fs::path folder = staging.parent_path();
    CommitNote note;
    if (fs::is_regular_file(staging / kCommitNote) && ReadCommitNote(staging / kCommitNote, note)) {
        for (const auto& name : note.names)
            if (!Promote(staging, folder, name)) return false;
        if (!note.sourceRif.empty()) {
            // A note this run wrote names the source the job itself moved.
            const fs::path sourceFolder = recovering ? ManagedSourceFolder(folder, note) : ToPath(note.sourceRif).parent_path();
            if (sourceFolder.empty() || !RemoveSource(folder, sourceFolder, note)) {
                // The copies are in place; the source stays, and so does the note, for a person.
                EvtLogPrintf(u"Commit note refused, its source is no record of a managed folder: %s (note kept in %s)",
                             note.sourceRif, FromPath(staging));
                return true;
            }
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
    if (!WriteNote(path_ / kCommitNote, FormatCommitNote({names, sourceRif}))) return false;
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
            EvtLogPrintf(u"Staging note refused, its path steps through \"..\": %s (note kept)", FromPath(note));
            ::close(fd);
            continue;
        }
        if (staging.is_absolute() && StartsWith(staging.filename().string(), kStagingPrefix) &&
            fs::is_directory(fs::symlink_status(staging, ec)))
            RecoverStaging(staging);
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
