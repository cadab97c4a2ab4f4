/*
 * Builds the table of drive letters from two sources: the mounts the kernel lists and a map file
 * that pins letters to folders, devices or images. Both texts are parsed into entries, and
 * BuildDriveTable joins them with block-device facts from sysfs, the pinned letters first. The
 * mounts and the map are read again on each query, so a changed map or a newly mounted card shows
 * up at the next call. Whole disks are also numbered here, and PhysicalDrivePath turns such a
 * number back into a path.
 */
#include "os/drive_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace os {
namespace {

// Reads until the stream ends instead of asking for the size first, because files under /proc
// report a size of 0. An unreadable file gives an empty text, so a missing drive map simply pins
// nothing.
std::string ReadSmallFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TrimAscii(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The first digit may go no higher than 3, which keeps the value within a byte. "\040"
        // gives 0 * 64 + 4 * 8 + 0 = 32, a blank; a backslash that starts no such group is copied
        // as it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The fields are views into `line`, valid only as long as the text behind it. Runs of blanks count
// as one separator, so no field is empty.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t b = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > b) f.push_back(line.substr(b, i - b));
    }
    return f;
}

// Compares whole items between commas, so "ro" is not found inside "errors=remount-ro".
bool HasOption(std::string_view opts, std::string_view name) {
    size_t i = 0;
    while (i <= opts.size()) {
        size_t e = opts.find(',', i);
        if (e == std::string_view::npos) e = opts.size();
        if (opts.substr(i, e - i) == name) return true;
        i = e + 1;
    }
    return false;
}

class SysBlockInfo final : public IBlockInfo {
public:
    // Gathers what sysfs knows of a block device. The link named by its numbers leads to the
    // device's real folder, and a partition's folder lies inside that of its disk: for
    // .../sda/sda1 the volume is sda1 and the disk is sda.
    std::optional<BlockFacts> Facts(unsigned major, unsigned minor) const override {
        std::error_code ec;
        fs::path link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
        fs::path real = fs::canonical(link, ec);
        if (ec) return std::nullopt;
        BlockFacts f;
        std::string name = real.filename().string();
        std::string disk = fs::exists(real / "partition", ec) ? real.parent_path().filename().string() : name;
        std::string devname = name;
        std::istringstream uevent(ReadSmallFile(real / "uevent"));
        // The node name the kernel gives in uevent takes precedence over the folder name, which
        // serves when there is no such line.
        for (std::string l; std::getline(uevent, l);)
            if (l.rfind("DEVNAME=", 0) == 0) devname = l.substr(8);
        f.volumeDevice = "/dev/" + devname;
        f.diskDevice = "/dev/" + disk;
        // This flag is read from the whole disk, because sysfs keeps it there and not with the
        // partitions; the write lock below is the volume's own.
        f.removable = TrimAscii(ReadSmallFile(fs::path("/sys/block") / disk / "removable")) == "1";
        f.readOnly = TrimAscii(ReadSmallFile(real / "ro")) == "1";
        // sysfs counts in units of 512 bytes whatever the device's real sector size: "2048" gives
        // 1048576 bytes. A missing file gives 0.
        f.sizeBytes = std::strtoull(TrimAscii(ReadSmallFile(real / "size")).c_str(), nullptr, 10) * 512ULL;
        f.usb = real.string().find("/usb") != std::string::npos;
        std::vector<std::string> disks;
        for (auto& e : fs::directory_iterator("/sys/block", ec)) disks.push_back(e.path().filename().string());
        std::sort(disks.begin(), disks.end());
        auto it = std::find(disks.begin(), disks.end(), disk);
        // The disk number is the place in the sorted list of names under /sys/block.
        // PhysicalDrivePath sorts the same list in the same way, and the two must stay alike or a
        // number would lead to another disk.
        if (it != disks.end()) f.diskNumber = static_cast<int>(it - disks.begin());
        return f;
    }
    std::optional<BlockFacts> FactsOfPath(const std::string& path) const override {
        struct stat st {};
        // stat follows links, so a link to a device node works too. Anything but a block device
        // gives nothing.
        if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
        return Facts(::major(st.st_rdev), ::minor(st.st_rdev));
    }
};

