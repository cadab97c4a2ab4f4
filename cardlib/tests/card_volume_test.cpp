/*
 * Runs the library's volume calls against a FAT image made for the test and compares their results
 * with bytes read straight from that image. CardOpenVolume fills a CardVolume, which the root
 * lookup, FAT read and relocation calls then work on until CardCloseVolume sets its handle to -1.
 * CardGetFatFingerprint takes a drive letter instead and needs no volume opened by the caller. The
 * last test turns from one volume to the scan over mapped drives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "card_image.h"
#include "cardlib/plexmod_api.h"
#include "os/bytes.h"

using cardtest::CardImage;

namespace {

// gtest builds a new fixture for each test, so an image damaged by one test is not seen by the
// next. A skip or a failed ASSERT in SetUp keeps the test body from running.
class CardVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles());
    }
    CardImage card{'E'};
};

// Closes the volume even when a failed ASSERT returns early. The first test also closes by hand,
// so there the close runs a second time on a handle of -1.
struct VolumeCloser {
    CardVolume& v;
    ~VolumeCloser() { CardCloseVolume(&v); }
};

}  // namespace

TEST_F(CardVolumeTest, OpensTheVolumeAndFindsRootEntriesWithoutCase) {
    CardVolume v;
    ASSERT_EQ(CardOpenVolume(card.drive(), &v), 1);
    VolumeCloser closer{v};
    EXPECT_EQ(v.kind, 2);
    EXPECT_EQ(v.drive, 'E');
    EXPECT_EQ(v.bytesPerSector, 512u);
    EXPECT_EQ(v.sectorsPerCluster, 1u);
    EXPECT_EQ(v.fatCount, 2u);
    EXPECT_EQ(v.rootEntries, 512u);

    uint8_t entry[32];
    ASSERT_EQ(CardFindRootEntry(&v, u"hmhltr01.smp", entry), 1);
    EXPECT_EQ(std::memcmp(entry, "HMHLTR01SMP", 11), 0);
    EXPECT_EQ(os::LoadU32(entry + 28), 64u * 1024);
    EXPECT_EQ(CardFindRootEntry(&v, u"HMHLTR01.SMPX", entry), 0);  // 13 characters
    EXPECT_EQ(CardFindRootEntry(&v, u"NOFILE.TXT", entry), 0);

    uint32_t fatSize = 0;
    ASSERT_EQ(CardGetFatSize(&v, &fatSize), 1);
    EXPECT_EQ(fatSize, v.sectorsPerFat * 512);
    std::vector<uint8_t> buf(fatSize);
    uint32_t len = 8;
    // The length goes in as the bytes wanted and comes back as the bytes read: of 8 wanted at
    // fatSize - 4, only 4 are left.
    ASSERT_EQ(CardReadFat(&v, 1, buf.data(), &len, fatSize - 4), 1);
    EXPECT_EQ(len, 4u);  // cut at the end of the FAT
    len = 4;
    // An offset at the very end is refused rather than read as zero bytes. Copy 2 is refused too,
    // because the two copies are numbered 0 and 1.
    EXPECT_EQ(CardReadFat(&v, 0, buf.data(), &len, fatSize), 0);
    EXPECT_EQ(CardReadFat(&v, 2, buf.data(), &len, 0), 0);

    EXPECT_NE(CardCloseVolume(&v), 0u);
    EXPECT_EQ(v.handle, -1);
    EXPECT_EQ(CardFindRootEntry(&v, u"HMHLTR01.SMP", entry), 0);
}

TEST_F(CardVolumeTest, FingerprintCoversEverySectorOfTheFirstFat) {
    FatFingerprint fp;
    ASSERT_EQ(CardGetFatFingerprint(card.drive(), u"HMHLTR01.SMP", &fp), 1);
    EXPECT_EQ(fp.size, 128u);
    CardVolume v;
    ASSERT_EQ(CardOpenVolume(card.drive(), &v), 1);
    VolumeCloser closer{v};
    uint8_t entry[32];
    ASSERT_EQ(CardFindRootEntry(&v, u"HMHLTR01.SMP", entry), 1);
    EXPECT_EQ(fp.firstCluster, os::LoadU16(entry + 26));

    auto raw = card.RawBytes();
    const size_t fat0 = v.reservedSectors * 512;
    for (uint32_t i = 0; i < 256; ++i) {
        // A FAT16 table has at most 65536 entries of 2 bytes, which is 256 sectors of 512, hence
        // 256 slots. Slots past this volume's FAT hold 0xFF.
        uint8_t want = i < v.sectorsPerFat ? CardCrc8(&raw[fat0 + i * 512], 512) : 0xFF;
        ASSERT_EQ(fp.sectorCrcs[i], want) << "sector " << i;
    }
    // The partial CRC leaves out the reserved FAT entries 0 and 1, so 512 - 4 = 508 bytes remain.
    EXPECT_EQ(fp.partialCrc, CardCrc8(&raw[fat0 + 4], 508));
    EXPECT_EQ(CardGetFatFingerprint(card.drive(), u"MISSING.SMP", &fp), 0);
    EXPECT_EQ(fp.size, 0xFFFFFFFFu);
}

TEST_F(CardVolumeTest, DamagedBootSectorIsRefused) {
    struct Case {
        const char* what;
        size_t offset;
        uint16_t value;
        // Offset 13 is a one-byte field; storing 16 bits there would also change the
        // reserved-sector count at 14.
        bool byte;
    } cases[] = {
        {"bytes per sector 0", 11, 0, false},
        {"bytes per sector 32768", 11, 32768, false},
        {"sectors per cluster 0", 13, 0, true},
        {"FAT beyond the volume", 22, 0xFFFF, false},
    };
    const auto original = card.RawBytes();
    for (const auto& c : cases) {
        auto raw = original;
        if (c.byte) raw[c.offset] = static_cast<uint8_t>(c.value);
        else os::StoreU16(&raw[c.offset], c.value);
        {
            // Opening for input as well as output keeps the rest of the image, where output alone
            // would empty it. The inner scope closes the stream before the volume is opened.
            std::ofstream f(card.image(), std::ios::binary | std::ios::in | std::ios::out);
            f.write(reinterpret_cast<const char*>(raw.data()), 512);
        }
        CardVolume v;
        EXPECT_EQ(CardOpenVolume(card.drive(), &v), 0) << c.what;
        EXPECT_EQ(v.handle, -1) << c.what;
        FatFingerprint fp;
        EXPECT_EQ(CardGetFatFingerprint(card.drive(), u"HMHLTR01.SMP", &fp), 0) << c.what;
    }
}

TEST_F(CardVolumeTest, RelocatedFirstClusterLeavesAConsistentVolume) {
    auto before = card.Get("HMHLTR01.SMP");
    ASSERT_TRUE(before);
    CardVolume v;
    ASSERT_EQ(CardOpenVolume(card.drive(), &v), 1);
    uint8_t entry[32];
    ASSERT_EQ(CardFindRootEntry(&v, u"HMHLTR01.SMP", entry), 1);
    const uint16_t oldFirst = os::LoadU16(entry + 26);
    ASSERT_EQ(CardRelocateFirstCluster(&v, u"HMHLTR01.SMP", 2, 3), 1);
    ASSERT_EQ(CardFindRootEntry(&v, u"HMHLTR01.SMP", entry), 1);
    EXPECT_NE(os::LoadU16(entry + 26), oldFirst);
    CardCloseVolume(&v);

    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
    EXPECT_EQ(card.Get("HMHLTR01.SMP"), before);

    // The FAT has entries past the last data cluster; none of them is a place for the data.
    const auto raw = card.RawBytes();
    // The 16-bit sector total at 19 is 0 when the count is held in the 32-bit field at 32.
    const uint32_t total = os::LoadU16(&raw[19]) ? os::LoadU16(&raw[19]) : os::LoadU32(&raw[32]);
    const uint32_t dataStart = os::LoadU16(&raw[14]) + raw[16] * os::LoadU16(&raw[22]) + os::LoadU16(&raw[17]) / 16;
    // Data clusters are numbered from 2, so 100 of them would be 2 to 101 and 102 the first past
    // the end.
    const uint32_t pastLast = (total - dataStart) / raw[13] + 2;
    // The FAT must still have an entry for that number, 256 to a sector; otherwise the refusal
    // would only show the limit of the table.
    ASSERT_LT(pastLast, os::LoadU16(&raw[22]) * 256u);
    ASSERT_EQ(CardOpenVolume(card.drive(), &v), 1);
    EXPECT_EQ(CardRelocateFirstCluster(&v, u"HMHLTR01.SMP", static_cast<uint16_t>(pastLast), 0), 0);
    CardCloseVolume(&v);
    EXPECT_TRUE(card.Holds(raw));
}

TEST(CardDrives, ScanFindsImageCardsAndSkipsFoldersAndBadLines) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    CardImage card{'G'};
    ASSERT_TRUE(card.ok());
    card.AddMapLine("H: mount " + card.dir().string());  // a folder: no volume
    card.AddMapLine("this line is not understood");
    card.AddMapLine("K: image card.img");
    char16_t letters[26];
    // The return value is a success flag, not a count: G and K are both found and it is still 1.
    // The loop below reads all 26 slots, so unused ones have to come back as 0.
    ASSERT_EQ(CardEnumDrives(letters, 26), 1u);
    std::u16string found;
    for (char16_t c : letters)
        if (c) found += c;
    EXPECT_NE(found.find(u'G'), std::u16string::npos);
    EXPECT_NE(found.find(u'K'), std::u16string::npos);
    EXPECT_EQ(found.find(u'H'), std::u16string::npos);

    char16_t one[1];
    EXPECT_EQ(CardEnumDrives(one, 1), 1u);
    int32_t number = 0;
    EXPECT_EQ(CardGetPhysicalDriveNumber('G', &number), 0);  // an image has no disk
    EXPECT_EQ(number, -1);
}
