// Damaged cards: volumes that do not fit their device, a log file whose chain was cut, and
// control headers with one flipped bit against their backup.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "area_card.h"
#include "card_image.h"
#include "cardlib/control_file_format.h"
#include "cardlib/plexmod_api.h"
#include "os/bytes.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

// One library call reduced to success or failure for a drive number, so that the same list can run
// on a sound card and on each damaged one.
struct EntryPoint {
    const char* name;
    std::function<bool(uint32_t)> call;
};

// Every way into a card: raw volume, preparation, writers and readers.
const std::vector<EntryPoint>& EntryPoints() {
    static const std::vector<EntryPoint> all = {
        {"CardOpenVolume",
         [](uint32_t d) {
             CardVolume v;
             bool ok = CardOpenVolume(d, &v) == 1;
             // The result is kept before the close, which runs whether or not the open succeeded.
             CardCloseVolume(&v);
             return ok;
         }},
        {"CardPrepare",
         [](uint32_t d) {
             CardPrepareRequest r{d, 0, -1, 0, 0, 0, nullptr, 0, 0};
             return CardPrepare(&r) == 1;
         }},
        {"CardWriteConfigFile", [](uint32_t d) { return CardWriteConfigFile(d, 2, 0, 0) == 1; }},
        {"CardSetLogState", [](uint32_t d) { return CardSetLogState(d, 2) == 1; }},
        {"CardReadLogRecord",
         [](uint32_t d) {
             uint8_t r[512];
             return CardReadLogRecord(d, r) == 1;
         }},
        {"CardGetRecordCount",
         [](uint32_t d) {
             uint16_t n;
             return CardGetRecordCount(d, &n) == 1;
         }},
        {"CardReadConfigFile",
         [](uint32_t d) {
             int32_t k, p, s;
             return CardReadConfigFile(d, &k, &p, &s, nullptr, nullptr) == 1;
         }},
        {"CardGetFatFingerprint",
         [](uint32_t d) {
             FatFingerprint f;
             // MakeCardFiles writes the sample file under this name for type 2, the type
             // MakePreparedCard uses; types 3 and 33 get other names, and this entry would find no
             // file.
             return CardGetFatFingerprint(d, u"HMHLTR01.SMP", &f) == 1;
         }},
    };
    return all;
}

// A prepared card: every entry point has something to work on.
bool MakePreparedCard(CardImage& card, uint32_t flags = 0) {
    // The order matters: CardPrepare runs only once the image exists and its card files are on it,
    // and the first step that fails ends the setup with false.
    if (!card.ok() || !card.MakeCardFiles(2, 64 * 1024, true)) return false;
    CardPrepareRequest r{card.drive(), 0, -1, 0, flags, 1, nullptr, 0, 0};
    return CardPrepare(&r) == 1;
}

using Edit = std::function<void(std::vector<uint8_t>&)>;

// The edit captures the offset and value by copy, since it is run long after this function has
// returned.
Edit U16(size_t at, uint16_t v) {
    return [=](std::vector<uint8_t>& b) { os::StoreU16(&b[at], v); };
}
Edit U8(size_t at, uint8_t v) {
    return [=](std::vector<uint8_t>& b) { b[at] = v; };
}
// Total sectors in the 32-bit field, and other boot-sector fields with it.
Edit Total(uint32_t sectors, std::vector<Edit> more = {}) {
    // A FAT reader uses the 32-bit total at offset 32 only while the 16-bit one at 19 is zero, so
    // both are set. The further edits run last and work on the same boot sector.
    return [=](std::vector<uint8_t>& b) {
        os::StoreU16(&b[19], 0);
        os::StoreU32(&b[32], sectors);
        for (auto& e : more) e(b);
    };
}

struct HostileVolume {
    const char* name;
    Edit edit;
};

}  // namespace

