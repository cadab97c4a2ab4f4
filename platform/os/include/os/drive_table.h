// Drive letters on Linux. The system addresses volumes by letter; here a letter stands for a
// mounted block-device volume (found in /proc/self/mountinfo and /sys/block), or for what the
// drive-map file says: a letter pinned to a mount directory or device, or a letter mapped to
// an image file of a card (card readers without automount, tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct DriveEntry {
    char16_t letter = 0;
    std::string mountDir;      // empty when the volume is not mounted (image, bare device)
    std::string volumeDevice;  // block device of the volume, or the image file
    std::string diskDevice;    // whole-disk block device; empty for an image
    int diskNumber = -1;       // the whole disk's number (see PhysicalDrivePath), -1 for none
    std::string fsType;        // mount type ("vfat", "ntfs3", ...); empty when not mounted
    bool image = false;
    bool usb = false;
    bool removable = false;
    bool readOnly = false;
    bool mapped = false;  // the letter comes from the drive-map file
    uint64_t sizeBytes = 0;
};

// One line of /proc/self/mountinfo that we care about.
struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string root;      // the mounted subtree of the filesystem ("/" for a whole volume)
    std::string mountDir;  // unescaped
    std::string fsType;
    std::string source;
    bool readOnly = false;
};
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// One line of the drive-map file: "<letter>: <mount|device|image|disk> <path>".
struct DriveMapEntry {
    enum class Kind { Mount, Device, Image, Disk };
    char16_t letter = 0;
    Kind kind = Kind::Mount;
    std::string path;  // relative image paths are taken from the map file's folder
};
// Lines that cannot be understood are skipped and, when `errors` is given, described there
// (one text per line, with its line number).
std::vector<DriveMapEntry> ParseDriveMap(std::string_view text, const std::filesystem::path& baseDir,
                                         std::vector<std::string>* errors = nullptr);

// The folder of the running executable (readlink /proc/self/exe), without trailing separator.
std::filesystem::path ProgramFolder();

// Name of the drive-map file in the program folder.
inline constexpr const char* kDriveMapFileName = "DriveMap.txt";
// Where the drive map is read from: the path set by SetDriveMapPath, else the environment
// variable HW_DRIVE_MAP, else the program folder's DriveMap.txt. An empty path restores the
// default.
void SetDriveMapPath(const std::filesystem::path& path);
std::filesystem::path DriveMapPath();

// Facts about a block device, read from /sys (injectable for tests).
struct BlockFacts {
    std::string volumeDevice, diskDevice;
    int diskNumber = -1;
    bool usb = false, removable = false, readOnly = false;
    uint64_t sizeBytes = 0;
};
class IBlockInfo {
public:
    virtual ~IBlockInfo() = default;
    // Facts of the block device major:minor; nullopt when it is not a block device.
    virtual std::optional<BlockFacts> Facts(unsigned major, unsigned minor) const = 0;
    // Facts of a device node path ("/dev/sdb1"); nullopt when it is not a block device.
    virtual std::optional<BlockFacts> FactsOfPath(const std::string& path) const = 0;
};
const IBlockInfo& SystemBlockInfo();

// Builds the letter table: drive-map entries first (pinned letters), then each mounted
// block-device volume not pinned, in mount order, on the free letters from 'C'.
std::vector<DriveEntry> BuildDriveTable(const std::vector<MountEntry>& mounts,
                                        const std::vector<DriveMapEntry>& map, const IBlockInfo& info);

// The table of this system now (mountinfo, /sys, the drive map).
std::vector<DriveEntry> ListDrives();
std::optional<DriveEntry> FindDrive(char16_t letter);

// Whole-disk images of the drive map ("disk" lines) are numbered from here on, by letter
// ('A' = kMappedDiskBase), so they never collide with the disks of /sys/block.
inline constexpr int kMappedDiskBase = 1000;

// The device path of whole disk number n ("\\.\PHYSICALDRIVEn"): disks are numbered in the
// name order of /sys/block; numbers from kMappedDiskBase on are the drive map's disk images.
std::optional<std::string> PhysicalDrivePath(int number);

}  // namespace os
