// What the status bar shows of the record folder's disk: how full it is, as a bar and a text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace shell {

struct DiskSpace {
    uint64_t freeBytes = 0;   // available to the program
    uint64_t totalBytes = 0;
    std::u16string root;      // as the text names it ("C:" or a mount directory)
};

struct DiskPaneState {
    bool shown = false;
    int position = 0;     // used percent, truncated
    bool warning = false;  // 90 % used or more
    std::u16string text;  // "%.1lf%%  %s %.2lfGB/%.2lfGB"
};

inline constexpr double kDiskWarningPercent = 90.0;

// Hidden when nothing is known or the disk reports no size (no division by zero).
DiskPaneState ComputeDiskPanes(const std::optional<DiskSpace>& space);

// The disk that holds `folder`: its sizes, and as root the drive letter the drive table gives
// its mount, else the mount directory. Nothing when the folder cannot be asked.
std::optional<DiskSpace> QueryDiskSpace(const std::u16string& folder);
// Replaces the query (tests); an empty function restores it.
void SetDiskSpaceProbe(std::function<std::optional<DiskSpace>(const std::u16string&)> probe);
std::optional<DiskSpace> ProbeDiskSpace(const std::u16string& folder);

}  // namespace shell
