// A folder on a network share as two workstations see it, for tests: one backing folder
// mounted twice through share_fs (tools/src/share_fs), the file system for tests that behaves as
// a clinic's share does: no lock reaches from one mount to the other, each mount numbers the
// files itself and renumbers those the kernel forgot, RENAME_NOREPLACE/RENAME_EXCHANGE and
// O_TMPFILE are refused, readlink fails with EPERM, new entries get the share's umask 022, and
// (an option) every file shows as one account's.
//
//   os_testing::TwoWorkstationShare share;
//   if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
//   ... share.First() / share.Second() ... share.Remount(1); os_testing::DropKernelCaches();
//
// The program share_fs is found beside the test binaries' folder (<build>/tools/share_fs), or
// where HW_SHARE_FS names it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os_testing/temp_folder.h"

namespace os_testing {

struct ShareOptions {
    bool oneOwner = false;  // every file shows as ownerUid:ownerGid's, and the share acts as that account
    uid_t ownerUid = 0;
    gid_t ownerGid = 0;
    mode_t umask = 022;         // the share's own, over what a caller asks
    bool wholeSeconds = false;  // times shown in whole seconds
};

// The share_fs program: HW_SHARE_FS, else <folder of the test binary>/../tools/share_fs.
inline std::filesystem::path ShareFsProgram() {
    if (const char* named = std::getenv("HW_SHARE_FS"); named && *named) return named;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path().parent_path() / "tools" / "share_fs";
}

// Empty when a FUSE file system may be mounted here; else why not.
inline std::string WhyNoShareMount() {
    const auto program = ShareFsProgram();
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return "the test file system share_fs was not built (libfuse3-dev missing?): " + program.string();
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    if (::geteuid() != 0 && ::access("/usr/bin/fusermount3", X_OK) != 0) return "not root and no fusermount3 to mount with";
    return {};
}

// Drops the kernel's cached names and inodes (what a share's client forgets under memory
// pressure): a share renumbers the files it had numbered. Empty when done; else why not.
inline std::string DropKernelCaches() {
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::string("the kernel's caches may not be dropped here: ") + std::strerror(errno);
    const bool written = ::write(fd, "2\n", 2) == 2;
    ::close(fd);
    return written ? std::string() : std::string("the kernel's caches could not be dropped: ") + std::strerror(errno);
}

// Which files a share's client numbers anew: all it does not hold open, or those of them that
// are not folders (it keeps a folder while it keeps any entry of it).
enum class Renumbered { kAll, kAllButFolders };

// Makes the share_fs mounted at `mount` number the files `what` names anew (this mount only), as
// a share's client does once the kernel's caches drop them. Empty when done; else why not.
inline std::string RenumberShare(const std::filesystem::path& mount, Renumbered what = Renumbered::kAll) {
    struct stat st {};
    const char* name = what == Renumbered::kAll ? ".share_fs-renumber" : ".share_fs-renumber-files";
    if (::stat((mount / name).c_str(), &st) == 0 || errno != ENOENT)
        return "the share did not renumber its files: " + mount.string();
    return {};
}

// One mount of share_fs, run by this process and ended with it.
class ShareMount {
public:
    ShareMount() = default;
    ~ShareMount() { Unmount(); }
    ShareMount(const ShareMount&) = delete;
    ShareMount& operator=(const ShareMount&) = delete;

