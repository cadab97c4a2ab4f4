/*
 * Reads and changes files in the root folder of a FAT16 volume through a raw device. Open checks
 * the boot sector and sets up the geometry; LoadFat and LoadRoot fill the tables in memory that
 * the chain and entry methods work on. Changes to these reach the device through FlushFat and
 * FlushRoot, while file data is written directly. New chains go to the FAT before an entry names
 * them, and an entry lets go of clusters before the FAT frees them.
 */
#include "os/fat16_volume.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "os/fat16_layout.h"
#include "os/bytes.h"
#include "os/clock.h"

namespace os {

// Clusters are numbered from 2 and clusterLimit is one past the last, so it must exceed 2, and the
// FAT must have two bytes for each number below it.
bool FatGeometry::Sane() const {
    auto pow2 = [](uint32_t v) { return v && !(v & (v - 1)); };
    return pow2(bytesPerSector) && bytesPerSector >= 128 && bytesPerSector <= fat::kSectorBufferSize &&
           pow2(sectorsPerCluster) && reservedSectors > 0 && fatCount > 0 && sectorsPerFat > 0 &&
           clusterLimit > 2 && clusterLimit <= FatBytes() / 2;
}

FatGeometry GeometryOf(const os::FatBootSector& b) {
    FatGeometry g;
    g.bytesPerSector = b.bytesPerSector;
    g.sectorsPerCluster = b.sectorsPerCluster;
    g.reservedSectors = b.reservedSectors;
    g.fatCount = b.fatCount;
    g.sectorsPerFat = b.sectorsPerFat;
    g.rootEntries = b.rootEntries;
    // Numbering from 2 makes 1000 clusters a limit of 1002; a FAT too short for that lowers the
    // limit to the entries it holds.
    g.clusterLimit = std::min<uint32_t>(b.clusterCount + 2, g.FatBytes() / 2);
    return g;
}

// Fills the space-padded, upper-case form that Find compares: "readme.txt" becomes "README  TXT",
// split at the last dot. An empty name or one over 12 characters gives false and leaves out all
// spaces.
bool MakeShortName(std::string_view name, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    if (name.empty() || name.size() > 12) return false;
    size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    for (size_t i = 0; i < base.size() && i < 11; ++i)
        out[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(base[i])));
    for (size_t i = 0; i < ext.size() && 8 + i < 11; ++i)
        out[8 + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(ext[i])));
    return true;
}

