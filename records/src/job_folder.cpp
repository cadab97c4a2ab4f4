#include "records/job_folder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/regular_file.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "checked_move.h"

namespace records {
namespace {

// Far beyond any note of ours; a larger one is no note.
constexpr size_t kMaxNoteBytes = 1 << 20;
constexpr size_t kMaxMarkBytes = 4096;

// The leases of this process's running jobs, renewed by one thread. Never destroyed: the
// thread may run until the process ends.
class Leases {
public:
    static Leases& Get() {
        static Leases* leases = [] {
            the_ = new Leases;
            ::pthread_atfork([] { the_->mutex_.lock(); }, [] { the_->mutex_.unlock(); },
                             [] {
                                 // The child has none of the parent's threads, nor runs its jobs.
                                 the_->thread_ = false;
                                 for (const auto& [id, h] : the_->held_) ::close(h.dir);
                                 the_->held_.clear();
                                 the_->mutex_.unlock();
                             });
            return the_;
        }();
        return *leases;
    }

    int Add(int dir, const std::string& name, const struct stat& parent) {
        std::lock_guard lock(mutex_);
        const int id = ++next_;
        held_[id] = {dir, name, parent.st_dev, parent.st_ino};
        if (!thread_) {
            // Without a thread of its own no lease is renewed: this process's jobs are still its
            // own (Holds), and another start here sees them as running while they hold their lock.
            try {
                std::thread([this] { Renew(); }).detach();
                thread_ = true;
            } catch (const std::system_error&) {
            }
        }
        return id;
    }

    void Remove(int id) {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(id);
        if (it == held_.end()) return;
        ::close(it->second.dir);
        held_.erase(it);
    }

    // Whether the job folder `name` of the folder `parent` is one of this process's running jobs.
    bool Holds(const std::string& name, const struct stat& parent) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, h] : held_)
            if (h.name == name && h.device == parent.st_dev && h.inode == parent.st_ino) return true;
        return false;
    }

private:
    struct Held {
        int dir;  // the job folder
        std::string name;
        dev_t device;  // of the folder that holds it, as this process sees it
        ino_t inode;
    };

    void Renew() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, kLeaseRenewal);
            for (const auto& [id, h] : held_) ::utimensat(h.dir, kJobMarkName, nullptr, AT_SYMLINK_NOFOLLOW);
        }
    }

    static inline Leases* the_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, Held> held_;
    int next_ = 0;
    bool thread_ = false;
};

std::string FreshName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        for (auto& b : bytes) b = static_cast<uint8_t>(std::rand());
    std::string name = kJobFolderPrefix;
    for (uint8_t b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
    return name;
}

bool LeaseFresh(const struct stat& mark) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto renewed = std::chrono::seconds(mark.st_mtim.tv_sec) + std::chrono::nanoseconds(mark.st_mtim.tv_nsec);
    return now - renewed < kLeaseStale;
}

// Whether this user's own job of this workstation, marked `mark` in the job folder `fd` named
// `name` of `dir`, still runs.
bool StillRuns(int dir, int fd, const std::string& name, const JobMark& mark, const struct stat& markSt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    struct stat parent {};
    switch (os::WriterOf(mark.process).value_or(os::Writer::kUnknown)) {
        case os::Writer::kThisProcess: return ::fstat(dir, &parent) == 0 && Leases::Get().Holds(name, parent);
        case os::Writer::kGone: return false;
        case os::Writer::kRunning:
        case os::Writer::kUnknown: return LeaseFresh(markSt);
    }
    return false;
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
        struct stat st {}, parent {};
        int error = 0;
        // The owner's alone, the setgid bit it took from a shared folder kept, so that what is
        // written into it takes the folder's group as the folder's own files do.
        const bool made = fd.ok() && ::fstat(fd.get(), &st) == 0 && ::fchmod(fd.get(), S_IRWXU | (st.st_mode & S_ISGID)) == 0 &&
                          ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
                          WriteJobFile(fd.get(), kJobMarkName, FormatJobMark(ThisJobsMark()), UmaskMode(0644)) &&
                          ::fstat(dir, &parent) == 0;
        const bool named = made && (os::FileStep(), RenameFree(dir, temp, dir, name, true, error));
        if (!named) {
            error = made ? error : errno;
            if (fd.ok()) ::unlinkat(fd.get(), kJobMarkName, 0);
            fd.Reset();
            ::unlinkat(dir, temp.c_str(), AT_REMOVEDIR);
            if (made && error == EEXIST && wanted.empty()) continue;
            errno = error;
            return false;
        }
        lease_ = Leases::Get().Add(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0), name, parent);
        fd_.Reset(fd.release());
        name_ = name;
        return true;
    }
    errno = EEXIST;
    return false;
}

void JobFolder::EndLease() {
    if (lease_ >= 0) Leases::Get().Remove(lease_);
    lease_ = -1;
}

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
    if (StillRuns(dir, fd.get(), name, job.mark, mark)) {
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
    inodesKept = note.noteInode != 0 && note.noteInode == static_cast<uint64_t>(at.st_ino);
    // A note moved or copied here from another job folder names that folder.
    if (note.folderName != name || (inodesKept && note.folderInode != static_cast<uint64_t>(st.st_ino)))
        return NoteRead::kUnreadable;
    return NoteRead::kRead;
}

}  // namespace records
