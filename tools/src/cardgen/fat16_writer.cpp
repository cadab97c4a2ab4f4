/*
 * Lays out a small FAT16 volume in memory and writes it to an image in one pass. PlanFat16 picks
 * the geometry, AddFile and AddFileAtSector both go through Place, which checks the name and the
 * space and queues the file, and WriteImage turns the queue into boot sector, FATs, root directory
 * and file data. Clusters are only handed out upwards from nextCluster_, so each file is one
 * contiguous run and gaps are not filled later. ReadAt and WriteAt work on raw bytes of an
 * existing image and know nothing of the volume.
 */
#include "cardgen/fat16_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "os/bytes.h"
#include "os/unique_fd.h"

namespace cardgen {
namespace {

// A volume's FAT type follows from its cluster count alone: fewer than 4085 clusters would be read
// as FAT12, and too many as FAT32.
constexpr uint32_t kMinFat16Clusters = 4085;
constexpr uint32_t kMaxFat16Clusters = 65524;

bool ValidNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("$%'-_@~`!(){}^#&", c);
}

// pwrite may take fewer bytes than asked, so the loop carries on from where it stopped; no data at
// all counts as success.
bool PwriteAll(int fd, const uint8_t* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(offset));
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

}  // namespace

// Tries cluster sizes upwards and returns the first whose count is in range; a size given by the
// caller gets one try. For 32768 sectors, 1-sector clusters need 129 sectors per FAT, the data
// starts at sector 291 and 32477 clusters remain, so that size is taken.
std::optional<Fat16Geometry> PlanFat16(uint32_t totalSectors, uint32_t sectorsPerCluster) {
    for (uint32_t spc = sectorsPerCluster ? sectorsPerCluster : 1; spc <= 128; spc *= 2) {
        Fat16Geometry g;
        g.totalSectors = totalSectors;
        g.sectorsPerCluster = spc;
        // An upper bound of the cluster count sizes the FAT; the data area then starts on a
        // cluster boundary of the raw sector numbering.
        const uint64_t bound = totalSectors / spc + 2;
        // Two bytes per entry, rounded up to whole sectors; the bound includes the two entries
        // that no cluster uses.
        g.sectorsPerFat = static_cast<uint32_t>((bound * 2 + kSectorSize - 1) / kSectorSize);
        const uint32_t meta = g.fatCount * g.sectorsPerFat + g.RootSectors();
        g.reservedSectors = 1;
        while ((g.reservedSectors + meta) % spc != 0) ++g.reservedSectors;
        // Without this test the unsigned subtraction would wrap on a tiny volume; the count stays
        // 0 instead and fails the minimum.
        if (g.DataStart() < totalSectors) g.clusterCount = (totalSectors - g.DataStart()) / spc;
        if (g.clusterCount >= kMinFat16Clusters && g.clusterCount <= kMaxFat16Clusters) return g;
        if (sectorsPerCluster) break;
    }
    return std::nullopt;
}

// Pads both parts with spaces: "zize.bin" becomes "ZIZE    BIN". When it returns false, out may be
// partly filled.
bool ShortName(std::string_view name, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    const size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
    auto put = [](std::string_view part, uint8_t* to) {
        for (size_t i = 0; i < part.size(); ++i) {
            char c = part[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!ValidNameChar(c)) return false;
            to[i] = static_cast<uint8_t>(c);
        }
        return true;
    };
    return put(base, out) && put(ext, out + 8);
}

Fat16Writer::Fat16Writer(const Fat16Geometry& geometry, uint32_t serial) : geo_(geometry), serial_(serial) {}

// Nothing changes unless every check passes, so a refused file leaves the writer usable. The data
// is copied and held until the writer is destroyed.
std::optional<uint32_t> Fat16Writer::Place(std::string_view name, uint64_t size, uint32_t firstCluster,
                                           std::span<const uint8_t> data) {
    File f{};
    if (!ShortName(name, f.name) || size > UINT32_MAX || files_.size() >= geo_.rootEntries) return std::nullopt;
    for (auto& other : files_)
        if (std::memcmp(other.name, f.name, 11) == 0) return std::nullopt;
    const uint64_t clusterBytes = uint64_t{geo_.sectorsPerCluster} * kSectorSize;
    const uint64_t clusters = (size + clusterBytes - 1) / clusterBytes;
    // Cluster numbers start at 2, so the last valid one is clusterCount + 1 and a run may end just
    // before clusterCount + 2.
    if (firstCluster < nextCluster_ || firstCluster + clusters > geo_.clusterCount + 2) return std::nullopt;
    // An empty file owns no cluster, which FAT marks with first cluster 0; callers must test the
    // optional, not the number in it.
    f.firstCluster = clusters ? firstCluster : 0;
    f.size = static_cast<uint32_t>(size);
    f.data.assign(data.begin(), data.end());
    files_.push_back(std::move(f));
    nextCluster_ = firstCluster + static_cast<uint32_t>(clusters);
    return files_.back().firstCluster;
}

std::optional<uint32_t> Fat16Writer::AddFile(std::string_view name, std::span<const uint8_t> data) {
    return Place(name, data.size(), nextCluster_, data);
}

std::optional<uint32_t> Fat16Writer::AddFileAtSector(std::string_view name, uint64_t size, uint64_t firstSector) {
    // The first test also keeps the subtraction from wrapping.
    if (firstSector < geo_.DataStart() || (firstSector - geo_.DataStart()) % geo_.sectorsPerCluster != 0)
        return std::nullopt;
    const uint64_t cluster = (firstSector - geo_.DataStart()) / geo_.sectorsPerCluster + 2;
    if (cluster > UINT32_MAX) return std::nullopt;
    return Place(name, size, static_cast<uint32_t>(cluster), {});
}

