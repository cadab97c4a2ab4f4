/*
 * Splits a path at its last slash or backslash. The folder keeps that separator; without one,
 * folder and file name both receive the whole path.
 */
#include "core/pathparts.h"

namespace {

size_t LastSeparator(std::u16string_view path) {
    return path.find_last_of(u"/\\");
}

}  // namespace

void GetFolderPart(std::u16string_view path, std::u16string& folder) {
    const size_t sep = LastSeparator(path);
    folder.assign(sep == std::u16string_view::npos ? path : path.substr(0, sep + 1));
}

void GetFileNamePart(std::u16string_view path, std::u16string& name) {
    const size_t sep = LastSeparator(path);
    name.assign(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

void GetExtensionPart(std::u16string& extension, std::u16string_view path) {
    const size_t dot = path.rfind(u'.');
    const size_t sep = LastSeparator(path);
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension, "a/c.txt"
    // gives ".txt" with its dot.
    if (dot == std::u16string_view::npos || (sep != std::u16string_view::npos && dot < sep))
        extension.clear();
    else
        extension.assign(path.substr(dot));
}
