#include "os/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace os {

namespace {

FolderEntry::Type FromDirent(unsigned char type) {
    switch (type) {
        case DT_REG: return FolderEntry::Type::File;
        case DT_DIR: return FolderEntry::Type::Folder;
        case DT_UNKNOWN: return FolderEntry::Type::Unknown;
        default: return FolderEntry::Type::Other;
    }
}

}  // namespace

namespace {

// Lists the open directory stream and closes it.
bool ListAndClose(DIR* dir, FolderEntries& out, const std::atomic<bool>* stop) {
    // The end of the listing and a failed read both come as no entry: only errno tells them
    // apart. A listing cut short by an error must never pass for the whole folder, since
    // its readers take a missing name for a record that is gone.
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            ::closedir(dir);
            out.clear();
            return false;
        }
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        out.push_back({std::string(name), FromDirent(e->d_type)});
    }
    const bool whole = errno == 0;
    ::closedir(dir);
    if (!whole) out.clear();
    return whole;
}

}  // namespace

bool ListFolderEntries(const std::filesystem::path& folder, FolderEntries& out, const std::atomic<bool>* stop) {
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    return dir && ListAndClose(dir, out, stop);
}

bool ListFolderEntries(int folder, FolderEntries& out, const std::atomic<bool>* stop) {
    out.clear();
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    return ListAndClose(dir, out, stop);
}

const FolderEntries& GivenOrListed(const std::filesystem::path& folder, const FolderEntries* given, FolderEntries& own,
                                   bool* listed) {
    const bool ok = given || ListFolderEntries(folder, own);
    if (listed) *listed = ok;
    return given ? *given : own;
}

FolderEntry::Type EntryType(const std::filesystem::path& folder, const FolderEntry& entry) {
    if (entry.type != FolderEntry::Type::Unknown) return entry.type;
    std::error_code ec;
    switch (std::filesystem::symlink_status(folder / entry.name, ec).type()) {
        case std::filesystem::file_type::regular: return FolderEntry::Type::File;
        case std::filesystem::file_type::directory: return FolderEntry::Type::Folder;
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none: return FolderEntry::Type::Unknown;
        default: return FolderEntry::Type::Other;
    }
}

}  // namespace os
