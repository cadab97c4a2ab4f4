// Splitting of path texts. Paths written by the system use '\' and paths of this platform
// '/'; both count as separators.
#pragma once

#include <string>
#include <string_view>

// The path up to and including its last separator; the whole path when it has none.
void GetFolderPart(std::u16string_view path, std::u16string& folder);
// The part after the last separator; the whole path when it has none.
void GetFileNamePart(std::u16string_view path, std::u16string& name);
// From the last dot to the end, dot included, when that dot lies after the last separator;
// empty otherwise.
void GetExtensionPart(std::u16string& extension, std::u16string_view path);
