// Mending a FAT16 volume that a stopped write left behind. The volume's own writes leave at
// worst clusters in use that no entry holds and FAT copies that differ (Fat16Volume::
// WriteFileAt); this takes both out, judging the volume the way a file-system check does, and
// touches nothing when it finds damage of any other kind.
#include <algorithm>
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

const char* DamageName(VolumeDamageKind kind) {
    switch (kind) {
        case VolumeDamageKind::kNone: return "none";
        case VolumeDamageKind::kUnreadable: return "unreadable FAT or folder";
        case VolumeDamageKind::kBrokenChain: return "broken cluster chain";
        case VolumeDamageKind::kHeldTwice: return "cluster used twice";
        case VolumeDamageKind::kCopiesDisagree: return "FAT copies give a file different chains";
        case VolumeDamageKind::kNoWholeCopy: return "no FAT copy matches the file sizes";
    }
    return "unknown";
}

// Walks the root and every folder under it through `table`: whole when each live entry has a
// chain that is valid to its end, a file's exactly as long as its size needs, a folder's not
// empty, and no cluster is held twice. `owned` marks the clusters held. A file chain that is
// whole as far as its size needs and only wrong past that (too long, too short, or broken
// beyond) is what a stop between two FAT sectors of an in-place write leaves: a trace another
// copy may not show. Anything else is damage no stopped write of ours leaves.
Fat16Volume::Walk Fat16Volume::WalkTree(const std::vector<uint8_t>& table, std::vector<Held>& held,
                                        std::vector<uint8_t>& owned, VolumeDamage& found) {
    held.clear();
    owned.assign(geo_.clusterLimit, 0);
    const uint32_t cb = geo_.ClusterBytes();
    Walk result = Walk::kWhole;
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
            const uint64_t need = (uint64_t{h.size} + cb - 1) / cb;
            const bool valid = ChainIn(geo_, table, h.first, h.chain);
            if (h.folder ? !valid || h.chain.empty() : !valid && (h.chain.size() < need || h.chain.size() >= geo_.clusterLimit)) {
                found = {VolumeDamageKind::kBrokenChain, h.first};
                return Walk::kDamage;
            }
            if (!h.folder && (!valid || h.chain.size() != need)) {
                // Only the part the size needs is held; the walk goes on to look for damage.
                if (result == Walk::kWhole) found = {VolumeDamageKind::kNoWholeCopy, h.first};
                result = Walk::kStopTrace;
                h.chain.resize(std::min<size_t>(h.chain.size(), static_cast<size_t>(need)));
            }
            for (uint16_t c : h.chain)
                if (owned[c]++) {
                    found = {VolumeDamageKind::kHeldTwice, c};
                    return Walk::kDamage;
                }
            if (h.folder) {
                std::vector<uint8_t> bytes(h.chain.size() * size_t{cb});
                for (size_t i = 0; i < h.chain.size(); ++i)
                    if (!dev_->Read(geo_.ClusterOffset(h.chain[i]), &bytes[i * cb], cb)) {
                        found = {VolumeDamageKind::kUnreadable, h.first};
                        return Walk::kDamage;
                    }
                folders.push_back(std::move(bytes));
            }
            held.push_back(std::move(h));
        }
    }
    return result;
}

VolumeMend Fat16Volume::MendAllocation() { return Mend(true); }
VolumeMend Fat16Volume::JudgeAllocation() { return Mend(false); }

VolumeMend Fat16Volume::Mend(bool write) {
    damage_ = {VolumeDamageKind::kUnreadable, 0};
    if (!LoadFat() || !LoadRoot()) return VolumeMend::kLeft;
    std::vector<std::vector<uint8_t>> copies(geo_.fatCount, fat_);
    for (uint32_t k = 1; k < geo_.fatCount; ++k)
        if (!dev_->Read(geo_.FatOffset(k), copies[k].data(), copies[k].size())) return VolumeMend::kLeft;

    // The volume's writes reach copy 0 first, so it is the newer one when the copies differ;
    // another copy is taken only when copy 0 shows no more than the trace of a stopped write.
    std::vector<Held> held;
    std::vector<uint8_t> owned;
    size_t target = 0;
    for (; target < copies.size(); ++target) {
        VolumeDamage found;
        const Walk walk = WalkTree(copies[target], held, owned, found);
        if (walk == Walk::kWhole) break;
        if (target == 0) damage_ = found;
        if (target == 0 && walk == Walk::kDamage) return VolumeMend::kLeft;
    }
    if (target == copies.size()) return VolumeMend::kLeft;
    // A copy that gives one entry another whole chain of the same kind is a second opinion
    // this cannot settle; the clusters either names may hold the entry's data.
    std::vector<uint16_t> other;
    const uint32_t cb = geo_.ClusterBytes();
    for (const Held& h : held)
        for (size_t k = 0; k < copies.size(); ++k)
            if (k != target && ChainIn(geo_, copies[k], h.first, other) && other != h.chain &&
                (h.folder || other.size() == (uint64_t{h.size} + cb - 1) / cb)) {
                damage_ = {VolumeDamageKind::kCopiesDisagree, h.first};
                return VolumeMend::kLeft;
            }
    damage_ = {};

    std::vector<uint8_t> mended = copies[target];
    for (uint32_t c = fat::kFirstDataCluster; c < geo_.clusterLimit; ++c) {
        const uint16_t v = os::LoadU16(&mended[size_t{c} * 2]);
        if (v != fat::kFreeCluster && v != fat::kBadCluster && !owned[c])
            os::StoreU16(&mended[size_t{c} * 2], fat::kFreeCluster);
    }
    bool whole = true;
    for (const auto& copy : copies) whole = whole && copy == mended;
    if (!write) return whole ? VolumeMend::kWhole : VolumeMend::kMended;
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
