// The card information area: the vote over redundant copies, the card-information record
// (read, write, prepare), its accessors, and the recognition of raw and image cards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>

#include "area_card.h"
#include "area_io.h"
#include "cardlib/card_info_format.h"
#include "cardlib/history_format.h"
#include "cardlib/plexmod_api.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/time_zone.h"

using namespace plexmod;
using namespace cardtest;

namespace {

// Copies by sector; a sector that is absent cannot be read.
class FakeSectors final : public ISectorSource {
public:
    std::map<uint32_t, Sector> sectors;
    bool ReadSector(uint32_t s, uint8_t* out) override {
        auto it = sectors.find(s);
        if (it == sectors.end()) return false;
        std::memcpy(out, it->second.data(), 512);
        return true;
    }
};

struct VoteCase {
    const char* name;
    // One letter per copy: equal letters are equal copies; '-' unreadable; lower case: the
    // copy's own CRC-16 is broken.
    const char* copies;
    int winner;  // index of the chosen copy, -1 for no result
    std::vector<int32_t> codes;
    int count;  // count byte of the agreement event, -1 when none is reported
};

class Vote : public ::testing::TestWithParam<VoteCase> {};

TEST_P(Vote, ChoosesTheFirstBestAgreedCopy) {
    const VoteCase& c = GetParam();
    FakeSectors src;
    std::array<uint32_t, 8> table{};
    for (uint32_t i = 0; i < 8; ++i) {
        table[i] = 100 + i;
        char k = c.copies[i];
        if (k == '-') continue;
        Sector s = AreaRecord(static_cast<uint32_t>(std::toupper(k)), static_cast<uint8_t>(std::toupper(k)));
        if (std::islower(k)) s[510] ^= 0xFF;
        src.sectors[table[i]] = s;
    }
    EventRecorder rec;
    Sector out{};
    bool ok = VoteCopies(src, table, out.data());
    EXPECT_EQ(ok, c.winner >= 0);
    if (c.winner >= 0) {
        EXPECT_EQ(out, src.sectors[table[c.winner]]);
    }
    EXPECT_EQ(rec.Codes(), c.codes);
    int count = -1;
    for (auto& e : rec.events())
        if (e.code == 32 || e.code == 33) {
            count = e.count;
            EXPECT_EQ(e.sector, 100u);  // the table that was voted on
        }
    EXPECT_EQ(count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Vote,
    ::testing::Values(VoteCase{"AllAgree", "AAAAAAAA", 0, {}, -1},
                      VoteCase{"TwoOfEight", "BCADEAFG", 2, {33}, 2},
                      VoteCase{"AllDifferent", "ABCDEFGH", -1, {32}, 1},
                      VoteCase{"TwoPairsFirstWins", "ABBCDEEF", 1, {33}, 2},
                      // An unreadable copy is a missing vote; the others still decide.
                      VoteCase{"UnreadableCopies", "-AAA-AAB", 1, {1, 1, 33}, 5},
                      // Copies whose own CRC-16 is wrong take no part, however many agree.
                      VoteCase{"BrokenCopiesDoNotVote", "aaaaaBBc", 5, {33}, 2},
                      VoteCase{"NothingReadable", "--------", -1, {1, 1, 1, 1, 1, 1, 1, 1, 32}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr uint64_t kWholeCard = 0x230004;  // sectors, past the last copy of the information record

Sector InfoRecord(uint32_t length, uint16_t count) {
    Sector s{};
    os::StoreU32(s.data() + cardinfo::kRecordedLength, length);
    os::StoreU32(s.data() + cardinfo::kTagOffset, cardinfo::kTag);
    os::StoreU16(s.data() + cardinfo::kPrepareCount, count);
    Seal(s);
    return s;
}

TEST(CardInfoRecord, WrittenToBothRunsAndReadBackByVote) {
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "image numbering" : "raw numbering");
        const uint32_t base = image ? area::kImageBase : 0;
        SparseArea card(kWholeCard - base);
        Sector rec = InfoRecord(1234, 3);
        rec[510] = rec[511] = 0;  // the writer seals it
        os::StoreU32(rec.data() + cardinfo::kTagOffset, 0);
        ASSERT_EQ(CardAreaWriteInfo(card.handle(), rec.data(), image), 1);
        EXPECT_EQ(os::LoadU32(rec.data() + cardinfo::kTagOffset), cardinfo::kTag);
        for (uint32_t s : area::CopySectors(area::kCardInfo, image)) EXPECT_EQ(card.Get(s), rec) << s;
        EXPECT_EQ(area::CopySectors(area::kCardInfo, image)[0], 0x220000 - base);

        // One damaged copy: the record is still read, with a note that not all agreed.
        Sector bad = rec;
        bad[0] ^= 1;
        card.Put(0x230002 - base, bad);
        EventRecorder events;
        Sector out{};
        ASSERT_EQ(CardAreaReadInfo(card.handle(), out.data(), image), 1);
        EXPECT_EQ(out, rec);
        EXPECT_EQ(CardInfoGetRecordedLength(out.data()), 1234u);
        ASSERT_EQ(events.events().size(), 1u);
        EXPECT_EQ(events.events()[0].code, 33);
        EXPECT_EQ(events.events()[0].count, 7);
    }
}

TEST(CardInfoRecord, UnreadableOrForeignRecordGivesAFreshRecord) {
    Sector fresh{};
    os::StoreU32(fresh.data() + cardinfo::kTagOffset, cardinfo::kTag);
    Seal(fresh);

    SparseArea card(kWholeCard);
    // The copies agree and their CRC is right, but the tag is not the record's.
    card.PutRun(0x220000, 4, AreaRecord(0x12345678, 9));
    card.PutRun(0x230000, 4, AreaRecord(0x12345678, 9));
    Sector out;
    out.fill(0xEE);
    EXPECT_EQ(CardAreaReadInfo(card.handle(), out.data(), 0), 0);
    EXPECT_EQ(out, fresh);

    // A card too small to hold the second run: four copies still agree.
    SparseArea shortCard(0x220004);
    shortCard.PutRun(0x220000, 4, InfoRecord(77, 1));
    EventRecorder events;
    EXPECT_EQ(CardAreaReadInfo(shortCard.handle(), out.data(), 0), 1);
    EXPECT_EQ(CardInfoGetRecordedLength(out.data()), 77u);
    EXPECT_EQ(events.Codes(), (std::vector<int32_t>{1, 1, 1, 1, 33}));

    out.fill(0xEE);
    EXPECT_EQ(CardAreaReadInfo(-1, out.data(), 0), 0);
    EXPECT_EQ(out, fresh);
    // A write to a card that refuses it fails and names the run.
    int ro = open(card.path().c_str(), O_RDONLY | O_CLOEXEC);
    events.Clear();
    EXPECT_EQ(CardAreaWriteInfo(ro, out.data(), 0), 0);
    close(ro);
    ASSERT_EQ(events.events().size(), 2u);
    EXPECT_EQ(events.events()[0].code, 17);
    EXPECT_EQ(events.events()[0].sector, 0x220000u);
    EXPECT_EQ(events.events()[1].sector, 0x230000u);
}

TEST(CardInfoRecord, ParameterFlagsByVote) {
    SparseArea card(0x210004 - area::kImageBase);
    Sector p = AreaRecord(0);
    os::StoreU32(p.data() + area::kParameterFlags, 0x8421);
    Seal(p);
    card.PutRun(0x200000 - area::kImageBase, 4, p);
    card.PutRun(0x210000 - area::kImageBase, 3, p);
    EXPECT_EQ(CardAreaGetParameterFlags(card.handle(), 1), 0x8421u);
    EXPECT_EQ(CardAreaGetParameterFlags(card.handle(), 0), 0u);  // raw numbering: nothing there
    EXPECT_EQ(CardAreaGetParameterFlags(-1, 1), 0u);
}

class PrepareArea : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetClock(&clock_);
        os::SetTimeZone(&zone_);
    }
    void TearDown() override {
        os::SetClock(nullptr);
        os::SetTimeZone(nullptr);
    }
    os::FixedClock clock_{1700000000};
    os::FixedTimeZone zone_{os::TimeZoneRules{-480, false, {}, 0, {}, 0}};  // UTC+8
    SparseArea card_{kWholeCard};
};

TEST_F(PrepareArea, StoresTheRequestAndKeepsTheOldRecordInTheHistory) {
    Sector rec = InfoRecord(5000, 5);
    rec[cardinfo::kRecorderType] = 33;
    Seal(rec);
    const Sector old = rec;
    const char16_t* id = u"ABCDEFGHIJKLMNOPQRST";  // 20 units, 15 are kept
    CardAreaPrepareRequest req{9, 3, 2, 1234, id, 0xA1B2C3D4, 0};
    ASSERT_EQ(CardAreaPrepare(card_.handle(), rec.data(), &req, 0), 1);
    EXPECT_EQ(req.resultFlags, 0u);

    const uint8_t* r = rec.data();
    EXPECT_EQ(os::LoadU32(r + cardinfo::kRecordedLength), 0u);
    EXPECT_EQ(r[cardinfo::kRecorderType], 0);  // the recorder's fields start again from 0
    EXPECT_EQ(os::LoadU64(r + cardinfo::kPrepareTime), 1700000000u);
    EXPECT_EQ(r[cardinfo::kLengthCode], 7);
    EXPECT_EQ(r[cardinfo::kPacemaker], 5);
    EXPECT_EQ(os::LoadU16(r + cardinfo::kPrepareCount), 6);
    EXPECT_EQ(static_cast<int32_t>(os::LoadU32(r + cardinfo::kCardValue)), -1);
    EXPECT_EQ(r[cardinfo::kState], 2);
    EXPECT_EQ(os::LoadU32(r + cardinfo::kLongRecording), 1234u);
    EXPECT_EQ(os::LoadU32(r + cardinfo::kField436), 31u);
    EXPECT_EQ(os::LoadU32(r + cardinfo::kFlags) & 1, 1u);
    EXPECT_EQ(static_cast<int8_t>(r[cardinfo::kTimeZone]), -80);  // -28800 s / 360
    EXPECT_EQ(os::LoadU32(r + cardinfo::kNumber), 0xA1B2C3D4u);
    std::u16string stored;
    for (size_t i = 0; i < 16; ++i) stored.push_back(static_cast<char16_t>(os::LoadU16(r + cardinfo::kPatientId + 2 * i)));
    EXPECT_EQ(stored, std::u16string(u"ABCDEFGHIJKLMNO") + u'\0');

    Sector back{};
    ASSERT_EQ(CardAreaReadInfo(card_.handle(), back.data(), 0), 1);
    EXPECT_EQ(back, rec);
    int32_t kind = 0, pace = 0, speed = -1, lead = -1, hours = 0;
    ASSERT_EQ(CardInfoGetRecordingSettings(back.data(), &kind, &pace, &speed, &lead, &hours), 1);
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(hours, 168);
    EXPECT_EQ(pace, 5);

    // No history header yet: the ring index starts from the old record's count.
    EXPECT_EQ(card_.Get(history::kRingStart + 5), old);
    Sector header = card_.Get(history::kHeaderStart + 3);
    EXPECT_EQ(os::LoadU32(header.data()), history::kSignature);
    EXPECT_EQ(os::LoadU32(header.data() + history::kIndex), 5u);

    // The next preparation follows the header.
    const Sector second = rec;
    CardAreaPrepareRequest again{7, 1, 9, 0, nullptr, 0, 0};
    ASSERT_EQ(CardAreaPrepare(card_.handle(), rec.data(), &again, 0), 1);
    EXPECT_EQ(rec[cardinfo::kState], 0);  // a state outside 0-2
    EXPECT_EQ(rec[cardinfo::kLengthCode], 1);
    EXPECT_EQ(rec[cardinfo::kPacemaker], 1);
    EXPECT_EQ(card_.Get(history::kRingStart + 6), second);
}

TEST_F(PrepareArea, FailedRecordWriteFailsAndUnknownZoneLeavesTheByte) {
    os::FixedTimeZone unknown{std::nullopt};
    os::SetTimeZone(&unknown);
    Sector rec = InfoRecord(0, 0);
    CardAreaPrepareRequest req{8, 0, 0, 0, nullptr, 0, 0};
    int ro = open(card_.path().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(CardAreaPrepare(ro, rec.data(), &req, 0), 0);
    close(ro);
    EXPECT_EQ(CardAreaPrepare(card_.handle(), rec.data(), &req, 0), 1);
    EXPECT_EQ(rec[cardinfo::kLengthCode], 2);
    EXPECT_EQ(os::LoadU32(rec.data() + cardinfo::kFlags) & 1, 0u);
    EXPECT_EQ(rec[cardinfo::kTimeZone], 0);
    EXPECT_EQ(CardAreaPrepare(card_.handle(), nullptr, &req, 0), 0);
}

struct SettingsCase {
    uint8_t lengthCode, pacemaker;
    uint16_t rate;
    int32_t kind, hours, pace, speed;
};

TEST(CardInfoAccessors, RecordingSettingsTable) {
    const SettingsCase cases[] = {
        {2, 0, 500, 8, 48, 0, 1},   {7, 1, 100, 9, 168, 1, 2}, {1, 2, 125, 7, 24, 1, 3},
        {0, 5, 250, 7, 24, 5, 4},   {9, 3, 200, 7, 24, -7, 0},  // pacemaker 3 leaves the value
    };
    for (const auto& c : cases) {
        Sector r{};
        r[cardinfo::kLengthCode] = c.lengthCode;
        r[cardinfo::kPacemaker] = c.pacemaker;
        os::StoreU16(r.data() + cardinfo::kSampleRate, c.rate);
        r[cardinfo::kLeadValue] = 12;
        int32_t kind = 0, pace = -7, speed = -1, lead = 0, hours = 0;
        ASSERT_EQ(CardInfoGetRecordingSettings(r.data(), &kind, &pace, &speed, &lead, &hours), 1);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(pace, c.pace);
        EXPECT_EQ(speed, c.speed) << c.rate;
        EXPECT_EQ(lead, 12);
        EXPECT_EQ(CardInfoGetRecordingSettings(r.data(), &kind, &pace, &speed, nullptr, nullptr), 1);
        EXPECT_EQ(CardInfoHasPacemakerDetection(r.data()), (c.pacemaker & 3) ? 1u : 0u);
    }
    int32_t k, p, s;
    EXPECT_EQ(CardInfoGetRecordingSettings(nullptr, &k, &p, &s, nullptr, nullptr), 0);
}

TEST(CardInfoAccessors, FieldsStateAndErrors) {
    Sector r{};
    r[cardinfo::kRecorderType] = 3;
    os::StoreU32(r.data() + cardinfo::kCardValue, 0xFFFFFFFE);
    r[cardinfo::kState] = 1;
    uint16_t type = 0;
    EXPECT_EQ(CardInfoGetRecorderType(0xDEAD, &type, r.data()), 1);
    EXPECT_EQ(type, 3);
    // A missing record is no success, though the placeholder '0' is still given.
    EXPECT_EQ(CardInfoGetRecorderType(0, &type, nullptr), 0);
    EXPECT_EQ(type, u'0');
    int32_t v = 0;
    EXPECT_EQ(CardInfoGetFileVer(r.data(), &v), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(CardInfoGetCardPv(r.data(), &v), 1);
    EXPECT_EQ(v, -2);

    EXPECT_EQ(CardInfoGetState(r.data(), &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(CardInfoSetState(r.data(), 1), 0);  // the recorder's mark only
    EXPECT_EQ(CardInfoSetState(r.data(), 2), 1);
    EXPECT_EQ(r[cardinfo::kState], 2);
    EXPECT_EQ(CardInfoGetRecordedLength(nullptr), 0u);

    const uint8_t entries[] = {7, 1, 0, 0, 0, 9, 2, 0, 0, 0, 0};
    std::memcpy(r.data() + cardinfo::kErrors, entries, sizeof entries);
    CardErrorEntry list[4];
    uint32_t n = 4;
    ASSERT_EQ(CardInfoGetErrorLog(r.data(), list, &n), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(list[1].code, 9);
    EXPECT_EQ(list[2].code, 0);
    n = 1;
    ASSERT_EQ(CardInfoGetErrorLog(r.data(), list, &n), 1);
    EXPECT_EQ(n, 1u);
    n = 0;
    EXPECT_EQ(CardInfoGetErrorLog(r.data(), list, &n), 0);
}

// A FAT16 boot sector of a superfloppy card volume of `sectors` sectors.
Sector BootSector(uint32_t sectors) {
    Sector b{};
    b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
    std::memcpy(&b[3], "MSWIN4.1", 8);
    os::StoreU16(&b[11], 512);
    b[13] = 64;                  // sectors per cluster
    os::StoreU16(&b[14], 1);     // reserved
    b[16] = 2;                   // FATs
    os::StoreU16(&b[17], 512);   // root entries
    os::StoreU16(&b[19], 0);
    b[21] = 0xF8;
    os::StoreU16(&b[22], 120);   // sectors per FAT
    os::StoreU32(&b[32], sectors);
    b[38] = 0x29;
    std::memcpy(&b[54], "FAT16   ", 8);
    b[510] = 0x55, b[511] = 0xAA;
    return b;
}

class CardRecognition : public ::testing::Test {
protected:
    void TearDown() override { SetUserIsAdminForTesting(std::nullopt); }
    DriveMap map_;
};

TEST_F(CardRecognition, RawCardBehindASmallVolume) {
    SetUserIsAdminForTesting(true);
    SparseArea card(0x1E0004, map_.dir() / "card.img");
    for (uint32_t volume : {0x1D0001u, 0x1D0000u}) {
        map_.Set("E: disk card.img\nF: image card.img\n");
        card.Put(0, BootSector(volume));
        card.PutRun(0x1D0000, 4, AreaRecord(area::kSignatureZize));
        card.PutRun(0x1E0000, 4, AreaRecord(area::kSignatureZize));
        int32_t number = -1;
        ASSERT_EQ(CardGetPhysicalDriveNumber('E', &number), 1);
        EXPECT_EQ(number, 1000 + 4);
        // A volume of exactly 0x3A000000 bytes is probed; a larger one is never a raw card.
        EXPECT_EQ(CardIsRawCard(0xABCD0000u | 'E'), volume == 0x1D0000u ? 1 : 0) << volume;
        EXPECT_EQ(CardIsRawCard('F'), 0);  // a volume image has no whole card behind it
        EXPECT_EQ(CardIsImageCard('E'), 0);
    }
    SetUserIsAdminForTesting(false);
    EXPECT_EQ(CardIsRawCard('E'), 0);  // an ordinary user never sees a raw card
}

TEST_F(CardRecognition, ImageCardByItsFileAndTheWholeCard) {
    auto volume = map_.dir() / "vol";
    std::filesystem::create_directory(volume);
    map_.Set("G: mount vol\n");
    {
        SparseArea zize(0x12004, volume / "ZIZE.BIN");
        zize.PutRun(0x2000, 4, AreaRecord(area::kSignatureZize));
        zize.PutRun(0x12000, 4, AreaRecord(area::kSignatureZize));
    }
    SetUserIsAdminForTesting(false);
    EXPECT_EQ(CardIsImageCard('G'), 1);  // the file alone tells an ordinary user
    EXPECT_EQ(CardIsRawCard('G'), 0);    // never for an ordinary user
    EXPECT_EQ(CardIsUserAdmin(), 0);
    SetUserIsAdminForTesting(true);
    EXPECT_EQ(CardIsImageCard('G'), 0);  // an administrator also needs the whole card's probe

    SetUserIsAdminForTesting(false);
    std::filesystem::remove(volume / "ZIZE.BIN");
    EXPECT_EQ(CardIsImageCard('G'), 0);
    EXPECT_EQ(CardIsImageCard(0xFFFF0000u), 0);
}

}  // namespace
