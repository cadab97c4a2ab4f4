/*
 * Follows drive letters from text to table. Sample mountinfo and drive map texts are parsed first,
 * then mounts and map entries written by hand go through BuildDriveTable with block facts from a
 * fake, so the outcome does not depend on this machine's disks. The last tests use real files and
 * the process-wide map path: whoever sets that path or its environment variable has to clear it
 * again, or later tests in the same process would read the wrong map.
 */
#include "os/drive_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace os;

TEST(MountInfo, ParsesFieldsOptionalTagsAndEscapes) {
    const char* text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/u/NO\\040NAME rw,nosuid master:3 shared:9 - vfat /dev/sdb1 rw,fmask=0022\n"
        "41 22 8:17 /sub /mnt/bind ro,relatime - vfat /dev/sdb1 rw\n"
        "garbage line\n";
    // The three good lines carry one, two and no optional tags before the lone "-", so the file
    // system type has no fixed column and has to be found from that dash. The fourth line is
    // dropped without spoiling the others.
    auto m = ParseMountInfo(text);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].major, 8u);
    EXPECT_EQ(m[1].minor, 17u);
    EXPECT_EQ(m[1].mountDir, "/media/u/NO NAME");
    EXPECT_EQ(m[1].fsType, "vfat");
    EXPECT_EQ(m[1].source, "/dev/sdb1");
    EXPECT_FALSE(m[1].readOnly);
    EXPECT_EQ(m[2].root, "/sub");
    // The read-only flag comes from the mount's own options ("ro,relatime"); the last field of the
    // same line, which belongs to the file system, says "rw".
    EXPECT_TRUE(m[2].readOnly);
}

TEST(DriveMap, ParsesKindsRelativePathsAndReportsBadLines) {
    std::vector<std::string> errors;
    auto map = ParseDriveMap(
        "# cards\n"
        "e: image cards/card.img\n"
        "F: device /dev/sdc1\n"
        "G: mount /media/card\n"
        "D: disk whole.img\n"
        "H: floppy /dev/fd0\n"
        "7: image x\n"
        "E: image again.img\n",
        "/opt/app", &errors);
    // Seven lines follow the comment and four survive. "floppy" is no known kind, "7" is no
    // letter, and the last "E:" repeats the first line's "e:", since letters are compared in upper
    // case. Those three are the errors counted below; the "#" line is not one.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[3].kind, DriveMapEntry::Kind::Disk);
    EXPECT_EQ(map[0].letter, u'E');
    EXPECT_EQ(map[0].kind, DriveMapEntry::Kind::Image);
    // A relative path is joined to the base folder given to the parser, here /opt/app.
    EXPECT_EQ(map[0].path, "/opt/app/cards/card.img");
    EXPECT_EQ(map[1].kind, DriveMapEntry::Kind::Device);
    EXPECT_EQ(map[2].kind, DriveMapEntry::Kind::Mount);
    EXPECT_EQ(errors.size(), 3u);
}

namespace {
// Answers only from the two maps a test fills; a number or path not entered there counts as no
// block device, which is how the /proc mount with 0:25 drops out.
class FakeBlocks : public IBlockInfo {
public:
    std::map<std::pair<unsigned, unsigned>, BlockFacts> byNumber;
    std::map<std::string, BlockFacts> byPath;
    std::optional<BlockFacts> Facts(unsigned a, unsigned b) const override {
        auto it = byNumber.find({a, b});
        if (it == byNumber.end()) return std::nullopt;
        return it->second;
    }
    std::optional<BlockFacts> FactsOfPath(const std::string& p) const override {
        auto it = byPath.find(p);
        if (it == byPath.end()) return std::nullopt;
        return it->second;
    }
};
}  // namespace

