#include "records/job_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/regular_file.h"
#include "os/save_temp.h"
#include "os/share_lease.h"
#include "os/text.h"
#include "checked_move.h"

namespace records {
namespace {

// Far beyond any note of ours; a larger one is no note.
constexpr size_t kMaxNoteBytes = 1 << 20;
constexpr size_t kMaxMarkBytes = 4096;

std::string FreshName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        for (auto& b : bytes) b = static_cast<uint8_t>(std::rand());
    std::string name = kJobFolderPrefix;
    for (uint8_t b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
    return name;
}

// Whether this user's own job of this workstation, in the job folder `fd` and marked `mark`,
// still runs: its folder's lock is held, or its lease is live. A job folder without a lease
// (made before jobs had one) runs while its process of this machine runs.
bool StillRuns(int fd, const JobMark& mark) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    switch (os::LookAtLease(fd, kJobLeaseName).state) {
        case os::LeaseLook::State::kStale: return false;
        case os::LeaseLook::State::kNone: return os::WriterOf(mark.process) == os::Writer::kRunning;
        case os::LeaseLook::State::kThisProcess:
        case os::LeaseLook::State::kLive:
        case os::LeaseLook::State::kUnknown: return true;
    }
    return true;
}

}  // namespace

mode_t UmaskMode(mode_t wanted) { return wanted & ~os::CurrentUmask() & 0777; }

bool JobFolder::Make(int dir, const std::string& wanted) {
    EndLease();
    fd_.Reset();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = wanted.empty() ? FreshName() : wanted;
        // Made whole under a name that carries this process's mark, then given its name: a job
        // folder always holds its mark, and what a kill left half made is told by its name.
        const std::string temp = os::SaveTempPath(name).string();
        os::FileStep();
        if (::mkdirat(dir, temp.c_str(), 0700) != 0) return false;
        os::UniqueFd fd(os::OpenSubfolderOnItsMount(dir, temp));
        struct stat st {};
        int error = 0;
        // The owner's alone, the setgid bit it took from a shared folder kept, so that what is
        // written into it takes the folder's group as the folder's own files do.
        const bool made = fd.ok() && ::fstat(fd.get(), &st) == 0 && ::fchmod(fd.get(), S_IRWXU | (st.st_mode & S_ISGID)) == 0 &&
                          ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
                          WriteJobFile(fd.get(), kJobMarkName, FormatJobMark(ThisJobsMark()), UmaskMode(0644)) &&
                          TakeLease(fd.get(), temp);
        const bool named = made && (os::FileStep(), RenameFree(dir, temp, dir, name, true, error));
        if (!named) {
            error = made ? error : errno;
            lease_.Release();
            if (fd.ok()) ::unlinkat(fd.get(), kJobMarkName, 0);
            fd.Reset();
            ::unlinkat(dir, temp.c_str(), AT_REMOVEDIR);
            if (made && error == EEXIST && wanted.empty()) continue;
            errno = error;
            return false;
        }
        fd_.Reset(fd.release());
        name_ = name;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool JobFolder::TakeLease(int job, const std::string& name) {
    switch (lease_.TryTakeIn(job, name, kJobLeaseName)) {
        case os::HeldLease::Take::kTaken: return true;
        case os::HeldLease::Take::kBusy: errno = EEXIST; return false;  // none stands in a folder just made
        case os::HeldLease::Take::kFailed: return false;                // errno says why
    }
    return false;
}

void JobFolder::EndLease() { lease_.Release(); }

bool WriteJobFile(int dir, const std::string& name, const std::string& text, mode_t mode, uint64_t* inode) {
    return WriteJobFile(dir, name, [&](uint64_t at) {
        if (inode) *inode = at;
        return text;
    }, mode);
}

bool WriteJobFile(int dir, const std::string& name, const std::function<std::string(uint64_t inode)>& make, mode_t mode) {
    const std::string temp = os::SaveTempPath(name).string();
    os::UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return false;
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd.get(), &st) == 0 && ::fchmod(fd.get(), mode) == 0;
    if (ok) text = make(static_cast<uint64_t>(st.st_ino));
    ok = ok && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd.get()) == 0;
    int error = errno;
    ok = fd.Close() && ok;
    if (ok) {
        os::FileStep();
        ok = ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(dir, temp.c_str(), 0);
        errno = error;
        return false;
    }
    return true;
}

