// Removing a folder the program made (a staging folder, a temporary folder of an export) with
// everything in it, in a folder others may write to: nothing it reaches through a link, and
// nothing mounted inside, is removed.
#pragma once

#include <filesystem>
#include <string>

namespace os {

// Removes the entry `name` of `folder` (opened as given) with all it holds. Every entry is
// reached from the open folder above it by its plain name, never through a link; a folder on
// another mount than `folder` (another file system, or a bind mount of the same one) stays
// whole, and the folders above it stay with it. Folders the owner may not write get the
// owner's access first (a copy of a read-only medium), files never. True when the entry is
// gone.
bool RemoveTree(const std::filesystem::path& folder, const std::string& name);

// The same for the folder `path` itself, as its parent holds it.
bool RemoveTree(const std::filesystem::path& path);

// The same for the entry `name` of the open folder `dir`, for walks that opened their folder
// once.
bool RemoveTree(int dir, const std::string& name);

}  // namespace os
