// One pass over a folder's names, for start-up work that each needs only some of them. The
// type of an entry comes from the directory itself, so the pass makes no call per entry; only
// where the file system does not say is it asked, and only for the names a caller picks.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace os {

struct FolderEntry {
    enum class Type : uint8_t { Unknown, File, Folder, Other };
    std::string name;
    Type type = Type::Unknown;  // the entry itself: a link is Other
};
using FolderEntries = std::vector<FolderEntry>;

// The names of `folder` ("." and ".." left out), in the directory's order; false (and
// nothing) when it cannot be opened or a read of it fails partway, or `stop` was set meanwhile
// (a folder of 100,000 names takes a while to list: work that goes at the program's end ends
// the listing at its next name).
bool ListFolderEntries(const std::filesystem::path& folder, FolderEntries& out, const std::atomic<bool>* stop = nullptr);
// The same for the open folder `folder` (left open, and its own position unread).
bool ListFolderEntries(int folder, FolderEntries& out, const std::atomic<bool>* stop = nullptr);

// `given` when there is one, else `folder` listed into `own`; `listed`, when asked, is false
// when the folder could not be listed (and the names are then none).
const FolderEntries& GivenOrListed(const std::filesystem::path& folder, const FolderEntries* given, FolderEntries& own,
                                   bool* listed = nullptr);

// The entry's own type (never what a link points at), asking the file system when the
// listing did not say.
FolderEntry::Type EntryType(const std::filesystem::path& folder, const FolderEntry& entry);

}  // namespace os
