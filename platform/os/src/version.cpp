#include "os/version.h"

namespace os {

bool QueryOsVersion(OsVersionInfo& info) {
    // A current workstation release: every "before Vista" path stays off.
    info.major = 10;
    info.minor = 0;
    info.productType = kProductWorkstation;
    return true;
}

}  // namespace os
