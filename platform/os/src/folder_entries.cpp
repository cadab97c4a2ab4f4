#include "os/folder_entries.h"

#include <dirent.h>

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

bool ListFolderEntries(const std::filesystem::path& folder, FolderEntries& out) {
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        out.push_back({std::string(name), FromDirent(e->d_type)});
    }
    ::closedir(dir);
    return true;
}

const FolderEntries& GivenOrListed(const std::filesystem::path& folder, const FolderEntries* given, FolderEntries& own) {
    if (given) return *given;
    ListFolderEntries(folder, own);
    return own;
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
