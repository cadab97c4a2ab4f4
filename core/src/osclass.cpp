/*
 * Maps the system's version numbers to a small class number, with 0 for a version that is unknown.
 * GetOsClass returns the override if one is set; otherwise it queries the system and passes the
 * answer to ClassifyOsVersion, which works from its arguments alone.
 */
#include "core/osclass.h"

#include <atomic>

#include "os/version.h"

namespace {

constexpr int kNoOverride = -1;
std::atomic<int> g_override{kNoOverride};

}  // namespace

int ClassifyOsVersion(bool queried, uint32_t major, uint32_t minor, uint8_t productType) {
    if (!queried || major == 0) return 0;
    if (major < 5) return 1;
    const bool workstation = productType == os::kProductWorkstation;
    if (major == 5) {
        switch (minor) {
            case 0:
                return 2;
            case 1:
                return 3;
            case 2:
                return 4;
            default:
                return 0;
        }
    }
    if (major == 6) {
        switch (minor) {
            case 0:
                return workstation ? 5 : 6;
            case 1:
                return workstation ? 8 : 7;
            case 2:
                return workstation ? 10 : 9;
            default:
                return 11;
        }
    }
    // Major versions above 6 share class 11 with the minors of 6 from 3 up: 6.3 and 10.0 both give
    // 11.
    return 11;
}

int GetOsClass() {
    const int injected = g_override.load();
    if (injected != kNoOverride) return injected;
    os::OsVersionInfo info;
    const bool ok = os::QueryOsVersion(info);
    return ClassifyOsVersion(ok, info.major, info.minor, info.productType);
}

// An empty optional removes the override, because it stores the marker that GetOsClass tests for.
void SetOsClassOverride(std::optional<int> osClass) {
    g_override.store(osClass ? *osClass : kNoOverride);
}
