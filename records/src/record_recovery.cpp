#include "records/record_recovery.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


#include "core/eventlog.h"
#include "core/file.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/regular_file.h"
#include "os/remove_tree.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "records/folder_transaction.h"
#include "records/record_files.h"

namespace fs = std::filesystem;

namespace records {
namespace {

// Staging folders of archive imports of earlier versions: never committed, so always removed.
constexpr char kOldImportPrefix[] = ".import-";
// Notes an earlier version left in a backup's record folder, naming its staging folder.
constexpr char kOldNoteSuffix[] = ".note";
constexpr char kCopySuffix[] = ".~copy";

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

fs::path FolderPath(const std::u16string& folder) {
    fs::path p = ToPath(folder);
    if (!p.has_filename()) p = p.parent_path();
    return p.empty() ? fs::path(".") : p;
}

void Tell(RecoveryTold* told, const std::u16string& text) {
    if (text.empty()) return;
    EvtLogWrite(text);
    if (told) told->push_back(text);
}

class Recovery {
public:
    explicit Recovery(RecoveryTold* told) : told_(told) {}

    // The job folder `name` of the open folder `dir` (`folder` as configured). Whether a job
    // of this user's was dealt with.
    bool Job(int dir, const fs::path& folder, const std::string& name, int depth = 0) {
        FoundJob job = LookAtJobFolder(dir, name);
        const fs::path path = folder / name;
        switch (job.found) {
            case JobFound::kNone:
            case JobFound::kRunning: return false;
            case JobFound::kAnothers:
                EvtLogWriteOnce(u"Job folder of " + job.owner + u" left for its own start: " + FromPath(path));
                return false;
            case JobFound::kUnmarked: return Unmarked(dir, path, name, job);
            case JobFound::kOwnCut: break;
        }
        JobNote note;
        bool inodesKept = false;
        const char* file = kJobNoteName;
        NoteRead read = ReadJobNote(job.fd.get(), name, job.st, note, inodesKept);
        if (read == NoteRead::kNone) {
            file = kTakeBackNoteName;
            read = ReadJobNote(job.fd.get(), name, job.st, note, inodesKept, file);
        }
        if (read == NoteRead::kNone) {  // never committed: only its staged copies
            job.fd.Reset();
            return os::RemoveTree(dir, name);
        }
        if (read == NoteRead::kUnreadable) {
            EvtLogWriteOnce(u"Job folder left as it is, its note cannot be read: " + FromPath(path));
            return false;
        }
        if (note.kind == JobKind::kSource) return Pointer(dir, path, name, note, depth);
        const JobPlace at{folder, dir, job.fd.get(), name, job.mark.process};
        Tell(told_, RunJob(at, note, inodesKept, file == kTakeBackNoteName).told);
        return true;
    }

private:
    // A staging folder of this user's without a mark, that nobody holds: an earlier version's.
    // Committed, it is left (its note acts on nothing); otherwise it holds nothing but what its
    // job staged, and goes.
    bool Unmarked(int dir, const fs::path& path, const std::string& name, FoundJob& job) {
        struct stat st {};
        if (::fstatat(job.fd.get(), kJobNoteName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            EvtLogWriteOnce(u"Staging folder of an earlier version left as it is: " + FromPath(path));
            return false;
        }
        job.fd.Reset();
        return os::RemoveTree(dir, name);
    }

    // A backup's note in its record folder, or a move's source bin: its staging folder is
    // recovered (which finishes or takes back what the bin holds); then, once that staging
    // folder is gone, the note goes too.
    bool Pointer(int dir, const fs::path& path, const std::string& name, const JobNote& note, int depth) {
        const fs::path staging = note.staging;
        os::UniqueFd target(os::OpenFolder(staging.parent_path()));
        if (!target.ok()) {
            EvtLogWriteOnce(u"Job folder left for a later start, the folder of its staging folder cannot be opened: " +
                            FromPath(path) + u" (" + FromPath(staging) + u")");
            return false;
        }
        if (depth == 0) Job(target.get(), staging.parent_path(), staging.filename().string(), depth + 1);
        struct stat st {};
        if (::fstatat(target.get(), staging.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
        // Its staging folder is gone: nothing of the job is left to name it, but what a source
        // bin still holds stays for the user to see.
        os::UniqueFd bin(os::OpenSubfolderOnItsMount(dir, name));
        os::FolderEntries entries;
        if (!bin.ok() || !os::ListFolderEntries(bin.get(), entries)) return false;
        for (const auto& e : entries)
            if (e.name != kJobMarkName && e.name != kJobNoteName && e.name != kJobLeaseName) {
                EvtLogWriteOnce(u"Job folder left as it is, it holds files of a job that is gone: " + FromPath(path));
                return false;
            }
        bin.Reset();
        return RemoveJobFolder(dir, name);
    }

    RecoveryTold* told_;
};

// A job folder a process of this user's was making when it ended (its name carries the
// process's mark): it goes. One of a process that may still run, or another's, stays.
bool HalfMade(int dir, const std::string& name) {
    std::string_view base;
    if (!os::IsSaveTempName(name, &base)) return false;
    struct stat st {};
    if (os::WriterOf(std::string_view(name).substr(base.size() + 4)) != os::Writer::kGone ||
        ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_uid != ::geteuid() && st.st_uid != ShownOwner(dir)))
        return true;
    os::RemoveTree(dir, name);
    return true;
}

// An earlier version's note in a backup's record folder: it goes once the staging folder it
// names is gone, and only when it is this user's.
void OldNote(int dir, const fs::path& folder, const std::string& name) {
    os::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    std::string target;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) || st.st_nlink != 1 || !os::ReadSmallRegularFile(fd.get(), PATH_MAX, target))
        return;
    fd.Reset();
    target = target.substr(0, target.find('\n'));
    struct stat staging {};
    if (!target.empty() && target[0] == '/' && ::lstat(target.c_str(), &staging) == 0) {
        EvtLogWriteOnce(u"Note of an earlier version left with the staging folder it names: " + FromPath(folder / name));
        return;
    }
    ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

bool BelongsToRecord(const std::u16string& entry, const std::u16string& record) {
    const std::u16string a = os::ToUpper(entry), b = os::ToUpper(record);
    return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (a[b.size()] == u'.' || a[b.size()] == u'_'));
}

int RecoverStagings(const std::u16string& folder, const os::FolderEntries* listing, RecoveryTold* told) {
    const fs::path path = FolderPath(folder);
    os::UniqueFd dir(os::OpenFolder(path));
    if (!dir.ok()) return 0;
    os::FolderEntries own;
    const os::FolderEntries& names = os::GivenOrListed(path, listing, own);
    Recovery recovery(told);
    int dealt = 0;
    for (const os::FolderEntry& e : names) {
        // The name first: only the few that may be a job's are asked for their type.
        if (StartsWith(e.name, kJobFolderPrefix) && EndsWith(e.name, kOldNoteSuffix)) {
            OldNote(dir.get(), path, e.name);
        } else if (StartsWith(e.name, kJobFolderPrefix) && !HalfMade(dir.get(), e.name)) {
            dealt += recovery.Job(dir.get(), path, e.name) ? 1 : 0;
        } else if (StartsWith(e.name, kOldImportPrefix)) {
            struct stat st {};
            if (::fstatat(dir.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == ::geteuid())
                dealt += os::RemoveTree(dir.get(), e.name) ? 1 : 0;
        }
    }
    return dealt;
}

int FinishInterruptedDeletes(const std::u16string& folder, RecoveryTold* told) {
    const fs::path path = FolderPath(folder);
    const std::string binName = os::ToUtf8(kDeletingFolder);
    os::UniqueFd top(os::OpenFolder(path));
    os::UniqueFd bin(top.ok() ? os::OpenSubfolderOnItsMount(top.get(), binName) : -1);  // a link of that name is no bin
    if (!bin.ok()) return 0;
    os::FolderEntries entries;
    os::ListFolderEntries(bin.get(), entries);
    int dealt = 0;
    for (const auto& e : entries) {
        struct stat st {};
        if (::fstatat(bin.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const fs::path tombstone = path / binName / e.name;
        // Its note never told which files it was to remove: nothing is removed. This user's own
        // goes back in its place (the record is listed again, as whole as the delete left it);
        // anyone else's stays for its owner.
        if (st.st_uid != ::geteuid() || st.st_nlink != 1) {
            EvtLogWriteOnce(u"Delete of user " + os::FromUtf8(UserName(st.st_uid)) +
                            u"'s, cut short by an earlier version, left for its owner: " + FromPath(tombstone));
            continue;
        }
        if (::renameat2(bin.get(), e.name.c_str(), top.get(), e.name.c_str(), RENAME_NOREPLACE) != 0) {
            EvtLogWriteOnce(u"Delete cut short by an earlier version left as it is, its record's name is taken: " +
                            FromPath(tombstone));
            continue;
        }
        ++dealt;
        Tell(told, u"The delete of " + FromPath(path / e.name) +
                       u", cut short by an earlier version, was taken back: which files it was to remove was never written down.");
    }
    struct stat st {};
    if (::fstat(bin.get(), &st) == 0 && st.st_uid == ::geteuid()) ::unlinkat(top.get(), binName.c_str(), AT_REMOVEDIR);
    return dealt;
}

int RemoveStaleTemporaries(const std::u16string& folder, const os::FolderEntries* listing) {
    const fs::path dir = FolderPath(folder);
    os::FolderEntries own;
    const os::FolderEntries& names = os::GivenOrListed(dir, listing, own);
    int removed = os::RemoveStaleSaveTempsIn(dir, [](std::string_view) { return true; }, &names);
    os::UniqueFd top;
    for (const os::FolderEntry& e : names) {
        if (!EndsWith(e.name, kCopySuffix)) continue;
        if (!top.ok()) top.Reset(os::OpenFolder(dir));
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
        fd.Reset();  // closed before it goes: a share keeps an open file it removes
        removed += ::unlinkat(top.get(), e.name.c_str(), 0) == 0 ? 1 : 0;
    }
    return removed;
}

int RecoverCommitsAndDeletes(const std::u16string& folder, const os::FolderEntries* listing, RecoveryTold* told) {
    const int jobs = RecoverStagings(folder, listing, told);
    return jobs + FinishInterruptedDeletes(folder, told);
}

void RecoverRecordFolder(const std::u16string& folder, RecoveryTold* told) {
    if (folder.empty()) return;
    RecoverCommitsAndDeletes(folder, nullptr, told);
    RemoveStaleTemporaries(folder);
}

}  // namespace records
