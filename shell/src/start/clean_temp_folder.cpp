/*
 * Clears leftovers directly inside one folder: ".tmp" files on which nobody holds a lock, and
 * ".png" files once they are old enough. The overload without arguments supplies the program's
 * temp folder and the current time; the other walks the folder and picks the rule by suffix,
 * ignoring case. Failures pass silently, so a file that cannot be examined or removed just stays.
 */
#include "shell/start/clean_temp_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "core/appfolder.h"
#include "os/text.h"
#include "os/unique_fd.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

constexpr int64_t kPngMaxAgeHours = 6;

bool HasSuffix(const std::string& name, std::string_view suffix) {
    return os::EndsWithNoCase(os::FromUtf8(name), os::FromUtf8(std::string(suffix)));
}

void RemoveIfUnheld(const fs::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail on a symbolic
    // link.
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.ok()) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The lock is held until fd closes, after the unlink.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    ::unlink(path.c_str());
}

// Birth time where the file system keeps it, else the change time; -1 when unreadable.
int64_t CreatedAt(const fs::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME | STATX_TYPE, &sx) != 0 ||
        !S_ISREG(sx.stx_mode))
        return -1;
    return (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
}

}  // namespace

void CleanTempFolder(const fs::path& folder, int64_t nowSeconds) {
    if (folder.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (HasSuffix(name, ".tmp")) {
            RemoveIfUnheld(entry.path());
        } else if (HasSuffix(name, ".png")) {
            const int64_t created = CreatedAt(entry.path());
            // Whole hours, rounded down: 21599 seconds give 5 and the file stays, 21600 give 6 and
            // it goes.
            if (created >= 0 && (nowSeconds - created) / 3600 >= kPngMaxAgeHours) ::unlink(entry.path().c_str());
        }
    }
}

void CleanTempFolder() {
    const std::u16string folder = GetAppTempFolder();
    if (!folder.empty()) CleanTempFolder(fs::path(os::ToUtf8(folder)), static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace shell
