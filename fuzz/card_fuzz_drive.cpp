/*
 * Stands up drive E: for the fuzz targets by rewriting one drive-map file whose path goes into the
 * environment variable HW_DRIVE_MAP. A single scratch object, made at the first call, is shared by
 * every function except the plain split of the input. FolderCard and ImageCard put the contents in
 * place first and write the map line last, so a failure while filling leaves the earlier mapping
 * standing.
 */
#include "card_fuzz_drive.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_parts.h"
#include "fuzz_scratch.h"

namespace fs = std::filesystem;

namespace fuzzcard {
namespace {

// Without it no card can be made: every input is skipped.
struct Scratch {
    fs::path dir = fuzz::Scratch();
    fs::path folder = dir / "card";
    int image = -1;
    Scratch() {
        image = memfd_create("card", MFD_CLOEXEC);
        if (!dir.empty()) setenv("HW_DRIVE_MAP", (dir / "DriveMap.txt").c_str(), 1);
    }
    bool Map(const std::string& line) {
        if (dir.empty()) return false;
        std::ofstream map((dir / "DriveMap.txt").string(), std::ios::trunc);
        map << line << "\n";
        // Closing flushes the line, so a failed write shows in the stream state tested next.
        map.close();
        return static_cast<bool>(map);
    }
};

Scratch& TheScratch() {
    static Scratch s;
    return s;
}

}  // namespace

std::vector<std::span<const uint8_t>> Parts(const uint8_t* data, size_t size, size_t count) {
    return fuzz::Parts(data, size, count);
}

std::string FolderCard(const std::vector<std::string>& names, const std::vector<std::span<const uint8_t>>& parts) {
    auto& s = TheScratch();
    if (s.dir.empty() || !fuzz::FreshFolder(s.folder)) return {};
    for (size_t i = 0; i < names.size() && i < parts.size(); ++i)
        if (!parts[i].empty() && !fuzz::WriteNewFile(s.folder / names[i], parts[i])) return {};
    return s.Map("E: mount " + s.folder.string()) ? s.folder.string() : std::string();
}

bool ImageCard(const uint8_t* data, size_t size) {
    auto& s = TheScratch();
    size = std::min<size_t>(size, kImageBytes);
    // Cutting to zero first drops the previous input's bytes: after 512 bytes, an input of 3
    // leaves offsets 3 to 511 reading as zeros.
    return s.image >= 0 && ftruncate(s.image, 0) == 0 && ftruncate(s.image, static_cast<off_t>(kImageBytes)) == 0 &&
           (size == 0 || pwrite(s.image, data, size, 0) == static_cast<ssize_t>(size)) &&
           s.Map("E: image /proc/self/fd/" + std::to_string(s.image));
}

std::string ScratchPath(const char* name) { return TheScratch().dir.empty() ? std::string() : (TheScratch().dir / name).string(); }

bool MapCard(const std::string& line) { return TheScratch().Map(line); }

uint64_t ImageSize() {
    struct stat st {};
    return fstat(TheScratch().image, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace fuzzcard
