/*
 * Finds a drive's file system, label, serial and sizes from two sources. The first sector of the
 * volume device is tried as a FAT boot sector, then by its NTFS or exFAT name. If the drive is
 * mounted, statvfs then supplies the sizes, replacing those from the device, and the mount type
 * names the file system only when the device did not. The result is false when neither source
 * answered.
 */
#include "os/volume_info.h"

#include <sys/statvfs.h>

#include <vector>

#include "os/bytes.h"
#include "os/raw_device.h"

namespace os {
namespace {

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string MountTypeName(const std::string& type) {
    if (type == "ntfs" || type == "ntfs3") return "NTFS";
    if (type == "exfat") return "exFAT";
    if (type == "vfat" || type == "msdos") return "FAT";
    return type;
}

}  // namespace

bool ParseFatBootSector(std::span<const uint8_t> s, FatBootSector& out) {
    out = {};
    if (s.size() < 512) return false;
    FatBootSector b;
    b.bytesPerSector = LoadU16(&s[11]);
    b.sectorsPerCluster = s[13];
    b.reservedSectors = LoadU16(&s[14]);
    b.fatCount = s[16];
    b.rootEntries = LoadU16(&s[17]);
    uint32_t total16 = LoadU16(&s[19]);
    uint32_t fat16 = LoadU16(&s[22]);
    uint32_t total32 = LoadU32(&s[32]);
    b.totalSectors = total16 ? total16 : total32;
    // A zero 16-bit FAT size selects the FAT32 layout, which also moves the serial and label
    // fields 28 bytes on.
    bool fat32Layout = fat16 == 0;
    b.sectorsPerFat = fat32Layout ? LoadU32(&s[36]) : fat16;
    if (!PowerOfTwo(b.bytesPerSector) || b.bytesPerSector < 128 || b.bytesPerSector > kMaxSectorBytes) return false;
    if (!PowerOfTwo(b.sectorsPerCluster) || b.reservedSectors == 0 || b.fatCount == 0 || b.sectorsPerFat == 0)
        return false;
    // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes, 513
    // entries take 33.
    uint64_t rootSectors = (uint64_t{b.rootEntries} * 32 + b.bytesPerSector - 1) / b.bytesPerSector;
    uint64_t meta = uint64_t{b.reservedSectors} + uint64_t{b.fatCount} * b.sectorsPerFat + rootSectors;
    // Refusing this keeps the subtraction below from wrapping to a huge cluster count.
    if (b.totalSectors == 0 || meta >= b.totalSectors) return false;
    uint64_t clusters = (b.totalSectors - meta) / b.sectorsPerCluster;
    if (clusters == 0) return false;
    b.clusterCount = static_cast<uint32_t>(clusters);
    if (fat32Layout) {
        if (b.rootEntries != 0 || clusters < 65525) return false;
        b.fatBits = 32;
    } else {
        // The cluster count alone decides the width: 4084 gives 12, 4085 gives 16, and 65525 is
        // refused in this layout.
        b.fatBits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 0;
        if (b.fatBits == 0) return false;
    }
    // The FAT must have an entry for every cluster.
    uint64_t fatBytes = uint64_t{b.sectorsPerFat} * b.bytesPerSector;
    // Two entries come before the first cluster's: 4084 clusters at 12 bits need 4086 * 12 / 8 =
    // 6129 bytes, so 12 sectors of 512.
    uint64_t needed = (clusters + 2) * static_cast<uint64_t>(b.fatBits) / 8;
    if (fatBytes < needed) return false;
    size_t extOff = fat32Layout ? 64 : 36;  // drive number, reserved, signature, serial, label
    if (s[extOff + 2] == 0x29) {
        b.serial = LoadU32(&s[extOff + 3]);
        std::string label(reinterpret_cast<const char*>(&s[extOff + 7]), 11);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
        b.label = label;
    }
    // Copied only after every check, so a refused sector leaves `out` cleared.
    out = b;
    return true;
}

bool GetVolumeInformation(const DriveEntry& drive, VolumeInformation& out) {
    out = {};
    bool known = false;
    if (!drive.volumeDevice.empty()) {
        if (auto dev = RawDevice::Open(drive.volumeDevice, false)) {
            std::vector<uint8_t> sector(512);
            FatBootSector b;
            if (dev->Read(0, sector.data(), sector.size())) {
                if (ParseFatBootSector(sector, b)) {
                    out.fileSystem = "FAT" + std::to_string(b.fatBits);
                    out.label = b.label;
                    out.serial = b.serial;
                    out.totalBytes = uint64_t{b.totalSectors} * b.bytesPerSector;
                    known = true;
                } else if (std::string_view(reinterpret_cast<const char*>(&sector[3]), 8) == "NTFS    ") {
                    out.fileSystem = "NTFS";
                    known = true;
                } else if (std::string_view(reinterpret_cast<const char*>(&sector[3]), 8) == "EXFAT   ") {
                    out.fileSystem = "exFAT";
                    known = true;
                } else if (drive.image) {
                    // An image with no recognized boot sector still counts as known; other such
                    // drives depend on the mount below.
                    out.fileSystem = "RAW";
                    out.totalBytes = dev->Size();
                    known = true;
                }
            }
        }
    }
    if (!drive.mountDir.empty()) {
        struct statvfs vs {};
        if (statvfs(drive.mountDir.c_str(), &vs) == 0) {
            out.totalBytes = uint64_t{vs.f_blocks} * vs.f_frsize;
            // f_bavail leaves out the blocks reserved for root.
            out.freeBytes = uint64_t{vs.f_bavail} * vs.f_frsize;
            if (!known) out.fileSystem = MountTypeName(drive.fsType);
            known = true;
        }
    }
    return known;
}

}  // namespace os
