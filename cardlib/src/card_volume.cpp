// Raw access to a card's FAT16 volume: boot sector, FAT, root directory, the FAT fingerprint
// of a file, moving a file's first cluster, and the scan for card drives.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "card_access.h"
#include "card_files.h"
#include "card_volume.h"
#include "os/fat16_layout.h"
#include "cardlib/plexmod_api.h"
#include "card_files.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/drive_table.h"
#include "os/raw_device.h"
#include "os/text.h"
#include "os/volume_info.h"

namespace plexmod {

// Every raw access takes its offsets from here, so a record that was never opened, was closed, or
// holds impossible values is turned away before any read or write.
std::optional<FatGeometry> VolumeGeometry(const CardVolume* v) {
    if (!v || v->handle < 0 || v->kind != 2) return std::nullopt;
    FatGeometry g;
    g.bytesPerSector = v->bytesPerSector;
    g.sectorsPerCluster = v->sectorsPerCluster;
    g.reservedSectors = v->reservedSectors;
    g.fatCount = v->fatCount;
    g.sectorsPerFat = v->sectorsPerFat;
    g.rootEntries = v->rootEntries;
    // Each FAT16 entry takes two bytes, so a FAT of 102400 bytes has room for 51200 entries. This
    // is an upper bound; the data area may hold fewer clusters.
    g.clusterLimit = g.FatBytes() / 2;
    if (!g.Sane()) return std::nullopt;
    return g;
}

// On success `v` owns an open descriptor that must be given to CloseCardVolume. On failure the
// handle stays invalid and `kind` stays 0, so VolumeGeometry refuses the record.
bool OpenCardVolume(char16_t letter, CardVolume& v) {
    std::memset(&v, 0, sizeof v);
    // Set apart from the clearing above, because 0 would pass the `handle < 0` tests as an open
    // descriptor.
    v.handle = kInvalidHandle;
    if (letter == 0) return false;
    auto drive = os::FindDrive(letter);
    os::VolumeInformation info;
    if (!drive || !os::GetVolumeInformation(*drive, info)) return false;
    // FAT12 is named apart from FAT16 here and refused: its 12-bit entries must never be read
    // as 16-bit ones.
    if (info.fileSystem != "FAT16" && info.fileSystem != "FAT") {
        ReportEvent(kEventUnsupportedFs, nullptr, nullptr);
        return false;
    }
    // A mounted volume may have changes that have not reached the device yet, so the sync has to
    // come before the raw open.
    if (!drive->mountDir.empty())
        if (auto files = CardFiles::ForDrive(letter)) files->SyncForRawAccess();
    auto dev = os::RawDevice::Open(drive->volumeDevice, true);
    // The second attempt keeps reading possible on a device that refuses the first.
    if (!dev) dev = os::RawDevice::Open(drive->volumeDevice, false);
    if (!dev) return false;
    os::FatBootSector boot;
    switch (CheckVolume(*dev, boot)) {  // the device is closed with `dev` on failure
        case VolumeCheck::kUsable: break;
        case VolumeCheck::kUnusable: ReportEvent(kEventUnsupportedFs, nullptr, nullptr); return false;
        case VolumeCheck::kUnreadable: return false;
    }
    v.bytesPerSector = boot.bytesPerSector;
    v.sectorsPerCluster = boot.sectorsPerCluster;
    v.reservedSectors = boot.reservedSectors;
    v.fatCount = boot.fatCount;
    v.sectorsPerFat = boot.sectorsPerFat;
    v.rootEntries = boot.rootEntries;
    v.kind = 2;
    v.drive = static_cast<uint8_t>(letter);
    // Release comes last, after every check: until then `dev` still owns the descriptor and closes
    // it on an early return.
    v.handle = dev->Release();
    return true;
}

// Gives 1 only when a close succeeded. The handle is invalidated in either case, so a second call
// returns 0 and cannot close a descriptor number that has since been reused.
uint32_t CloseCardVolume(CardVolume& v) {
    uint32_t r = v.handle >= 0 && close(static_cast<int>(v.handle)) == 0 ? 1 : 0;
    v.handle = kInvalidHandle;
    return r;
}

// Compares the 11-byte short name as it is stored on disk. `entry` and `index` are written only on
// a match, so callers may rely on what they put there before.
bool FindRootEntry(const CardVolume* v, std::string_view name, uint8_t* entry, std::optional<size_t>* index) {
    auto g = VolumeGeometry(v);
    if (!g) return false;
    uint8_t want[11];
    if (!MakeShortName(name, want)) return false;
    auto dev = os::RawDevice::Attach(static_cast<int>(v->handle));
    if (!dev) return false;
    // Reads at least one sector and at most the larger of a sector and kSectorBufferSize; root
    // entries beyond that are not searched.
    size_t bytes = std::max<size_t>(g->bytesPerSector, std::min<size_t>(fat::kSectorBufferSize, g->RootBytes()));
    std::vector<uint8_t> root(bytes);
    if (!dev->Read(g->RootOffset(), root.data(), root.size())) return false;
    for (size_t i = 0; (i + 1) * 32 <= root.size(); ++i) {
        const uint8_t* e = &root[i * 32];
        // The end mark means that no later entry has been used, so the scan can stop.
        if (e[0] == fat::kEntryEnd) break;
        if (std::memcmp(e, want, 11) == 0) {
            std::memcpy(entry, e, 32);
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

}  // namespace plexmod

using namespace plexmod;

extern "C" uint8_t CardOpenVolume(uint32_t drive, CardVolume* volume) {
    return Guard<uint8_t>(0, [&] { return volume && OpenCardVolume(DriveLetter(drive), *volume) ? 1 : 0; });
}

extern "C" uint32_t CardCloseVolume(CardVolume* volume) {
    return Guard<uint32_t>(0, [&] { return volume ? CloseCardVolume(*volume) : 0; });
}

extern "C" uint8_t CardGetFatSize(const CardVolume* volume, uint32_t* size) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (size) *size = 0;
        if (!volume || !size) return 0;
        *size = volume->bytesPerSector * volume->sectorsPerFat;
        return 1;
    });
}

