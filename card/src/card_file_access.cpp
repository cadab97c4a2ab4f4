/*
 * Works on the files of a card drive by its letter. The file calls open os::CardFiles anew for the
 * letter, so nothing is kept between them. Writers get their files from FilesForWriting, which
 * hooks the writes, and pass their result through Written, which notes damage as a card event. The
 * search for the image file instead reads the FAT volume itself, to find where the file lies on
 * the whole disk.
 */
#include "card_file_access.h"

#include <fstream>
#include <vector>

#include "core/eventlog.h"
#include "os/card_files.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"
#include "os/bytes.h"
#include "os/drive_table.h"
#include "os/file_step.h"
#include "os/text.h"
#include "card/card_session.h"

namespace card {
namespace {

constexpr uint64_t kSector = 512;

// First sector of a partition on its disk ("start" in sysfs); 0 for a whole-disk volume.
std::optional<uint64_t> VolumeStartOnDisk(const os::DriveEntry& d) {
    if (d.volumeDevice == d.diskDevice) return 0;
    const auto name = std::filesystem::path(d.volumeDevice).filename().string();
    // sysfs counts in units of 512 bytes whatever the device's own block size, which is why
    // kSector fits.
    std::ifstream f("/sys/class/block/" + name + "/start");
    uint64_t start = 0;
    // A start that cannot be read gives no value, which keeps it apart from a true start of 0.
    if (!(f >> start)) return std::nullopt;
    return start;
}

}  // namespace

bool CardFileExists(char16_t letter, std::string_view name) {
    auto files = os::CardFiles::ForDrive(letter);
    return files && files->IsFile(name);
}

bool ReadCardFile(char16_t letter, std::string_view name, std::string& out, size_t maxBytes) {
    // Emptied first, so a failed read does not leave earlier contents behind.
    out.clear();
    auto files = os::CardFiles::ForDrive(letter);
    std::vector<uint8_t> bytes;
    if (!files || !files->Read(name, maxBytes, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

namespace {
// Every write to the volume is a moment a kill test may end the process at.
std::unique_ptr<os::CardFiles> FilesForWriting(char16_t letter) {
    auto files = os::CardFiles::ForDrive(letter);
    if (files)
        files->SetBeforeWrite([](uint64_t, size_t) {
            os::FileStep();
            return true;
        });
    return files;
}

// A write refused on a damaged volume is said as the library says its own.
bool Written(os::CardFiles& files, bool ok) {
    // Damage is looked up only after a failure. A write that failed for another reason returns
    // false without an event.
    if (!ok)
        if (auto damage = files.Damage()) NoteCardVolumeDamaged(DamageText(*damage));
    return ok;
}
}  // namespace

bool ReplaceCardFile(char16_t letter, std::string_view name, std::span<const uint8_t> data) {
    auto files = FilesForWriting(letter);
    os::FileStep();
    return files && Written(*files, files->Replace(name, data));
}

bool RemoveCardFile(char16_t letter, std::string_view name) {
    auto files = FilesForWriting(letter);
    if (!files) return false;
    // A missing file counts as removed, and the volume is not written.
    if (!files->IsFile(name)) return true;
    os::FileStep();
    return Written(*files, files->Remove(name));
}

std::optional<os::VolumeDamage> CardVolumeDamage(char16_t letter) {
    auto files = os::CardFiles::ForDrive(letter);
    // No value also comes back when the drive's files cannot be opened, so it does not prove that
    // the volume was examined.
    return files ? files->Damage() : std::nullopt;
}

void SyncCardForRawAccess(char16_t letter) {
    if (auto files = os::CardFiles::ForDrive(letter)) files->SyncForRawAccess();
}

bool ImageCardVolumeDamaged(char16_t letter) {
    // Writes through a mount must be on the volume before it is judged raw, as at hookup.
    SyncCardForRawAccess(letter);
    const auto damage = CardVolumeDamage(letter);
    if (damage) NoteCardVolumeDamaged(DamageText(*damage));
    return damage.has_value();
}

void LogDamagedCardNotWritten(char16_t letter, const std::u16string& damage) {
    const auto drive = os::FindDrive(letter);
    EvtLogPrintf(u"Card %c: (%s) not written, its file system is damaged: %s", letter,
                 drive ? drive->volumeDevice : std::string(), damage);
}

// Finds the file's directory entry, follows its cluster chain and compares its place with the
// expected sector. A test that fails gives no value.
std::optional<std::string> WholeCardHoldingImageFile(char16_t letter, uint32_t firstRawSector, uint64_t minBytes) {
    auto d = os::FindDrive(letter);
    if (!d || !d->mountDir.empty() || d->volumeDevice.empty() || d->diskDevice.empty()) return std::nullopt;
    auto start = VolumeStartOnDisk(*d);
    if (!start) return std::nullopt;
    auto vol = os::Fat16Volume::Open(os::RawDevice::Open(d->volumeDevice, false));
    uint8_t name[11];
    if (!vol || !os::MakeShortName("ZIZE.BIN", name) || !vol->LoadFat() || !vol->LoadRoot()) return std::nullopt;
    auto index = vol->Find(name);
    if (!index) return std::nullopt;
    const uint8_t* e = vol->Entry(*index);
    const uint64_t size = os::LoadU32(e + os::fat::kFileSize);
    std::vector<uint16_t> chain;
    // The empty chain is refused here because chain[0] is used below.
    if (size < minBytes || !vol->Chain(os::LoadU16(e + os::fat::kFirstCluster), chain) || chain.empty())
        return std::nullopt;
    const auto& g = vol->Geometry();
    // The chain has to cover the stated size: 3 clusters of 32768 bytes hold 98304, too few for a
    // file of 100000.
    if (uint64_t{chain.size()} * g.ClusterBytes() < size) return std::nullopt;
    // Clusters 5, 6, 7 pass and 5, 6, 9 do not, since after a gap the raw sectors would no longer
    // follow the file's offsets.
    for (size_t i = 1; i < chain.size(); ++i)
        if (chain[i] != chain[i - 1] + 1) return std::nullopt;
    // Compared in bytes from the start of the disk. A partition at sector 8192 with the first
    // cluster 1048576 bytes into it gives 5242880, which is raw sector 10240. The 64-bit factor
    // keeps the product from overflowing.
    if (*start * kSector + g.ClusterOffset(chain[0]) != uint64_t{firstRawSector} * kSector) return std::nullopt;
    return d->diskDevice;
}

}  // namespace card
