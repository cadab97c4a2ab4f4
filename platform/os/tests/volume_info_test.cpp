/*
 * Tests the FAT boot sector parser on a sector built in memory, then the volume query on a real
 * image. Fat16Boot gives a valid sector, and the table of cases changes a few fields of a fresh
 * copy, so a refusal can be traced to that change. The image test needs mkfs.fat and is skipped
 * without it.
 */
#include "os/volume_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "os/bytes.h"

using namespace os;

namespace {
// A FAT16 boot sector: 512-byte sectors, 4 per cluster, 4 reserved, 2 FATs of 32 sectors,
// 512 root entries, 32768 sectors (about 8160 clusters).
std::vector<uint8_t> Fat16Boot() {
    // Clusters: 32768 sectors less 4 reserved, 64 of FAT and 32 of root directory leave 32668, or
    // 8167 clusters of 4. That is above the FAT12 limit of 4084, and one FAT has 8192 16-bit
    // entries, enough for them.
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB;
    StoreU16(&s[11], 512);
    s[13] = 4;
    StoreU16(&s[14], 4);
    s[16] = 2;
    StoreU16(&s[17], 512);
    StoreU16(&s[19], 32768);
    StoreU16(&s[22], 32);
    s[38] = 0x29;
    StoreU32(&s[39], 0x12345678);
    // The label field is 11 bytes padded with spaces and has no terminator; the parser is expected
    // to trim it to "CARD".
    std::memcpy(&s[43], "CARD       ", 11);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}
}  // namespace

TEST(FatBootSector, ReadsFat16Geometry) {
    FatBootSector b;
    ASSERT_TRUE(ParseFatBootSector(Fat16Boot(), b));
    EXPECT_EQ(b.fatBits, 16);
    EXPECT_EQ(b.bytesPerSector, 512u);
    EXPECT_EQ(b.sectorsPerFat, 32u);
    EXPECT_EQ(b.rootEntries, 512u);
    EXPECT_EQ(b.serial, 0x12345678u);
    EXPECT_EQ(b.label, "CARD");
}

TEST(FatBootSector, RefusesDamagedGeometryAndTellsFatWidths) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool ok;
        int bits;
    };
    // A FAT of 8 sectors holds 2048 entries for about 8180 clusters. With 100 sectors in total,
    // the reserved area, FATs and root directory use up the volume. The last case leaves 1985
    // clusters, which makes it FAT12.
    const Case cases[] = {
        {"bytes per sector 0", [](auto& s) { StoreU16(&s[11], 0); }, false, 0},
        {"bytes per sector 32768", [](auto& s) { StoreU16(&s[11], 32768); }, false, 0},
        {"bytes per sector not a power of two", [](auto& s) { StoreU16(&s[11], 600); }, false, 0},
        {"zero sectors per cluster", [](auto& s) { s[13] = 0; }, false, 0},
        {"no FAT", [](auto& s) { s[16] = 0; }, false, 0},
        {"FAT outside the volume", [](auto& s) { StoreU16(&s[22], 20000); }, false, 0},
        {"root directory outside the volume", [](auto& s) { StoreU16(&s[19], 100); }, false, 0},
        {"FAT too small for its clusters", [](auto& s) { StoreU16(&s[22], 8); }, false, 0},
        {"few clusters is FAT12", [](auto& s) { StoreU16(&s[19], 8000); StoreU16(&s[22], 12); s[13] = 4; }, true, 12},
    };
    for (const auto& c : cases) {
        auto s = Fat16Boot();
        c.damage(s);
        FatBootSector b;
        EXPECT_EQ(ParseFatBootSector(s, b), c.ok) << c.what;
        // A refused sector must also leave the width at 0.
        EXPECT_EQ(b.fatBits, c.bits) << c.what;
    }
}

TEST(VolumeInformation, ImageDriveNamesItsFatWidth) {
    if (std::system("command -v mkfs.fat >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.fat missing";
    auto img = std::filesystem::path(::testing::TempDir()) / "volinfo_test.img";
    // mkfs.fat -C will not overwrite an existing file, so a leftover image would make the command
    // fail.
    std::filesystem::remove(img);
    std::string cmd = "mkfs.fat -F 16 -s 1 -n TESTVOL -C '" + img.string() + "' 8192 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    DriveEntry d;
    d.letter = u'E';
    d.image = true;
    d.volumeDevice = img.string();
    VolumeInformation vi;
    ASSERT_TRUE(GetVolumeInformation(d, vi));
    EXPECT_EQ(vi.fileSystem, "FAT16");
    EXPECT_EQ(vi.label, "TESTVOL");
    // The size given to mkfs.fat counts blocks of 1024 bytes.
    EXPECT_EQ(vi.totalBytes, 8192u * 1024);
    std::filesystem::remove(img);
}
