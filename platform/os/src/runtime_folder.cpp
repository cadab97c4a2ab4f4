#include "os/runtime_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/unique_fd.h"

namespace fs = std::filesystem;

namespace os {
namespace {

using Refusal = RuntimeFolderRefusal;
using Cause = Refusal::Cause;

Refusal Refused(const fs::path& p, Cause cause, int error = 0) { return {cause, p, error, false}; }

// Nothing when `p` is a folder of this user that nobody else may enter; else why not.
Refusal PrivateFolderProblem(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return Refused(p, Cause::kSystemError, errno);
    if (!S_ISDIR(st.st_mode)) return Refused(p, Cause::kNotAFolder);
    if (st.st_uid != geteuid()) return Refused(p, Cause::kOtherUsersFolder);
    if (st.st_mode & 077) return Refused(p, Cause::kOpenToOthers);
    return {};
}

// Makes `p` with mode 0700 when missing. A folder of ours that others may enter (left by an
// older run under a wider umask) is closed; one of another user is refused.
Refusal MakePrivateFolder(const fs::path& p) {
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return Refused(p, Cause::kSystemError, errno);
    UniqueFd fd(open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.ok() && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077))
        fchmod(fd.get(), st.st_mode & 0700);
    return PrivateFolderProblem(p);
}

fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    std::vector<char> buffer(16384);
    passwd pw {}, *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    std::string host = name;
    for (char& c : host)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return host;
}

// The cache folder of this user: every part that is missing is made with mode 0700; the
// folder itself must be ours and writable by nobody else, or another user could swap the
// runtime folder inside it.
fs::path CacheFolder(Refusal& why) {
    fs::path cache;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') cache = x;
    else if (const fs::path home = HomeFolder(); !home.empty()) cache = home / ".cache";
    if (cache.empty()) {
        why = Refused({}, Cause::kNoHomeFolder);
        return {};
    }
    fs::path made;
    for (const fs::path& part : cache.lexically_normal()) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            why = Refused(made, Cause::kSystemError, errno);
            return {};
        }
    }
    struct stat st {};
    if (stat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022)) {
        why = Refused(cache, Cause::kCacheNotPrivate);
        return {};
    }
    return cache;
}

}  // namespace

fs::path RuntimeFolder(Refusal* why) {
    Refusal problem;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        problem = *x == '/' ? PrivateFolderProblem(x) : Refused(x, Cause::kNotAbsolute);
        if (!problem) return x;
        problem.named = true;
        if (why) *why = problem;
        return {};
    }
    const fs::path session = "/run/user/" + std::to_string(geteuid());
    struct stat st {};
    if (lstat(session.c_str(), &st) == 0 && !PrivateFolderProblem(session)) return session;
    const fs::path cache = CacheFolder(problem);
    if (!cache.empty()) {
        const fs::path folder = cache / ("hw-runtime-" + HostName());
        problem = MakePrivateFolder(folder);
        if (!problem) return folder;
    }
    if (why) *why = problem.cause == Cause::kNone ? Refused({}, Cause::kNoFolder) : problem;
    return {};
}

fs::path RuntimeSubfolder(const char* name) {
    const fs::path base = RuntimeFolder();
    if (base.empty()) return {};
    const fs::path p = base / name;
    return MakePrivateFolder(p) ? fs::path() : p;
}

}  // namespace os