TEST(DriveTable, PinnedLettersFirstThenMountedVolumesOnFreeLetters) {
    FakeBlocks blocks;
    BlockFacts root{"/dev/sda1", "/dev/sda", 0, false, false, false, 1000};
    BlockFacts card{"/dev/sdb1", "/dev/sdb", 1, true, true, false, 2000};
    blocks.byNumber[{8, 1}] = root;
    blocks.byNumber[{8, 17}] = card;
    blocks.byPath["/dev/sdb1"] = card;
    std::vector<MountEntry> mounts = {
        {8, 1, "/", "/", "ext4", "/dev/sda1", false},
        {0, 25, "/", "/proc", "proc", "proc", false},            // not a block device
        {8, 1, "/home", "/srv/bind", "ext4", "/dev/sda1", false},  // bind mount of a subtree
        {8, 17, "/", "/media/card", "vfat", "/dev/sdb1", true},
    };
    std::vector<DriveMapEntry> map = {{u'C', DriveMapEntry::Kind::Image, "/nonexistent/card.img"}};

    // A whole-card image gets a disk number of its own, apart from the system's disks.
    auto w = BuildDriveTable({}, {{u'W', DriveMapEntry::Kind::Disk, "/cards/whole.img"}}, blocks);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].diskDevice, "/cards/whole.img");
    EXPECT_EQ(w[0].volumeDevice, "/cards/whole.img");
    // The number is the base plus the letter's distance from A: W is 22 letters on.
    EXPECT_EQ(w[0].diskNumber, kMappedDiskBase + 22);

    auto t = BuildDriveTable(mounts, map, blocks);
    // One pinned image and two of the four mounts. C is taken by the pin, even though its file
    // does not exist, so the root volume gets D and the card E.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].letter, u'C');
    EXPECT_TRUE(t[0].image);
    EXPECT_TRUE(t[0].removable);
    EXPECT_EQ(t[1].letter, u'D');
    EXPECT_EQ(t[1].mountDir, "/");
    EXPECT_EQ(t[2].letter, u'E');
    EXPECT_EQ(t[2].mountDir, "/media/card");
    EXPECT_EQ(t[2].diskDevice, "/dev/sdb");
    EXPECT_EQ(t[2].diskNumber, 1);
    EXPECT_TRUE(t[2].usb);
    EXPECT_TRUE(t[2].readOnly);  // mounted read-only

    // Pinning the card's device moves it to the pinned letter and keeps its mount directory.
    map = {{u'K', DriveMapEntry::Kind::Device, "/dev/sdb1"}};
    t = BuildDriveTable(mounts, map, blocks);
    // With the image's pin gone, C is free and the root volume takes it. The card appears once,
    // under K and not also under D. K is pinned yet comes second, so the table is in letter order.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].letter, u'C');
    EXPECT_EQ(t[1].letter, u'K');
    EXPECT_EQ(t[1].mountDir, "/media/card");
    EXPECT_EQ(t[1].fsType, "vfat");
}

TEST(DriveTable, MapPathFollowsSetterThenEnvironment) {
    SetDriveMapPath("/tmp/x/map.txt");
    EXPECT_EQ(DriveMapPath(), "/tmp/x/map.txt");
    // An empty path undoes the setter, which lets the environment variable count; with that
    // removed too, the file in the program's folder is used.
    SetDriveMapPath({});
    setenv("HW_DRIVE_MAP", "/tmp/y/map.txt", 1);
    EXPECT_EQ(DriveMapPath(), "/tmp/y/map.txt");
    unsetenv("HW_DRIVE_MAP");
    EXPECT_EQ(DriveMapPath(), ProgramFolder() / kDriveMapFileName);
}

// An image whose write bits are all off is a locked card, whoever runs the program.
TEST(DriveTable, AnImageWithoutWriteBitsIsWriteProtected) {
    // The process id in the name keeps test runs going on at the same time from sharing one image.
    const std::filesystem::path image =
        std::filesystem::path(::testing::TempDir()) / ("locked." + std::to_string(::getpid()) + ".img");
    std::ofstream(image) << "card";
    FakeBlocks blocks;
    const std::vector<DriveMapEntry> map = {{u'F', DriveMapEntry::Kind::Image, image.string()}};
    EXPECT_FALSE(BuildDriveTable({}, map, blocks).at(0).readOnly);
    // Replaces the whole mode, leaving 0444, so no write bit remains for anyone.
    std::filesystem::permissions(image, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    EXPECT_TRUE(BuildDriveTable({}, map, blocks).at(0).readOnly);
    std::filesystem::remove(image);
}

// A pinned letter is looked up without the facts of every mounted volume: what it gives is
// what the whole table gives for that letter, for each kind of line.
TEST(DriveTable, APinnedLetterIsFoundAsTheWholeTableHasIt) {
    // mkdtemp writes the folder's name over the X's, so this must be an array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/drive_table_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    std::ofstream(dir / "card.img", std::ios::binary) << std::string(4096, '\0');
    // One line each for the file system's root, a plain folder and an image. The image's path is
    // relative to the map file's folder, as the check of the volume device at the end shows.
    std::ofstream(dir / "map.txt") << "E: mount /\nF: mount " << dir.string() << "\nG: image card.img\n";
    SetDriveMapPath(dir / "map.txt");
    const auto table = ListDrives();
    for (char16_t letter : {u'E', u'F', u'G'}) {
        SCOPED_TRACE(static_cast<char>(letter));
        const auto whole = std::find_if(table.begin(), table.end(), [&](const auto& d) { return d.letter == letter; });
        const auto found = FindDrive(letter);
        // Both lookups must have succeeded before either result is dereferenced below.
        ASSERT_NE(whole, table.end());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->mountDir, whole->mountDir);
        EXPECT_EQ(found->volumeDevice, whole->volumeDevice);
        EXPECT_EQ(found->diskDevice, whole->diskDevice);
        EXPECT_EQ(found->diskNumber, whole->diskNumber);
        EXPECT_EQ(found->fsType, whole->fsType);
        EXPECT_EQ(found->sizeBytes, whole->sizeBytes);
        EXPECT_EQ(found->readOnly, whole->readOnly);
        EXPECT_EQ(found->removable, whole->removable);
        EXPECT_EQ(found->image, whole->image);
        EXPECT_TRUE(found->mapped);
    }
    // A lower-case letter finds the same drive.
    EXPECT_EQ(FindDrive(u'g')->volumeDevice, (dir / "card.img").string());
    // Cleared before the folder goes, so that no later test looks for a map that was deleted.
    SetDriveMapPath({});
    std::filesystem::remove_all(dir);
}
