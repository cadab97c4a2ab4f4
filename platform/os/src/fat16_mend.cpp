// Mending a FAT16 volume that a stopped write left behind. The volume's own writes leave at
// worst clusters in use that no entry holds and FAT copies that differ (Fat16Volume::
// WriteFileAt); this takes both out, judging the volume the way a file-system check does, and
// touches nothing when it finds damage of any other kind.
#include <cstring>

#include "os/bytes.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"

namespace os {

// A live directory entry and the chain it holds under the table walked.
struct Fat16Volume::Held {
    uint16_t first = 0;
    bool folder = false;
    uint32_t size = 0;
    std::vector<uint16_t> chain;
};

// Walks the root and every folder under it through `table`: false unless each live entry has
// a chain that is valid to its end, a file's exactly as long as its size needs, a folder's
// not empty, and no cluster is held twice. `owned` marks the clusters held.
bool Fat16Volume::WalkTree(const std::vector<uint8_t>& table, std::vector<Held>& held, std::vector<uint8_t>& owned) {
    held.clear();
    owned.assign(geo_.clusterLimit, 0);
    const uint32_t cb = geo_.ClusterBytes();
    std::vector<std::vector<uint8_t>> folders{root_};
    while (!folders.empty()) {
        const std::vector<uint8_t> dir = std::move(folders.back());
        folders.pop_back();
        // Every slot is looked at, past an end mark too, as a file-system check does.
        for (size_t at = 0; at + fat::kDirEntrySize <= dir.size(); at += fat::kDirEntrySize) {
            const uint8_t* e = &dir[at];
            if (e[0] == fat::kEntryEnd || e[0] == fat::kEntryDeleted || e[0] == '.' ||
                (e[fat::kAttr] & fat::kAttrVolumeLabel))  // labels and long-name slots
                continue;
            Held h{os::LoadU16(e + fat::kFirstCluster), (e[fat::kAttr] & fat::kAttrDirectory) != 0,
                   os::LoadU32(e + fat::kFileSize), {}};
            if (!ChainIn(geo_, table, h.first, h.chain)) return false;
            if (h.folder ? h.chain.empty() : h.chain.size() != (uint64_t{h.size} + cb - 1) / cb) return false;
            for (uint16_t c : h.chain)
                if (owned[c]++) return false;
            if (h.folder) {
                std::vector<uint8_t> bytes(h.chain.size() * size_t{cb});
                for (size_t i = 0; i < h.chain.size(); ++i)
                    if (!dev_->Read(geo_.ClusterOffset(h.chain[i]), &bytes[i * cb], cb)) return false;
                folders.push_back(std::move(bytes));
            }
            held.push_back(std::move(h));
        }
    }
    return true;
}

VolumeMend Fat16Volume::MendAllocation() {
    if (!LoadFat() || !LoadRoot()) return VolumeMend::kLeft;
    std::vector<std::vector<uint8_t>> copies(geo_.fatCount, fat_);
    for (uint32_t k = 1; k < geo_.fatCount; ++k)
        if (!dev_->Read(geo_.FatOffset(k), copies[k].data(), copies[k].size())) return VolumeMend::kLeft;

    // The volume's writes reach copy 0 first, so it is the newer one when the copies differ;
    // another copy is taken only when copy 0 does not describe the tree whole.
    std::vector<Held> held;
    std::vector<uint8_t> owned;
    size_t target = 0;
    while (target < copies.size() && !WalkTree(copies[target], held, owned)) ++target;
    if (target == copies.size()) return VolumeMend::kLeft;
    // A copy that gives one entry another whole chain of the same kind is a second opinion
    // this cannot settle; the clusters either names may hold the entry's data.
    std::vector<uint16_t> other;
    const uint32_t cb = geo_.ClusterBytes();
    for (const Held& h : held)
        for (size_t k = 0; k < copies.size(); ++k)
            if (k != target && ChainIn(geo_, copies[k], h.first, other) && other != h.chain &&
                (h.folder || other.size() == (uint64_t{h.size} + cb - 1) / cb))
                return VolumeMend::kLeft;

    std::vector<uint8_t> mended = copies[target];
    for (uint32_t c = fat::kFirstDataCluster; c < geo_.clusterLimit; ++c) {
        const uint16_t v = os::LoadU16(&mended[size_t{c} * 2]);
        if (v != fat::kFreeCluster && v != fat::kBadCluster && !owned[c])
            os::StoreU16(&mended[size_t{c} * 2], fat::kFreeCluster);
    }
    bool whole = true;
    for (const auto& copy : copies) whole = whole && copy == mended;
    if (!whole) {
        const size_t bps = geo_.bytesPerSector;
        for (uint32_t k = 0; k < geo_.fatCount; ++k)
            for (size_t s = 0; s * bps < mended.size(); ++s)
                if (std::memcmp(&copies[k][s * bps], &mended[s * bps], bps) != 0 &&
                    !Write(geo_.FatOffset(k) + s * bps, &mended[s * bps], bps))
                    return VolumeMend::kFailed;
    }
    fat_ = mended;
    fatLoaded_ = std::move(mended);
    return whole ? VolumeMend::kWhole : VolumeMend::kMended;
}

}  // namespace os
