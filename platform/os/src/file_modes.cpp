#include "os/file_modes.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "os/open_folder.h"
#include "os/unique_fd.h"

namespace os {

void WithholdNewFilesFromOthers() {
    const mode_t mask = ::umask(0);
    ::umask(mask | S_IRWXO);
}

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        try {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
        } catch (...) {
            break;
        }
    }
    return 077;  // unknown: the owner only
}

mode_t NewFileMode() { return 0666 & ~CurrentUmask(); }

mode_t ReplacementMode(mode_t old) { return (old & 0770) | (old & 0007 & ~CurrentUmask()); }

namespace {

// Where a file keeps its access control list (the kernel's own form of it).
constexpr char kAclAttribute[] = "system.posix_acl_access";

bool PlainFile(const std::filesystem::path& file, struct stat& st) {
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MayGiveGroup(gid_t group) {
    if (::geteuid() == 0 || ::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    return count > 0 && ::getgroups(count, groups.data()) == count &&
           std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

bool TakeAccessOf(const std::filesystem::path& file, int fd) {
    struct stat old {}, now {};
    if (!PlainFile(file, old)) return ::fchmod(fd, NewFileMode()) == 0;
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
    // Where the file has an access control list, the group bits of its mode are the list's
    // mask, not its group's access: the list goes over whole (its named users and groups, its
    // group's own entry), and the mode set after it keeps that mask.
    std::vector<char> acl(256);
    ssize_t size = ::getxattr(file.c_str(), kAclAttribute, acl.data(), acl.size());
    if (size < 0 && errno == ERANGE && (size = ::getxattr(file.c_str(), kAclAttribute, nullptr, 0)) > 0) {
        acl.resize(static_cast<size_t>(size));
        size = ::getxattr(file.c_str(), kAclAttribute, acl.data(), acl.size());
    }
    if (size < 0 && errno != ENODATA && errno != ENOTSUP) return false;
    if (size > 0 && ::fsetxattr(fd, kAclAttribute, acl.data(), static_cast<size_t>(size), 0) != 0) return false;
    return ::fchmod(fd, ReplacementMode(old.st_mode)) == 0;
}

bool MayKeepGroupOf(const std::filesystem::path& file) {
    struct stat old {}, folder {};
    if (!PlainFile(file, old)) return true;
    const std::filesystem::path parent = file.parent_path().empty() ? "." : file.parent_path();
    const bool inherited = ::stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) && folder.st_gid == old.st_gid;
    return inherited || MayGiveGroup(old.st_gid);
}

bool MakeFolderAt(int dir, const std::string& name) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0) return false;
    const UniqueFd made(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!made.ok() || ::fstat(made.get(), &st) != 0) return false;
    return ::fchmod(made.get(), (0777 & ~CurrentUmask()) | (st.st_mode & S_ISGID)) == 0;
}

bool ChangeModeThrough(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) return true;
    if (errno != EBADF) return false;
    return ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) == 0;
}

