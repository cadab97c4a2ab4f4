#include "folder_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/file.h"
#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/open_folder.h"

namespace card::acq {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".journal";

std::string WithSeparator(const std::u16string& folder) {
    std::string f = ToPath(folder).string();
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

constexpr size_t kUniqueChars = 6;  // what mkstemp puts in place of "XXXXXX"

bool IsJournalName(const std::string& name, std::string_view prefix) {
    return name.size() > prefix.size() + kSuffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - kSuffix.size(), std::string::npos, kSuffix) == 0;
}

// A journal before it took its name: its writer had not begun its work, so it lists nothing.
bool IsUnnamedJournal(const std::string& name, std::string_view prefix) {
    return name.size() == prefix.size() + kUniqueChars && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find('.', prefix.size()) == std::string::npos;
}

// The open file is still the one of that name in the open folder `dir` (a file removed or
// replaced since is not).
bool StillNamed(int fd, int dir, const std::string& name) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

// The whole file, or false when it cannot be read or is longer than `maxBytes`.
bool ReadAll(int fd, size_t maxBytes, std::string& text) {
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (text.size() + size_t(n) > maxBytes) return false;
        text.append(buffer, size_t(n));
    }
}

}  // namespace

bool FolderJournal::Open(const std::u16string& folder, std::string_view prefix, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return Open(folder, prefix, text);
}

bool FolderJournal::Open(const std::u16string& folder, std::string_view prefix, std::string_view text) {
    Close();
    // A look for abandoned journals removes an unnamed one it finds unlocked: one it took
    // between the creation and the lock is made anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string tmpl = WithSeparator(folder) + std::string(prefix) + "XXXXXX";
        const int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return false;
        fd_.Reset(fd);
        // mkstemp keeps the group out; a workstation of the group sharing the folder must be
        // able to read a journal its writer left, to finish what that writer began.
        if (::fchmod(fd, os::NewFileMode()) != 0 || ::flock(fd_.get(), LOCK_EX) != 0) {
            ::unlink(tmpl.c_str());
            fd_.Close();
            return false;
        }
        if (!StillNamed(fd_.get(), AT_FDCWD, tmpl)) {
            fd_.Close();
            continue;
        }
        // Locked and complete before it takes the name a look for abandoned journals goes by.
        const std::string path = tmpl + std::string(kSuffix);
        os::FileStep();
        const bool ok = ::write(fd_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                        ::fsync(fd_.get()) == 0 && ::rename(tmpl.c_str(), path.c_str()) == 0;
        if (!ok) {
            ::unlink(tmpl.c_str());
            fd_.Close();
            return false;
        }
        path_ = path;
        return true;
    }
    return false;
}

void FolderJournal::Close() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    fd_.Close();
}

int TakeAbandonedJournals(const std::u16string& folder, std::string_view prefix, size_t maxBytes,
                          const std::function<bool(const std::string&, const std::vector<std::string>*)>& recover,
                          const os::FolderEntries* listing) {
    int taken = 0;
    const fs::path dir = ToPath(folder);
    os::FolderEntries own;
    const os::FolderEntries& names = os::GivenOrListed(dir, listing, own);
    // The journals are looked at and removed through the folder, opened once.
    os::UniqueFd top;
    for (const os::FolderEntry& listed : names) {
        const std::string& name = listed.name;
        const bool unnamed = IsUnnamedJournal(name, prefix);
        if (!unnamed && !IsJournalName(name, prefix)) continue;
        if (!top.ok()) top.Reset(os::OpenFolder(dir));
        if (!top.ok()) break;
        os::UniqueFd fd(::openat(top.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {};
        if (!fd.ok() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer still runs
        // A writer that finished between the open and the lock has removed its journal: this
        // one is then no longer the file of that name.
        if (!StillNamed(fd.get(), top.get(), name)) continue;
        if (unnamed) {
            ::unlinkat(top.get(), name.c_str(), 0);
            continue;
        }
        std::string text;
        std::vector<std::string> lines;
        const bool readable = ReadAll(fd.get(), maxBytes, text);
        for (size_t at = 0; readable && at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            if (end > at) lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (!recover(name, readable ? &lines : nullptr)) continue;
        ::unlinkat(top.get(), name.c_str(), 0);
        ++taken;
    }
    return taken;
}

}  // namespace card::acq
