// A lease file (os/share_lease.h) as a holder left it, for tests that judge leases they did not
// take: its text names `holder`, and the share shows it last renewed at `renewed` (seconds of
// the epoch).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/share_lease.h"

namespace os_testing {

inline bool WriteLeaseFile(const std::filesystem::path& file, const std::string& holder, int64_t renewed) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << os::kLeaseFirstLine << '\n'
            << os::kLeaseHolderKey << holder << '\n'
            << os::kLeaseMachineKey << "workstation\n"
            << os::kLeaseNonceKey << std::string(os::kLeaseNonceDigits, 'a') << '\n'
            << os::kLeaseRenewedKey << std::string(os::kLeaseRenewedDigits, '0') << '\n';
        if (!out) return false;
    }
    const struct timespec times[2] = {{static_cast<time_t>(renewed), 0}, {static_cast<time_t>(renewed), 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

}  // namespace os_testing
