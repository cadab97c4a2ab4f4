// A private scratch folder for harnesses whose readers take a path. One folder per process,
// made on first use and removed at exit by an owner that outlives every use: the owner is a
// function-local static, so it is destroyed after everything that was built after it.
//
// An input that aborts the process skips that removal. So the owner holds a lock on its
// folder for as long as it lives, and every new folder first sweeps the scratch folders of
// this user whose lock is free: their process is gone. A folder is made under a hidden name
// and takes its own only once locked, so no sweeper can take a folder being made for one
// left behind; a hidden one is swept only when old (its maker died in between).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

inline constexpr std::string_view kScratchPrefix = "hwfuzz";
inline constexpr std::string_view kHiddenScratchPrefix = ".hwfuzz";
inline constexpr time_t kHiddenScratchAge = 600;

// Removes the scratch folders in `base` that no living process holds.
inline void SweepAbandonedScratch(const std::filesystem::path& base) {
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return;
    DIR* dir = ::fdopendir(::dup(baseFd));
    while (dir) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string_view name = e->d_name;
        const bool hidden = name.starts_with(kHiddenScratchPrefix);
        if (!hidden && !name.starts_with(kScratchPrefix)) continue;
        // Only a folder of this user's, never through a link.
        const int fd = ::openat(baseFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            (!hidden || std::time(nullptr) - st.st_mtime > kHiddenScratchAge)) {
            std::error_code ec;
            std::filesystem::remove_all(base / std::string(name), ec);
        }
        ::close(fd);
    }
    if (dir) ::closedir(dir);
    ::close(baseFd);
}

class ScratchFolder {
public:
    ScratchFolder() {
        // Memory-backed where there is such a folder: readers that save and sync then cost
        // no disk writes per input.
        std::error_code ec;
        const std::filesystem::path base =
            access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path(ec);
        SweepAbandonedScratch(base);
        std::string hidden = (base / (std::string(kHiddenScratchPrefix) + "XXXXXX")).string();
        if (!mkdtemp(hidden.data())) return;
        // Held until the process ends, however it ends.
        lock_ = ::open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const std::string named = (base / (std::string(kScratchPrefix) + hidden.substr(hidden.size() - 6))).string();
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0 ||
            ::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) != 0) {
            std::error_code ec;
            std::filesystem::remove(hidden, ec);
            return;
        }
        path_ = named;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
        if (lock_ >= 0) ::close(lock_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int lock_ = -1;
};

inline const std::filesystem::path& Scratch() {
    static const ScratchFolder folder;
    return folder.path();
}

// What a harness makes before it runs the code under test is checked: a folder or file it
// could not make as it meant is an input skipped, never a finding of the code's.

// Gives the owner full access to the folder and every folder under it (never through a link),
// so that what an earlier input left there can be removed.
inline void OpenUpFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) OpenUpFolder(e.path());
}

// The folder made anew, empty, with whatever an earlier input left in it gone; false when it
// cannot be.
inline bool FreshFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
        OpenUpFolder(folder);
        std::filesystem::remove_all(folder, ec);
    }
    return std::filesystem::create_directories(folder, ec) && std::filesystem::is_empty(folder, ec) && !ec;
}

// A new file holding exactly `bytes` (none of that name there before, no link followed);
// false unless all of it was written.
inline bool WriteNewFile(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}
inline bool WriteNewFile(const std::filesystem::path& file, std::string_view text) {
    return WriteNewFile(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Writes the input to `name` in the scratch folder and returns its path (empty on failure).
inline std::filesystem::path WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
    if (Scratch().empty()) return {};
    const std::filesystem::path file = Scratch() / name;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return {};
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return {};
    return file;
}

}  // namespace fuzz
