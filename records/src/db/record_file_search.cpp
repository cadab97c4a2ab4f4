#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/file.h"
#include "os/folder_entries.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"

namespace fs = std::filesystem;

std::vector<std::u16string> FindRecordInfoFiles(std::u16string_view folder, const os::FolderEntries* listing,
                                                bool* listed, std::vector<const std::string*>* asListed, bool sorted,
                                                const std::atomic<bool>* stop) {
    const fs::path dir = ToPath(folder);
    os::FolderEntries own;
    const bool whole = listing || os::ListFolderEntries(dir, own, stop);
    if (listed) *listed = whole;
    const os::FolderEntries& entries = listing ? *listing : own;
    std::vector<std::pair<std::u16string, const std::string*>> found;
    found.reserve(entries.size());
    for (const os::FolderEntry& entry : entries) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            if (listed) *listed = false;
            return {};
        }
        const std::string& file = entry.name;
        if (file.size() <= 4 || (file[file.size() - 4] != '.')) continue;
        std::u16string name = os::FromUtf8(file);
        // The title becomes the record name, and the record's other paths are made from it.
        if (name.size() <= 4 || !os::EndsWithNoCase(name, u".rif") ||
            !os::IsPlainName(std::u16string_view(name).substr(0, name.size() - 4)))
            continue;
        // The entry itself, not what a link points at.
        if (os::EntryType(dir, entry) != os::FolderEntry::Type::File) continue;
        found.emplace_back(std::move(name), &file);
    }
    if (sorted) std::sort(found.begin(), found.end());
    std::vector<std::u16string> names;
    names.reserve(found.size());
    if (asListed && !listing) asListed = nullptr;
    if (asListed) {
        asListed->clear();
        asListed->reserve(found.size());
    }
    for (auto& [name, file] : found) {
        names.push_back(std::move(name));
        if (asListed) asListed->push_back(file);
    }
    return names;
}
