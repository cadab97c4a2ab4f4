/*
 * Finds the running program's path through /proc/self/exe and derives its folder, file name and
 * temp folder from it; the folder is computed once per process, the path and file name on each
 * call.
 */
#include "core/appfolder.h"

#include <unistd.h>

#include <string>

#include "core/pathparts.h"
#include "os/text.h"

namespace {

std::string ReadExeLink() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target silently, so a completely filled buffer counts as failure and
    // gives an empty path.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::u16string ComputeAppFolder() {
    std::u16string folder;
    GetFolderPart(GetExePath(), folder);
    return folder;
}

}  // namespace

const std::u16string& GetAppFolder() {
    static const std::u16string folder = ComputeAppFolder();
    return folder;
}

std::u16string GetAppTempFolder() {
    return GetAppFolder() + u"Temp/";
}

std::u16string GetExePath() {
    return os::FromUtf8(ReadExeLink());
}

std::u16string GetExeFileName() {
    std::u16string name;
    GetFileNamePart(GetExePath(), name);
    return name;
}
