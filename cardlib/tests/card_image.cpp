/*
 * Builds throwaway FAT images and gives tests two ways to look at them: through mkfs.fat, mtools
 * and fsck.fat, run as shell commands, and through raw bytes of the image file. Each image lives
 * in its own temporary directory with a drive map that the library finds through an environment
 * variable. Locating a byte of a card file goes through the library's Fat16Volume, and the bit
 * flips build on that.
 */
#include "card_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "card_files.h"
#include "os/bytes.h"
#include "os/raw_device.h"

namespace fs = std::filesystem;

namespace cardtest {
namespace {

// Returns the command's exit status, or -1 when it could not be started or did not exit normally.
// The output is read to its end before pclose, so a talkative command cannot block on a full pipe.
int Run(const std::string& cmd, std::string* output = nullptr) {
    std::string full = cmd + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    std::string out;
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    if (output) *output = out;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Keeps the shell from splitting a path at spaces; the path itself must not contain a single
// quote.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

bool FatToolsAvailable() {
    // The && chain gives 0 only when all four tools are found.
    return Run("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mdel") == 0;
}

CardImage::CardImage(char letter, int kilobytes, int fatBits, int sectorBytes, int clusterSectors) : letter_(letter) {
    // Memory-backed when the system has it: the library syncs the image after every write.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::path(::testing::TempDir());
    std::string tmpl = (base / "cardimg.XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a modifiable
    // string. On failure the constructor leaves ok() false and sets no map.
    if (!mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    image_ = dir_ / "card.img";
    map_ = dir_ / "DriveMap.txt";
    // Stops mtools from rejecting images whose geometry it finds unusual.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    // With -C mkfs.fat creates the image file itself, and the last argument is its size in KiB.
    std::string cmd = "mkfs.fat -F " + std::to_string(fatBits) + " -S " + std::to_string(sectorBytes) +
                      " -s " + std::to_string(clusterSectors) + " -n CARD -C " + Quote(image_) + " " +
                      std::to_string(kilobytes);
    ok_ = Run(cmd) == 0;
    WriteMap();
}

CardImage::~CardImage() {
    unsetenv("HW_DRIVE_MAP");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// Writes the whole map anew, the image's letter first and the added lines after it. The variable
// belongs to the whole process, so the CardImage that wrote its map last is the one in effect, and
// destroying any CardImage clears it.
void CardImage::WriteMap() {
    std::ofstream m(map_);
    m << letter_ << ": image card.img\n";
    for (auto& l : extra_) m << l << "\n";
    // Closed first, so that the lines are on file before the variable points to them.
    m.close();
    setenv("HW_DRIVE_MAP", map_.c_str(), 1);
}

void CardImage::AddMapLine(const std::string& line) {
    extra_.push_back(line);
    WriteMap();
}

bool CardImage::Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string flat = name;
    // A card path such as FOLDER/NAME becomes FOLDER_NAME locally, so no local folder is needed.
    std::replace(flat.begin(), flat.end(), '/', '_');
    fs::path local = dir_ / ("put." + flat);
    {
        std::ofstream f(local, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The inner block has closed the local file by now, so mcopy reads all of it. With -o an
    // existing card file is overwritten without a question.
    int r = Run("mcopy -o -i " + Quote(image_) + " " + Quote(local) + " ::" + name);
    fs::remove(local);
    return r == 0;
}

bool CardImage::Put(const std::string& name, const std::string& text) {
    return Put(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<uint8_t>> CardImage::Get(const std::string& name) {
    fs::path local = dir_ / ("get." + name);
    // A leftover from an earlier call is removed, so the bytes returned can only come from this
    // copy. A missing card file and a failed tool both give nullopt.
    fs::remove(local);
    if (Run("mcopy -n -i " + Quote(image_) + " ::" + name + " " + Quote(local)) != 0) return std::nullopt;
    std::ifstream f(local, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fs::remove(local);
    return bytes;
}

bool CardImage::Exists(const std::string& name) {
    return Run("mdir -b -i " + Quote(image_) + " ::" + name) == 0;
}

bool CardImage::MakeFolder(const std::string& name) { return Run("mmd -i " + Quote(image_) + " ::" + name) == 0; }

std::map<std::string, std::vector<uint8_t>> CardImage::Files() {
    std::map<std::string, std::vector<uint8_t>> files;
    const fs::path local = dir_ / "files";
    fs::remove_all(local);
    fs::create_directory(local);
    // The quotes leave the * to mcopy instead of the shell. If the copy fails, the returned map is
    // empty.
    if (Run("mcopy -s -n -i " + Quote(image_) + " '::*' " + Quote(local)) == 0)
        for (const auto& e : fs::recursive_directory_iterator(local)) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            files[fs::relative(e.path(), local).generic_string()] = {std::istreambuf_iterator<char>(f), {}};
        }
    fs::remove_all(local);
    return files;
}

bool CardImage::FatCopiesEqual() const {
    auto vol = plexmod::Fat16Volume::Open(os::RawDevice::Open(image_.string(), false));
    if (!vol) return false;
    const auto& g = vol->Geometry();
    std::vector<uint8_t> first(g.FatBytes()), copy(g.FatBytes());
    if (!vol->Device().Read(g.FatOffset(0), first.data(), first.size())) return false;
    // Every further copy is compared with FAT 0. A failed read counts as a difference, and a
    // volume with a single FAT passes.
    for (uint32_t k = 1; k < g.fatCount; ++k)
        if (!vol->Device().Read(g.FatOffset(k), copy.data(), copy.size()) || copy != first) return false;
    return true;
}

bool CardImage::Consistent(std::string* report) {
    return Run("fsck.fat -n " + Quote(image_), report) == 0;
}

std::vector<uint8_t> CardImage::RawBytes() const {
    std::ifstream f(image_, std::ios::binary);
    std::vector<uint8_t> bytes(fs::file_size(image_));
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void CardImage::SetRawBytes(const std::vector<uint8_t>& bytes) const {
    // Only the blocks that differ are written: the library syncs the image after each of its
    // writes, and a whole rewritten image would make every sync a long one.
    std::fstream f(image_, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> block(64 * 1024);
    for (size_t at = 0; at < bytes.size(); at += block.size()) {
        const size_t n = std::min(block.size(), bytes.size() - at);
        f.seekg(static_cast<std::streamoff>(at));
        f.read(block.data(), static_cast<std::streamsize>(n));
        // Past the end of a shorter image the read returns fewer than n bytes; the block then
        // counts as different and is written, which extends the file.
        const bool same = static_cast<size_t>(f.gcount()) == n && std::memcmp(block.data(), bytes.data() + at, n) == 0;
        // A short read leaves the stream in a failed state, and without the clear the seek and
        // write after it would do nothing.
        f.clear();
        if (same) continue;
        f.seekp(static_cast<std::streamoff>(at));
        f.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(n));
    }
    f.close();
    // Cuts the tail when the new content is shorter. It comes after the close, so no buffered
    // write can lengthen the file again.
    fs::resize_file(image_, bytes.size());
}

bool CardImage::Holds(const std::vector<uint8_t>& bytes) const {
    std::error_code ec;
    // If the size cannot be read, file_size returns its error value, which matches no real size,
    // so the answer is false.
    if (fs::file_size(image_, ec) != bytes.size()) return false;
    std::ifstream f(image_, std::ios::binary);
    std::vector<char> block(64 * 1024);
    for (size_t at = 0; at < bytes.size(); at += block.size()) {
        const size_t n = std::min(block.size(), bytes.size() - at);
        if (!f.read(block.data(), static_cast<std::streamsize>(n)) ||
            std::memcmp(block.data(), bytes.data() + at, n) != 0)
            return false;
    }
    return true;
}

// The offset counts in both the image and `bytes`, so `bytes` is a snapshot of the whole image and
// must reach to offset + length.
void CardImage::RestoreRange(const std::vector<uint8_t>& bytes, uint64_t offset, size_t length) const {
    std::fstream f(image_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data() + offset), static_cast<std::streamsize>(length));
}

std::string CardImage::CheckReport() {
    std::string out;
    // The exit status is ignored, since callers want the text for damaged volumes too.
    Run("fsck.fat -n " + Quote(image_), &out);
    // The directory name is random for each image, so the path is erased wherever it occurs;
    // reports then compare equal across images.
    for (size_t at; (at = out.find(image_.string())) != std::string::npos;) out.erase(at, image_.string().size());
    return out;
}

std::optional<uint64_t> CardImage::OffsetOf(const std::string& name, uint64_t offset) const {
    auto vol = plexmod::Fat16Volume::Open(os::RawDevice::Open(image_.string(), false));
    uint8_t shortName[11];
    // Find needs the root directory and the offset lookup needs the FAT, so both are loaded first.
    // A name with no 8.3 form gives nullopt, just like a missing file.
    if (!vol || !vol->LoadFat() || !vol->LoadRoot() || !plexmod::MakeShortName(name, shortName)) return std::nullopt;
    auto index = vol->Find(shortName);
    return index ? vol->DeviceOffsetOf(*index, offset) : std::nullopt;
}

bool CardImage::FlipBits(const std::string& name, uint64_t offset, uint8_t mask) {
    auto at = OffsetOf(name, offset);
    if (!at) return false;
    std::fstream f(image_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(static_cast<std::streamoff>(*at));
    char b = 0;
    f.read(&b, 1);
    b = static_cast<char>(b ^ mask);
    // The read moved the position on by one, so it is set back to overwrite the same byte.
    // Flipping the same mask twice restores the file.
    f.seekp(static_cast<std::streamoff>(*at));
    f.write(&b, 1);
    return static_cast<bool>(f);
}

bool CardImage::MakeCardFiles(uint16_t type, size_t sampleBytes, bool logAndControl) {
    std::vector<uint8_t> sample(sampleBytes);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 7);
    // Types 33 and 3 have their own sample file names; every other type, the default 2 included,
    // gets HMHLTR01.SMP.
    const char* sampleName = type == 33 ? "HMHLTR02.SMP" : type == 3 ? "HMHLTR03.SMP" : "HMHLTR01.SMP";
    bool ok = Put("HRSPF.DFT", ParameterFile(type)) && Put(sampleName, sample) &&
              Put("HMHLTR01.CFG", std::string("LENGTH:0\r\nPMDTN:0\r\nLEAD:3\r\nSPEED:2"));
    // Without `logAndControl` the card has no log and no control file at all, rather than empty
    // ones.
    if (ok && logAndControl) {
        std::vector<uint8_t> cec(512, 0);
        os::StoreU32(cec.data(), 0xFFFFFFFFu);
        ok = Put("HMHLTR01.LOG", std::vector<uint8_t>(16384, 0)) && Put("HMHLTR01.CEC", cec);
    }
    return ok;
}

bool OnlyLostClustersOrDifferingFats(const std::string& report) {
    // Each line must match one alternative in full, and the empty last one admits blank lines. The
    // summary line starts with a colon because CheckReport has removed the path before it; a
    // report taken from Consistent still has the path there and would not match.
    static const std::regex allowed(
        "fsck\\.fat .*|Checking we can access the last sector of the filesystem|"
        "Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\)( in \\d+ chains?)?\\.|"
        "FATs differ but appear to be intact\\.|  Using first FAT\\.|"
        "Leaving filesystem unchanged\\.|: \\d+ files, \\d+/\\d+ clusters|");
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, allowed)) return false;
    return true;
}

// Bytes not set here stay zero; the type lies at offset 2 and the flags at offset 12.
std::vector<uint8_t> ParameterFile(uint16_t type, uint32_t flags) {
    std::vector<uint8_t> p(512, 0);
    p[0] = 0x5A;
    os::StoreU16(&p[2], type);
    os::StoreU32(&p[12], flags);
    os::StoreU32(&p[48], 0x01020304);
    return p;
}

}  // namespace cardtest