// Guards g_mapOverride, which one thread may set while another is looking for the map.
std::mutex g_mapMutex;
fs::path g_mapOverride;

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        auto f = SplitBlanks(line);
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // The number of optional fields varies, so the "-" is searched for and the type and source
        // are counted from it. Six fields must stand before it and two after it; a line that falls
        // short is skipped.
        if (f.size() < 6 || dash == f.end() || f.end() - dash < 3 || dash - f.begin() < 6) continue;
        MountEntry m;
        std::string mm(f[2]);
        size_t colon = mm.find(':');
        if (colon == std::string::npos) continue;
        m.major = static_cast<unsigned>(std::strtoul(mm.substr(0, colon).c_str(), nullptr, 10));
        m.minor = static_cast<unsigned>(std::strtoul(mm.substr(colon + 1).c_str(), nullptr, 10));
        m.root = Unescape(f[3]);
        m.mountDir = Unescape(f[4]);
        // This is the state of the mount itself; the device may still be writable.
        m.readOnly = HasOption(f[5], "ro");
        m.fsType = std::string(dash[1]);
        m.source = Unescape(dash[2]);
        out.push_back(std::move(m));
    }
    return out;
}

// Reads lines of the form "letter: kind path". With the base folder /opt/x, "d: image card.img"
// gives letter D, kind Image and path /opt/x/card.img. A faulty line is reported in `errors`, if
// given, and skipped; the lines after it still count.
std::vector<DriveMapEntry> ParseDriveMap(std::string_view text, const fs::path& baseDir,
                                         std::vector<std::string>* errors) {
    std::vector<DriveMapEntry> out;
    std::set<char16_t> seen;
    size_t pos = 0;
    int lineNo = 0;
    auto complain = [&](const std::string& what) {
        if (errors) errors->push_back("line " + std::to_string(lineNo) + ": " + what);
    };
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string line = TrimAscii(text.substr(pos, eol - pos));
        pos = eol + 1;
        // Counted before blank and comment lines are skipped, so the numbers in the messages match
        // the file.
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        if (line.size() < 2 || line[1] != ':' || !std::isalpha(static_cast<unsigned char>(line[0]))) {
            complain("expected a drive letter and ':'");
            continue;
        }
        char16_t letter = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(line[0])));
        std::string rest = TrimAscii(std::string_view(line).substr(2));
        size_t sp = rest.find_first_of(" \t");
        if (sp == std::string::npos) {
            complain("expected a kind and a path");
            continue;
        }
        std::string kind = rest.substr(0, sp);
        // The path is the whole rest of the line, so it may contain blanks without quoting.
        std::string path = TrimAscii(std::string_view(rest).substr(sp));
        DriveMapEntry e;
        e.letter = letter;
        if (kind == "mount") e.kind = DriveMapEntry::Kind::Mount;
        else if (kind == "device") e.kind = DriveMapEntry::Kind::Device;
        else if (kind == "image") e.kind = DriveMapEntry::Kind::Image;
        else if (kind == "disk") e.kind = DriveMapEntry::Kind::Disk;
        else {
            complain("unknown kind '" + kind + "'");
            continue;
        }
        if (path.empty()) {
            complain("missing path");
            continue;
        }
        fs::path p(path);
        if (p.is_relative()) p = baseDir / p;
        e.path = p.lexically_normal().string();
        // The first line for a letter wins. The test comes after the others, so a line refused for
        // its form does not use up its letter.
        if (!seen.insert(letter).second) {
            complain("letter given twice");
            continue;
        }
        out.push_back(std::move(e));
    }
    return out;
}

fs::path ProgramFolder() {
    static const fs::path folder = [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        // The folder is worked out once per process. When the link to the program cannot be read,
        // the current folder at that moment is used.
        return ec ? fs::current_path(ec) : exe.parent_path();
    }();
    return folder;
}

