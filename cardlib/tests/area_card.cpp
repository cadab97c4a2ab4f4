/*
 * Backs card tests with real files and captured library events. A card is a file addressed in
 * 512-byte sectors, which tests fill with sealed records and read back. File errors become
 * non-fatal test failures, so the test runs on. Events pass through a plain function into one
 * global list, so only one recorder should live at a time.
 */
#include "area_card.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "cardlib/plexmod_api.h"
#include "os/bytes.h"

namespace fs = std::filesystem;

namespace cardtest {
namespace {

std::vector<Event> g_events;

void Collect(int32_t code, void* data, void* count) {
    Event e{code, data ? *static_cast<uint32_t*>(data) : 0, count ? *static_cast<uint8_t*>(count) : -1};
    g_events.push_back(e);
}

fs::path MakeTempDir(const char* stem) {
    std::string tmpl = (fs::path(::testing::TempDir()) / (std::string(stem) + ".XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}

}  // namespace

// The CRC starts from 0xFFFF and covers bytes 0-509, so any later change to those bytes needs a
// new seal.
void Seal(Sector& s) { os::StoreU16(s.data() + 510, CardCrc16(s.data(), 510, 0xFFFF)); }

Sector AreaRecord(uint32_t head, uint8_t fill) {
    Sector s;
    s.fill(fill);
    os::StoreU32(s.data(), head);
    Seal(s);
    return s;
}

SparseArea::SparseArea(uint64_t sectors, const fs::path& path) {
    if (path.empty()) {
        dir_ = MakeTempDir("area");
        ownDir_ = true;
        path_ = dir_ / "card.img";
    } else {
        path_ = path;
        dir_ = path.parent_path();
    }
    // Truncating first drops old contents; ftruncate then extends the file with a hole that reads
    // as zeros.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(sectors * 512)) != 0) ADD_FAILURE() << "cannot make " << path_;
}

SparseArea::~SparseArea() {
    if (fd_ >= 0) close(fd_);
    std::error_code ec;
    // A file at a caller's path is left in place.
    if (ownDir_) fs::remove_all(dir_, ec);
}

void SparseArea::Put(uint32_t sector, const Sector& s) {
    // Widening before multiplying matters: in 32 bits, sector 0x800000 times 512 would wrap to 0.
    if (pwrite(fd_, s.data(), 512, off_t{sector} * 512) != 512) ADD_FAILURE() << "write " << sector;
}

void SparseArea::PutRun(uint32_t first, uint32_t count, const Sector& s) {
    for (uint32_t i = 0; i < count; ++i) Put(first + i, s);
}

Sector SparseArea::Get(uint32_t sector) const {
    Sector s{};
    // Reading past the end comes back short, which is reported, and the sector stays zeroed.
    if (pread(fd_, s.data(), 512, off_t{sector} * 512) != 512) ADD_FAILURE() << "read " << sector;
    return s;
}

EventRecorder::EventRecorder() {
    g_events.clear();
    CardSetLogCallback(&Collect);
}
EventRecorder::~EventRecorder() { CardSetLogCallback(nullptr); }
const std::vector<Event>& EventRecorder::events() const { return g_events; }
std::vector<int32_t> EventRecorder::Codes() const {
    std::vector<int32_t> c;
    for (auto& e : g_events) c.push_back(e.code);
    return c;
}
void EventRecorder::Clear() { g_events.clear(); }

DriveMap::DriveMap() : dir_(MakeTempDir("drives")) { setenv("HW_DRIVE_MAP", (dir_ / "DriveMap.txt").c_str(), 1); }
DriveMap::~DriveMap() {
    unsetenv("HW_DRIVE_MAP");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}
// The temporary stream replaces the old map and closes before the call returns, so the next reader
// sees the new lines.
void DriveMap::Set(const std::string& lines) { std::ofstream(dir_ / "DriveMap.txt") << lines; }

}  // namespace cardtest
