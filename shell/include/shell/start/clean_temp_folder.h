// Emptying the program's temporary folder once the main window is gone.
#pragma once

#include <cstdint>
#include <filesystem>

namespace shell {

// Removes every ".tmp" file that nobody holds (a running instance keeps a flock on its lock
// file, and unlinking an open file would succeed) and every ".png" file at least six whole
// hours old, counted from its birth time where the file system keeps one, else from its
// change time. Links and anything but regular files are left alone; failures are ignored.
void CleanTempFolder(const std::filesystem::path& folder, int64_t nowSeconds);
// The program's temporary folder, now.
void CleanTempFolder();

}  // namespace shell
