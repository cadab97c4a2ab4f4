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

struct Scratch {
    fs::path dir = fuzz::Scratch();
    fs::path folder = dir / "card";
    int image = -1;
    Scratch() {
        image = memfd_create("card", MFD_CLOEXEC);
        if (dir.empty() || image < 0) abort();
        setenv("HW_DRIVE_MAP", (dir / "DriveMap.txt").c_str(), 1);
    }
    void Map(const std::string& line) {
        std::ofstream((dir / "DriveMap.txt").string(), std::ios::trunc) << line << "\n";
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
    std::error_code ec;
    fs::remove_all(s.folder, ec);
    fs::create_directories(s.folder);
    for (size_t i = 0; i < names.size() && i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        std::ofstream f((s.folder / names[i]).string(), std::ios::binary);
        f.write(reinterpret_cast<const char*>(parts[i].data()), static_cast<std::streamsize>(parts[i].size()));
    }
    s.Map("E: mount " + s.folder.string());
    return s.folder.string();
}

void ImageCard(const uint8_t* data, size_t size) {
    auto& s = TheScratch();
    size = std::min<size_t>(size, kImageBytes);
    if (ftruncate(s.image, 0) != 0 || ftruncate(s.image, static_cast<off_t>(kImageBytes)) != 0) abort();
    if (size && pwrite(s.image, data, size, 0) != static_cast<ssize_t>(size)) abort();
    s.Map("E: image /proc/self/fd/" + std::to_string(s.image));
}

std::string ScratchPath(const char* name) { return (TheScratch().dir / name).string(); }

void MapCard(const std::string& line) { TheScratch().Map(line); }

uint64_t ImageSize() {
    struct stat st {};
    return fstat(TheScratch().image, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace fuzzcard
