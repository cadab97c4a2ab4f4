// A job's own folder in a record folder (".stage-XXXXXX"): a backup's or an import's staging
// folder, a delete's bin, a move's source bin. It is its owner's alone while the job runs
// (mode 0700, keeping the setgid bit a shared folder gives it) and holds the job's mark (who
// runs it, on which workstation, in which process) and its lease (os/share_lease.h, renewed
// while the job runs) from the moment it is made, so that a start can tell a running job from
// a cut one where the folder carries no locks between workstations.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "os/share_lease.h"
#include "os/unique_fd.h"
#include "records/job_note.h"

namespace records {

inline constexpr char kJobFolderPrefix[] = ".stage-";
inline constexpr char kJobMarkName[] = "job";
inline constexpr char kJobNoteName[] = "commit";
inline constexpr char kJobLeaseName[] = "lease";

// A job folder this process made, leased while this object lives (the folder itself stays:
// its job removes it once done).
class JobFolder {
public:
    JobFolder() = default;
    ~JobFolder() { EndLease(); }
    JobFolder(const JobFolder&) = delete;
    JobFolder& operator=(const JobFolder&) = delete;

    // Makes the job folder `name` (a fresh ".stage-" name when empty) in the open folder `dir`,
    // with this job's mark, and holds it (open and locked). False with errno.
    bool Make(int dir, const std::string& name = {});
    bool Ok() const { return fd_.ok(); }
    int Fd() const { return fd_.get(); }
    const std::string& Name() const { return name_; }
    // The lease ends (before the folder is removed: nothing of it is held open then).
    void EndLease();

private:
    // Takes the lease in the job folder `job`, named `name` for now.
    bool TakeLease(int job, const std::string& name);

    os::UniqueFd fd_;
    std::string name_;
    os::HeldLease lease_;
};

// Writes `text` as the file `name` of the open folder `dir` of this user's own: whole under a
// temporary name, synced, given `mode` explicitly (a share's own umask takes nothing from it),
// then renamed into place and closed. `inode`, when given, gets the file's inode. False with
// errno, and no file left, when it could not be done.
bool WriteJobFile(int dir, const std::string& name, const std::string& text, mode_t mode, uint64_t* inode = nullptr);
// The same for a text that names the file's own inode (a note does, so that a later look can
// tell whether the folder keeps inodes).
bool WriteJobFile(int dir, const std::string& name, const std::function<std::string(uint64_t inode)>& text, mode_t mode);

// The mode this user's umask gives a new file or folder of the program's (`wanted` less the
// umask), which the program sets explicitly.
mode_t UmaskMode(mode_t wanted);

enum class JobFound {
    kNone,        // no job folder (no folder, a link, another mount)
    kOwnCut,      // this user's job of this workstation that no longer runs
    kRunning,     // this user's job of this workstation that still runs
    kAnothers,    // another user's or workstation's, or one others could have changed: left as it is
    kUnmarked,    // a folder of this user's without a mark: an earlier version's, or a job cut at once
};

struct FoundJob {
    JobFound found = JobFound::kNone;
    JobMark mark;          // when it has one that reads
    std::u16string owner;  // whose it is, in words, for the log
    struct stat st {};     // the job folder's
    os::UniqueFd fd;       // kOwnCut and kUnmarked: the job folder, open and locked
};

// Looks at the entry `name` of the open folder `dir` as a job folder. A job folder is this
// user's own only when its mark names this user and this workstation, and the folder and its
// mark show the owner this folder shows this user's new files with (a share may show every
// file as one account's) and give the group and others no access. Such a job still runs while
// another process holds its lock or its lease is live (os::LookAtLease: held by this process,
// its lock held, or renewed within the stale time; its process of this machine ended makes it
// stale at once).
FoundJob LookAtJobFolder(int dir, const std::string& name);

// How the folder `dir` shows the owner of a file this user makes there: this user, or the one
// account a share shows every file as. Asked of the folder by making and removing a folder.
uid_t ShownOwner(int dir);

enum class NoteRead { kNone, kRead, kUnreadable };
// The note of the open job folder `job` (named `name`, fstat `st`): read when it is a plain
// file of one link that only its writer may change, every line reads and it names this very
// folder. `inodesKept`: the folder's file system keeps inode numbers and shows the note's as it
// was written, so inodes there tell files apart.
// `file` is the note's name there (kJobNoteName, or a note turned into a taking back).
NoteRead ReadJobNote(int job, const std::string& name, const struct stat& st, JobNote& note, bool& inodesKept,
                     const char* file = kJobNoteName);

}  // namespace records
