// A FAT16 volume read and written by the library itself: through the raw device of a card
// that is not mounted (or its image file), and for the FAT and root-directory work that needs
// raw access on any card. Only the root directory is handled; card files live there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "os/raw_device.h"
#include "os/volume_info.h"

namespace os {

struct FatGeometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t rootEntries = 0;
    uint32_t clusterLimit = 0;  // cluster numbers below this (and from 2) are valid

    uint32_t FatBytes() const { return bytesPerSector * sectorsPerFat; }
    uint64_t FatOffset(uint32_t copy) const {
        return uint64_t{reservedSectors} * bytesPerSector + uint64_t{copy} * FatBytes();
    }
    uint64_t RootOffset() const {
        return (uint64_t{reservedSectors} + uint64_t{fatCount} * sectorsPerFat) * bytesPerSector;
    }
    uint32_t RootBytes() const { return rootEntries * 32; }
    uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    uint64_t ClusterOffset(uint32_t c) const {
        return uint64_t{bytesPerSector} * ((uint64_t{c} - 2) * sectorsPerCluster + uint64_t{rootEntries} * 32 / bytesPerSector +
                                           uint64_t{fatCount} * sectorsPerFat + reservedSectors);
    }
    bool ValidCluster(uint32_t c) const { return c >= 2 && c < clusterLimit; }
    // Sane values only: what a checked boot sector gives, or a caller's record that was not
    // tampered with.
    bool Sane() const;
};

FatGeometry GeometryOf(const os::FatBootSector& boot);

enum class VolumeCheck {
    kUsable,
    kUnreadable,  // the boot sector could not be read
    kUnusable,    // not a FAT16 volume, or one that does not fit its device
};

// Reads and checks the boot sector of a device. A usable volume is FAT16, its root directory
// fills whole sectors (so no cluster overlaps it) and every sector the boot sector claims lies
// inside the device: addresses derived from it then never land on another structure or past
// the device's end.
VolumeCheck CheckVolume(os::RawDevice& device, os::FatBootSector& boot);

// The 11-byte directory name of a file name: upper-cased, the part before the last '.' from
// position 0, the part after it from position 8, blank-filled. False unless the name is 1 to
// 12 bytes.
bool MakeShortName(std::string_view name, uint8_t out[11]);

// DOS date and time of a Unix time (local), and the local calendar seconds of a DOS stamp.
void ToDosTime(int64_t unixTime, uint16_t& date, uint16_t& time);
int64_t DosCalendarSeconds(uint16_t date, uint16_t time);

// What mending a volume after an interrupted write found and did (Fat16Volume::MendAllocation).
enum class VolumeMend {
    kWhole,   // FAT copies equal, every cluster in use held by an entry: nothing written
    kMended,  // FAT copies made equal, clusters that no entry holds freed
    kLeft,    // damage that an interrupted write does not leave (a chain broken, too short or
              // held twice, copies naming different chains for one file): left as it is
    kFailed,  // a write of the mend failed (LastFailedWrite says where)
};

// The damage that made a mend leave a volume alone: what a file-system check has to settle.
enum class VolumeDamageKind : uint32_t {
    kNone = 0,
    kUnreadable = 1,      // the FAT or a folder could not be read
    kBrokenChain = 2,     // a chain ends in a free, bad or invalid cluster, or loops, before its size is
                          // covered (a folder's anywhere)
    kHeldTwice = 3,       // a cluster in two chains, or twice in one
    kCopiesDisagree = 4,  // the FAT copies give one entry two different whole chains
    kNoWholeCopy = 5,     // no FAT copy gives every entry a chain as long as its size
};
struct VolumeDamage {
    VolumeDamageKind kind = VolumeDamageKind::kNone;
    uint32_t cluster = 0;  // the entry's first cluster, or the cluster held twice
};
// A short English name of the kind, for the event log.
const char* DamageName(VolumeDamageKind kind);

class Fat16Volume {
public:
    // Reads and checks the boot sector; null unless it is a usable FAT16 volume (CheckVolume),
    // with the reason in *why when given.
    static std::unique_ptr<Fat16Volume> Open(std::unique_ptr<os::RawDevice> device, VolumeCheck* why = nullptr);
    Fat16Volume(os::RawDevice& device, const FatGeometry& geometry) : dev_(&device), geo_(geometry) {}
    const uint8_t* Entry(size_t index) const { return root_.data() + index * 32; }

    const FatGeometry& Geometry() const { return geo_; }
    os::RawDevice& Device() { return *dev_; }