// The template is a 32 MiB FAT16 card of 512-byte sectors (65536 of them, two FATs).
TEST(HostileVolumes, AreRefusedByEveryEntryPointWithoutATouch) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    // 32768 KiB at 512 bytes per sector gives the 65536 sectors that the cases below are measured
    // against.
    CardImage card('E', 32768);
    ASSERT_TRUE(MakePreparedCard(card));
    const auto sound = card.RawBytes();
    const uint32_t reserved = os::LoadU16(&sound[14]), perFat = os::LoadU16(&sound[22]);
    // With more than 200 sectors per FAT, the total of 255 * perFat + 65000 comes to over 116000
    // sectors, well past the 65536 of the image.
    ASSERT_GT(perFat, 200u);
    // The root directory follows the reserved sectors and both FATs. Cutting the image at rootAt +
    // 512 leaves just the first sector of it.
    const uint64_t rootAt = (uint64_t{reserved} + 2 * perFat) * 512;
    // Looked up while the volume is still sound, because the search goes through the FAT and root
    // directory. A cut 1000 bytes after this point keeps all of the volume's tables, but the boot
    // sector still claims 65536 sectors.
    const auto sampleAt = card.OffsetOf("HMHLTR01.SMP", 0);
    ASSERT_TRUE(sampleAt);
    {
        cardtest::EventRecorder events;
        // Each call has to succeed here first; otherwise a refusal further down could have a cause
        // other than the edit. The writers among them change the card, so the sound bytes are put
        // back afterwards.
        for (auto& e : EntryPoints()) EXPECT_TRUE(e.call(card.drive())) << e.name << " on the sound card";
        card.SetRawBytes(sound);
    }

    // Some totals are chosen so that the cluster count still suits FAT16 while the volume outgrows
    // the image. 4194304 sectors are 2 GiB, and at 128 sectors per cluster they make at most 32768
    // clusters. A total of 65536 + 16 runs past the end by only 8 KiB. 513 root entries of 32
    // bytes take 16416 bytes, which is 32 sectors and 32 bytes more.
    const HostileVolume cases[] = {
        {"bytes per sector 0", U16(11, 0)},
        {"bytes per sector 1000", U16(11, 1000)},
        {"bytes per sector 4096", U16(11, 4096)},
        {"bytes per sector 16384", U16(11, 16384)},
        {"bytes per sector 32768", U16(11, 32768)},
        {"sectors per cluster 0", U8(13, 0)},
        {"sectors per cluster 3", U8(13, 3)},
        {"FAT count 0", U8(16, 0)},
        {"FAT beyond the image", Total(65000 + 65536, {U16(14, 65000)})},
        {"root directory beyond the image", Total(255 * perFat + 65000, {U8(16, 255)})},
        {"data area beyond the image", Total(65536 + 16)},
        {"2 GiB on a 32 MiB image", Total(4194304, {U8(13, 128)})},
        {"root directory between two sectors", U16(17, 513)},
        {"image ends inside the root directory", [&](std::vector<uint8_t>& b) { b.resize(rootAt + 512); }},
        {"image ends inside the sample file", [&](std::vector<uint8_t>& b) { b.resize(*sampleAt + 1000); }},
    };
    for (const auto& c : cases) {
        // Every case edits a fresh copy, so damage does not add up. Writing it back also restores
        // the full size after a case that cut the image.
        auto bytes = sound;
        c.edit(bytes);
        card.SetRawBytes(bytes);
        for (auto& e : EntryPoints()) {
            // A new recorder for each call keeps the events apart. The comparison asks for exactly
            // one event, so a missing or repeated one fails too.
            cardtest::EventRecorder events;
            EXPECT_FALSE(e.call(card.drive())) << c.name << ": " << e.name;
            EXPECT_EQ(events.Codes(), std::vector<int32_t>{kEventUnsupportedFs}) << c.name << ": " << e.name;
        }
        // Compared after all entry points have run, so a writer that changed even one byte before
        // refusing is caught.
        EXPECT_TRUE(card.Holds(bytes)) << c.name;
    }
}

