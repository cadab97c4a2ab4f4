/*
 * Prepares cards in FAT images and checks the control header, log record and backup that
 * CardPrepare leaves, along with the cases where it must leave the card as it was. The header's
 * counter goes up by one with a preparation and picks one of 32 log slots, so log and header have
 * to be written in an order that keeps them in step. Later tests build headers in memory and feed
 * them to the validity check, the vote over the backup's eight copies and CardLoadControlHeader,
 * which can use a backup copy in place of a damaged header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "card_files.h"
#include "card_image.h"
#include "cardlib/backup_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "control_header.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"
#include "os/raw_device.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

class PreparedCard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles(2, 64 * 1024, false));
    }
    // Values are given by position, so they have to follow the field order of CardPrepareRequest.
    // 0x11223344 is looked for again in the header, and the patient ID and 77 in the log record.
    // Recreate is off by default, which makes a preparation go on from the files already on the
    // card.
    CardPrepareRequest Request(uint32_t flags = 0, int32_t state = 0, uint8_t recreate = 0) {
        return CardPrepareRequest{card.drive(), state, -1, 0x11223344, flags, recreate, u"PAT-0001", 77, 0xFF};
    }
    // A missing file and an empty one both come back as an empty vector, so check the size before
    // indexing into the result.
    std::vector<uint8_t> File(const char* name) {
        auto b = card.Get(name);
        return b ? *b : std::vector<uint8_t>();
    }
    CardImage card{'E'};
};

}  // namespace

TEST_F(PreparedCard, FreshCardGetsHeaderLogRecordAndBackup) {
    auto req = Request(0, 0, 1);
    ASSERT_EQ(CardPrepare(&req), 1);
    EXPECT_EQ(req.resultFlags, 0u);

    auto h = File("HMHLTR01.CEC");
    ASSERT_EQ(h.size(), 512u);
    // The counter starts at 0 while the record count is one ahead of it, so the first preparation
    // gives 0 and 1.
    EXPECT_EQ(os::LoadU32(&h[cec::kCounter]), 0u);
    EXPECT_EQ(os::LoadU16(&h[cec::kRecordCount]), 1);
    // The sample area is counted in sectors: 64 * 1024 / 512 = 128.
    EXPECT_EQ(os::LoadU32(&h[cec::kSampleSectors]), 128u);
    EXPECT_EQ(os::LoadU32(&h[cec::kFlags]), 1u);
    EXPECT_EQ(os::LoadU32(&h[cec::kFamilyTag]), cec::kTagThreeChannel);
    // This field holds the counter XORed with the family tag. With a counter of 0 it equals the
    // tag itself; the wrap test below reaches other counters.
    EXPECT_EQ(os::LoadU32(&h[cec::kCounterXorTag]), cec::kTagThreeChannel);
    EXPECT_EQ(os::LoadU32(&h[cec::kControlValue]), 0x11223344u);
    EXPECT_EQ(h[cec::kOne], 1);
    EXPECT_EQ(h[cec::kCrcOfFatCrcs], CardCrc8(&h[cec::kFatSectorCrcs], 256));
    // The link word ties the first cluster to the record count by XOR, and the count is 1 here.
    EXPECT_EQ(os::LoadU16(&h[cec::kLinkWord]), os::LoadU16(&h[cec::kFirstCluster]) ^ 1);
    EXPECT_TRUE(HeaderValid(h.data()));
    EXPECT_NE(os::LoadU32(&h[cec::kCheckBytes]), 0u);
    EXPECT_EQ(CardValidateControlHeader(card.drive()), 1);

    auto log = File("HMHLTR01.LOG");
    // 32 slots of 512 bytes make 16384.
    ASSERT_EQ(log.size(), 16384u);
    const uint8_t* r = log.data();  // slot 0
    EXPECT_EQ(os::LoadU32(r + logfile::kTag), logfile::kRecordTag);
    EXPECT_EQ(static_cast<int32_t>(os::LoadU32(r + logfile::kCardValue)), -1);
    EXPECT_EQ(static_cast<int32_t>(os::LoadU32(r + logfile::kFormatCode)), -1);
    EXPECT_EQ(os::LoadU32(r + logfile::kNumber), 77u);
    EXPECT_EQ(os::LoadU32(r + logfile::kFlags), logfile::kFlagTimeZoneValid);
    EXPECT_EQ(os::LoadU16(r + logfile::kPatientId), u'P');
    // The ID is stored as 16-bit characters: the eighth character of PAT-0001 is at byte 7 * 2 =
    // 14, and the terminator at 16.
    EXPECT_EQ(os::LoadU16(r + logfile::kPatientId + 14), u'1');
    EXPECT_EQ(os::LoadU16(r + logfile::kPatientId + 16), 0);

    auto bak = File("HMBACK01.BAK");
    ASSERT_EQ(bak.size(), backup::kFileSize);
    EXPECT_EQ(os::LoadU32(&bak[0]), backup::kTag);
    // The copies must equal the finished header, check bytes included, so the backup has to be
    // filled from the header in its final form.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&bak[backup::kControlCopies + i * 512], h.data(), 512), 0);
        EXPECT_EQ(std::memcmp(&bak[backup::kLogCopies + i * 512], r, 512), 0);
    }

    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
    uint16_t count = 0;
    EXPECT_EQ(CardGetRecordCount(card.drive(), &count), 1);
    EXPECT_EQ(count, 1);
}

TEST_F(PreparedCard, ThirtyTwoPreparationsWrapTheSlot) {
    auto req = Request(kPrepareTwelveLead, 0, 1);
    ASSERT_EQ(CardPrepare(&req), 1);
    // These requests leave recreate off. With it on, the counter would start over and never reach
    // 32.
    for (int i = 1; i <= 32; ++i) {
        auto next = Request(kPrepareTwelveLead);
        ASSERT_EQ(CardPrepare(&next), 1) << i;
    }
    auto h = File("HMHLTR01.CEC");
    EXPECT_EQ(os::LoadU32(&h[cec::kCounter]), 32u);
    EXPECT_EQ(os::LoadU16(&h[cec::kRecordCount]), 33);
    int32_t current = -1, previous = -1;
    ASSERT_EQ(CardGetLogSlots(card.drive(), &current, &previous), 1);
    // Counter 32 falls on slot 32 % 32 = 0 and the preparation before it on 31, so slot 0 now
    // holds the newest record and not the first.
    EXPECT_EQ(current, 0);
    EXPECT_EQ(previous, 31);
    uint8_t twelve = 0;
    ASSERT_EQ(CardIsTwelveLeadCard(card.drive(), &twelve), 1);
    EXPECT_EQ(twelve, 1);
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
}

TEST_F(PreparedCard, HeaderFlagsFollowTheRequest) {
    auto req = Request(kPrepareBackupInUse, 0, 1);
    ASSERT_EQ(CardPrepare(&req), 1);
    auto h = File("HMHLTR01.CEC");
    // Bit 0 is set by a plain preparation too; the backup request adds bit 1, giving 1 + 2 = 3.
    EXPECT_EQ(os::LoadU32(&h[cec::kFlags]), 3u);
    EXPECT_TRUE(HeaderValid(h.data()));
}

TEST_F(PreparedCard, StateOneIsRefusedBeforeAnythingIsWritten) {
    auto first = Request(0, 0, 1);
    ASSERT_EQ(CardPrepare(&first), 1);
    // Comparing the whole image also catches changes to the FAT, the directory and file times,
    // which a comparison of file contents would miss.
    const auto before = card.RawBytes();
    auto req = Request(0, 1, 1);  // even with recreate
    EXPECT_EQ(CardPrepare(&req), 0);
    EXPECT_EQ(CardPrepareFromValues(card.drive(), 1, -1, 0, 0, 0), 0);
    EXPECT_TRUE(card.RawBytes() == before);
}

TEST_F(PreparedCard, MissingSampleFileFailsWithoutWritingTheHeader) {
    auto req = Request(0, 0, 1);
    ASSERT_EQ(CardPrepare(&req), 1);
    // Without a name for the sample file there is nothing to measure or fingerprint, so the
    // preparation has to find this out before it touches the log or the header.
    ASSERT_TRUE(card.Put("HRSPF.DFT", cardtest::ParameterFile(99)));  // no sample name for type 99
    const auto header = File("HMHLTR01.CEC");
    const auto log = File("HMHLTR01.LOG");
    auto next = Request();
    EXPECT_EQ(CardPrepare(&next), 0);
    EXPECT_EQ(File("HMHLTR01.CEC"), header);
    EXPECT_EQ(File("HMHLTR01.LOG"), log);
}

TEST_F(PreparedCard, FailedLogWriteLeavesTheHeaderOnItsOldSlot) {
    auto req = Request(0, 0, 1);
    ASSERT_EQ(CardPrepare(&req), 1);
    const auto header = File("HMHLTR01.CEC");
    // With the log gone and recreate off, the record has nowhere to go. The header must be written
    // after the record: written first, it would already point to slot 1, where no record was
    // stored.
    ASSERT_EQ(system(("mdel -i '" + card.image().string() + "' ::HMHLTR01.LOG").c_str()), 0);
    auto next = Request();
    EXPECT_EQ(CardPrepare(&next), 0);
    EXPECT_EQ(File("HMHLTR01.CEC"), header);  // still slot 0, whose record is intact
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
}

TEST_F(PreparedCard, ASampleSizeItsChainCannotHoldLeavesTheCardUnwritten) {
    // Only the directory entry's size is made large; the size is all preparation reads of it.
    auto raw = card.RawBytes();
    size_t at = 0;
    // Directory entries are 32 bytes long and aligned to 32, so this step cannot miss the entry.
    // Offset 0 can mean "not found" because the boot sector lies there.
    for (size_t i = 0; i + 32 <= raw.size(); i += 32)
        if (std::memcmp(&raw[i], "HMHLTR01SMP", 11) == 0) {
            at = i;
            break;
        }
    ASSERT_NE(at, 0u);
    {
        std::fstream f(card.image(), std::ios::binary | std::ios::in | std::ios::out);
        uint8_t size[4];
        // 629145600 bytes are 600 MiB, stored in the size field at offset 28 of the entry. The
        // cluster chain stays as it was, long enough for 64 KiB only.
        os::StoreU32(size, 629145600u);
        f.seekp(static_cast<std::streamoff>(at + 28));
        f.write(reinterpret_cast<const char*>(size), 4);
    }
    // A size the file's chain cannot hold is damage a file-system check would truncate (no
    // FAT16 volume of this size can hold such a file whole): the card is not written at all.
    const auto damaged = card.RawBytes();
    // Asking for the cap limits the sectors that are counted; it does not excuse a size the chain
    // cannot hold, and neither does recreate.
    auto capped = Request(kPrepareCapSampleSize, 0, 1);
    EXPECT_EQ(CardPrepare(&capped), 0);
    auto plain = Request();
    EXPECT_EQ(CardPrepare(&plain), 0);
    EXPECT_TRUE(card.Holds(damaged));
}

namespace {

// Gives the sample file `bytes` of size and a whole chain of free clusters to hold them,
// written into the FAT alone: the clusters' contents are never written, so the image stays
// sparse.
bool GrowSampleFile(const std::filesystem::path& image, uint32_t bytes) {
    auto v = os::Fat16Volume::Open(os::RawDevice::Open(image.string(), true));
    uint8_t name[11];
    // The FAT and the root directory have to be loaded before Find and FileChain can use them.
    if (!v || !v->LoadFat() || !v->LoadRoot() || !os::MakeShortName("HMHLTR01.SMP", name)) return false;
    const auto index = v->Find(name);
    std::vector<uint16_t> chain;
    // An empty chain is turned away because the loop below links new clusters to chain.back().
    if (!index || !v->FileChain(*index, chain) || chain.empty()) return false;
    const auto& g = v->Geometry();
    // Rounds up to whole clusters, in 64 bits so that adding ClusterBytes() - 1 cannot overflow.
    // For 629145600 bytes and 32 KiB clusters this gives 19200.
    const size_t needed = (uint64_t{bytes} + g.ClusterBytes() - 1) / g.ClusterBytes();
    for (uint32_t c = 2; c < g.clusterLimit && chain.size() < needed; ++c)
        if (v->FatEntry(c) == 0) {
            // The old tail is pointed at the new cluster, which becomes the end of the chain.
            // Pushing it makes it the tail for the next round, and its nonzero entry keeps it from
            // being picked again.
            v->SetFatEntry(chain.back(), static_cast<uint16_t>(c));
            v->SetFatEntry(c, 0xFFFF);
            chain.push_back(static_cast<uint16_t>(c));
        }
    if (chain.size() < needed) return false;
    os::StoreU32(v->Entry(*index) + os::fat::kFileSize, bytes);
    // The FAT goes first, and the directory is written only if that worked, so the large size does
    // not reach the image without the chain to hold it.
    return v->FlushFat() && v->FlushRoot();
}

}  // namespace

// A sample file larger than the recorder may fill: a preparation that asks for the cap counts
// the sample area up to it, one that does not counts the whole file. A whole volume, so the
// preparation writes.
TEST(SampleSizeCap, AppliesOnlyWhenThePreparationAsksForIt) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    constexpr uint32_t kSampleBytes = 629145600;  // 1,228,800 sectors, beyond the cap
    CardImage card{'E', 700 * 1024, 16, 512, 64};   // 32 KiB clusters: room for it in FAT16
    ASSERT_TRUE(card.ok());
    ASSERT_TRUE(card.MakeCardFiles(2, 64 * 1024, false));
    ASSERT_TRUE(GrowSampleFile(card.image(), kSampleBytes));
    const struct {
        uint32_t flags, sectors;
    } cases[] = {{kPrepareCapSampleSize, cec::kSampleSectorCap}, {0, kSampleBytes / 512}};
    for (const auto& c : cases) {
        // Recreate is on in both rounds, so the second starts its files afresh and its count does
        // not depend on the first.
        CardPrepareRequest req{card.drive(), 0, -1, 0x11223344, c.flags, 1, u"PAT-0001", 77, 0xFF};
        ASSERT_EQ(CardPrepare(&req), 1) << c.flags;
        const auto header = card.Get("HMHLTR01.CEC");
        ASSERT_TRUE(header && header->size() == 512u);
        EXPECT_EQ(os::LoadU32(header->data() + cec::kSampleSectors), c.sectors) << c.flags;
    }
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
}

// The fingerprint describes the FAT the preparation leaves: a backup cut short while it was
// first written (there, but empty) gets its clusters before the fingerprint is taken.
TEST_F(PreparedCard, FingerprintIsTakenAfterTheBackupHasItsClusters) {
    // The card starts without a backup; the second round finds one cut short to nothing.
    for (bool emptyBackup : {false, true}) {
        SCOPED_TRACE(emptyBackup ? "empty backup" : "no backup");
        // The preparation of the first round made a full backup; this puts an empty file in its
        // place, with a directory entry but no clusters.
        if (emptyBackup) ASSERT_TRUE(card.Put("HMBACK01.BAK", std::vector<uint8_t>{}));
        auto req = Request(0, 0, 1);
        ASSERT_EQ(CardPrepare(&req), 1);
        FatFingerprint fp;
        ASSERT_EQ(CardGetFatFingerprint(card.drive(), u"HMHLTR01.SMP", &fp), 1);
        const auto h = File("HMHLTR01.CEC");
        // The fingerprint taken now, after everything is written, must match the one stored in the
        // header. Clusters given to the backup after the header's fingerprint was taken would
        // change the CRC of a FAT sector.
        EXPECT_EQ(std::memcmp(&h[cec::kFatSectorCrcs], fp.sectorCrcs, sizeof fp.sectorCrcs), 0);
        EXPECT_EQ(h[cec::kPartialFatCrc], fp.partialCrc);
        EXPECT_EQ(File("HMBACK01.BAK").size(), backup::kFileSize);
    }
}

TEST(ControlHeader, ValidityAndCheckBytes) {
    Record h{};
    os::StoreU32(&h[cec::kCounter], 42);
    os::StoreU32(&h[cec::kFamilyTag], cec::kTagThreeChannel);
    os::StoreU32(&h[cec::kCounterXorTag], 42 ^ cec::kTagThreeChannel);
    os::StoreU16(&h[cec::kRecordCount], 43);
    os::StoreU16(&h[cec::kFirstCluster], 5);
    // The link word must be the first cluster XOR the record count: 5 ^ 43 = 46.
    os::StoreU16(&h[cec::kLinkWord], 5 ^ 43);
    os::StoreU32(&h[cec::kFlags], cec::kFlagCheckBytes);
    EXPECT_EQ(CardSetHeaderCheckBytes(h.data()), h.data());
    // The CRC at 507 runs over bytes 0 to 505 and so takes in the one at 504. That one, over bytes
    // 0 to 502, must therefore be stored first.
    EXPECT_EQ(h[504], CardCrc8(h.data(), 503));
    EXPECT_EQ(h[507], CardCrc8(h.data(), 506));
    EXPECT_TRUE(HeaderValid(h.data()));

    Record damaged = h;
    damaged[300] ^= 1;
    EXPECT_FALSE(HeaderValid(damaged.data()));
    // With the flag cleared the check bytes are not looked at, so the changed byte at 300 goes
    // unnoticed and the header passes on its tag and link word.
    os::StoreU32(&damaged[cec::kFlags], 0);  // check bytes no longer in use
    EXPECT_TRUE(HeaderValid(damaged.data()));

    Record badTag = h;
    os::StoreU32(&badTag[cec::kCounterXorTag], 0);
    EXPECT_FALSE(HeaderValid(badTag.data()));

    Record unlinked = h;
    os::StoreU16(&unlinked[cec::kLinkWord], 0);
    CardSetHeaderCheckBytes(unlinked.data());
    // A header whose link word does not fit gets zeros instead of check bytes, so it is not sealed
    // as a good one.
    EXPECT_EQ(os::LoadU32(&unlinked[cec::kCheckBytes]), 0u);
    EXPECT_EQ(CardSetHeaderCheckBytes(nullptr), nullptr);
}

namespace {

// Builds a header that passes HeaderValid, with the record count and link word derived from the
// counter: 42 gives 43 and 9 ^ 43 = 34. The check bytes come last because they cover the other
// fields and are only given to a header with a fitting link word.
Record ValidHeader(uint32_t counter, uint32_t flags) {
    Record h{};
    os::StoreU32(&h[cec::kCounter], counter);
    os::StoreU32(&h[cec::kFamilyTag], cec::kTagThreeChannel);
    os::StoreU32(&h[cec::kCounterXorTag], counter ^ cec::kTagThreeChannel);
    os::StoreU16(&h[cec::kRecordCount], static_cast<uint16_t>(counter + 1));
    os::StoreU16(&h[cec::kFirstCluster], 9);
    os::StoreU16(&h[cec::kLinkWord], static_cast<uint16_t>(9 ^ (counter + 1)));
    os::StoreU32(&h[cec::kFlags], flags);
    SetHeaderCheckBytes(h.data());
    return h;
}

// Fills the first equalCopies control copies with one header and the rest with the other; the log
// copies are not set here.
std::vector<uint8_t> BackupOf(const Record& copy, int equalCopies, const Record& other) {
    BackupSet set;
    for (int i = 0; i < 8; ++i) std::memcpy(set.ControlCopy(i), (i < equalCopies ? copy : other).data(), 512);
    return set.image;
}

}  // namespace

TEST(BackupVote, SevenOfEightAgreeingCopiesWin) {
    Record a = ValidHeader(5, 3), b = ValidHeader(6, 3);
    BackupSet set;
    set.image = BackupOf(a, 6, b);
    // Six agreeing copies are not enough. On success the result is the index of a winning copy, 0
    // here since the odd one is last.
    EXPECT_EQ(VoteControlCopies(set), -1);
    set.image = BackupOf(a, 7, b);
    EXPECT_EQ(VoteControlCopies(set), 0);
    set.image = BackupOf(b, 0, a);  // all eight equal
    EXPECT_EQ(VoteControlCopies(set), 0);
}

class BackupRepair : public PreparedCard {
protected:
    // Puts both files on the card directly, without a preparation, so that header and backup can
    // disagree. A failed ASSERT here returns from this helper only, not from the test that called
    // it.
    void Install(const Record& cardHeader, const std::vector<uint8_t>& backupImage) {
        std::vector<uint8_t> h(cardHeader.begin(), cardHeader.end());
        ASSERT_TRUE(card.Put("HMHLTR01.CEC", h));
        ASSERT_TRUE(card.Put("HMBACK01.BAK", backupImage));
    }
};

TEST_F(BackupRepair, DamagedHeaderIsReplacedInMemoryFromTheBackup) {
    Record good = ValidHeader(42, 3);
    Record damaged = good;
    damaged[505] ^= 0x5A;  // check bytes broken, flag bit 1 kept
    Install(damaged, BackupOf(good, 8, good));

    // 16 reports that the header in memory came from the backup; where the card's own header is
    // kept, the tests below expect 0.
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 16u);
    EXPECT_EQ(CardValidateControlHeader(card.drive()), 0);  // the card itself is untouched
    EXPECT_EQ(card.Get("HMHLTR01.CEC"), std::vector<uint8_t>(damaged.begin(), damaged.end()));
    uint16_t count = 0;
    EXPECT_EQ(CardGetRecordCount(card.drive(), &count), 1);
    EXPECT_EQ(count, 43);
}

TEST_F(BackupRepair, OlderOrInvalidBackupLeavesTheCardHeader) {
    Record cardHeader = ValidHeader(42, 3);
    // All eight copies agree and are valid, but their counter of 41 is behind the card's 42, so
    // they would take the card back a preparation.
    Install(cardHeader, BackupOf(ValidHeader(41, 3), 8, cardHeader));
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 0u);

    // A newer winner that is not itself a valid header never replaces one.
    Record broken = ValidHeader(50, 3);
    // The byte is flipped after the check bytes were made, and the tag no longer fits the counter.
    // At 50 against 42 only the validity check stands in the way.
    broken[cec::kCounterXorTag] ^= 1;
    Install(cardHeader, BackupOf(broken, 8, broken));
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 0u);

    // A backup that was created but never completed holds no copy: zero-filled, or with
    // agreeing copies but no tag, it never replaces even a counter-0 header.
    Install(ValidHeader(0, 3), std::vector<uint8_t>(backup::kFileSize, 0));
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 0u);
    // Counter 7 is ahead of the card's 0 and the vote is won, which leaves the missing tag as the
    // reason to refuse.
    auto untagged = BackupOf(ValidHeader(7, 3), 8, cardHeader);
    untagged[backup::kTagOffset] = 0;
    Install(ValidHeader(0, 3), untagged);
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 0u);
    // Tagged, but the agreeing copies are zeros (the file cut short while first written).
    auto zeros = std::vector<uint8_t>(backup::kFileSize, 0);
    os::StoreU32(&zeros[backup::kTagOffset], backup::kTag);
    Install(ValidHeader(0, 3), zeros);
    EXPECT_EQ(CardLoadControlHeader(card.drive()), 0u);
}

TEST_F(BackupRepair, WrittenTogetherMeansAtMostSevenSecondsApart) {
    os::FixedClock clock(1700000000);  // an even second: FAT keeps write times in 2-second steps
    // The clock is set for the whole process and points to a local object, so the last line has to
    // take it out again.
    os::SetClock(&clock);
    auto files = CardFiles::ForDrive(u'E');
    ASSERT_TRUE(files);
    std::vector<uint8_t> bytes(512, 0);
    ASSERT_TRUE(files->Replace(cec::kFileName, bytes));
    clock.Set(1700000000 + 6);
    ASSERT_TRUE(files->Replace(backup::kFileName, bytes));
    EXPECT_TRUE(WrittenTogether(*files));
    clock.Set(1700000000 + 8);
    // Only the backup is written again; the control file keeps its first time, so the gap grows
    // from 6 to 8 seconds and passes the limit of 7.
    ASSERT_TRUE(files->Replace(backup::kFileName, bytes));
    EXPECT_FALSE(WrittenTogether(*files));
    os::SetClock(nullptr);
}
