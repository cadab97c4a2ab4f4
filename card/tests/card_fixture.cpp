/*
 * Gives tests cards to work on: images in a temporary folder, optionally attached to loop devices,
 * and listed by drive letter in a map file that the HW_DRIVE_MAP variable points to. Adding a card
 * makes the image, attaches it, then writes the map, and a failure at any step gives an empty
 * path. The injected drive table and the variable are process-wide, so use one instance of each
 * class at a time.
 */
#include "card_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "os/bytes.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"
#include "os/raw_device.h"

namespace fs = std::filesystem;

namespace cardtest {
namespace {

// Returns what the command printed, without trailing newlines and spaces. The exit status is
// dropped, so callers judge success by the text alone.
std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

InjectedDrives::InjectedDrives(std::vector<os::DriveEntry> drives) : drives_(std::move(drives)) {
    // The library is handed a pointer to this object, so it must stay at its address until the
    // destructor withdraws it.
    card::SetDriveTableSource(this);
}
InjectedDrives::~InjectedDrives() { card::SetDriveTableSource(nullptr); }

os::DriveEntry Drive(char16_t letter, bool removable, bool readOnly, bool mapped) {
    os::DriveEntry d;
    d.letter = letter;
    d.volumeDevice = "/dev/null";  // the card library decides from its own table
    d.removable = removable;
    d.readOnly = readOnly;
    d.mapped = mapped;
    return d;
}

// An empty string means loop devices can be used; otherwise it is the reason a test gives for
// skipping.
std::string LoopUnavailableReason() {
    if (geteuid() != 0) return "loop devices need root";
    if (Run("command -v losetup").empty()) return "losetup is missing";
    return {};
}

CardDrives::CardDrives() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "carddrives.XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir_ = tmpl;
    setenv("HW_DRIVE_MAP", (dir_ / "DriveMap.txt").c_str(), 1);
    std::ofstream(dir_ / "DriveMap.txt").close();
}

CardDrives::~CardDrives() {
    // Loop devices are detached before the folder goes, since they hold the images open.
    for (auto& l : loops_) Run("losetup -d " + l + " 2>&1");
    unsetenv("HW_DRIVE_MAP");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string CardDrives::Attach(const fs::path& image, Backing b) {
    if (b == Backing::File) return image.string();
    std::string dev = Run(std::string("losetup -f --show --direct-io=on ") + (b == Backing::ReadOnlyLoop ? "-r " : "") +
                          "'" + image.string() + "' 2>/dev/null");
    // Anything but a device path counts as failure. Devices that did attach are remembered for the
    // destructor.
    if (dev.rfind("/dev/loop", 0) != 0) return {};
    loops_.push_back(dev);
    return dev;
}

void CardDrives::Map(char letter, cardgen::CardKind kind, const std::string& path) {
    lines_.push_back(cardgen::DriveMapLine(letter, kind, path));
    mapped_.emplace_back(letter, path);
    // The file is truncated and written again from all lines so far, and is closed on return, so a
    // card can be looked up at once.
    std::ofstream m(dir_ / "DriveMap.txt");
    for (auto& l : lines_) m << l << "\n";
}

std::string CardDrives::MappedPath(char letter) const {
    for (auto& [l, p] : mapped_)
        if (l == letter) return p;
    return {};
}

// Returns the image file even when the letter is mapped to a loop device, so tests can edit the
// raw bytes; MappedPath gives the device.
fs::path CardDrives::AddFileCard(char letter, const cardgen::FileCardSpec& spec, Backing b) {
    fs::path image = dir_ / (std::string(1, letter) + "-files.img");
    if (!cardgen::MakeFileCard(image, spec)) return {};
    std::string path = Attach(image, b);
    if (path.empty()) return {};
    Map(letter, cardgen::CardKind::Files, path);
    return image;
}

fs::path CardDrives::AddAreaCard(char letter, cardgen::CardKind kind, const cardgen::AreaCardSpec& spec, Backing b) {
    fs::path image = dir_ / (std::string(1, letter) + "-area.img");
    bool ok = kind == cardgen::CardKind::RawArea ? cardgen::MakeRawAreaCard(image, spec)
                                                 : cardgen::MakeAreaImageCard(image, spec);
    if (!ok) return {};
    std::string path = Attach(image, b);
    if (path.empty()) return {};
    Map(letter, kind, path);
    return image;
}

bool CrossLinkMessageIntoArea(const fs::path& image) {
    auto v = os::Fat16Volume::Open(os::RawDevice::Open(image.string(), true));
    uint8_t message[11], area[11];
    if (!v || !v->LoadFat() || !v->LoadRoot() || !os::MakeShortName("MSG.TXT", message) ||
        !os::MakeShortName("ZIZE.BIN", area))
        return false;
    const auto mi = v->Find(message), ai = v->Find(area);
    std::vector<uint16_t> chain;
    if (!mi || !ai || !v->FileChain(*ai, chain) || chain.empty()) return false;
    // Both files now share the last cluster of ZIZE.BIN. As that cluster ends its chain, MSG.TXT
    // becomes one cluster long, and only the root directory needs writing back.
    os::StoreU16(v->Entry(*mi) + os::fat::kFirstCluster, chain.back());
    return v->FlushRoot();
}

}  // namespace cardtest
