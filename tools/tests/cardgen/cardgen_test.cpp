/*
 * Builds card images in a temporary directory and checks them from two sides: by decoding the
 * FAT16 structures in the raw bytes, and by asking the plexmod entry points about a drive letter.
 * The letter is tied to an image through DriveMap.txt, whose path goes into HW_DRIVE_MAP and whose
 * line comes from DriveMapLine, so each test makes its image and calls Map before it asks about
 * the letter. The planning test needs no image and works on sector counts alone.
 */
#include "cardgen/cardgen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "cardgen/fat16_writer.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"
#include "os/volume_info.h"

namespace fs = std::filesystem;

namespace {

class CardgenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's in place, so it needs a writable buffer
        // that is copied to dir_ only afterwards.
        std::string tmpl = (fs::path(::testing::TempDir()) / "cardgen.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("HW_DRIVE_MAP", (dir_ / "DriveMap.txt").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HW_DRIVE_MAP");
        fs::remove_all(dir_);
    }
    // Each call truncates the file, so just one letter is mapped at a time. The temporary stream
    // closes at the end of the statement, which puts the line on disk before the next call reads
    // it.
    void Map(const std::string& line) { std::ofstream(dir_ / "DriveMap.txt") << line << "\n"; }
    fs::path dir_;
};

TEST(Fat16Plan, DataAreaStartsOnAClusterBoundaryAndStaysFat16) {
    for (uint32_t sectors : {16384u, 32768u, 0x3C6000u}) {
        auto g = cardgen::PlanFat16(sectors);
        ASSERT_TRUE(g) << sectors;
        EXPECT_EQ(g->DataStart() % g->sectorsPerCluster, 0u);
        // FAT type follows from the cluster count alone: below 4085 a volume is FAT12, above 65524
        // it is FAT32.
        EXPECT_GE(g->clusterCount, 4085u);
        EXPECT_LE(g->clusterCount, 65524u);
    }
    EXPECT_FALSE(cardgen::PlanFat16(4000));  // too small for FAT16 even with 1-sector clusters
    uint8_t name[11];
    EXPECT_TRUE(cardgen::ShortName("zize.bin", name));
    EXPECT_EQ(std::memcmp(name, "ZIZE    BIN", 11), 0);
    EXPECT_FALSE(cardgen::ShortName("TOOLONGNAME.BIN", name));
    EXPECT_FALSE(cardgen::ShortName("A.B.C", name));
}

TEST_F(CardgenTest, ImageCardHoldsTheAreaFileAsOneRunFromItsRawSector) {
    const fs::path img = dir_ / "image.img";
    ASSERT_TRUE(cardgen::MakeAreaImageCard(img));
    EXPECT_EQ(fs::file_size(img), cardgen::kWholeCardBytes);
    struct stat st{};
    ASSERT_EQ(stat(img.c_str(), &st), 0);
    // st_blocks counts 512-byte units actually allocated, unlike file_size, which includes the
    // holes.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 8u << 20) << "the image stays sparse";

    auto boot = cardgen::ReadAt(img, 0, 512);
    os::FatBootSector b;
    ASSERT_TRUE(os::ParseFatBootSector(boot, b));
    EXPECT_EQ(b.fatBits, 16);
    EXPECT_EQ(uint64_t{b.totalSectors} * 512, cardgen::kWholeCardBytes);
    // The root directory of a FAT16 volume follows the reserved sectors and all FAT copies. Its
    // first 32-byte entry must be the area file; offset 26 holds the first cluster and offset 28
    // the size.
    const uint64_t root = (uint64_t{b.reservedSectors} + b.fatCount * b.sectorsPerFat) * 512;
    auto entry = cardgen::ReadAt(img, root, 32);
    ASSERT_EQ(std::memcmp(entry.data(), "ZIZE    BIN", 11), 0);
    const uint32_t first = os::LoadU16(&entry[26]);
    EXPECT_EQ(os::LoadU32(&entry[28]), cardgen::kImageFileBytes);
    const uint64_t dataStart = b.reservedSectors + b.fatCount * b.sectorsPerFat + b.rootEntries * 32 / 512;
    // Cluster numbers start at 2, so a file whose first cluster is 2 begins right at dataStart.
    EXPECT_EQ(dataStart + uint64_t{first - 2} * b.sectorsPerCluster, cardgen::kImageFileFirstSector);
    // One run: every cluster links to the next.
    auto fat = cardgen::ReadAt(img, uint64_t{b.reservedSectors} * 512, b.sectorsPerFat * 512);
    const uint32_t clusters = static_cast<uint32_t>(cardgen::kImageFileBytes / (b.sectorsPerCluster * 512));
    for (uint32_t k = 0; k + 1 < clusters; ++k) ASSERT_EQ(os::LoadU16(&fat[2 * (first + k)]), first + k + 1);
    // The last cluster has no successor and carries the end-of-chain mark.
    EXPECT_EQ(os::LoadU16(&fat[2 * (first + clusters - 1)]), 0xFFFF);

    Map(cardgen::DriveMapLine('E', cardgen::CardKind::AreaImage, img));
    EXPECT_EQ(plexmod::Bind<plexmod::ord::CardIsImageCard>()(u'E'), 1);
}

TEST_F(CardgenTest, FileCardHasTheFilesOfItsRecorderTypeAndFamily) {
    struct Case {
        uint16_t type;
        bool twelveLead;
    } cases[] = {{2, false}, {3, false}, {33, true}};
    for (auto c : cases) {
        const fs::path img = dir_ / "files.img";
        cardgen::FileCardSpec spec;
        spec.recorderType = c.type;
        spec.twelveLead = c.twelveLead;
        ASSERT_TRUE(cardgen::MakeFileCard(img, spec));
        Map(cardgen::DriveMapLine('F', cardgen::CardKind::Files, img));
        EXPECT_EQ(plexmod::Bind<plexmod::ord::CardHasAllFiles>()(u'F'), 1) << c.type;
        uint16_t type = 0;
        EXPECT_EQ(plexmod::Bind<plexmod::ord::CardGetRecorderType>()(u'F', &type), 1);
        EXPECT_EQ(type, c.type);
        // Starts at 2 so that a call which returns 1 without storing a value fails the two cases
        // that expect false.
        uint8_t twelve = 2;
        EXPECT_EQ(plexmod::Bind<plexmod::ord::CardIsTwelveLeadCard>()(u'F', &twelve), 1);
        EXPECT_EQ(twelve != 0, c.twelveLead);
        // fsck.fat is an optional second opinion: without it on the PATH this check is passed
        // over. With -n it changes nothing on the image.
        if (std::system("command -v fsck.fat >/dev/null 2>&1") == 0) {
            std::string cmd = "fsck.fat -n '" + img.string() + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << "fsck.fat finds the volume damaged";
        }
    }
}

}  // namespace
