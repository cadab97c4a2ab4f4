// The mount table and the drive-map file: the input up to its first NUL is a mountinfo text,
// the rest a drive-map file. The letter table is then built from both with block-device facts
// made up from the device numbers, so no real device is looked at.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "os/drive_table.h"

namespace {

class MadeUpBlocks : public os::IBlockInfo {
public:
    std::optional<os::BlockFacts> Facts(unsigned major, unsigned minor) const override {
        if (major % 3 == 0) return std::nullopt;
        os::BlockFacts f;
        f.volumeDevice = "/dev/fz" + std::to_string(minor);
        f.diskDevice = "/dev/fz";
        f.diskNumber = static_cast<int>(minor % 4);
        f.usb = minor & 1;
        f.removable = minor & 2;
        f.readOnly = minor & 4;
        f.sizeBytes = uint64_t{major} << 20;
        return f;
    }
    std::optional<os::BlockFacts> FactsOfPath(const std::string& path) const override {
        if (path.empty()) return std::nullopt;
        return Facts(static_cast<unsigned>(path.size()), static_cast<unsigned>(path.back()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string_view mountText = all.substr(0, cut);
    const std::string_view mapText = cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);

    const std::vector<os::MountEntry> mounts = os::ParseMountInfo(mountText);
    std::vector<std::string> errors;
    const std::vector<os::DriveMapEntry> map = os::ParseDriveMap(mapText, "/nonexistent/base", &errors);
    const std::vector<os::DriveEntry> table = os::BuildDriveTable(mounts, map, MadeUpBlocks());

    // Each letter stands for one volume.
    std::set<char16_t> letters;
    for (const os::DriveEntry& d : table)
        if (!letters.insert(d.letter).second) __builtin_trap();
    return 0;
}
