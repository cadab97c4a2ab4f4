// The operating-system class that decides the special handling of Windows versions before
// Vista. The launcher uses the same scale.
//   0 unknown (query failed, major 0, or 5.x with minor above 2)   1 major below 5
//   2 5.0   3 5.1   4 5.2   5 6.0 workstation   6 6.0 other   7 6.1 other
//   8 6.1 workstation   9 6.2 other   10 6.2 workstation   11 6.3 and every later version
// A class above 4 means Vista or later.
#pragma once

#include <cstdint>
#include <optional>

constexpr int kOsClassVistaOrLater = 5;

// The class of a version record; `queried` false stands for a failed version query.
int ClassifyOsVersion(bool queried, uint32_t major, uint32_t minor, uint8_t productType);

// The class of the running system (11 here), or the injected one.
int GetOsClass();
// Injects the class GetOsClass reports, so the paths for older versions can be tested;
// std::nullopt goes back to the query.
void SetOsClassOverride(std::optional<int> osClass);