uid_t ShownOwner(int dir) {
    const std::string probe = ".probe-" + FreshName().substr(sizeof kJobFolderPrefix - 1);
    if (::mkdirat(dir, probe.c_str(), 0700) != 0) return ::geteuid();
    struct stat st {};
    const bool seen = ::fstatat(dir, probe.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(dir, probe.c_str(), AT_REMOVEDIR);
    return seen ? st.st_uid : ::geteuid();
}

FoundJob LookAtJobFolder(int dir, const std::string& name) {
    FoundJob job;
    if (::fstatat(dir, name.c_str(), &job.st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(job.st.st_mode)) return job;
    os::UniqueFd fd(os::OpenSubfolderOnItsMount(dir, name));
    const int error = errno;
    job.owner = u"user " + os::FromUtf8(UserName(job.st.st_uid));
    if (!fd.ok()) {
        // Closed to this user: another's. A link or another mount is no job folder at all.
        if (error == EACCES || error == EPERM) job.found = JobFound::kAnothers;
        return job;
    }
    ::fstat(fd.get(), &job.st);
    job.owner = u"user " + os::FromUtf8(UserName(job.st.st_uid));
    const auto closed = [](const struct stat& st) { return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0; };
    os::UniqueFd markFd(::openat(fd.get(), kJobMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat mark {};
    std::string text;
    if (!markFd.ok() && errno == ENOENT) {
        // An earlier version's: this user's only as the file system shows owners.
        job.found = job.st.st_uid == ::geteuid() && closed(job.st) ? JobFound::kUnmarked : JobFound::kAnothers;
        if (job.found == JobFound::kUnmarked && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) job.found = JobFound::kRunning;
        if (job.found == JobFound::kUnmarked) job.fd.Reset(fd.release());
        return job;
    }
    const bool reads = markFd.ok() && ::fstat(markFd.get(), &mark) == 0 && S_ISREG(mark.st_mode) &&
                       os::ReadSmallRegularFile(markFd.get(), kMaxMarkBytes, text) && ParseJobMark(text, job.mark);
    markFd.Reset();
    job.found = JobFound::kAnothers;
    if (!reads) return job;
    job.owner = DescribeOwner(job.mark);
    if (job.mark.uid != ::geteuid() || job.mark.workstation != os::WorkstationTag()) return job;
    // A mark anyone else could have written or changed names nobody. The owner a share shows
    // every file as is asked of the folder only for a mark that names this user.
    const uid_t shown = job.st.st_uid == ::geteuid() ? ::geteuid() : ShownOwner(dir);
    if (job.st.st_uid != shown || mark.st_uid != shown || !closed(job.st) || (mark.st_mode & (S_IWGRP | S_IWOTH)) ||
        mark.st_nlink != 1)
        return job;
    if (StillRuns(fd.get(), job.mark)) {
        job.found = JobFound::kRunning;
        return job;
    }
    job.found = JobFound::kOwnCut;
    job.fd.Reset(fd.release());
    return job;
}

NoteRead ReadJobNote(int job, const std::string& name, const struct stat& st, JobNote& note, bool& inodesKept,
                     const char* file) {
    os::UniqueFd fd(::openat(job, file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return errno == ENOENT ? NoteRead::kNone : NoteRead::kUnreadable;
    struct stat at {};
    std::string text;
    if (::fstat(fd.get(), &at) != 0 || !S_ISREG(at.st_mode) || at.st_nlink != 1 || (at.st_mode & (S_IWGRP | S_IWOTH)) ||
        !os::ReadSmallRegularFile(fd.get(), kMaxNoteBytes, text) || text.size() > kMaxNoteBytes || !ParseJobNote(text, note))
        return NoteRead::kUnreadable;
    inodesKept = note.noteInode != 0 && note.noteInode == static_cast<uint64_t>(at.st_ino) &&
                 os::KeepsInodeNumbers(job);
    // A note moved or copied here from another job folder names that folder.
    if (note.folderName != name || (inodesKept && note.folderInode != static_cast<uint64_t>(st.st_ino)))
        return NoteRead::kUnreadable;
    return NoteRead::kRead;
}

}  // namespace records
