// Recognising area cards: a raw card keeps the area in raw sectors behind a small volume, an
// image card keeps it in the file "ZIZE.BIN" of its volume. Both are told by a probe record
// voted on over 8 copies.
#include <cstring>

#include "area_io.h"
#include "card_files.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/drive_table.h"
#include "os/raw_device.h"
#include "os/volume_info.h"

namespace plexmod {
namespace {

// "ZIZE.BIN" read through the card's files (mounted, or the library's own FAT16 code).
class ImageFileSectors final : public ISectorSource {
public:
    explicit ImageFileSectors(CardFiles& files) : files_(files) {}
    bool ReadSector(uint32_t sector, uint8_t* out) override {
        return files_.ReadAt(area::kImageFileName, uint64_t{sector} * area::kSectorSize, out, area::kSectorSize);
    }

private:
    CardFiles& files_;
};

bool Probe(ISectorSource& source, area::TwinRun run, bool image, uint32_t signature) {
    Record r{};
    auto sectors = area::CopySectors(run, image);
    return VoteCopies(source, sectors, r.data()) && os::LoadU32(r.data()) == signature && AreaCrcValid(r.data());
}

// The whole card of a drive letter, probed for `signature`.
bool ProbePhysicalDisk(char16_t letter, area::TwinRun run, uint32_t signature) {
    int32_t number = -1;
    if (!CardGetPhysicalDriveNumber(letter, &number)) return false;
    auto path = os::PhysicalDrivePath(number);
    if (!path) return false;
    auto dev = os::RawDevice::Open(*path, false);
    if (!dev) return false;
    HandleSectors source(dev->Handle());
    return Probe(source, run, false, signature);
}

bool IsRawCard(char16_t letter) {
    if (!letter || !UserIsAdmin()) return false;
    auto drive = os::FindDrive(letter);
    if (!drive) return false;
    os::VolumeInformation info;
    // A volume that cannot be asked counts as small.
    if (os::GetVolumeInformation(*drive, info) && info.totalBytes > area::kRawCardVolumeLimit) return false;
    return ProbePhysicalDisk(letter, area::kProbeZize, area::kSignatureZize);
}

bool IsImageCard(char16_t letter) {
    if (!letter) return false;
    if (UserIsAdmin() && !ProbePhysicalDisk(letter, area::kProbeVuzo, area::kSignatureVuzo)) return false;
    auto files = CardFiles::ForDrive(letter);
    if (!files || !files->IsFile(area::kImageFileName)) return false;
    ImageFileSectors source(*files);
    return Probe(source, area::kProbeZize, true, area::kSignatureZize);
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

extern "C" uint8_t CardIsRawCard(uint32_t drive) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return IsRawCard(DriveLetter(drive)) ? 1 : 0; });
}

extern "C" uint8_t CardIsImageCard(uint32_t drive) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return IsImageCard(DriveLetter(drive)) ? 1 : 0; });
}

extern "C" uint8_t CardIsUserAdmin() {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return UserIsAdmin() ? 1 : 0; });
}