// `length` is the buffer's size on entry and the bytes read on return; a failure leaves it
// unchanged.
extern "C" uint8_t CardReadFat(const CardVolume* volume, uint32_t copy, void* buffer, uint32_t* length,
                               uint32_t offset) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        auto g = VolumeGeometry(volume);
        if (!g || !buffer || !length || copy >= g->fatCount || offset >= g->FatBytes()) return 0;
        // Cuts the request at the end of this FAT copy: with 1024 bytes of FAT, offset 1000 and
        // length 100, 24 bytes are read. The offset was checked above, so the subtraction cannot
        // wrap.
        uint32_t n = std::min(*length, g->FatBytes() - offset);
        auto dev = os::RawDevice::Attach(static_cast<int>(volume->handle));
        if (!dev || !dev->Read(g->FatOffset(copy) + offset, buffer, n)) return 0;
        *length = n;
        return 1;
    });
}

extern "C" uint8_t CardFindRootEntry(const CardVolume* volume, const char16_t* name, uint8_t* entry32) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!entry32) return 0;
        // Cleared before the name is checked, so every failure with a valid buffer leaves 32 zero
        // bytes.
        std::memset(entry32, 0, 32);
        if (!name) return 0;
        return FindRootEntry(volume, os::ToUtf8(name), entry32, nullptr) ? 1 : 0;
    });
}

extern "C" uint8_t CardGetFatFingerprint(uint32_t drive, const char16_t* name, FatFingerprint* out) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!out) return 0;
        std::memset(out, 0xFF, sizeof *out);
        if (!name) return 0;
        return FatFingerprintOf(DriveLetter(drive), os::ToUtf8(name), *out) ? 1 : 0;
    });
}

