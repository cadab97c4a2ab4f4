#include "os/file_modes.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace os {

void WithholdNewFilesFromOthers() {
    const mode_t mask = ::umask(0);
    ::umask(mask | S_IRWXO);
}

mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        try {
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        } catch (...) {
            break;
        }
    }
    return 0600;  // unknown: the owner only
}

}  // namespace os