TEST(HostileVolumes, OtherFatWidthsAreNamedAndLeftAlone) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    for (int bits : {12, 32}) {
        // The sizes force the width: 1024 KiB holds 2048 sectors, too few clusters for FAT16, and
        // 40960 KiB holds 81920, too many at one sector per cluster.
        CardImage card('E', bits == 12 ? 1024 : 40960, bits);
        // MakePreparedCard cannot serve here, as its CardPrepare is one of the calls that must be
        // refused.
        ASSERT_TRUE(card.ok() && card.MakeCardFiles(2, 16 * 1024, true));
        const auto before = card.RawBytes();
        for (auto& e : EntryPoints()) {
            cardtest::EventRecorder events;
            EXPECT_FALSE(e.call(card.drive())) << "FAT" << bits << ": " << e.name;
            EXPECT_EQ(events.Codes(), std::vector<int32_t>{kEventUnsupportedFs}) << "FAT" << bits << ": " << e.name;
        }
        EXPECT_TRUE(card.Holds(before)) << bits;
    }
}

TEST(HostileVolumes, LargeSectorsThatFitTheirImageWork) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    CardImage card('E', 32768, 16, 4096);
    ASSERT_TRUE(MakePreparedCard(card));
    cardtest::EventRecorder events;
    for (auto& e : EntryPoints()) EXPECT_TRUE(e.call(card.drive())) << e.name;
    EXPECT_TRUE(events.Codes().empty());
    uint16_t count = 0;
    ASSERT_EQ(CardGetRecordCount(card.drive(), &count), 1);
    // One record comes from MakePreparedCard and the second from the CardPrepare in the entry
    // point list.
    EXPECT_EQ(count, 2);
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
}

TEST(DamagedChain, ALogFileCutShortIsRefusedAndLeftAsItIs) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    CardImage card('E');
    ASSERT_TRUE(MakePreparedCard(card));
    // End the log's chain at its first cluster, in both FATs.
    auto bytes = card.RawBytes();
    const uint32_t reserved = os::LoadU16(&bytes[14]), perFat = os::LoadU16(&bytes[22]);
    // A root entry takes 32 bytes, so 512 entries fill 32 sectors.
    const uint32_t rootSectors = os::LoadU16(&bytes[17]) * 32 / 512;
    const uint64_t dataAt = (uint64_t{reserved} + 2 * perFat + rootSectors) * 512;
    const auto logAt = card.OffsetOf("HMHLTR01.LOG", 0);
    ASSERT_TRUE(logAt);
    // Data clusters are numbered from 2, and this card has one 512-byte sector per cluster: a file
    // starting 1024 bytes into the data area begins at cluster 4.
    const uint32_t cluster = static_cast<uint32_t>((*logAt - dataAt) / 512 + 2);
    // A FAT16 entry is two bytes and 0xFFFF ends a chain. MakeCardFiles wrote 16384 log bytes,
    // which need 32 clusters, and now one is left. Both copies get the same value, so comparing
    // the FATs does not show the damage.
    for (uint32_t copy = 0; copy < 2; ++copy)
        os::StoreU16(&bytes[(reserved + copy * perFat) * 512 + cluster * 2], 0xFFFF);
    card.SetRawBytes(bytes);
    // The cut already makes fsck complain, so the test compares reports from before and after
    // instead of asking for a consistent card.
    const std::string fsckBefore = card.CheckReport();

    CardPrepareRequest r{card.drive(), 0, -1, 0, 0, 0, nullptr, 0, 0};
    EXPECT_EQ(CardPrepare(&r), 0);
    EXPECT_EQ(CardSetLogState(card.drive(), 2), 0);
    uint8_t record[512];
    EXPECT_EQ(CardReadLogRecord(card.drive(), record), 0);
    int32_t slot = 0;
    uint32_t length = 0;
    EXPECT_EQ(CardFindLastRecord(card.drive(), &slot, &length, 1), 0);
    EXPECT_TRUE(card.Holds(bytes));
    EXPECT_EQ(card.CheckReport(), fsckBefore);
}

