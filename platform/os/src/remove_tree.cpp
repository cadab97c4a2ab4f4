#include "os/remove_tree.h"

#include <fcntl.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/folder_entries.h"
#include "os/open_folder.h"
#include "os/unique_fd.h"

namespace os {
namespace {

constexpr int kDepthLimit = 64;

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void RemoveTreeAt(int dir, const std::string& name, const Mount& mount, int depth) {
    // Names come from a listing: any name the file system holds, a '\' in it included, is one
    // of the tree's entries and must go with it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        // A file bound over one of the tree's is a mount point: the kernel refuses its unlink.
        ::unlinkat(dir, name.c_str(), 0);
        return;
    }
    if (depth > kDepthLimit) return;
    // Judged through a descriptor of its own before anything of it changes: a folder mounted
    // here keeps its mode and its contents.
    UniqueFd at(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at.ok() || ::fstat(at.get(), &st) != 0 || !OnMount(at.get(), mount)) return;
    if ((st.st_mode & S_IRWXU) != S_IRWXU && !ChangeModeThrough(at.get(), (st.st_mode & 07777) | S_IRWXU)) return;
    UniqueFd sub(OpenSubfolder(dir, name));
    struct stat opened {};
    // Another folder put in its place meanwhile is not the one judged.
    if (!sub.ok() || ::fstat(sub.get(), &opened) != 0 || !Same(opened, st)) return;
    FolderEntries entries;
    ListFolderEntries(sub.get(), entries);
    for (const auto& e : entries) RemoveTreeAt(sub.get(), e.name, mount, depth + 1);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool RemoveTree(int dir, const std::string& name) {
    Mount mount;
    if (dir < 0 || !MountOf(dir, mount)) return false;
    FileStep();
    RemoveTreeAt(dir, name, mount, 0);
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool RemoveTree(const std::filesystem::path& folder, const std::string& name) {
    UniqueFd dir(OpenFolder(folder));
    return dir.ok() && RemoveTree(dir.get(), name);
}

bool RemoveTree(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    if (!p.has_filename()) p = p.parent_path();  // "a/b/" is the folder "a/b"
    return RemoveTree(p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path(), p.filename().string());
}

}  // namespace os
