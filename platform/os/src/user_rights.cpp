/*
 * Tells whether the process may use raw disks: root always may, others need read and write access
 * to at least one disk.
 */
#include "os/user_rights.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace os {

bool MayUseRawDisks(const std::vector<std::string>& diskDevices) {
    if (geteuid() == 0) return true;
    for (const auto& d : diskDevices)
        if (faccessat(AT_FDCWD, d.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
    return false;
}

bool MayUseRawDisks() {
    std::vector<std::string> disks;
    std::error_code ec;
    // If the folder can't be opened, the list stays empty and only root passes.
    for (auto& e : std::filesystem::directory_iterator("/sys/block", ec))
        disks.push_back("/dev/" + e.path().filename().string());
    return MayUseRawDisks(disks);
}

}  // namespace os
