// A private scratch folder for harnesses whose readers take a path. One folder per process,
// made on first use and removed at exit by an owner that outlives every use: the owner is a
// function-local static, so it is destroyed after everything that was built after it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        // Memory-backed where there is such a folder: readers that save and sync then cost
        // no disk writes per input.
        std::error_code ec;
        const std::filesystem::path base =
            access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path(ec);
        std::string tmpl = (base / "hwfuzzXXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& Scratch() {
    static const ScratchFolder folder;
    return folder.path();
}

// Writes the input to `name` in the scratch folder and returns its path (empty on failure).
inline std::filesystem::path WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
    if (Scratch().empty()) return {};
    const std::filesystem::path file = Scratch() / name;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return {};
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return {};
    return file;
}

}  // namespace fuzz
