// Entries a walk of a folder may meet that are no plain file or folder, made under names the
// walk would take for its own, and folders nested deeper than a path may be long.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace os_testing {

inline constexpr std::string_view kOddKinds[] = {"fifo", "socket", "dangling link"};

// Makes an entry of `kind` (one of kOddKinds) at `path`, a fifo or socket with mode 0644
// whatever the umask; false when it could not.
inline bool MakeOddEntry(const std::filesystem::path& path, std::string_view kind) {
    if (kind == "fifo") return ::mkfifo(path.c_str(), 0644) == 0 && ::chmod(path.c_str(), 0644) == 0;
    if (kind == "socket") return ::mknod(path.c_str(), S_IFSOCK | 0644, 0) == 0 && ::chmod(path.c_str(), 0644) == 0;
    if (kind == "dangling link") return ::symlink("gone-for-good", path.c_str()) == 0;
    return false;
}

// A name as long as a name may be (255 bytes), ending in `suffix`.
inline std::string LongestName(std::string_view suffix) {
    return std::string(255 - suffix.size(), 'n') + std::string(suffix);
}

// Removes the entry `name` of the open folder `dir` with all it holds, through descriptors
// only (a path to it may be longer than a path may be).
inline void RemoveAt(int dir, const std::string& name) {
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        ::unlinkat(dir, name.c_str(), 0);
        return;
    }
    DIR* listing = ::fdopendir(sub);
    std::vector<std::string> names;
    while (const dirent* e = listing ? ::readdir(listing) : nullptr)
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.push_back(e->d_name);
    for (const auto& n : names) RemoveAt(sub, n);
    if (listing) ::closedir(listing);
    else ::close(sub);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Folders with names as long as names go nested in `folder` until the path is longer than a
// path may be (PATH_MAX), removed with all they hold at the end of the scope.
class TooDeepFolder {
public:
    explicit TooDeepFolder(const std::filesystem::path& folder) : top_(folder / std::string(255, 'd')) {
        const std::string name = top_.filename();
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        path_ = folder;
        while (fd_ >= 0 && path_.native().size() <= PATH_MAX) {
            ::mkdirat(fd_, name.c_str(), 0755);
            const int sub = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd_);
            fd_ = sub;
            path_ /= name;
        }
    }
    ~TooDeepFolder() {
        if (fd_ >= 0) ::close(fd_);
        RemoveAt(AT_FDCWD, top_.string());
    }
    TooDeepFolder(const TooDeepFolder&) = delete;
    TooDeepFolder& operator=(const TooDeepFolder&) = delete;

    int Fd() const { return fd_; }  // the innermost folder, open; -1 when it could not be made
    const std::filesystem::path& Path() const { return path_; }  // too long to be used

private:
    std::filesystem::path top_, path_;
    int fd_ = -1;
};

}  // namespace os_testing
