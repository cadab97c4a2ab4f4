// The version of the operating system as the Windows version query reports it. This system
// always stands in for a Windows of the "Vista or later" kind; code that still distinguishes
// older versions is tested by injecting the class it derives (core/osclass.h).
#pragma once

#include <cstdint>

namespace os {

// wProductType of the extended version record.
constexpr uint8_t kProductWorkstation = 1;
constexpr uint8_t kProductDomainController = 2;
constexpr uint8_t kProductServer = 3;

struct OsVersionInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint8_t productType = 0;
};

// Fills the version; false when it cannot be queried (never on this platform).
bool QueryOsVersion(OsVersionInfo& info);

}  // namespace os