namespace {

constexpr int kDepthLimit = 64;

struct NarrowingHook {
    std::mutex mutex;
    std::function<void(const std::string&)> hook;
};
// Never destroyed: a stopped walk may still read it while the process ends.
NarrowingHook& TheHook() {
    static NarrowingHook* const h = new NarrowingHook;
    return *h;
}

class AllOwnedNames final : public OwnedNames {
public:
    void Judge(const FolderEntries& entries, std::vector<Verdict>& verdicts, const std::atomic<bool>*) const override {
        verdicts.assign(entries.size(), Verdict{true, true, AllOwned()});
    }
};

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct Narrowing {
    uid_t owner;
    mode_t taken;  // permission bits no owned entry keeps
    const std::function<void(const std::string&)>& cannot;
    const std::atomic<bool>* stop;
    std::function<void(const std::string&)> hook;
    std::set<std::pair<dev_t, ino_t>> walked;
    Mount mount;  // of the folder the tree's walk started from

    bool Stopped() const { return StopSet(stop); }
    bool Needs(const struct stat& st) const { return st.st_uid == owner && (st.st_mode & taken) != 0; }
    mode_t Narrowed(const struct stat& st) const { return st.st_mode & 07777 & ~taken; }

    // Narrows the entry open as `fd` whose mode `st` was read through that descriptor. `path`
    // only names it in reports.
    void Change(int fd, const struct stat& st, const std::string& path) {
        if (!Needs(st)) return;
        if (hook) hook(path);
        if (!ChangeModeThrough(fd, Narrowed(st))) cannot(path);
    }

    // Walks the open folder `dir` with the rules of what in it is the program's.
    void Walk(int dir, const std::string& path, const OwnedNames& rules, int depth) {
        FolderEntries entries;
        if (depth > kDepthLimit || !ListFolderEntries(dir, entries, stop)) return;
        std::vector<OwnedNames::Verdict> verdicts;
        rules.Judge(entries, verdicts, stop);
        for (size_t i = 0; i < entries.size() && i < verdicts.size() && !Stopped(); ++i)
            if (verdicts[i].file || verdicts[i].folder) Take(dir, entries[i].name, path + "/" + entries[i].name, verdicts[i], depth);
    }

    void Take(int dir, const std::string& name, const std::string& path, const OwnedNames::Verdict& v, int depth) {
        // A file whose mode needs nothing (all of them, once a start has narrowed the folder)
        // costs one look by name. What is changed is judged again through the descriptor
        // below: a file that takes this name meanwhile is never changed on this look.
        struct stat seen {};
        if (!v.folder && ::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(seen.st_mode) &&
            !Needs(seen))
            return;
        UniqueFd at(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!at.ok()) {
            // Gone meanwhile: nothing to do. Any other refusal (a name the file system will
            // not look up) leaves an entry of the program's as open as it was: said, skipped.
            if (errno != ENOENT) cannot(path);
            return;
        }
        struct stat st {};
        // On another mount (a file system or a bind mount inside the tree): left as it is.
        if (::fstat(at.get(), &st) != 0 || !OnMount(at.get(), mount)) return;
        if (S_ISREG(st.st_mode)) {
            // A file with another name would change under that name too.
            if (v.file && st.st_nlink == 1) Change(at.get(), st, path);
            return;
        }
        if (!S_ISDIR(st.st_mode) || !v.folder) return;  // links, devices, sockets
        if (!walked.insert({st.st_dev, st.st_ino}).second) return;
        UniqueFd sub(OpenSubfolder(dir, name));
        struct stat opened {};
        if (!sub.ok()) {
            Change(at.get(), st, path);  // not ours to read: narrowed, not walked
            return;
        }
        // Another folder renamed into its place since it was judged is not this one.
        if (::fstat(sub.get(), &opened) != 0 || !Same(opened, st)) return;
        Change(sub.get(), opened, path);
        if (v.inside) Walk(sub.get(), path, *v.inside, depth + 1);
    }
};

}  // namespace

std::shared_ptr<const OwnedNames> AllOwned() {
    // Never destroyed: a stopped walk may still judge with it while the process ends.
    static const auto* const all = new std::shared_ptr<const OwnedNames>(std::make_shared<AllOwnedNames>());
    return *all;
}

void SetNarrowingHookForTesting(std::function<void(const std::string& path)> hook) {
    std::lock_guard lock(TheHook().mutex);
    TheHook().hook = std::move(hook);
}

