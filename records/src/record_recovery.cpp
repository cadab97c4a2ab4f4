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
#include "os/file_step.h"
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

// The moved record's source goes once its copy is in place, and only while it is still the
// record that was copied (the same id).
void RemoveSource(const fs::path& folder, const CommitNote& note) {
    if (note.sourceRif.empty() || note.names.size() != 1) return;
    RecordInfo copy, source;
    if (!copy.Load(FromPath(folder / os::ToUtf8(note.names[0] + u".rif")))) return;
    if (!source.Load(note.sourceRif) || source.recordId != copy.recordId) return;
    source.rifPath = note.sourceRif;
    source.RemoveFiles(true);
}

// A note read back at the start names the moved record's source; it is acted on only when it
// is the staged record's own ".rif" ("<name>.rif"), a file and no link, directly in a folder
// recovery manages (the staging folder's target, or the record folder) as the settings spell
// it, so no link of someone else's leads elsewhere. A note in a folder others can write to
// could name anything else.
bool SourceIsManaged(const fs::path& folder, const CommitNote& note) {
    if (note.names.size() != 1) return false;
    const auto plain = [](fs::path p) {
        p = p.lexically_normal();
        return p.has_filename() ? p : p.parent_path();
    };
    const fs::path source = plain(ToPath(note.sourceRif));
    if (!source.is_absolute() || source.filename() != ToPath(note.names[0] + u".rif")) return false;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(source, ec).type();
    // Gone already (its removal had begun): there is nothing left to act on.
    if (type == fs::file_type::not_found) return true;
    if (type != fs::file_type::regular) return false;
    const fs::path parent = source.parent_path();
    return parent == plain(folder) || parent == plain(ToPath(GetRecordFolder()));
}

void RemoveAll(const fs::path& p) {
    std::error_code ec;
    // Read-only copies (a record from a CD) must not keep their folder alive.
    for (const auto& e : fs::recursive_directory_iterator(p, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    os::FileStep();
    fs::remove_all(p, ec);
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
        if (recovering && !note.sourceRif.empty() && !SourceIsManaged(folder, note)) {
            // The copies are in place; the source stays, and so does the note, for a person.
            EvtLogPrintf(u"Commit note refused, its source is no record of a managed folder: %s (note kept in %s)",
                         note.sourceRif, FromPath(staging));
            return true;
        }
        RemoveSource(folder, note);
    }
    RemoveAll(staging);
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
        if (fs::exists(path_, ec)) RemoveAll(path_);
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
        // Only a staging folder, nothing else a damaged note might name.
        const fs::path staging = target;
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
    const fs::path bin = dir / ToPath(kDeletingFolder);
    int finished = 0;
    std::error_code ec;
    if (fs::symlink_status(bin, ec).type() != fs::file_type::directory) return 0;
    std::vector<fs::path> tombstones;
    for (const auto& e : fs::directory_iterator(bin, ec)) {
        std::error_code e2;
        if (e.symlink_status(e2).type() == fs::file_type::regular) tombstones.push_back(e.path());
    }
    for (const fs::path& tombstone : tombstones) {
        const fs::path rif = dir / tombstone.filename();
        RecordInfo record;
        // A record that took the name since keeps its files; only the tombstone goes.
        if (!Exists(rif) && record.Load(FromPath(tombstone))) {
            record.rifPath = FromPath(rif);
            // Only what is the record's: a moved record's subfolder may hold the user's files.
            record.RemoveFiles(true);
        }
        fs::remove(tombstone, ec);
        ++finished;
    }
    fs::remove(bin, ec);  // when empty
    return finished;
}

int RemoveStaleTemporaries(const std::u16string& folder, const os::FolderEntries* listing) {
    const fs::path dir = ToPath(folder);
    os::FolderEntries own;
    const os::FolderEntries& names = os::GivenOrListed(dir, listing, own);
    int removed = os::RemoveStaleSaveTempsIn(dir, [](std::string_view) { return true; }, &names);
    for (const os::FolderEntry& e : names) {
        if (!EndsWith(e.name, kCopySuffix)) continue;
        // A copy still running holds its file locked.
        const fs::path path = dir / e.name;
        const int fd = TryLock(path, false);
        if (fd < 0) continue;
        std::error_code e2;
        removed += fs::remove(path, e2) ? 1 : 0;
        ::close(fd);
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
