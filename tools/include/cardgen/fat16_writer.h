// A FAT16 volume written from scratch into an image file: boot sector, two FATs, a root
// directory of plain files, each file one contiguous cluster run. Recorder cards keep all
// their files in the root folder, and some card layouts need a file at a fixed raw sector,
// which a general formatter cannot promise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cardgen {

inline constexpr uint32_t kSectorSize = 512;

struct Fat16Geometry {
    uint32_t totalSectors = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 2;
    uint32_t sectorsPerFat = 0;
    uint32_t rootEntries = 512;
    uint32_t clusterCount = 0;

    uint32_t RootSectors() const { return rootEntries * 32 / kSectorSize; }
    uint32_t DataStart() const { return reservedSectors + fatCount * sectorsPerFat + RootSectors(); }
    uint64_t SectorOfCluster(uint32_t cluster) const {
        return DataStart() + uint64_t{cluster - 2} * sectorsPerCluster;
    }
};

// A geometry for `totalSectors` with clusters of `sectorsPerCluster` sectors (0 = the smallest
// power of two that keeps the volume FAT16), whose data area starts on a multiple of the
// cluster size, so a cluster can be placed on any cluster-aligned raw sector. Nullopt when no
// FAT16 volume of that size exists.
std::optional<Fat16Geometry> PlanFat16(uint32_t totalSectors, uint32_t sectorsPerCluster = 0);

class Fat16Writer {
public:
    explicit Fat16Writer(const Fat16Geometry& geometry, uint32_t serial = 0x20240101);

    const Fat16Geometry& Geometry() const { return geo_; }

    // Adds a file in the next free clusters; its first cluster, or nullopt when the name is no
    // valid 8.3 name, is taken, or the volume or root directory is full.
    std::optional<uint32_t> AddFile(std::string_view name, std::span<const uint8_t> data);
    // Adds a file of `size` bytes whose first byte lies at volume sector `firstSector` (a
    // cluster boundary at or after the next free cluster); its content is not written, so an
    // image keeps the run sparse until something writes into it.
    std::optional<uint32_t> AddFileAtSector(std::string_view name, uint64_t size, uint64_t firstSector);

    // Creates (or replaces) the image file with at least `imageBytes` bytes (the volume's size
    // when smaller), sparse wherever nothing was written. False on any I/O failure.
    bool WriteImage(const std::filesystem::path& image, uint64_t imageBytes = 0) const;

private:
    struct File {
        uint8_t name[11];
        uint32_t firstCluster;
        uint32_t size;
        std::vector<uint8_t> data;
    };
    std::optional<uint32_t> Place(std::string_view name, uint64_t size, uint32_t firstCluster,
                                  std::span<const uint8_t> data);

    Fat16Geometry geo_;
    uint32_t serial_;
    uint32_t nextCluster_ = 2;
    std::vector<File> files_;
};

// The 11-byte directory name of an 8.3 file name, upper-cased; false for anything else.
bool ShortName(std::string_view name, uint8_t out[11]);

// Writes `data` at byte `offset` of an existing file; false on a short write.
bool WriteAt(const std::filesystem::path& file, uint64_t offset, std::span<const uint8_t> data);
// `length` bytes from byte `offset` of a file; fewer at its end.
std::vector<uint8_t> ReadAt(const std::filesystem::path& file, uint64_t offset, size_t length);

}  // namespace cardgen
