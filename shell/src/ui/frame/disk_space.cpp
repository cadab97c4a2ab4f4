/*
 * Measures the disk that holds a folder and turns the figures into a pane's text, position and
 * warning. ProbeDiskSpace asks the function set by SetDiskSpaceProbe or, when none is set,
 * QueryDiskSpace; ComputeDiskPanes formats such a result.
 */
#include "shell/ui/disk_space.h"

#include <sys/statvfs.h>

#include <filesystem>

#include "os/drive_table.h"
#include "os/format.h"
#include "os/text.h"

namespace shell {

namespace {

std::function<std::optional<DiskSpace>(const std::u16string&)>& Probe() {
    static std::function<std::optional<DiskSpace>(const std::u16string&)> probe;
    return probe;
}

// The longest mount directory among the lettered drives that holds the path.
std::u16string RootOf(const std::string& path) {
    std::u16string best;
    size_t bestLength = 0;
    for (const os::DriveEntry& d : os::ListDrives()) {
        // Equal lengths pass, so of two letters on one directory the later in the list wins.
        if (d.mountDir.empty() || d.mountDir.size() < bestLength) continue;
        const std::string& m = d.mountDir;
        // "/mnt/data" holds "/mnt/data/x" but not "/mnt/database"; a directory that ends in '/'
        // needs no further separator.
        const bool inside = path.compare(0, m.size(), m) == 0 &&
                            (path.size() == m.size() || m.back() == '/' || path[m.size()] == '/');
        if (!inside) continue;
        bestLength = m.size();
        best = std::u16string(1, d.letter) + u":";
    }
    return best;
}

}  // namespace

DiskPaneState ComputeDiskPanes(const std::optional<DiskSpace>& space) {
    DiskPaneState state;
    // Unusable figures leave the default state; a zero total would also break the division below.
    if (!space || space->totalBytes == 0 || space->freeBytes > space->totalBytes) return state;
    const double total = static_cast<double>(space->totalBytes);
    const double free = static_cast<double>(space->freeBytes);
    const double used = 100.0 - free / total * 100.0;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    std::u16string root;
    for (char16_t c : space->root)
        if (c != u'\\') root += c;
    state.shown = true;
    // Cut, not rounded: 99.96 gives position 99 while the text shows 100.0%.
    state.position = static_cast<int>(used);
    state.warning = used >= kDiskWarningPercent;
    state.text = os::Format(u"%.1lf%%  %s %.2lfGB/%.2lfGB", used, os::ToUpper(root), (total - free) / kGiB,
                            total / kGiB);
    return state;
}

std::optional<DiskSpace> QueryDiskSpace(const std::u16string& folder) {
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    // Resolves links in the part that exists, so RootOf compares the real location with the mount
    // directories.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(os::ToUtf8(folder)), ec);
    if (ec) return std::nullopt;
    // A folder not made yet is asked through its nearest existing parent.
    while (!p.empty() && !std::filesystem::exists(p, ec)) {
        // A root is its own parent; without this the climb would not end.
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    struct statvfs st {};
    if (::statvfs(p.c_str(), &st) != 0) return std::nullopt;
    DiskSpace space;
    space.totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    // f_bavail leaves out blocks reserved for privileged users, so these count as used.
    space.freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    space.root = RootOf(p.string());
    // With no lettered drive the path's own root, "/", stands in.
    if (space.root.empty()) space.root = os::FromUtf8(p.root_path().string());
    return space;
}

void SetDiskSpaceProbe(std::function<std::optional<DiskSpace>(const std::u16string&)> probe) {
    Probe() = std::move(probe);
}

std::optional<DiskSpace> ProbeDiskSpace(const std::u16string& folder) {
    return Probe() ? Probe()(folder) : QueryDiskSpace(folder);
}

}  // namespace shell