    // Mounts `backing` at `at` (an empty folder); empty when mounted, else why not.
    std::string Mount(const std::filesystem::path& backing, const std::filesystem::path& at, const ShareOptions& options) {
        Unmount();
        if (std::string why = WhyNoShareMount(); !why.empty()) return why;
        struct stat before {};
        if (::stat(at.c_str(), &before) != 0) return "no mount point " + at.string();
        std::vector<std::string> words = {ShareFsProgram().string()};
        if (options.oneOwner) {
            words.push_back("--owner");
            words.push_back(std::to_string(options.ownerUid) + ":" + std::to_string(options.ownerGid));
        }
        char mask[8];
        std::snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(options.umask & 0777));
        words.push_back("--umask");
        words.push_back(mask);
        if (options.wholeSeconds) words.push_back("--whole-seconds");
        words.push_back(backing.string());
        words.push_back(at.string());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The file system's own leaks at its end are no failure of the program under test: a
        // sanitizer build's leak check would turn its clean end into a failed one.
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) environment.emplace_back(*e);
        }
        const char* asan = ::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // What the program says goes to a file of memory, read when it fails to mount.
        const int said = ::memfd_create("share_fs", MFD_CLOEXEC);
        if (said < 0) return "no memory file";
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(said);
            return "no fork";
        }
        if (pid == 0) {
            // The file system ends with the test that mounted it, whatever way the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            ::dup2(said, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        pid_ = pid;
        at_ = at;
        // Mounted once the mount point shows another device.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            struct stat now {};
            if (::stat(at.c_str(), &now) == 0 && now.st_dev != before.st_dev) break;
            int status = 0;
            const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (ended || std::chrono::steady_clock::now() > deadline) {
                if (ended) pid_ = -1;
                Unmount();
                std::string why(4096, '\0');
                const ssize_t n = ::pread(said, why.data(), why.size(), 0);
                why.resize(n > 0 ? static_cast<size_t>(n) : 0);
                while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
                ::close(said);
                return "share_fs did not mount " + at.string() + ": " + (why.empty() ? std::string("no answer") : why);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(said);
        return {};
    }

    // Unmounts and ends the file system; true when it ended by itself, with success.
    bool Unmount() {
        if (pid_ <= 0) return true;
        ::kill(pid_, SIGTERM);
        bool clean = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                break;
            }
            if ((got < 0 && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        // A file system that ended without unmounting leaves a dead mount: taken away here.
        struct stat at {}, parent {};
        if (::stat(at_.c_str(), &at) != 0 || (::stat(at_.parent_path().c_str(), &parent) == 0 && at.st_dev != parent.st_dev)) {
            ::umount2(at_.c_str(), MNT_DETACH);
            clean = false;
        }
        return clean;
    }

    const std::filesystem::path& Path() const { return at_; }
    bool Mounted() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    std::filesystem::path at_;
};

// One backing folder in a fresh temporary folder, mounted twice (workstation 1 and 2).
class TwoWorkstationShare {
public:
    explicit TwoWorkstationShare(const ShareOptions& options = {}) : options_(options) {
        namespace fs = std::filesystem;
        fs::create_directory(Backing());
        fs::create_directory(temp_.path / "ws1");
        fs::create_directory(temp_.path / "ws2");
        // The backing folder belongs to the share's account, which does all its work there.
        if (options_.oneOwner && ::chown(Backing().c_str(), options_.ownerUid, options_.ownerGid) != 0) {
            why_ = "the backing folder cannot be given to the share's account";
            return;
        }
        // Everyone reaches the mounts (the tests' users included).
        ::chmod(temp_.path.c_str(), 0755);
        why_ = mounts_[0].Mount(Backing(), temp_.path / "ws1", options_);
        if (why_.empty()) why_ = mounts_[1].Mount(Backing(), temp_.path / "ws2", options_);
    }
    ~TwoWorkstationShare() {
        if (!Unmount()) ADD_FAILURE() << "share_fs did not end cleanly";
    }

    // Unmounts both; true when both file systems ended cleanly.
    bool Unmount() {
        const bool first = mounts_[0].Unmount();
        const bool second = mounts_[1].Unmount();
        return first && second;
    }

    // Empty when both mounts stand; else why not (a reason to skip).
    const std::string& Unavailable() const { return why_; }

    std::filesystem::path Backing() const { return temp_.path / "backing"; }
    // The share as workstation 1 and 2 see it.
    std::filesystem::path First() const { return temp_.path / "ws1"; }
    std::filesystem::path Second() const { return temp_.path / "ws2"; }

    // Mounts workstation `which` (1 or 2) again, as at its restart, with a device number other
    // than the one it had (the kernel would hand the freed number to the next mount; a real
    // share's client gives a new one). Empty when done, else why not.
    std::string Remount(int which) {
        ShareMount& mount = mounts_[which == 1 ? 0 : 1];
        const auto at = which == 1 ? First() : Second();
        struct stat before {};
        ::stat(at.c_str(), &before);
        if (!mount.Unmount()) return "share_fs did not end cleanly at " + at.string();
        const auto spacer = temp_.path / "spacer";
        std::filesystem::create_directory(spacer);
        bool spaced = false;
        std::string why;
        for (int round = 0; round < 2; ++round) {
            why = mount.Mount(Backing(), at, options_);
            struct stat now {};
            if (!why.empty() || ::stat(at.c_str(), &now) != 0 || now.st_dev != before.st_dev || spaced) break;
            // The old number was the lowest free one: a mount of nothing takes it meanwhile.
            mount.Unmount();
            spaced = ::mount("spacer", spacer.c_str(), "tmpfs", 0, "size=4k") == 0;
            if (!spaced) break;
        }
        if (spaced) ::umount2(spacer.c_str(), MNT_DETACH);
        return why;
    }

private:
    TempFolder temp_{"/tmp/"};  // the backing folder on this machine's own file system, always
    ShareOptions options_;
    std::string why_;
    ShareMount mounts_[2];
};

}  // namespace os_testing