    bool LoadFat();   // copy 0
    bool LoadRoot();
    std::vector<uint8_t>& Fat() { return fat_; }
    std::vector<uint8_t>& Root() { return root_; }
    uint16_t FatEntry(uint32_t cluster) const;
    void SetFatEntry(uint32_t cluster, uint16_t value);
    // Write the sectors of the FAT and of the root directory that changed since they were
    // loaded; the FAT to copy 0 whole before the next copy, so a stop between them leaves the
    // first copy the newer one.
    bool FlushFat();
    bool FlushRoot();

    // Root-directory index of the live entry with this name.
    std::optional<size_t> Find(const uint8_t name[11]) const;
    uint8_t* Entry(size_t index) { return root_.data() + index * 32; }

    // The cluster chain of a file; false on a broken or looping chain.
    bool Chain(uint16_t first, std::vector<uint16_t>& out) const;
    // The chain of a root entry, refused (false) when it is too short for the entry's size.
    bool FileChain(size_t index, std::vector<uint16_t>& out) const;
    // Device offset of byte `offset` of a file, when its chain reaches that far.
    std::optional<uint64_t> DeviceOffsetOf(size_t index, uint64_t offset) const;

    // Asked before every write to the device with its offset and length; false fails the write.
    void SetBeforeWrite(std::function<bool(uint64_t, size_t)> hook) { beforeWrite_ = std::move(hook); }

    // File operations on a root entry (FAT and root loaded).
    bool ReadFile(size_t index, size_t maxBytes, std::vector<uint8_t>& out);
    bool ReadFileAt(size_t index, uint64_t offset, void* buffer, size_t length);
    // Writes `length` bytes at `offset`, growing the file (and its chain) as needed; with
    // `truncate` the file ends after the written bytes. A file whose chain is shorter than its
    // size is refused before anything is written. The writes are ordered so that a stop after
    // any of them leaves at worst clusters that no entry holds, or FAT copies that differ in
    // them (see MendAllocation), never an entry whose chain and size disagree: new clusters
    // are filled and entered in the FAT before the directory entry names them, and clusters a
    // file gives up are freed only after its entry no longer names them. A file that keeps
    // clusters but needs another number of them is written whole to a new chain, which its
    // entry then names (in place only when the volume has no room for the new chain).
    bool WriteFileAt(size_t index, uint64_t offset, const uint8_t* data, size_t length, bool truncate);
    std::optional<size_t> CreateEntry(const uint8_t name[11]);
    bool RemoveEntry(size_t index);

    // Makes whole a volume that a stopped write left behind: picks the first FAT copy under
    // which every live entry of the tree (root and folders) has a whole chain of its size with
    // no cluster held twice, frees in it the clusters in use that no entry holds, and writes
    // it over every copy that differs, copy 0 first. Frees nothing that any entry's chain
    // holds; a volume with other damage is left to a file-system check. Loads FAT and root.
    VolumeMend MendAllocation();
    // The same judgement without a write: kMended says what a mend would put right.
    VolumeMend JudgeAllocation();
    // What the last mend or judgement that answered kLeft found.
    const VolumeDamage& Damage() const { return damage_; }
    // Device offset of the last write that failed.
    uint64_t LastFailedWrite() const { return lastFailedWrite_; }

private:
    struct Held;
    bool Write(uint64_t offset, const void* data, size_t length);
    static bool ChainIn(const FatGeometry& g, const std::vector<uint8_t>& table, uint32_t first,
                        std::vector<uint16_t>& out);
    enum class Walk { kWhole, kStopTrace, kDamage };
    Walk WalkTree(const std::vector<uint8_t>& table, std::vector<Held>& held, std::vector<uint8_t>& owned,
                  VolumeDamage& found);
    VolumeMend Mend(bool write);
    bool MoveToNewChain(size_t index, const std::vector<uint16_t>& chain, uint64_t offset, const uint8_t* data,
                        size_t length, uint64_t newSize, bool& moved);
    void Stamp(uint8_t* entry, uint64_t newSize);
    std::function<bool(uint64_t, size_t)> beforeWrite_;
    std::unique_ptr<os::RawDevice> owned_;
    os::RawDevice* dev_;
    FatGeometry geo_;
    std::vector<uint8_t> fat_, fatLoaded_, root_, rootLoaded_;
    uint64_t lastFailedWrite_ = 0;
    VolumeDamage damage_;
};

}  // namespace os
