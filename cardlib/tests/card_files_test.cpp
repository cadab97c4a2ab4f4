/*
 * Runs one set of file operations against two kinds of drive, a FAT16 image and a plain host
 * folder, and expects the same results from both. The fixture maps both letters and takes a
 * CardFiles for the one the bool parameter selects. The tests then work through that object alone,
 * and fsck or mtools check the outcome where the image is in use.
 */
#include "card_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "card_image.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

// The same file operations on a card image (our FAT16 code) and on a folder (a mounted card).
class CardFilesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        std::filesystem::create_directory(card.dir() / "mnt");
        // F: has to be in the map before ForDrive is asked for it. The folder lies in the image's
        // own directory and is removed with it.
        card.AddMapLine("F: mount " + (card.dir() / "mnt").string());
        files = CardFiles::ForDrive(GetParam() ? u'E' : u'F');
        ASSERT_TRUE(files);
    }
    CardImage card{'E'};
    std::unique_ptr<CardFiles> files;
};

// Byte i is seed + 13 * i modulo 256, so two patterns with different seeds, such as 5 and 77
// below, differ at every position.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

}  // namespace

TEST_P(CardFilesTest, CreateGrowVerifyAndRemove) {
    EXPECT_FALSE(files->IsFile("HMHLTR01.LOG"));
    auto data = Pattern(3000, 1);
    ASSERT_TRUE(files->Replace("HMHLTR01.LOG", data));
    EXPECT_TRUE(files->IsFile("hmhltr01.log"));  // names match without case
    EXPECT_EQ(files->Size("HMHLTR01.LOG"), 3000u);

    // Writing past the end grows the file; the gap reads as zeros.
    const uint8_t tail[4] = {9, 8, 7, 6};
    // The file ends at 3000, so bytes 3000 to 3999 are the gap and the new size is 4004.
    ASSERT_TRUE(files->WriteAt("HMHLTR01.LOG", 4000, tail, 4));
    std::vector<uint8_t> all;
    ASSERT_TRUE(files->Read("HMHLTR01.LOG", 1 << 20, all));
    ASSERT_EQ(all.size(), 4004u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin()));
    EXPECT_EQ(all[3500], 0);
    EXPECT_EQ(all[4003], 6);
    uint8_t part[3];
    ASSERT_TRUE(files->ReadAt("HMHLTR01.LOG", 4001, part, 3));
    // Three bytes from 4001 end exactly at 4004; from 4002 they would need one more, and a short
    // read counts as failure.
    EXPECT_FALSE(files->ReadAt("HMHLTR01.LOG", 4002, part, 3));

    auto sector = Pattern(512, 5);
    ASSERT_TRUE(files->WriteAt("HMHLTR01.LOG", 512, sector.data(), 512));
    bool changed = false;
    // The sector already holds these bytes, so the call succeeds but reports no change.
    ASSERT_TRUE(files->VerifiedWrite("HMHLTR01.LOG", 512, sector.data(), changed));
    EXPECT_FALSE(changed);
    auto other = Pattern(512, 77);
    ASSERT_TRUE(files->VerifiedWrite("HMHLTR01.LOG", 512, other.data(), changed));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(files->ReadAt("HMHLTR01.LOG", 512, sector.data(), 512));
    EXPECT_EQ(sector, other);
    // Offset 100 is not on a 512-byte boundary, and the call refuses it.
    EXPECT_FALSE(files->VerifiedWrite("HMHLTR01.LOG", 100, other.data(), changed));

    // Replacing with shorter content cuts the file.
    ASSERT_TRUE(files->Replace("HMHLTR01.LOG", Pattern(10, 3)));
    EXPECT_EQ(files->Size("HMHLTR01.LOG"), 10u);
    EXPECT_TRUE(files->LastWrite("HMHLTR01.LOG"));
    ASSERT_TRUE(files->Remove("HMHLTR01.LOG"));
    EXPECT_FALSE(files->IsFile("HMHLTR01.LOG"));
    EXPECT_FALSE(files->Remove("HMHLTR01.LOG"));
    if (GetParam()) {
        std::string report;
        EXPECT_TRUE(card.Consistent(&report)) << report;
    }
}

TEST_P(CardFilesTest, FullCardFailsCleanly) {
    ASSERT_TRUE(files->Replace("KEEP.TXT", Pattern(1000, 2)));
    if (!GetParam()) GTEST_SKIP() << "a folder has the host's free space";
    // 9 MiB cannot fit the default 8192 KiB image. The failed write must leave a consistent volume
    // and the other file intact.
    EXPECT_FALSE(files->Replace("HUGE.BIN", Pattern(9 * 1024 * 1024, 4)));
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
    EXPECT_EQ(card.Get("KEEP.TXT"), Pattern(1000, 2));
}

// Bool() runs each test with false and true; true selects the image.
INSTANTIATE_TEST_SUITE_P(ImageAndFolder, CardFilesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Image" : "Folder"; });