bool Fat16Writer::WriteImage(const std::filesystem::path& image, uint64_t imageBytes) const {
    os::UniqueFd fd(::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.ok()) return false;
    const uint64_t volumeBytes = uint64_t{geo_.totalSectors} * kSectorSize;
    // Extending an emptied file leaves holes that read as zeros, so unwritten parts take no space.
    if (::ftruncate(fd.get(), static_cast<off_t>(std::max(volumeBytes, imageBytes))) != 0) return false;

    uint8_t boot[kSectorSize] = {0xEB, 0x3C, 0x90, 'C', 'A', 'R', 'D', 'G', 'E', 'N', ' '};
    os::StoreU16(boot + 11, kSectorSize);
    boot[13] = static_cast<uint8_t>(geo_.sectorsPerCluster);
    os::StoreU16(boot + 14, static_cast<uint16_t>(geo_.reservedSectors));
    boot[16] = static_cast<uint8_t>(geo_.fatCount);
    os::StoreU16(boot + 17, static_cast<uint16_t>(geo_.rootEntries));
    // Only one of the two size fields is filled: 32768 sectors go into the 16-bit one, 3956736
    // into the 32-bit one, and the other stays 0.
    if (geo_.totalSectors < 0x10000) os::StoreU16(boot + 19, static_cast<uint16_t>(geo_.totalSectors));
    else os::StoreU32(boot + 32, geo_.totalSectors);
    boot[21] = 0xF8;
    os::StoreU16(boot + 22, static_cast<uint16_t>(geo_.sectorsPerFat));
    os::StoreU16(boot + 24, 63);
    os::StoreU16(boot + 26, 255);
    boot[36] = 0x80;
    // Marks the serial number, label and type text that follow as present.
    boot[38] = 0x29;
    os::StoreU32(boot + 39, serial_);
    std::memcpy(boot + 43, "NO NAME    FAT16   ", 19);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    if (!PwriteAll(fd.get(), boot, sizeof boot, 0)) return false;

    std::vector<uint8_t> fat(size_t{geo_.sectorsPerFat} * kSectorSize, 0);
    // Entries 0 and 1 are reserved; the low byte of entry 0 repeats the media byte 0xF8 from the
    // boot sector.
    os::StoreU16(fat.data(), 0xFFF8);
    os::StoreU16(fat.data() + 2, 0xFFFF);
    std::vector<uint8_t> root(size_t{geo_.RootSectors()} * kSectorSize, 0);
    const uint64_t clusterBytes = uint64_t{geo_.sectorsPerCluster} * kSectorSize;
    for (size_t i = 0; i < files_.size(); ++i) {
        const File& f = files_[i];
        uint8_t* e = root.data() + i * 32;
        std::memcpy(e, f.name, 11);
        e[11] = 0x20;                  // archive
        os::StoreU16(e + 22, 0);       // 00:00:00
        os::StoreU16(e + 24, 0x5821);  // 2024-01-01
        os::StoreU16(e + 16, 0x5821);
        os::StoreU16(e + 18, 0x5821);
        os::StoreU16(e + 26, static_cast<uint16_t>(f.firstCluster));
        os::StoreU32(e + 28, f.size);
        const uint32_t clusters = static_cast<uint32_t>((f.size + clusterBytes - 1) / clusterBytes);
        // Each entry points to the next cluster and the last ends the chain: three clusters from 5
        // give 5 to 6, 6 to 7, 7 to 0xFFFF.
        for (uint32_t k = 0; k < clusters; ++k) {
            const uint32_t c = f.firstCluster + k;
            os::StoreU16(fat.data() + 2 * c, k + 1 == clusters ? 0xFFFF : static_cast<uint16_t>(c + 1));
        }
        // A file from AddFileAtSector has a size and a chain but no data, so its run stays a hole.
        if (!f.data.empty() &&
            !PwriteAll(fd.get(), f.data.data(), f.data.size(), geo_.SectorOfCluster(f.firstCluster) * kSectorSize))
            return false;
    }
    for (uint32_t copy = 0; copy < geo_.fatCount; ++copy)
        if (!PwriteAll(fd.get(), fat.data(), fat.size(),
                       (uint64_t{geo_.reservedSectors} + uint64_t{copy} * geo_.sectorsPerFat) * kSectorSize))
            return false;
    if (!PwriteAll(fd.get(), root.data(), root.size(),
                   (uint64_t{geo_.reservedSectors} + uint64_t{geo_.fatCount} * geo_.sectorsPerFat) * kSectorSize))
        return false;
    return fd.Close();
}

// A file that cannot be opened gives an empty result, and a read error gives the bytes read before
// it, so callers must check the size.
std::vector<uint8_t> ReadAt(const std::filesystem::path& file, uint64_t offset, size_t length) {
    std::vector<uint8_t> out(length);
    os::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    size_t done = 0;
    while (fd.ok() && done < length) {
        ssize_t r = ::pread(fd.get(), out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    out.resize(done);
    return out;
}

// Opens without creating or truncating, so the rest of the image is kept and a missing file fails.
bool WriteAt(const std::filesystem::path& file, uint64_t offset, std::span<const uint8_t> data) {
    os::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    return fd.ok() && PwriteAll(fd.get(), data.data(), data.size(), offset) && fd.Close();
}

}  // namespace cardgen
