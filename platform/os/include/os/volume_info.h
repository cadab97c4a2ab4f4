// Volume information of a drive: file-system name, label, serial and sizes. For FAT volumes
// the name comes from the boot sector ("FAT12", "FAT16", "FAT32"), so a caller can tell the
// FAT widths apart; other mounted volumes are named after their mount type.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "os/drive_table.h"

namespace os {

// The BIOS parameter block of a FAT boot sector, checked before any of it is used.
struct FatBootSector {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint32_t sectorsPerFat = 0;  // the 16-bit field, or the 32-bit one on FAT32
    uint32_t clusterCount = 0;   // data clusters
    int fatBits = 0;             // 12, 16 or 32
    uint32_t serial = 0;
    std::string label;           // boot-sector label, blanks trimmed
};

inline constexpr uint32_t kMaxSectorBytes = 16384;

// Parses and checks a boot sector (at least 512 bytes): bytes per sector a power of two from
// 128 to 16384, sectors per cluster a non-zero power of two, at least one reserved sector and
// one FAT, a FAT and root directory that fit inside the volume and room for data clusters.
// False when any of this fails (the sector is not a usable FAT boot sector).
bool ParseFatBootSector(std::span<const uint8_t> sector, FatBootSector& out);

struct VolumeInformation {
    std::string fileSystem;  // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT", or the mount type
    std::string label;
    uint32_t serial = 0;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
};

// False when the drive's volume can neither be read nor asked through its mount directory.
bool GetVolumeInformation(const DriveEntry& drive, VolumeInformation& out);

}  // namespace os