void SetDriveMapPath(const fs::path& path) {
    std::lock_guard lock(g_mapMutex);
    g_mapOverride = path;
}

// Looks in three places in order: the path set by SetDriveMapPath, the HW_DRIVE_MAP variable, then
// the program's own folder. An empty path or an empty variable counts as not set.
fs::path DriveMapPath() {
    {
        std::lock_guard lock(g_mapMutex);
        if (!g_mapOverride.empty()) return g_mapOverride;
    }
    if (const char* env = std::getenv("HW_DRIVE_MAP"); env && *env) return fs::path(env);
    return ProgramFolder() / kDriveMapFileName;
}

const IBlockInfo& SystemBlockInfo() {
    static const SysBlockInfo info;
    return info;
}

// Works in two passes. The map's entries go first and claim their letters, devices and folders;
// the mounts not yet claimed then get the free letters from C on. With C and D pinned, the first
// other volume becomes E.
std::vector<DriveEntry> BuildDriveTable(const std::vector<MountEntry>& mounts,
                                        const std::vector<DriveMapEntry>& map, const IBlockInfo& info) {
    std::vector<DriveEntry> table;
    std::set<char16_t> used;
    std::set<std::string> usedDevices, usedDirs;

    auto fromFacts = [](DriveEntry& d, const BlockFacts& f) {
        d.volumeDevice = f.volumeDevice;
        d.diskDevice = f.diskDevice;
        d.diskNumber = f.diskNumber;
        d.usb = f.usb;
        d.removable = f.removable;
        d.readOnly = f.readOnly;
        d.sizeBytes = f.sizeBytes;
    };
    for (const auto& e : map) {
        DriveEntry d;
        d.letter = e.letter;
        d.mapped = true;
        if (e.kind == DriveMapEntry::Kind::Image || e.kind == DriveMapEntry::Kind::Disk) {
            d.image = true;
            if (e.kind == DriveMapEntry::Kind::Disk) {
                d.diskDevice = e.path;
                // Gives a mapped disk a number of its own, kMappedDiskBase plus its letter's
                // distance from A, so D gets the base plus 3. PhysicalDrivePath recognises it by
                // the same sum.
                d.diskNumber = kMappedDiskBase + (e.letter - u'A');
            }
            d.volumeDevice = e.path;
            d.removable = true;  // an image stands for a card
            std::error_code ec;
            d.sizeBytes = fs::file_size(e.path, ec);
            // On an error file_size returns the largest value of its type, which must not pass for
            // a size.
            if (ec) d.sizeBytes = 0;
            // An image with every write bit off stands for a card whose lock switch is set, also
            // for a user whose rights would let it be written.
            struct stat st {};
            d.readOnly = access(e.path.c_str(), W_OK) != 0 ||
                         (stat(e.path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0);
        } else if (e.kind == DriveMapEntry::Kind::Device) {
            if (auto f = info.FactsOfPath(e.path)) {
                fromFacts(d, *f);
                for (auto& m : mounts) {
                    // A root other than "/" means that the mount shows just a folder of the
                    // volume, so its directory cannot stand for the whole volume.
                    if (m.root != "/") continue;
                    auto mf = info.Facts(m.major, m.minor);
                    if (mf && mf->volumeDevice == f->volumeDevice) {
                        d.mountDir = m.mountDir;
                        d.fsType = m.fsType;
                        // Either lock is enough: a writable device mounted read-only counts as
                        // read-only.
                        d.readOnly = d.readOnly || m.readOnly;
                        break;
                    }
                }
            } else {
                // Without facts the path alone is kept, with no mount directory, so the drive can
                // be reached only through its raw device.
                d.volumeDevice = e.path;
            }
        } else {
            d.mountDir = e.path;
            for (auto& m : mounts)
                if (m.mountDir == e.path && m.root == "/") {
                    // A pinned folder where no volume is mounted stays in the table with its path,
                    // without device facts.
                    if (auto f = info.Facts(m.major, m.minor)) fromFacts(d, *f);
                    d.fsType = m.fsType;
                    d.readOnly = d.readOnly || m.readOnly;
                    break;
                }
        }
        used.insert(d.letter);
        if (!d.volumeDevice.empty()) usedDevices.insert(d.volumeDevice);
        if (!d.mountDir.empty()) usedDirs.insert(d.mountDir);
        table.push_back(std::move(d));
    }

    char16_t next = u'C';
    for (const auto& m : mounts) {
        if (m.root != "/" || usedDirs.count(m.mountDir)) continue;
        auto f = info.Facts(m.major, m.minor);
        // Mounts with no block device behind them, such as /proc, have no facts and get no letter.
        // A volume mounted in several places gets one letter, for the first mount listed.
        if (!f || usedDevices.count(f->volumeDevice)) continue;
        while (next <= u'Z' && used.count(next)) ++next;
        // After Z there are no letters left, and the remaining mounts are left out.
        if (next > u'Z') break;
        DriveEntry d;
        d.letter = next;
        fromFacts(d, *f);
        d.mountDir = m.mountDir;
        d.fsType = m.fsType;
        d.readOnly = d.readOnly || m.readOnly;
        used.insert(next);
        usedDevices.insert(d.volumeDevice);
        usedDirs.insert(d.mountDir);
        table.push_back(std::move(d));
    }
    // Needed because the pinned entries stand in the order of the map's lines, ahead of the
    // others.
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.letter < b.letter; });
    return table;
}