namespace plexmod {

// Combines the file's size and first cluster with checksums of the first FAT copy. Fields are
// filled as they are found, so after a failure some may be set while the rest keep 0xFF; the
// result counts only when true is returned.
bool FatFingerprintOf(char16_t letter, std::string_view name, FatFingerprint& out) {
    std::memset(&out, 0xFF, sizeof out);
    auto files = OpenCardFiles(letter);
    if (!files) return false;
    auto size = files->Size(name);
    if (!size) return false;
    // Counts whole 512-byte units and drops a remainder: 1000 bytes give 1.
    out.size = static_cast<uint32_t>(*size / 512);
    CardVolume v;
    if (!OpenCardVolume(letter, v)) return false;
    // Closes the volume on every return below. It is declared after `v`, so it runs while `v`
    // still exists.
    struct Closer {
        CardVolume& v;
        ~Closer() { CloseCardVolume(v); }
    } closer{v};
    uint8_t entry[32];
    if (!FindRootEntry(&v, name, entry, nullptr)) return false;
    out.firstCluster = os::LoadU16(entry + fat::kFirstCluster);
    // The dereference is sound because FindRootEntry has just succeeded, which requires a valid
    // geometry for the same record.
    auto g = *VolumeGeometry(&v);
    std::vector<uint8_t> table(g.FatBytes());
    auto dev = os::RawDevice::Attach(static_cast<int>(v.handle));
    if (!dev || !dev->Read(g.FatOffset(0), table.data(), table.size())) return false;
    // 256 sectors of 512 bytes hold all 65536 entries that FAT16 can number. Slots past the
    // volume's own FAT size keep 0xFF.
    const uint32_t sectors = std::min<uint32_t>(g.sectorsPerFat, 256);
    for (uint32_t i = 0; i < sectors; ++i)
        out.sectorCrcs[i] = CardCrc8(&table[size_t{i} * g.bytesPerSector], g.bytesPerSector);
    // Covers the first FAT sector without its first four bytes, the two reserved entries, which
    // belong to no cluster.
    out.partialCrc = CardCrc8(&table[4], g.bytesPerSector - 4);
    return true;
}

}  // namespace plexmod