void NarrowOwnedTrees(const std::vector<OwnedTree>& trees, const std::function<void(const std::string&)>& cannot,
                      const std::atomic<bool>* stop) {
    Narrowing n{::geteuid(), static_cast<mode_t>(S_IRWXO | (CurrentUmask() & S_IRWXG)), cannot, stop, {}, {}, {}};
    {
        std::lock_guard lock(TheHook().mutex);
        n.hook = TheHook().hook;
    }
    for (const auto& tree : trees) {
        if (tree.folder.empty() || !tree.owned || n.Stopped()) continue;
        std::string path = tree.folder.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // The folder is taken as configured (a link in its own path is the user's choice);
        // only what lies under it is taken without links.
        UniqueFd dir(OpenFolder(path));
        struct stat st {};
        if (!dir.ok() || ::fstat(dir.get(), &st) != 0 || !MountOf(dir.get(), n.mount) ||
            !n.walked.insert({st.st_dev, st.st_ino}).second)
            continue;
        n.Walk(dir.get(), path, *tree.owned, 0);
    }
}

// What a walk shares with the BackgroundNarrowing that started it, held by both: the walk's
// thread may outlive the object.
struct BackgroundNarrowing::Walk {
    std::atomic<bool> stop{false};
    std::mutex holding;  // guards `released`
    std::condition_variable wake;
    bool released = false;
    std::mutex telling;  // held while `cannot` runs, and by Stop
    std::function<void(const std::string&)> cannot;
    std::mutex lowered;  // guards what follows
    pid_t thread = 0;    // the walk's thread while it runs at the lowest priority
    int priority = 0;    // the nice value it had before
};

void BackgroundNarrowing::Start(std::vector<OwnedTree> trees, std::function<void(const std::string&)> cannot,
                                std::chrono::milliseconds held) {
    Stop();
    auto walk = std::make_shared<Walk>();
    walk->cannot = std::move(cannot);
    walk->released = held.count() <= 0;
    walk_ = walk;
    const auto run = [walk, held, trees = std::move(trees)] {
        // Housekeeping: the start's own work (the record list) goes first on a busy machine.
        // Its lowest priority alone was not enough there: beside the start's reading of the
        // record list it still took over a second of the processors, its page faults and its
        // heap's growth in the process's memory map included, while the user waited for the list.
        // So it may be held until that reading has ended.
        {
            std::unique_lock lock(walk->holding);
            walk->wake.wait_for(lock, held, [&walk] { return walk->released || walk->stop; });
        }
        {
            std::lock_guard lock(walk->lowered);
            if (walk->stop) return;
            const pid_t self = ::gettid();
            errno = 0;
            const int priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
            if (errno == 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), 19) == 0) {
                walk->thread = self;
                walk->priority = priority;
            }
        }
        NarrowOwnedTrees(
            trees,
            [&walk](const std::string& path) {
                std::lock_guard lock(walk->telling);
                if (!walk->stop) walk->cannot(path);
            },
            &walk->stop);
        {
            // Its number may go to another thread or process once it has ended.
            std::lock_guard lock(walk->lowered);
            walk->thread = 0;
        }
        // The walk's names (a record folder lists 100,000) were freed on this thread's own
        // allocator arena, whose pages stay resident until given back: the start's list may
        // still be read meanwhile. A stopped walk leaves that to the process's end.
        if (!walk->stop) ::malloc_trim(0);
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the next start narrows.
    }
}

void BackgroundNarrowing::Release() {
    if (!walk_) return;
    {
        std::lock_guard lock(walk_->holding);
        walk_->released = true;
    }
    walk_->wake.notify_all();
}

void BackgroundNarrowing::Stop() {
    if (!walk_) return;
    {
        std::lock_guard lock(walk_->holding);
        walk_->stop = true;
    }
    walk_->wake.notify_all();
    {
        // A walk at the lowest priority may get no processor for seconds on a busy machine, and
        // the process ends only once every thread of it has: it gets its own priority back to
        // end (where the process may raise a priority: the right to, or a limit of nice values
        // that allows it; else it ends whenever it gets a processor).
        std::lock_guard lock(walk_->lowered);
        if (walk_->thread > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(walk_->thread), walk_->priority);
    }
    // A report under way ends before this returns; none begins after.
    { std::lock_guard lock(walk_->telling); }
    walk_.reset();
}

}  // namespace os