// The year has seven bits counted from 1980, hence the clamp to 2107, and seconds are kept halved:
// 13:45:30 becomes (13 << 11) | (45 << 5) | 15 = 28079.
void ToDosTime(int64_t unixTime, uint16_t& date, uint16_t& time) {
    std::tm t = os::LocalTime(unixTime);
    int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// No time zone is applied, so the result fits comparison with another such stamp, not with Unix
// time.
int64_t DosCalendarSeconds(uint16_t date, uint16_t time) {
    // Days from civil (proleptic Gregorian), so two stamps compare as calendar values.
    int y = 1980 + (date >> 9), m = (date >> 5) & 15, d = date & 31;
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1980, y is 1979, era 4, yoe 379 and doy 306, so doe is 138732 and days 3652,
    // counted from 1 January 1970.
    int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
}

VolumeCheck CheckVolume(os::RawDevice& device, os::FatBootSector& boot) {
    std::vector<uint8_t> sector(512);
    if (!device.Read(0, sector.data(), sector.size())) return VolumeCheck::kUnreadable;
    if (!os::ParseFatBootSector(sector, boot) || boot.fatBits != 16) return VolumeCheck::kUnusable;
    if (uint64_t{boot.rootEntries} * 32 % boot.bytesPerSector != 0) return VolumeCheck::kUnusable;
    const uint64_t volumeBytes = uint64_t{boot.totalSectors} * boot.bytesPerSector;
    const uint64_t deviceBytes = device.Size();
    if (deviceBytes == 0 || volumeBytes > deviceBytes) return VolumeCheck::kUnusable;
    return VolumeCheck::kUsable;
}

// A null device is reported through why as unreadable. The volume is built on a reference to the
// device, then takes ownership of that same object.
std::unique_ptr<Fat16Volume> Fat16Volume::Open(std::unique_ptr<os::RawDevice> device, VolumeCheck* why) {
    if (why) *why = VolumeCheck::kUnreadable;
    if (!device) return nullptr;
    os::FatBootSector boot;
    VolumeCheck check = CheckVolume(*device, boot);
    if (why) *why = check;
    if (check != VolumeCheck::kUsable) return nullptr;
    auto v = std::make_unique<Fat16Volume>(*device, GeometryOf(boot));
    v->owned_ = std::move(device);
    return v;
}

bool Fat16Volume::LoadFat() {
    fat_.assign(geo_.FatBytes(), 0);
    if (!dev_->Read(geo_.FatOffset(0), fat_.data(), fat_.size())) return false;
    fatLoaded_ = fat_;
    return true;
}

bool Fat16Volume::LoadRoot() {
    root_.assign(geo_.RootBytes(), 0);
    if (!dev_->Read(geo_.RootOffset(), root_.data(), root_.size())) return false;
    rootLoaded_ = root_;
    return true;
}

uint16_t Fat16Volume::FatEntry(uint32_t c) const {
    return size_t{c} * 2 + 1 < fat_.size() ? os::LoadU16(&fat_[size_t{c} * 2]) : fat::kEndOfChain;
}

void Fat16Volume::SetFatEntry(uint32_t c, uint16_t value) {
    if (size_t{c} * 2 + 1 < fat_.size()) os::StoreU16(&fat_[size_t{c} * 2], value);
}

// The volume's changes pass through here, so beforeWrite_ learns the place and length first; its
// refusal counts as a failed write and leaves the device untouched.
bool Fat16Volume::Write(uint64_t offset, const void* data, size_t length) {
    if ((!beforeWrite_ || beforeWrite_(offset, length)) && dev_->Write(offset, data, length)) return true;
    lastFailedWrite_ = offset;
    return false;
}

// Changed sectors go to copy 0 first, then to the next copy. fatLoaded_ moves on only after the
// last write, so a repeated call after a failure writes them to every copy again.
bool Fat16Volume::FlushFat() {
    const size_t bps = geo_.bytesPerSector;
    for (uint32_t copy = 0; copy < geo_.fatCount; ++copy)
        for (size_t s = 0; s * bps < fat_.size(); ++s)
            if (std::memcmp(&fat_[s * bps], &fatLoaded_[s * bps], bps) != 0 &&
                !Write(geo_.FatOffset(copy) + s * bps, &fat_[s * bps], bps))
                return false;
    fatLoaded_ = fat_;
    return true;
}

bool Fat16Volume::FlushRoot() {
    const size_t bps = geo_.bytesPerSector;
    for (size_t s = 0; s * bps < root_.size(); ++s) {
        size_t n = std::min(bps, root_.size() - s * bps);
        if (std::memcmp(&root_[s * bps], &rootLoaded_[s * bps], n) == 0) continue;
        if (!Write(geo_.RootOffset() + s * bps, &root_[s * bps], n)) return false;
    }
    rootLoaded_ = root_;
    return true;
}

// The name must be in MakeShortName's form, as all 11 bytes are compared. The slot number returned
// is the index the file methods take; a folder of that name matches too.
std::optional<size_t> Fat16Volume::Find(const uint8_t name[11]) const {
    for (size_t i = 0; (i + 1) * 32 <= root_.size(); ++i) {
        const uint8_t* e = &root_[i * 32];
        if (e[0] == fat::kEntryEnd) break;
        if (e[0] == fat::kEntryDeleted || e[fat::kAttr] == fat::kAttrLongName || (e[fat::kAttr] & fat::kAttrVolumeLabel))
            continue;
        if (std::memcmp(e, name, 11) == 0) return i;
    }
    return std::nullopt;
}

// First cluster 0 means an empty chain and is valid. On false, out keeps the clusters gathered so
// far, which WalkTree uses to judge how much of a file is whole.
bool Fat16Volume::ChainIn(const FatGeometry& g, const std::vector<uint8_t>& table, uint32_t first,
                          std::vector<uint16_t>& out) {
    out.clear();
    if (first == 0) return true;
    uint32_t c = first;
    while (true) {
        // The length check ends a chain that loops: 5, 6, 5, 6 and so on fails once clusterLimit
        // clusters are gathered.
        if (!g.ValidCluster(c) || out.size() >= g.clusterLimit) return false;
        out.push_back(static_cast<uint16_t>(c));
        const uint16_t next = size_t{c} * 2 + 1 < table.size() ? os::LoadU16(&table[size_t{c} * 2]) : fat::kEndOfChain;
        if (next >= fat::kEndOfChainMin) return true;
        c = next;
    }
}

bool Fat16Volume::Chain(uint16_t first, std::vector<uint16_t>& out) const { return ChainIn(geo_, fat_, first, out); }

// Spare clusters are accepted, missing ones are not: with 2048-byte clusters a file of 5000 bytes
// needs three, as two hold 4096.
bool Fat16Volume::FileChain(size_t index, std::vector<uint16_t>& out) const {
    const uint8_t* e = Entry(index);
    const uint32_t size = os::LoadU32(e + fat::kFileSize);
    return Chain(os::LoadU16(e + fat::kFirstCluster), out) && uint64_t{out.size()} * geo_.ClusterBytes() >= size;
}

// The offset is checked against the chain, not the file size. With 2048-byte clusters, offset 5000
// lies 904 bytes into chain[2].
std::optional<uint64_t> Fat16Volume::DeviceOffsetOf(size_t index, uint64_t offset) const {
    std::vector<uint16_t> chain;
    const uint32_t cb = geo_.ClusterBytes();
    if (!Chain(os::LoadU16(Entry(index) + fat::kFirstCluster), chain) || offset / cb >= chain.size())
        return std::nullopt;
    return geo_.ClusterOffset(chain[static_cast<size_t>(offset / cb)]) + offset % cb;
}

// A range reaching past the file's end fails instead of being shortened. FileChain ensures a
// cluster for each byte below the size, so chain[ci] exists.
bool Fat16Volume::ReadFileAt(size_t index, uint64_t offset, void* buffer, size_t length) {
    const uint8_t* e = Entry(index);
    uint32_t size = os::LoadU32(e + fat::kFileSize);
    if (offset + length > size) return false;
    std::vector<uint16_t> chain;
    const uint32_t cb = geo_.ClusterBytes();
    if (!FileChain(index, chain)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        uint64_t pos = offset + done;
        size_t ci = static_cast<size_t>(pos / cb);
        uint32_t within = static_cast<uint32_t>(pos % cb);
        size_t n = std::min<size_t>(length - done, cb - within);
        if (!dev_->Read(geo_.ClusterOffset(chain[ci]) + within, out + done, n)) return false;
        done += n;
    }
    return true;
}

bool Fat16Volume::ReadFile(size_t index, size_t maxBytes, std::vector<uint8_t>& out) {
    uint32_t size = os::LoadU32(Entry(index) + fat::kFileSize);
    out.assign(std::min<size_t>(size, maxBytes), 0);
    return ReadFileAt(index, 0, out.data(), out.size());
}

// Changes only the entry in memory; the caller flushes the root. newSize must fit 32 bits, which
// WriteFileAt checks.
void Fat16Volume::Stamp(uint8_t* e, uint64_t newSize) {
    os::StoreU32(e + fat::kFileSize, static_cast<uint32_t>(newSize));
    uint16_t date, time;
    ToDosTime(os::NowUnix(), date, time);
    os::StoreU16(e + fat::kWriteDate, date);
    os::StoreU16(e + fat::kWriteTime, time);
    os::StoreU16(e + fat::kAccessDate, date);
}

// With truncate the file ends where the write ends, even if it was longer; without it the size
// never shrinks.
bool Fat16Volume::WriteFileAt(size_t index, uint64_t offset, const uint8_t* data, size_t length, bool truncate) {
    uint8_t* e = Entry(index);
    uint32_t size = os::LoadU32(e + fat::kFileSize);
    uint64_t end = offset + length;
    uint64_t newSize = truncate ? end : std::max<uint64_t>(size, end);
    if (newSize > 0xFFFFFFFFull) return false;
    const uint32_t cb = geo_.ClusterBytes();
    std::vector<uint16_t> chain;
    // A chain shorter than the file is damage: growing it would link free (or stray) clusters
    // into the file where its lost data was, so it is left for a file-system check instead.
    if (!FileChain(index, chain)) return false;
    size_t needed = static_cast<size_t>((newSize + cb - 1) / cb);
    // A file that keeps clusters but needs another number of them moves: cut or lengthened in
    // place, its chain and its size would disagree between the FAT write and the entry's.
    if (!chain.empty() && needed != 0 && needed != chain.size()) {
        // True with moved still false means there was no room for a second chain; the code below
        // then grows or cuts the old one.
        bool moved = false;
        if (!MoveToNewChain(index, chain, offset, data, length, newSize, moved)) return false;
        if (moved) return true;
    }
    // Grow the chain first-fit; the new clusters are linked in memory and reach the card
    // only after the data is written.
    uint32_t probe = 2;
    while (chain.size() < needed) {
        while (probe < geo_.clusterLimit && FatEntry(probe) != fat::kFreeCluster) ++probe;
        if (probe >= geo_.clusterLimit) return false;  // volume full
        SetFatEntry(probe, fat::kEndOfChain);
        if (chain.empty()) os::StoreU16(e + fat::kFirstCluster, static_cast<uint16_t>(probe));
        else SetFatEntry(chain.back(), static_cast<uint16_t>(probe));
        chain.push_back(static_cast<uint16_t>(probe));
    }
    // Bytes between the old end and the write are zeroed so no stale data becomes file content.
    std::vector<uint8_t> buffer;
    uint64_t from = offset;
    if (offset > size) {
        buffer.assign(static_cast<size_t>(offset - size), 0);
        from = size;
    }
    buffer.insert(buffer.end(), data, data + length);
    size_t done = 0;
    while (done < buffer.size()) {
        uint64_t pos = from + done;
        size_t ci = static_cast<size_t>(pos / cb);
        uint32_t within = static_cast<uint32_t>(pos % cb);
        size_t n = std::min<size_t>(buffer.size() - done, cb - within);
        if (!Write(geo_.ClusterOffset(chain[ci]) + within, buffer.data() + done, n)) return false;
        done += n;
    }
    if (chain.size() > needed) {
        // The entry lets go of the clusters before the FAT frees them.
        if (needed == 0) os::StoreU16(e + fat::kFirstCluster, 0);
        Stamp(e, newSize);
        if (!FlushRoot()) return false;
        for (size_t i = needed; i < chain.size(); ++i) SetFatEntry(chain[i], fat::kFreeCluster);
        if (needed > 0) SetFatEntry(chain[needed - 1], fat::kEndOfChain);
        return FlushFat();
    }
    // The FAT goes first, so the entry is not written with a size or first cluster whose chain
    // failed to reach the device.
    Stamp(e, newSize);
    return FlushFat() && FlushRoot();
}

// Until the root flush the entry on the device names the untouched old chain, and after it the
// complete new one. The new size must not be 0, as fresh[0] is used; WriteFileAt sees to that.
bool Fat16Volume::MoveToNewChain(size_t index, const std::vector<uint16_t>& chain, uint64_t offset,
                                 const uint8_t* data, size_t length, uint64_t newSize, bool& moved) {
    moved = false;
    const uint32_t cb = geo_.ClusterBytes();
    const size_t needed = static_cast<size_t>((newSize + cb - 1) / cb);
    // Free clusters are only noted here, not marked in fat_, so a failed read or write in the copy
    // loop leaves the table as it was.
    std::vector<uint16_t> fresh;
    for (uint32_t c = 2; c < geo_.clusterLimit && fresh.size() < needed; ++c)
        if (FatEntry(c) == fat::kFreeCluster) fresh.push_back(static_cast<uint16_t>(c));
    if (fresh.size() < needed) return true;  // no room for both chains: the caller works in place
    uint8_t* e = Entry(index);
    const uint64_t size = os::LoadU32(e + fat::kFileSize);
    const uint64_t end = offset + length;
    std::vector<uint8_t> cluster(cb);
    for (size_t i = 0; i < needed; ++i) {
        // The old bytes of this cluster, zeros past the old end, and the written bytes over them.
        const uint64_t from = uint64_t{i} * cb;
        std::fill(cluster.begin(), cluster.end(), 0);
        if (i < chain.size() && from < size &&
            !dev_->Read(geo_.ClusterOffset(chain[i]), cluster.data(), static_cast<size_t>(std::min<uint64_t>(cb, size - from))))
            return false;
        // The part of the write that falls in this cluster: for 3000 bytes at offset 1000 and
        // 2048-byte clusters, i = 1 gives 2048 to 4000, taken from data + 1048.
        const uint64_t lo = std::max(from, offset), hi = std::min(from + cb, end);
        if (lo < hi) std::memcpy(&cluster[lo - from], data + (lo - offset), static_cast<size_t>(hi - lo));
        if (!Write(geo_.ClusterOffset(fresh[i]), cluster.data(), cluster.size())) return false;
    }
    for (size_t i = 0; i < needed; ++i) SetFatEntry(fresh[i], i + 1 < needed ? fresh[i + 1] : fat::kEndOfChain);
    if (!FlushFat()) return false;
    os::StoreU16(e + fat::kFirstCluster, fresh[0]);
    Stamp(e, newSize);
    if (!FlushRoot()) return false;
    // Freed only once the entry on the device names the new chain; freed earlier, a stop could
    // leave the file on free clusters.
    for (uint16_t c : chain) SetFatEntry(c, fat::kFreeCluster);
    moved = true;
    return FlushFat();
}

// Takes the first deleted or unused slot without looking for the same name, so a caller that wants
// no duplicate uses Find first. Size and first cluster stay zero: a valid empty file.
std::optional<size_t> Fat16Volume::CreateEntry(const uint8_t name[11]) {
    for (size_t i = 0; (i + 1) * 32 <= root_.size(); ++i) {
        uint8_t* e = Entry(i);
        if (e[0] != fat::kEntryEnd && e[0] != fat::kEntryDeleted) continue;
        std::memset(e, 0, 32);
        std::memcpy(e, name, 11);
        e[fat::kAttr] = fat::kAttrArchive;
        uint16_t date, time;
        ToDosTime(os::NowUnix(), date, time);
        os::StoreU16(e + fat::kCreateDate, date);
        os::StoreU16(e + fat::kCreateTime, time);
        os::StoreU16(e + fat::kWriteDate, date);
        os::StoreU16(e + fat::kWriteTime, time);
        os::StoreU16(e + fat::kAccessDate, date);
        if (!FlushRoot()) return std::nullopt;
        return i;
    }
    return std::nullopt;  // root directory full
}

bool Fat16Volume::RemoveEntry(size_t index) {
    uint8_t* e = Entry(index);
    std::vector<uint16_t> chain;
    bool chainOk = Chain(os::LoadU16(e + fat::kFirstCluster), chain);
    e[0] = fat::kEntryDeleted;
    // The entry goes first: a stop before the FAT flush then leaves clusters no entry holds, not a
    // live entry whose clusters are free.
    if (!FlushRoot()) return false;
    // A broken chain does not stop the removal, but its clusters stay in use, since its links may
    // lead into another file.
    if (chainOk)
        for (uint16_t c : chain) SetFatEntry(c, fat::kFreeCluster);
    return FlushFat();
}

}  // namespace os