// Moves only the first cluster of a file: its data is copied, the root entry is redirected, and
// the FAT link passes to the new cluster. The rest of the chain stays where it is.
extern "C" uint8_t CardRelocateFirstCluster(const CardVolume* volume, const char16_t* name, uint16_t start,
                                            uint16_t n) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        auto g = VolumeGeometry(volume);
        if (!g || !name) return 0;
        uint8_t entry[32];
        std::optional<size_t> index;
        if (!FindRootEntry(volume, os::ToUtf8(name), entry, &index)) return 0;
        auto dev = os::RawDevice::Attach(static_cast<int>(volume->handle));
        if (!dev) return 0;
        // The record's FAT size bounds cluster numbers only loosely; the boot sector's cluster
        // count keeps the copied cluster inside the data area.
        os::FatBootSector boot;
        if (CheckVolume(*dev, boot) != VolumeCheck::kUsable) return 0;
        const FatGeometry onCard = GeometryOf(boot);
        // All offsets below come from the caller's record, so each field that positions the FAT,
        // root directory or data must match the card now in the drive. A record left from another
        // card is refused before anything is written.
        if (onCard.bytesPerSector != g->bytesPerSector || onCard.sectorsPerCluster != g->sectorsPerCluster ||
            onCard.reservedSectors != g->reservedSectors || onCard.fatCount != g->fatCount ||
            onCard.sectorsPerFat != g->sectorsPerFat || onCard.rootEntries != g->rootEntries)
            return 0;
        g->clusterLimit = onCard.clusterLimit;
        Fat16Volume fatv(*dev, *g);
        // A cluster taken from the FAT of a damaged volume may hold a user's file.
        if (fatv.JudgeAllocation() == VolumeMend::kLeft) {
            ReportVolumeDamage(fatv.Damage());
            return 0;
        }
        if (!fatv.LoadFat()) return 0;
        const uint32_t oldCluster = os::LoadU16(entry + fat::kFirstCluster);
        // The n-th free entry at or after `start`.
        uint32_t newCluster = 0;
        uint32_t seen = 0;
        // `n` counts from 0. With start 10, n 2 and free entries 12, 15 and 20, the choice is 20.
        // The bound keeps both bytes of entry c inside the loaded FAT.
        for (uint32_t c = start; size_t{c} * 2 + 1 < fatv.Fat().size(); ++c) {
            if (fatv.FatEntry(c) != fat::kFreeCluster) continue;
            if (seen++ == n) {
                newCluster = c;
                break;
            }
        }
        // `newCluster` is still 0 when too few free entries were found, and this check then ends
        // the call with the card untouched.
        if (!g->ValidCluster(oldCluster) || !g->ValidCluster(newCluster)) return 0;
        // A failed write is reported: the writes before it may already have changed the card.
        auto write = [&](uint64_t offset, const void* bytes, size_t length) {
            if (dev->Write(offset, bytes, length)) return true;
            uint32_t sector = static_cast<uint32_t>(offset / 512);
            ReportEvent(kEventSectorWrite, &sector, nullptr);
            return false;
        };
        // The data must be in the new cluster before the root entry points to it. A failure here
        // leaves the file on its old cluster.
        if (newCluster != oldCluster) {
            std::vector<uint8_t> data(g->ClusterBytes());
            if (!dev->Read(g->ClusterOffset(oldCluster), data.data(), data.size()) ||
                !write(g->ClusterOffset(newCluster), data.data(), data.size()))
                return 0;
        }
        // Keeps the old cluster's successor. For a chain 5, 6, 7 moved to 20, entry 20 receives
        // the link to 6 and the file reads 20, 6, 7.
        const uint16_t link = fatv.FatEntry(oldCluster);
        os::StoreU16(entry + fat::kFirstCluster, static_cast<uint16_t>(newCluster));
        // `index` is set because FindRootEntry succeeded. If this write fails, neither FAT copy
        // has been touched.
        if (!write(g->RootOffset() + *index * 32, entry, 32)) return 0;
        bool ok = true;
        uint8_t zero[2] = {0, 0}, linkBytes[2];
        os::StoreU16(linkBytes, link);
        for (uint32_t copy = 0; copy < g->fatCount; ++copy) {
            // The write stands before `&& ok` so that it runs even after an earlier failure; the
            // other order would skip the remaining FAT copies.
            ok = write(g->FatOffset(copy) + oldCluster * 2, zero, 2) && ok;
            ok = write(g->FatOffset(copy) + newCluster * 2, linkBytes, 2) && ok;
        }
        return ok ? 1 : 0;
    });
}

// Returns 1 or 0, not the number of drives. The caller counts letters up to the first zero, or up
// to `capacity`, since a full list has no terminator.
extern "C" uint32_t CardEnumDrives(char16_t* letters, uint32_t capacity) {
    return Guard<uint32_t>(0, [&]() -> uint32_t {
        if (!letters || capacity == 0) return 0;
        std::fill(letters, letters + capacity, u'\0');
        uint32_t stored = 0;
        // A volume we cannot classify is skipped; it does not end the scan.
        for (const auto& d : os::ListDrives()) {
            if (d.volumeDevice.empty()) continue;  // a folder, not a volume
            if (!(d.removable || d.usb)) continue;
            letters[stored++] = d.letter;
            if (stored == capacity) break;
        }
        return stored > 0 ? 1 : 0;
    });
}

// `number` is -1 after any failure, including a drive that has no disk number.
extern "C" uint8_t CardGetPhysicalDriveNumber(uint32_t drive, int32_t* number) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!number) return 0;
        *number = -1;
        char16_t letter = DriveLetter(drive);
        if (!letter) return 0;
        auto d = os::FindDrive(letter);
        if (!d || d->diskNumber < 0) return 0;
        *number = d->diskNumber;
        return 1;
    });
}
