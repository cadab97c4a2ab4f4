#include "os/file_modes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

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

namespace {

constexpr int kDepthLimit = 64;

struct Narrowing {
    uid_t owner;
    mode_t taken;  // permission bits no owned entry keeps
    const std::function<void(const std::string&)>& cannot;
    const std::atomic<bool>* stop;
    std::set<std::pair<dev_t, ino_t>> walked;

    bool Stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    bool Needs(const struct stat& st) const { return st.st_uid == owner && (st.st_mode & taken) != 0; }
    mode_t Narrowed(const struct stat& st) const { return st.st_mode & 07777 & ~taken; }

    // `dir` is an open folder (ours to close); its entries are narrowed, its folders walked.
    void Walk(int dir, const std::string& path, int depth) {
        DIR* d = ::fdopendir(dir);
        if (!d) {
            ::close(dir);
            return;
        }
        while (const dirent* e = ::readdir(d)) {
            if (Stopped()) break;
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
            if (!S_ISDIR(st.st_mode)) {
                if (Needs(st) && ::fchmodat(dir, name.c_str(), Narrowed(st), AT_SYMLINK_NOFOLLOW) != 0) cannot(child);
                continue;
            }
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (Needs(st) && ::fchmodat(dir, name.c_str(), Narrowed(st), AT_SYMLINK_NOFOLLOW) != 0) cannot(child);
                continue;
            }
            Enter(sub, child, depth + 1);
        }
        ::closedir(d);
    }

    // Narrows the open folder `dir` itself and walks it once.
    void Enter(int dir, const std::string& path, int depth) {
        struct stat st {};
        if (::fstat(dir, &st) != 0 || !walked.insert({st.st_dev, st.st_ino}).second || depth > kDepthLimit) {
            ::close(dir);
            return;
        }
        if (Needs(st) && ::fchmod(dir, Narrowed(st)) != 0) cannot(path);
        Walk(dir, path, depth);
    }
};

}  // namespace

void NarrowOwnedTrees(const std::vector<std::filesystem::path>& roots,
                      const std::function<void(const std::string&)>& cannot, const std::atomic<bool>* stop) {
    Narrowing n{::geteuid(), static_cast<mode_t>(S_IRWXO | (CurrentUmask() & S_IRWXG)), cannot, stop, {}};
    for (const auto& root : roots) {
        if (root.empty() || n.Stopped()) continue;
        std::string path = root.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // The root is the folder as configured; only what lies under it is taken without links.
        const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) n.Enter(dir, path, 0);
    }
}

void BackgroundNarrowing::Start(std::vector<std::filesystem::path> roots,
                                std::function<void(const std::string&)> cannot) {
    Stop();
    stop_ = false;
    thread_ = std::thread([this, roots = std::move(roots), cannot = std::move(cannot)] {
        NarrowOwnedTrees(roots, cannot, &stop_);
    });
}

void BackgroundNarrowing::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace os