std::vector<DriveEntry> ListDrives() {
    auto mounts = ParseMountInfo(ReadSmallFile("/proc/self/mountinfo"));
    fs::path mapPath = DriveMapPath();
    auto map = ParseDriveMap(ReadSmallFile(mapPath), mapPath.parent_path());
    return BuildDriveTable(mounts, map, SystemBlockInfo());
}

std::optional<DriveEntry> FindDrive(char16_t letter) {
    // The table and the map hold capital letters, so a small one is raised before it is compared.
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    // A letter the map pins is the map's whatever else is mounted: its entry is made from the
    // map line and the mount at its folder alone, without the facts of every other volume.
    const fs::path mapPath = DriveMapPath();
    const auto map = ParseDriveMap(ReadSmallFile(mapPath), mapPath.parent_path());
    const auto pinned = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.letter == letter; });
    // A pinned device takes the long way below: its mount is found by comparing devices, so the
    // whole mount list is needed and not just the mount at one folder.
    if (pinned != map.end() && pinned->kind != DriveMapEntry::Kind::Device) {
        std::vector<MountEntry> mounts;
        if (pinned->kind == DriveMapEntry::Kind::Mount)
            for (auto& m : ParseMountInfo(ReadSmallFile("/proc/self/mountinfo")))
                if (m.mountDir == pinned->path) mounts.push_back(std::move(m));
        for (auto& d : BuildDriveTable(mounts, {*pinned}, SystemBlockInfo()))
            if (d.letter == letter) return d;
        return std::nullopt;
    }
    for (auto& d : ListDrives())
        if (d.letter == letter) return d;
    return std::nullopt;
}

// Turns a disk number into a path. Numbers from kMappedDiskBase up belong to the map's "disk"
// lines; smaller ones count through the sorted names under /sys/block, so 0 is the first of them.
// A negative number or one with no disk gives nothing.
std::optional<std::string> PhysicalDrivePath(int number) {
    if (number < 0) return std::nullopt;
    if (number >= kMappedDiskBase) {
        fs::path mapPath = DriveMapPath();
        for (auto& e : ParseDriveMap(ReadSmallFile(mapPath), mapPath.parent_path()))
            if (e.kind == DriveMapEntry::Kind::Disk && kMappedDiskBase + (e.letter - u'A') == number) return e.path;
        return std::nullopt;
    }
    std::vector<std::string> disks;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/sys/block", ec)) disks.push_back(e.path().filename().string());
    std::sort(disks.begin(), disks.end());
    if (static_cast<size_t>(number) >= disks.size()) return std::nullopt;
    return "/dev/" + disks[static_cast<size_t>(number)];
}

}  // namespace os
