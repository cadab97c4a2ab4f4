/*
 * Checks reading a file from a FAT16 card image by following its cluster chain, with attention to
 * how many device reads that costs. A generated card is mapped to a drive letter; Fragment can
 * then scatter the sample file's clusters and fill them with a computed pattern, so that a wrong
 * order shows in the bytes. The tests cover a scattered file, a contiguous one on a loop device,
 * and cases where opening must fail.
 */
#include "card/card_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "card_fixture.h"
#include "cardgen/fat16_writer.h"
#include "os/bytes.h"
#include "os/volume_info.h"

namespace fs = std::filesystem;
using cardtest::Backing;
using cardtest::CardDrives;

namespace {

// The first term repeats after 2048 bytes, since 2048 * 131 / 8 = 33536 is a multiple of 256. The
// second term changes every 2048 bytes, so offset 0 gives 0 but offset 2048 gives 1. Together they
// repeat only after 512 KiB, so swapped clusters are noticed in a 256 KiB file.
uint8_t Pattern(uint64_t offset) { return static_cast<uint8_t>((offset * 131) >> 3 ^ offset >> 11); }


// Rearranges the sample file's clusters into four runs out of order (as a recorder's
// reformatting or a repaired card leaves them) and fills them with a known pattern.
struct Fragmented {
    os::FatBootSector boot;
    // Cluster numbers in file order; the offsets below are bytes from the start of the image.
    std::vector<uint16_t> chain;
    uint64_t fatOffset = 0, dataStart = 0;
};

// Relies on a freshly made card, where the file lies in one contiguous run. The quarters are
// linked in the order 0, 2, 1, 3, so no two neighbours join up. Quarter 0 stays in front, so the
// directory entry's first cluster remains right and only the FAT changes.
Fragmented Fragment(const fs::path& image, uint32_t sampleBytes) {
    Fragmented f;
    EXPECT_TRUE(os::ParseFatBootSector(cardgen::ReadAt(image, 0, 512), f.boot));
    f.fatOffset = uint64_t{f.boot.reservedSectors} * 512;
    const uint64_t root = f.fatOffset + uint64_t{f.boot.fatCount} * f.boot.sectorsPerFat * 512;
    f.dataStart = root + f.boot.rootEntries * 32;
    auto dir = cardgen::ReadAt(image, root, f.boot.rootEntries * 32);
    uint16_t first = 0;
    for (size_t i = 0; i < dir.size(); i += 32)
        if (std::string(reinterpret_cast<char*>(&dir[i]), 11) == "HMHLTR01SMP") first = os::LoadU16(&dir[i + 26]);
    const uint32_t cb = f.boot.sectorsPerCluster * 512;
    const uint32_t n = sampleBytes / cb, q = n / 4;
    for (uint32_t part : {0u, 2u, 1u, 3u})
        for (uint32_t k = 0; k < q; ++k) f.chain.push_back(static_cast<uint16_t>(first + part * q + k));
    auto fat = cardgen::ReadAt(image, f.fatOffset, f.boot.sectorsPerFat * 512);
    // A FAT16 entry is two bytes and names the next cluster; 0xFFFF ends the chain.
    for (size_t i = 0; i < f.chain.size(); ++i)
        os::StoreU16(&fat[2 * f.chain[i]], i + 1 < f.chain.size() ? f.chain[i + 1] : 0xFFFF);
    for (uint32_t copy = 0; copy < f.boot.fatCount; ++copy)
        EXPECT_TRUE(cardgen::WriteAt(image, f.fatOffset + uint64_t{copy} * fat.size(), fat));
    std::vector<uint8_t> cluster(cb);
    for (size_t i = 0; i < f.chain.size(); ++i) {
        for (uint32_t b = 0; b < cb; ++b) cluster[b] = Pattern(i * cb + b);
        // Cluster numbers start at 2, so cluster 2 lies at dataStart itself.
        EXPECT_TRUE(cardgen::WriteAt(image, f.dataStart + uint64_t{f.chain[i] - 2u} * cb, cluster));
    }
    return f;
}

TEST(CardFileReader, ReadsAFragmentedFileInOrderOneDeviceReadPerBlockOfARun) {
    CardDrives drives;
    cardgen::FileCardSpec spec;
    spec.sampleBytes = 256 * 1024;
    fs::path image = drives.AddFileCard('E', spec);
    ASSERT_FALSE(image.empty());
    const Fragmented f = Fragment(image, spec.sampleBytes);
    // Holds only if the cluster count divides by four; otherwise the quarters would leave clusters
    // out.
    ASSERT_EQ(f.boot.sectorsPerCluster * 512u * f.chain.size(), spec.sampleBytes);

    auto reader = card::CardFileReader::Open(u'E', "hmhltr01.smp", 16 * 1024);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Size(), spec.sampleBytes);
    // Pieces of 1000 bytes do not divide a 16 KiB block, so reads have to cross block and run
    // borders. The 16 device reads counted below serve more than 260 calls.
    std::vector<uint8_t> all, piece(1000);
    while (true) {
        auto n = reader->Read(piece.data(), piece.size());
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<long>(*n));
    }
    ASSERT_EQ(all.size(), spec.sampleBytes);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], Pattern(i)) << "byte " << i;
    // Four runs of 64 KiB, each read in 16 KiB blocks.
    EXPECT_EQ(reader->DeviceReads(), 16u);
    EXPECT_EQ(reader->Position(), spec.sampleBytes);
}

TEST(CardFileReader, UnbufferedBlocksFromALoopDevice) {
    if (!cardtest::LoopUnavailableReason().empty()) GTEST_SKIP() << cardtest::LoopUnavailableReason();
    CardDrives drives;
    cardgen::FileCardSpec spec;
    spec.sampleBytes = 1 << 20;
    ASSERT_FALSE(drives.AddFileCard('E', spec, Backing::Loop).empty());
    auto reader = card::CardFileReader::Open(u'E', "HMHLTR01.SMP", 256 * 1024);
    ASSERT_TRUE(reader);
    std::vector<uint8_t> buf(300 * 1024);
    size_t total = 0;
    // An empty result, meaning a failed read, also ends the loop; the total below then falls
    // short.
    while (auto n = reader->Read(buf.data(), buf.size())) {
        if (*n == 0) break;
        total += *n;
    }
    EXPECT_EQ(total, spec.sampleBytes);
    EXPECT_EQ(reader->DeviceReads(), 4u) << "one contiguous run in 256 KiB blocks";
}

TEST(CardFileReader, RefusesMissingFilesAndChainsShorterThanTheSize) {
    CardDrives drives;
    cardgen::FileCardSpec spec;
    fs::path image = drives.AddFileCard('E', spec);
    ASSERT_FALSE(image.empty());
    EXPECT_FALSE(card::CardFileReader::Open(u'E', "NOSUCH.SMP"));
    EXPECT_FALSE(card::CardFileReader::Open(u'Q', "HMHLTR01.SMP"));
    // The directory still gives the full size, so Open itself has to notice that ten clusters
    // cannot hold it.
    const Fragmented f = Fragment(image, spec.sampleBytes);
    // Cut the chain after its tenth cluster.
    std::vector<uint8_t> eoc = {0xFF, 0xFF};
    for (uint32_t copy = 0; copy < f.boot.fatCount; ++copy)
        ASSERT_TRUE(cardgen::WriteAt(image, f.fatOffset + uint64_t{copy} * f.boot.sectorsPerFat * 512 + 2 * f.chain[9], eoc));
    EXPECT_FALSE(card::CardFileReader::Open(u'E', "HMHLTR01.SMP"));
}

}  // namespace
