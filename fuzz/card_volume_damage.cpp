/*
 * Damages the allocation tables of a FAT16 image on purpose, and takes snapshots of its volume to
 * compare later. The damaging functions load every FAT copy into memory, choose clusters from
 * those loaded entries and then write single 16-bit entries straight to the file. A failed write
 * returns false but leaves entries already written as they are. DamagedVolumeBytes asks the
 * library for its verdict on the volume and only then takes the bytes.
 */
#include "card_volume_damage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "os/bytes.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"
#include "os/raw_device.h"
#include "os/unique_fd.h"
#include "os/volume_info.h"

namespace fuzzcard {
namespace {

namespace fat = os::fat;

// The image's volume with its FAT copies as they stand, for changes made entry by entry.
struct Tables {
    os::UniqueFd fd;
    os::FatBootSector boot;
    os::FatGeometry g;
    std::vector<std::vector<uint8_t>> copies;

    // Must succeed before the other members are used, since they work from the geometry and copies
    // it fills. Other FAT widths are refused because entries are read as 16 bits.
    bool Load(const std::string& image) {
        fd.Reset(::open(image.c_str(), O_RDWR | O_CLOEXEC));
        std::vector<uint8_t> sector(512);
        if (!fd.ok() || ::pread(fd.get(), sector.data(), sector.size(), 0) != 512 || !os::ParseFatBootSector(sector, boot) ||
            boot.fatBits != 16)
            return false;
        g = os::GeometryOf(boot);
        copies.assign(boot.fatCount, std::vector<uint8_t>(g.FatBytes()));
        for (uint32_t c = 0; c < boot.fatCount; ++c)
            if (::pread(fd.get(), copies[c].data(), copies[c].size(), static_cast<off_t>(g.FatOffset(c))) !=
                static_cast<ssize_t>(copies[c].size()))
                return false;
        return true;
    }
    // Takes the smaller limit so that Get stays inside a loaded copy: a FAT of 512 bytes holds 256
    // entries, however many clusters the geometry allows.
    uint32_t Entries() const { return std::min<uint32_t>(g.clusterLimit, g.FatBytes() / 2); }
    uint16_t Get(uint32_t copy, uint32_t cluster) const { return os::LoadU16(&copies[copy][cluster * 2]); }
    // Changes the file only. Get keeps answering from the copies as loaded, so choices made before
    // a run of Set calls are unaffected by them.
    bool Set(uint32_t copy, uint32_t cluster, uint16_t value) {
        uint8_t bytes[2];
        os::StoreU16(bytes, value);
        return ::pwrite(fd.get(), bytes, 2, static_cast<off_t>(g.FatOffset(copy) + cluster * 2)) == 2;
    }
    // The chain from `first` in copy 0, as far as it goes.
    std::vector<uint32_t> Chain(uint32_t first) const {
        std::vector<uint32_t> chain;
        // The length bound ends a chain that loops, such as 5, 6, 5, which would otherwise never
        // stop.
        for (uint32_t c = first; g.ValidCluster(c) && c < Entries() && chain.size() < Entries(); c = Get(0, c))
            chain.push_back(c);
        return chain;
    }
    // The first cluster of each live file of the root directory, by its 11-byte name.
    std::vector<std::pair<std::string, uint32_t>> RootFiles() const {
        std::vector<uint8_t> root(g.RootBytes());
        std::vector<std::pair<std::string, uint32_t>> files;
        if (::pread(fd.get(), root.data(), root.size(), static_cast<off_t>(g.RootOffset())) != static_cast<ssize_t>(root.size()))
            return files;
        for (size_t at = 0; at + fat::kDirEntrySize <= root.size(); at += fat::kDirEntrySize) {
            const uint8_t* e = &root[at];
            if (e[0] == fat::kEntryEnd) break;
            // Long-name entries carry the volume-label bit among their attributes, so they are
            // skipped here too.
            if (e[0] == fat::kEntryDeleted || (e[fat::kAttr] & (fat::kAttrVolumeLabel | fat::kAttrDirectory))) continue;
            files.emplace_back(std::string(reinterpret_cast<const char*>(e), fat::kNameSize), os::LoadU16(e + fat::kFirstCluster));
        }
        return files;
    }
};

}  // namespace

bool BreakLastChain(const std::string& image) {
    Tables t;
    if (!t.Load(image)) return false;
    uint32_t last = t.Entries();
    // Counts down from the highest entry, by copy 0 alone; a volume with nothing in use ends below
    // the first data cluster.
    while (--last >= fat::kFirstDataCluster && t.Get(0, last) == fat::kFreeCluster) {
    }
    if (last < fat::kFirstDataCluster) return false;
    for (uint32_t copy = 0; copy < t.boot.fatCount; ++copy)
        if (!t.Set(copy, last, fat::kFreeCluster)) return false;
    return true;
}

bool BreakChain(const std::string& image, std::string_view name) {
    Tables t;
    uint8_t shortName[fat::kNameSize];
    if (!os::MakeShortName(name, shortName) || !t.Load(image)) return false;
    for (const auto& [entry, first] : t.RootFiles()) {
        if (entry != std::string_view(reinterpret_cast<const char*>(shortName), fat::kNameSize)) continue;
        const std::vector<uint32_t> chain = t.Chain(first);
        if (chain.empty()) return false;
        // With a chain of 5, 6, 7 this frees 7 while 6 still points to it.
        for (uint32_t copy = 0; copy < t.boot.fatCount; ++copy)
            if (!t.Set(copy, chain.back(), fat::kFreeCluster)) return false;
        return true;
    }
    return false;
}

bool SplitCopies(const std::string& image) {
    Tables t;
    if (!t.Load(image) || t.boot.fatCount < 2) return false;
    std::vector<uint32_t> longest;
    for (const auto& file : t.RootFiles())
        if (auto chain = t.Chain(file.second); chain.size() > longest.size()) longest = std::move(chain);
    if (longest.size() < 2) return false;
    uint32_t free = fat::kFirstDataCluster;
    while (free < t.Entries() && (t.Get(0, free) != fat::kFreeCluster || t.Get(1, free) != fat::kFreeCluster)) ++free;
    if (free >= t.Entries()) return false;
    // If both copies held 5, 6, 7 and 9 is free, copy 1 now reads 5, 6, 9 with 7 freed, while copy
    // 0 is untouched.
    return t.Set(1, longest[longest.size() - 2], static_cast<uint16_t>(free)) && t.Set(1, free, fat::kEndOfChain) &&
           t.Set(1, longest.back(), fat::kFreeCluster);
}

VolumeBytes BytesOfVolume(const std::string& image) {
    VolumeBytes bytes;
    os::UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<uint8_t> sector(512);
    os::FatBootSector boot;
    if (!fd.ok() || ::pread(fd.get(), sector.data(), sector.size(), 0) != 512 || !os::ParseFatBootSector(sector, boot))
        return bytes;
    const off_t end = static_cast<off_t>(uint64_t{boot.totalSectors} * boot.bytesPerSector);
    for (off_t at = 0; at < end;) {
        const off_t data = ::lseek(fd.get(), at, SEEK_DATA);
        if (data < 0 || data >= end) break;
        // The end of the file counts as a hole, so a last run is closed too, and the minimum cuts
        // a run that passes the volume's end.
        const off_t hole = std::min(end, ::lseek(fd.get(), data, SEEK_HOLE));
        if (hole <= data) break;
        std::string run(static_cast<size_t>(hole - data), '\0');
        if (::pread(fd.get(), run.data(), run.size(), data) != static_cast<ssize_t>(run.size())) break;
        bytes.emplace_back(static_cast<uint64_t>(data), std::move(run));
        at = hole;
    }
    return bytes;
}

std::optional<VolumeBytes> DamagedVolumeBytes(const std::string& image) {
    auto volume = os::Fat16Volume::Open(os::RawDevice::Open(image, false));
    // No value means there is nothing to hold the card to, unlike an empty list of runs.
    if (!volume || volume->JudgeAllocation() != os::VolumeMend::kLeft) return std::nullopt;
    return BytesOfVolume(image);
}

}  // namespace fuzzcard
