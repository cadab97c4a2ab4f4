// Fixtures for the raw card information area: a sparse file standing for a whole card or for
// "ZIZE.BIN" (only the sectors written take room on disk), area records with their CRC-16,
// and a recorder of the library's failure events.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cardtest {

using Sector = std::array<uint8_t, 512>;

// A 512-byte area record: the 32-bit `head` first, `fill` in bytes 4-509, the CRC-16 at 510.
Sector AreaRecord(uint32_t head, uint8_t fill = 0);
// Recomputes the CRC-16 at 510.
void Seal(Sector& s);

class SparseArea {
public:
    // A file of `sectors` sectors, in a temporary folder of its own (or at `path`).
    explicit SparseArea(uint64_t sectors, const std::filesystem::path& path = {});
    ~SparseArea();
    SparseArea(const SparseArea&) = delete;
    SparseArea& operator=(const SparseArea&) = delete;

    intptr_t handle() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& dir() const { return dir_; }
    void Put(uint32_t sector, const Sector& s);
    void PutRun(uint32_t first, uint32_t count, const Sector& s);
    Sector Get(uint32_t sector) const;

private:
    std::filesystem::path dir_, path_;
    bool ownDir_ = false;
    int fd_ = -1;
};

struct Event {
    int32_t code;
    uint32_t sector;  // the first 32-bit value of the data, 0 without data
    int count;        // the count byte, -1 without a count
};

// Installs a callback that collects events; removes it on destruction.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    const std::vector<Event>& events() const;
    std::vector<int32_t> Codes() const;
    void Clear();
};

// A drive map in a temporary folder, pointed to by HW_DRIVE_MAP while the object lives.
class DriveMap {
public:
    DriveMap();
    ~DriveMap();
    const std::filesystem::path& dir() const { return dir_; }
    void Set(const std::string& lines);

private:
    std::filesystem::path dir_;
};

}  // namespace cardtest
