// The area blob at its four places, the history ring and the time-zone record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "area_card.h"
#include "area_history.h"
#include "cardlib/area_blob_format.h"
#include "cardlib/card_info_format.h"
#include "cardlib/history_format.h"
#include "cardlib/plexmod_api.h"
#include "cardlib/time_zone_format.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/time_zone.h"

using namespace plexmod;
using namespace cardtest;

namespace {

constexpr uint32_t kBase = area::kImageBase;
constexpr uint64_t kImageSectors = 0x44201 + 0x201;  // past the last blob place

// The step of 7 is odd, so the byte values repeat only after 256 bytes and data shifted by a few
// bytes does not compare equal.
std::string Pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

TEST(AreaBlob, RunLengthsAndRefusedSize) {
    os::FixedClock clock(1600000000);
    os::SetClock(&clock);
    // 1000 bytes leave the second data sector partly filled (488 bytes) and 1024 fill it exactly.
    // Both must take one header and two data sectors, with nothing written after them.
    for (size_t length : {size_t{1000}, size_t{1024}}) {
        SparseArea card(kImageSectors);
        const std::string data = Pattern(length, 'a');
        ASSERT_EQ(CardAreaWriteDataBlob(card.handle(), &data, 1), 1);
        for (uint32_t place : blob::kPlaces) {
            // The places are raw sector numbers, while a card in image numbering starts at kBase.
            const uint32_t s = place - kBase;
            Sector h = card.Get(s);
            EXPECT_EQ(os::LoadU32(h.data()), blob::kTag);
            EXPECT_EQ(os::LoadU32(h.data() + 4), 512u);
            EXPECT_EQ(os::LoadU32(h.data() + 8), length);
            // The header's CRC covers the data alone and starts from 0xFFFF.
            EXPECT_EQ(os::LoadU16(h.data() + 12), CardCrc16(data.data(), static_cast<uint32_t>(length), 0xFFFF));
            EXPECT_EQ(os::LoadU64(h.data() + 14), 1600000000u);
            Sector d1 = card.Get(s + 1), d2 = card.Get(s + 2);
            EXPECT_EQ(std::memcmp(d1.data(), data.data(), 512), 0);
            EXPECT_EQ(std::memcmp(d2.data(), data.data() + 512, length - 512), 0);
            EXPECT_EQ(card.Get(s + 3), Sector{}) << "three sectors at each place";
        }
        // The old content shows that the read replaces the string and does not append to it.
        std::string back = "old";
        ASSERT_EQ(CardAreaReadDataBlob(card.handle(), &back, 1), 1);
        EXPECT_EQ(back, data);
    }
    // The clock is a local of this test and must be uninstalled before it goes out of scope.
    os::SetClock(nullptr);

    SparseArea card(kImageSectors);
    // The limit is exclusive: a blob of exactly kLengthLimit bytes is already refused, and before
    // the first sector is touched.
    const std::string tooLong(blob::kLengthLimit, 'x');
    EXPECT_EQ(CardAreaWriteDataBlob(card.handle(), &tooLong, 1), 0);
    EXPECT_EQ(card.Get(blob::kPlaces[0] - kBase), Sector{});
    // An empty blob is valid; reading it back succeeds and empties the string.
    const std::string empty;
    ASSERT_EQ(CardAreaWriteDataBlob(card.handle(), &empty, 1), 1);
    std::string back = "x";
    EXPECT_EQ(CardAreaReadDataBlob(card.handle(), &back, 1), 1);
    EXPECT_EQ(back, "");
    EXPECT_EQ(CardAreaWriteDataBlob(-1, &empty, 1), 0);
}

TEST(AreaBlob, DamagedPlacesAreSkipped) {
    SparseArea card(0x212201 + 0x201);  // raw numbering
    // 3000 bytes take six data sectors after the header, so place + 2 is the second of them.
    const std::string data = Pattern(3000, 'k');
    ASSERT_EQ(CardAreaWriteDataBlob(card.handle(), &data, 0), 1);
    EventRecorder events;
    // Place 1: data damaged. The read takes place 2.
    Sector d = card.Get(blob::kPlaces[0] + 2);
    // One flipped bit must be enough for the copy to be rejected.
    d[17] ^= 0x40;
    card.Put(blob::kPlaces[0] + 2, d);
    // Place 3: header damaged too; three headers still agree.
    Sector h = card.Get(blob::kPlaces[2]);
    h[100] = 1;
    card.Put(blob::kPlaces[2], h);
    std::string back;
    ASSERT_EQ(CardAreaReadDataBlob(card.handle(), &back, 0), 1);
    EXPECT_EQ(back, data);
    // The read succeeds but still reports one event, although two places are damaged.
    EXPECT_EQ(events.Codes(), std::vector<int32_t>{33});

    // All four copies of the data damaged: nothing is read.
    for (uint32_t place : blob::kPlaces) {
        Sector x = card.Get(place + 1);
        x[0] ^= 1;
        card.Put(place + 1, x);
    }
    EXPECT_EQ(CardAreaReadDataBlob(card.handle(), &back, 0), 0);
}

TEST(AreaBlob, HeaderLengthIsCheckedBeforeReading) {
    SparseArea card(kImageSectors);
    // The first length is the smallest one refused. The second wraps in 32 bits: 0xFFFFFE00 plus a
    // 512-byte header is 0, so a check on the sum alone would let it through.
    for (uint32_t length : {blob::kLengthLimit, 0xFFFFFE00u}) {
        Sector h = AreaRecord(blob::kTag);
        std::fill(h.begin() + 4, h.begin() + 510, 0);
        os::StoreU32(h.data() + blob::kHeaderSizeOff, 512);
        os::StoreU32(h.data() + blob::kLength, length);
        // Sealed after the fields are set, so the length is the only thing wrong with the header,
        // and all four places agree on it.
        Seal(h);
        for (uint32_t place : blob::kPlaces) card.Put(place - kBase, h);
        std::string back;
        EXPECT_EQ(CardAreaReadDataBlob(card.handle(), &back, 1), 0) << length;
        EXPECT_TRUE(back.empty());
    }
}

TEST(AreaBlob, EveryPlaceIsTriedWhenOneFails) {
    // A file-size limit between the second and the third place makes the last two fail.
    SparseArea card(0x34201 + 0x10);
    const std::string data = Pattern(700, 'q');
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default; when it is ignored
    // the write fails with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // The limit is in bytes and falls at sector 0x40000, below the places at 0x44000 and 0x44201.
    lim.rlim_cur = rlim_t{0x40000} * 512;
    EventRecorder events;
    setrlimit(RLIMIT_FSIZE, &lim);
    uint8_t ok = CardAreaWriteDataBlob(card.handle(), &data, 1);
    // The limit holds for the whole process, so it is lifted right after the call and before any
    // check can write output.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ok, 0);
    // Two events show that the writer went on to the last place after the third had failed.
    ASSERT_EQ(events.events().size(), 2u);
    EXPECT_EQ(events.events()[0].code, 18);
    EXPECT_EQ(events.events()[0].sector, 0x44000u);
    EXPECT_EQ(events.events()[1].sector, 0x44201u);
    // The places that could be written hold the blob.
    std::string back;
    EXPECT_EQ(CardAreaReadDataBlob(card.handle(), &back, 1), 1);
    EXPECT_EQ(back, data);
}

// A sealed history header with the signature and index set and its other fields zero.
Sector HistoryHeader(uint32_t index) {
    Sector h{};
    os::StoreU32(h.data(), history::kSignature);
    os::StoreU32(h.data() + history::kIndex, index);
    Seal(h);
    return h;
}

TEST(AreaHistory, RingWrapsAndDamagedHeaderRestartsFromTheCount) {
    SparseArea card(0x36004 + 8188);  // image numbering
    const uint32_t header = history::kHeaderStart - kBase, ring = history::kRingStart - kBase;
    // The ring has 8188 entries, so the append after index 8187 goes to entry 8188 % 8188 = 0,
    // while the stored index goes on to 8188.
    card.PutRun(header, 4, HistoryHeader(8187));
    Sector prev = AreaRecord(cardinfo::kTag, 3);
    // This count is where the index restarts when the header cannot be used, hence entry 40 and
    // index 40 below.
    os::StoreU16(prev.data() + cardinfo::kPrepareCount, 40);
    uint32_t flags = 0;
    ASSERT_TRUE(AppendHistory(card.handle(), prev.data(), flags, true));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(card.Get(ring + 0), prev);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(card.Get(header + i), HistoryHeader(8188));

    // A header without its signature: the index starts again from the record's count.
    card.PutRun(header, 4, AreaRecord(0x11111111));
    ASSERT_TRUE(AppendHistory(card.handle(), prev.data(), flags, true));
    EXPECT_EQ(card.Get(ring + 40), prev);
    EXPECT_EQ(card.Get(header), HistoryHeader(40));

    // An index whose successor would be negative restarts too.
    card.PutRun(header, 4, HistoryHeader(0x7FFFFFFF));
    ASSERT_TRUE(AppendHistory(card.handle(), prev.data(), flags, true));
    EXPECT_EQ(card.Get(header), HistoryHeader(40));

    // A read-only handle makes the writes fail; the failure must show in the flags, which stayed 0
    // until now.
    int ro = open(card.path().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(AppendHistory(ro, prev.data(), flags, true));
    close(ro);
    EXPECT_EQ(flags, cardinfo::kResultHistoryFailed);
}

// Dates are month, day of week, week, hour, minute, second. Biases are minutes to add to local
// time to reach UTC, so zones east of Greenwich are negative, and the daylight bias of -60 comes
// on top of the zone's own.
struct ZoneCase {
    const char* name;
    const char* rule;
    int16_t bias;
    uint8_t first[6];
    int16_t firstBias;
    uint8_t second[6];
    int16_t secondBias;
};

class TimeZoneRecord : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(TimeZoneRecord, FollowsTheLocalRules) {
    const ZoneCase& c = GetParam();
    auto rules = os::ParsePosixTimeZone(c.rule);
    ASSERT_TRUE(rules);
    os::FixedTimeZone zone(rules);
    os::SetTimeZone(&zone);
    Sector r;
    // The filler shows that the builder clears every byte it does not set.
    r.fill(0xCC);
    ASSERT_EQ(CardBuildTimeZoneRecord(1000000, r.data()), 1);
    os::SetTimeZone(nullptr);

    Sector want{};
    os::StoreU32(want.data(), tzrecord::kTag);
    want[8] = 1, want[9] = 1;
    os::StoreU16(want.data() + 10, 32);
    // Literal offsets pin the layout on the card, so a changed constant in the format header shows
    // up as a mismatch.
    os::StoreU16(want.data() + 32, static_cast<uint16_t>(c.bias));
    std::memcpy(want.data() + 34, c.first, 6);
    os::StoreU16(want.data() + 40, static_cast<uint16_t>(c.firstBias));
    std::memcpy(want.data() + 42, c.second, 6);
    os::StoreU16(want.data() + 48, static_cast<uint16_t>(c.secondBias));
    // New York gives 1000000 - 300 * 60 = 982000 and Kathmandu 1000000 + 345 * 60 = 1020700.
    os::StoreU32(want.data() + 50, static_cast<uint32_t>(1000000 - c.bias * 60));
    Seal(want);
    EXPECT_EQ(r, want);
}

// In a rule, M3.5.0 means month 3, week 5 (the last), day 0 (Sunday), and a missing time means
// 02:00, which gives {3, 0, 5, 2, 0, 0}. The case names become part of the test names, so they
// must be plain letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZoneRecord,
    ::testing::Values(
        // Daylight time starts in March, standard time in October: daylight comes first.
        ZoneCase{"CentralEurope", "CET-1CEST,M3.5.0,M10.5.0/3", -60, {3, 0, 5, 2, 0, 0}, -60, {10, 0, 5, 3, 0, 0}, 0},
        // Southern hemisphere: standard time (April) comes first.
        ZoneCase{"Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3", -600, {4, 0, 1, 3, 0, 0}, 0, {10, 0, 1, 2, 0, 0}, -60},
        ZoneCase{"NewYork", "EST5EDT,M3.2.0,M11.1.0", 300, {3, 0, 2, 2, 0, 0}, -60, {11, 0, 1, 2, 0, 0}, 0},
        // No daylight time: bytes 34-49 stay 0.
        ZoneCase{"Shanghai", "CST-8", -480, {}, 0, {}, 0},
        ZoneCase{"Kathmandu", "<+0545>-5:45", -345, {}, 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeZoneRecordOnCard, WrittenOnlyWhenItDiffers) {
    os::FixedTimeZone zone(os::ParsePosixTimeZone("CST-8"));
    os::SetTimeZone(&zone);
    SparseArea card(0x38001);
    const uint32_t sector = tzrecord::kSector - kBase;
    EXPECT_EQ(CardAreaUpdateTimeZone(card.handle(), 1), 1);
    Sector fresh{};
    // Time 0 gives the same record as the update builds, with the time field at 50 left 0.
    CardBuildTimeZoneRecord(0, fresh.data());
    EXPECT_EQ(card.Get(sector), fresh);
    EXPECT_EQ(os::LoadU32(fresh.data() + 50), 0u);
    // The second call finds the record equal and does not write: a read-only handle does.
    int ro = open(card.path().c_str(), O_RDONLY | O_CLOEXEC);
    EventRecorder events;
    EXPECT_EQ(CardAreaUpdateTimeZone(ro, 1), 1);
    EXPECT_TRUE(events.events().empty());
    // Another zone: the record must be rewritten, which the read-only handle refuses.
    os::FixedTimeZone other(os::ParsePosixTimeZone("CET-1CEST,M3.5.0,M10.5.0/3"));
    os::SetTimeZone(&other);
    EXPECT_EQ(CardAreaUpdateTimeZone(ro, 1), 0);
    close(ro);
    // Only the failed write is reported, since the read before it worked; the sector is given in
    // the card's own image numbering.
    ASSERT_EQ(events.Codes(), std::vector<int32_t>{17});
    EXPECT_EQ(events.events()[0].sector, sector);
    EXPECT_EQ(CardAreaUpdateTimeZone(card.handle(), 1), 1);
    // A card too short to hold the record cannot be read.
    SparseArea tiny(16);
    events.Clear();
    EXPECT_EQ(CardAreaUpdateTimeZone(tiny.handle(), 1), 0);
    EXPECT_EQ(events.Codes(), std::vector<int32_t>{1});
    // The installed zone is a local object, so it is removed before the test returns.
    os::SetTimeZone(nullptr);
}

}  // namespace
