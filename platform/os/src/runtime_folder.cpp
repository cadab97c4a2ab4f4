#include "os/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace os {
namespace {

// A folder of ours that nobody else may enter.
bool PrivateFolder(const fs::path& p, bool strict) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return !strict || (st.st_mode & 077) == 0;
}

bool MakePrivateFolder(const fs::path& p) {
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return PrivateFolder(p, true);
}

}  // namespace

fs::path RuntimeFolder() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/' && PrivateFolder(x, false)) return x;
    fs::path p = "/tmp/hw-runtime-" + std::to_string(geteuid());
    return MakePrivateFolder(p) ? p : fs::path();
}

fs::path RuntimeSubfolder(const char* name) {
    fs::path base = RuntimeFolder();
    if (base.empty()) return {};
    fs::path p = base / name;
    return MakePrivateFolder(p) ? p : fs::path();
}

}  // namespace os