namespace {

class DamagedHeader : public ::testing::Test {
protected:
    // The image member is built before this runs; without the tools its ok() is false, and the
    // skip keeps the test body from using it.
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        // Three preparations: counter 2 (slot 2), record count 3; the backup is in use.
        ASSERT_TRUE(MakePreparedCard(card, kPrepareBackupInUse));
        for (int i = 0; i < 2; ++i) {
            CardPrepareRequest r{card.drive(), 0, -1, 0, kPrepareBackupInUse, 0, nullptr, 0, 0};
            ASSERT_EQ(CardPrepare(&r), 1);
        }
    }
    CardImage card{'E'};
};

}  // namespace

TEST_F(DamagedHeader, OneFlippedBitIsRepairedFromAnAgreeingBackup) {
    const auto sound = card.RawBytes();
    // The mask is XORed into the byte. Counter 2 becomes 18 with 0x10 and 130 with 0x80, and
    // record count 3 becomes 7 with 0x04.
    struct Flip {
        const char* field;
        size_t offset;
        uint8_t mask;
    } flips[] = {
        {"counter (reads as 18)", cec::kCounter, 0x10},
        {"counter (reads as 130)", cec::kCounter, 0x80},
        {"family tag", cec::kFamilyTag, 0x01},
        {"record count", cec::kRecordCount, 0x04},
        {"check bytes", cec::kCheckBytes + 1, 0x20},
        {"FAT check", cec::kCrcOfFatCrcs, 0x01},
        {"FAT sector check", cec::kFatSectorCrcs + 3, 0x40},
    };
    for (const auto& f : flips) {
        // Needed in each round, because the preparation at the end of the loop moves the counter
        // and record count on.
        card.SetRawBytes(sound);
        ASSERT_TRUE(card.FlipBits("HMHLTR01.CEC", f.offset, f.mask)) << f.field;
        EXPECT_EQ(CardLoadControlHeader(card.drive()), 16u) << f.field;
        // The start values differ from the expected 2, 3 and 0, so a call that reports success
        // without filling its output fails the test.
        int32_t current = -1;
        uint16_t count = 0;
        uint8_t twelve = 1;
        EXPECT_EQ(CardGetLogSlots(card.drive(), &current, nullptr), 1) << f.field;
        EXPECT_EQ(current, 2) << f.field;
        EXPECT_EQ(CardGetRecordCount(card.drive(), &count), 1) << f.field;
        EXPECT_EQ(count, 3) << f.field;
        EXPECT_EQ(CardIsTwelveLeadCard(card.drive(), &twelve), 1) << f.field;
        EXPECT_EQ(twelve, 0) << f.field;
        // The next preparation counts on from the repaired header.
        CardPrepareRequest r{card.drive(), 0, -1, 0, kPrepareBackupInUse, 0, nullptr, 0, 0};
        ASSERT_EQ(CardPrepare(&r), 1) << f.field;
        // Read back through mtools, not the library, so the repaired and advanced header is known
        // to be on the card.
        auto header = card.Get("HMHLTR01.CEC");
        ASSERT_TRUE(header);
        EXPECT_EQ(os::LoadU32(header->data() + cec::kCounter), 3u) << f.field;
        EXPECT_EQ(os::LoadU16(header->data() + cec::kRecordCount), 4) << f.field;
    }
}

TEST_F(DamagedHeader, WithoutAMajorityInTheBackupTheCardIsRefused) {
    ASSERT_TRUE(card.FlipBits("HMHLTR01.CEC", cec::kCounter, 0x10));
    // Two of the eight control copies differ: six agree, one short of the majority.
    for (size_t copy : {1, 5}) ASSERT_TRUE(card.FlipBits("HMBACK01.BAK", 512 + copy * 512 + 100, 0x01));
    const auto before = card.RawBytes();
    int32_t current = -1;
    // Starts at a value other than 0 to show that the failed call clears its output.
    uint16_t count = 7;
    EXPECT_EQ(CardGetLogSlots(card.drive(), &current, nullptr), 0);
    EXPECT_EQ(CardGetRecordCount(card.drive(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 0u);
    CardPrepareRequest r{card.drive(), 0, -1, 0, 0, 0, nullptr, 0, 0};
    EXPECT_EQ(CardPrepare(&r), 0);
    // A refusal must leave the header, the backup and everything else byte for byte as they were.
    EXPECT_TRUE(card.Holds(before));
}
