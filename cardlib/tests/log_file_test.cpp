/*
 * Checks how the log calls read and change a card's log file, where the header's counter picks the
 * current 512-byte record. Most tests edit a log in memory, build a matching header, install both
 * on a card image and then call the library by drive letter. Those calls see only the card, so an
 * edit of the buffer counts only after another Install. The slot search is also run directly on
 * the buffers, and the sector layout table needs neither card nor log.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "card_image.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "control_header.h"
#include "os/bytes.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

// Builds a header whose redundant fields agree: counter 5 gives record count 6 and link word 9 ^ 6
// = 15. The check bytes are set last, when the other fields have their final values.
Record Header(uint32_t counter, uint32_t tag = cec::kTagThreeChannel) {
    Record h{};
    os::StoreU32(&h[cec::kCounter], counter);
    os::StoreU32(&h[cec::kFamilyTag], tag);
    os::StoreU32(&h[cec::kCounterXorTag], counter ^ tag);
    os::StoreU16(&h[cec::kRecordCount], static_cast<uint16_t>(counter + 1));
    os::StoreU16(&h[cec::kFirstCluster], 9);
    os::StoreU16(&h[cec::kLinkWord], static_cast<uint16_t>(9 ^ (counter + 1)));
    os::StoreU32(&h[cec::kFlags], cec::kFlagCheckBytes);
    SetHeaderCheckBytes(h.data());
    return h;
}

// A log of 16384 bytes has 32 slots, so i must be below 32; slot 3 starts at byte 1536.
uint8_t* Slot(std::vector<uint8_t>& log, size_t i) { return log.data() + i * 512; }

// Takes the three copies separately so that a test can make them disagree.
void SetLength(uint8_t* r, uint32_t a, uint32_t b, uint32_t c) {
    os::StoreU32(r + logfile::kLength1, a);
    os::StoreU32(r + logfile::kLength2, b);
    os::StoreU32(r + logfile::kLength3, c);
}

// Gives each test its own card and a zeroed log, so edits made by one test do not reach another.
class LogCard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles(2, 4096, false));
    }
    // Replaces both files as a pair, because the header's counter decides which log slot the calls
    // look at.
    void Install(const Record& header, const std::vector<uint8_t>& log) {
        ASSERT_TRUE(card.Put("HMHLTR01.CEC", std::vector<uint8_t>(header.begin(), header.end())));
        ASSERT_TRUE(card.Put("HMHLTR01.LOG", log));
    }
    CardImage card{'E'};
    std::vector<uint8_t> log = std::vector<uint8_t>(16384, 0);
};

}  // namespace

TEST_F(LogCard, RecordedLengthIsTheMajorityOfThreeCopies) {
    // Two equal copies win wherever they stand, as in {4, 9, 4}. In {7, 5, 9} no two agree and 5
    // is expected, which is both the second copy and the smallest.
    const uint32_t cases[][4] = {{100, 100, 7, 100}, {5, 9, 9, 9}, {4, 9, 4, 4}, {7, 5, 9, 5}};
    for (const auto& c : cases) {
        SetLength(Slot(log, 3), c[0], c[1], c[2]);
        // The counter runs past the number of slots and wraps: 35 mod 32 = 3.
        Install(Header(35), log);  // slot 3
        EXPECT_EQ(CardGetRecordedLength(card.drive()), c[3]) << c[0] << " " << c[1] << " " << c[2];
    }
    EXPECT_EQ(CardGetRecordedLength(0x00450000u), 0u);  // 'E' above the low 16 bits is no letter
}

TEST_F(LogCard, StateIsWrittenOnlyForZeroAndTwo) {
    Slot(log, 1)[logfile::kState] = 1;
    os::StoreU32(Slot(log, 1) + logfile::kCardValue, 0);
    os::StoreU32(Slot(log, 1) + logfile::kFormatCode, 3);
    Install(Header(1), log);
    // The state read next must still be 1, which shows that a refused value leaves the card alone.
    for (int32_t refused : {1, 3, -1}) EXPECT_EQ(CardSetLogState(card.drive(), refused), 0) << refused;
    int32_t state = 0;
    ASSERT_EQ(CardGetLogState(card.drive(), &state), 1);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(CardSetLogState(card.drive(), 2), 1);
    ASSERT_EQ(CardGetLogState(card.drive(), &state), 1);
    EXPECT_EQ(state, 2);
    auto back = card.Get("HMHLTR01.LOG");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[512 + logfile::kState], 2);
    // Puts back the one byte that was meant to change, so that comparing the whole file exposes
    // any other difference.
    back->at(512 + logfile::kState) = 1;
    EXPECT_EQ(*back, log);  // nothing else changed

    int32_t value = 0;
    ASSERT_EQ(CardGetLogCardPv(card.drive(), &value), 1);
    EXPECT_EQ(value, 3);  // card value 0: the format code stands in
    ASSERT_EQ(CardGetLogFileVer(card.drive(), &value), 1);
    EXPECT_EQ(value, 3);
    // Drive 0 fails, and the output is overwritten with an error value instead of keeping the
    // earlier state.
    EXPECT_EQ(CardGetLogState(0, &state), 0);
    EXPECT_EQ(state, -65538);
}

TEST_F(LogCard, ErrorListStopsAtTheFirstEmptyEntryAndAtTheCapacity) {
    uint8_t* e = Slot(log, 0) + logfile::kErrors;
    for (int i = 0; i < 3; ++i) {
        // An entry takes 5 bytes: a code, then a 32-bit position. The three entries are 0x10 at
        // 1000, 0x11 at 1001 and 0x12 at 1002.
        e[i * 5] = static_cast<uint8_t>(0x10 + i);
        os::StoreU32(e + i * 5 + 1, 1000u + i);
    }
    Install(Header(0), log);
    CardErrorEntry list[4];
    // The count goes in as the capacity of the list and comes back as the number of entries, so it
    // must be set again before each call. With room for 2, the third entry is left out.
    uint32_t count = 2;
    ASSERT_EQ(CardGetErrorLog(card.drive(), list, &count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[1].code, 0x11);
    EXPECT_EQ(os::LoadU32(list[1].position), 1001u);

    e[0] = 0;  // an empty first entry hides the rest
    Install(Header(0), log);
    count = 4;
    ASSERT_EQ(CardGetErrorLog(card.drive(), list, &count), 1);
    EXPECT_EQ(count, 0u);
    // A capacity of zero is refused, unlike an empty list, which succeeds with a count of 0.
    count = 0;
    EXPECT_EQ(CardGetErrorLog(card.drive(), list, &count), 0);
}

TEST(SectorLayout, FollowsFamilyAndRecorderType) {
    struct Case {
        uint8_t twelve;
        int32_t type;
        uint8_t ok;
        uint32_t channels, perSector, perChannel;
    } cases[] = {{1, 33, 1, 8, 312, 39}, {1, 2, 1, 8, 248, 31}, {0, 3, 1, 3, 336, 112},
                 {0, 1, 1, 3, 255, 85},  {0, -1, 0, 0, 0, 0},   {1, -2, 0, 0, 0, 0}};
    // In each accepted row the samples per sector are channels times samples per channel, such as
    // 8 x 39 = 312. The negative types are refused with all outputs at 0.
    for (const auto& c : cases) {
        uint32_t ch = 0, ps = 0, pc = 0;
        EXPECT_EQ(CardGetSectorLayout(c.twelve, c.type, &ch, &ps, &pc), c.ok) << c.type;
        EXPECT_EQ(ch, c.channels);
        EXPECT_EQ(ps, c.perSector);
        EXPECT_EQ(pc, c.perChannel);
    }
    // The outputs are optional; null pointers do not make the call fail.
    EXPECT_EQ(CardGetSectorLayout(0, 3, nullptr, nullptr, nullptr), 1);
}

TEST_F(LogCard, CardSectorLayoutUsesHeaderTagAndFormatCode) {
    os::StoreU32(Slot(log, 0) + logfile::kFormatCode, 3);
    Install(Header(0), log);
    uint32_t ch = 0, ps = 0, pc = 0;
    ASSERT_EQ(CardGetCardSectorLayout(card.drive(), &ch, &ps, &pc), 1);
    EXPECT_EQ(ch, 3u);
    EXPECT_EQ(ps, 336u);
    EXPECT_EQ(pc, 112u);
    // Read as a signed type this is -1, which the layout table refuses.
    os::StoreU32(Slot(log, 0) + logfile::kFormatCode, 0xFFFFFFFFu);
    Install(Header(0), log);
    EXPECT_EQ(CardGetCardSectorLayout(card.drive(), &ch, &ps, &pc), 0);
}

TEST(SlotSearch, FindsAnEarlierRecordingAndRewindsTheHeader) {
    std::vector<uint8_t> log(16384, 0);
    Record h = Header(5);  // current slot 5, record count 6
    SetLength(Slot(log, 4), 10, 10, 10);
    // The first value is the least length wanted; the second selects sectors (1) or seconds (0) as
    // its unit.
    LogSearchCriteria bySectors{1, 1, 0.0f};
    // Starting at 7 shows that a failed search really writes -1 and 0.
    int32_t slot = 7;
    uint32_t length = 7;

    // The search gets a copy, so that h still has counter 5 for the successful search below.
    Record busy = h;
    SetLength(Slot(log, 5), 3, 3, 3);  // the current slot already holds a recording
    EXPECT_EQ(CardSearchLogSlots(&bySectors, log.data(), busy.data(), &slot, &length, 1), 0);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(length, 0u);
    // Slot 5 has to be empty again, or the next search would be refused as well.
    SetLength(Slot(log, 5), 0, 0, 0);

    // The last argument asks for the rewind: the counter goes from 5 to 4 and the record count
    // from 6 to 5, which makes the found slot the current one.
    ASSERT_EQ(CardSearchLogSlots(&bySectors, log.data(), h.data(), &slot, &length, 1), 1);
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(os::LoadU32(&h[cec::kCounter]), 4u);
    EXPECT_EQ(os::LoadU16(&h[cec::kRecordCount]), 5);
    EXPECT_EQ(os::LoadU16(&h[cec::kLinkWord]), 9 ^ 6);  // left as it was
    EXPECT_EQ(os::LoadU32(&h[cec::kCheckBytes]), 0u);
    EXPECT_TRUE(HeaderValid(h.data()));

    // By duration: 10 sectors x 85 samples per channel at 200/s = 4.25 s.
    os::StoreU32(Slot(log, 4) + logfile::kFormatCode, 1);
    os::StoreU16(Slot(log, 4) + logfile::kRateGate, 16);
    os::StoreU16(Slot(log, 4) + logfile::kSampleRate, 200);
    // The search above moved h back to counter 4, so a new header is needed for slot 4 to count as
    // an earlier slot.
    Record again = Header(5);
    // The 4.25 s recording reaches a minimum of 4 s but not one of 5 s.
    LogSearchCriteria fourSeconds{4, 0, 100.0f}, fiveSeconds{5, 0, 100.0f};
    EXPECT_EQ(CardSearchLogSlots(&fourSeconds, log.data(), again.data(), &slot, &length, 0), 1);
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(CardSearchLogSlots(&fiveSeconds, log.data(), again.data(), &slot, &length, 0), 0);

    // Counting back stops at counter 0.
    Record early = Header(1);
    std::vector<uint8_t> empty(16384, 0);
    // With counter 1 only slot 0 lies before the current one, and it is empty.
    EXPECT_EQ(CardSearchLogSlots(&bySectors, empty.data(), early.data(), &slot, &length, 0), 0);
}

TEST_F(LogCard, FindRecordRewritesHeaderAndDropsTheBackup) {
    SetLength(Slot(log, 2), 50, 50, 50);
    Install(Header(3), log);
    ASSERT_TRUE(card.Put("HMBACK01.BAK", std::vector<uint8_t>(8704, 0)));
    int32_t slot = -1;
    uint32_t length = 0;
    // The same rewind as in the buffer search, but written to the card: the counter there goes
    // from 3 to 2.
    ASSERT_EQ(CardFindLastRecord(card.drive(), &slot, &length, 1), 1);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(length, 50u);
    auto h = card.Get("HMHLTR01.CEC");
    ASSERT_TRUE(h);
    EXPECT_EQ(os::LoadU32(h->data()), 2u);
    EXPECT_FALSE(card.Exists("HMBACK01.BAK"));
    // Asks for one sector more than the 50 recorded. After the rewind, slot 2 is also the current
    // slot.
    EXPECT_EQ(CardFindRecord(card.drive(), 51, &slot, &length, 0), 0);
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
}
