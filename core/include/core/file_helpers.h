// Folder helpers of the record store and the archive jobs.
#pragma once

#include <filesystem>
#include <string>

// Appends the separator unless the text is empty or already ends with one.
void AppendBackslash(std::u16string& text);

// Deletes the files of a folder and its empty subfolders (it does not descend), then the
// folder itself; true when the folder is gone.
bool DeleteFolderTree(std::u16string_view folder);

// A name "<base>/XXXXXXXX/" (eight hex digits) that no file or folder has yet; not created.
std::u16string MakeUniqueTempFolder(std::u16string base);

// Renames a file that could not be read to "<name>.bad" (or ".bad1", ".bad2" ... when that is
// taken), so that writing a fresh file does not destroy what may still be recovered from it.
// False when the file could not be moved.
bool KeepFileAside(const std::filesystem::path& path);
