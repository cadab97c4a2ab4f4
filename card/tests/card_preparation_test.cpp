/*
 * Checks how hookup settings become a prepare request, what an initialised card holds when it is
 * read back, and when an area card's patient id is replaced. Cards are generated images mapped to
 * letter E and offered to the scan through an injected drive table, which must be in place before
 * a session detects the card. Writing and reading back use separate sessions, so the checks see
 * what reached the card and not what the writing session still held. The request, pinned-id and
 * no-card tests work on plain data or an empty session.
 */
#include "card/card_preparation.h"

#include <gtest/gtest.h>

#include "card/card_session.h"
#include "card_fixture.h"
#include "card_state.h"
#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"
#include "os/clock.h"

using cardgen::CardKind;
using cardtest::CardDrives;

namespace {

// Flag 0x4 is set in every request and 0x1 is added for twelve leads, where the card value also
// becomes -2. Flag 0x2 needs both the reduced speed and a kind that supports it: long recording
// with reduced speed gives 0x6, while the 24-hour kind with the same speed stays at 0x4.
TEST(HookupData, PrepareRequestsFollowFamilyKindAndSpeed) {
    struct Case {
        int32_t family, kind, speed;
        uint32_t flags;
        int32_t cardValue;
    } cases[] = {
        {card::kFamilyThreeChannel, card::kKindLongRecording, card::kSpeedReduced, 0x6, -1},
        {card::kFamilyThreeChannel, card::kKindLongRecording, 0, 0x4, -1},
        {card::kFamilyThreeChannel, card::kKindThreeChannel24h, card::kSpeedReduced, 0x4, -1},
        {card::kFamilyTwelveLead, card::kKindTwelveLead24h, 0, 0x5, -2},
        {card::kFamilyThreeChannel, card::kKindArea168h, card::kSpeedReduced, 0x6, -1},
    };
    for (const auto& c : cases) {
        card::HookupData d;
        // The reset comes first because it chooses the family's default kind, which the case then
        // overrides.
        card::ResetHookupData(c.family, d);
        d.settings.kind = c.kind;
        d.settings.speedCode = c.speed;
        d.longRecordingValue = 1;
        d.patientId = u"Wang Li";
        auto r = card::MakeCardPrepareRequest(d, u'E', c.family, 1024);
        EXPECT_EQ(r.flags, c.flags) << c.kind << "/" << c.speed;
        EXPECT_EQ(r.cardValue, c.cardValue);
        EXPECT_EQ(r.controlValue, 1u);
        EXPECT_EQ(r.drive, uint32_t{u'E'});
        EXPECT_EQ(std::u16string(r.patientId), u"Wang Li");
        EXPECT_EQ(r.number, 1024u);
    }
    card::HookupData d;
    card::ResetHookupData(card::kFamilyThreeChannel, d);
    EXPECT_EQ(d.settings.kind, card::kKindThreeChannel24h);
    card::ResetHookupData(card::kFamilyTwelveLead, d);
    EXPECT_EQ(d.settings.kind, card::kKindTwelveLead24h);
    card::ResetHookupData(card::kFamilyArea, d);
    EXPECT_EQ(d.settings.kind, card::kKindArea24h);
    // The read-back test below expects this same 1024 in the log slot or information record of a
    // prepared card, so a new build number has to be changed there too.
    EXPECT_EQ(card::BuildNumber(), 1024u);
}

// Initialise on every kind, then read the card back through the library and a fresh session.
class CardPreparationOn : public ::testing::TestWithParam<cardtest::Backing> {};

// Forced pacemaker detection is bit 2 of the misc flag. It is written as 1 on cards with files and
// as 5 on area cards, and as 0 on both without the bit. The recorder type stored on the card
// decides the kind: type 3 gives the long recording at speed code 2, type 2 the plain 24-hour
// recording at speed code 0.
TEST_P(CardPreparationOn, InitialiseEveryKindAndReadItBack) {
    if (GetParam() != cardtest::Backing::File && !cardtest::LoopUnavailableReason().empty())
        GTEST_SKIP() << "loop-device variant skipped: " << cardtest::LoopUnavailableReason();
    struct Case {
        const char* what;
        CardKind kind;
        uint16_t recorderType;
        bool twelveLead;
        uint32_t miscFlag;
        int32_t kindWritten, pacemakerWritten, speedWritten;
    } cases[] = {
        {"3-channel, long-recording recorder", CardKind::Files, 3, false, 2, card::kKindLongRecording, 1, 2},
        {"12-lead", CardKind::Files, 33, true, 2, card::kKindTwelveLead24h, 1, 0},
        {"3-channel without forced detection", CardKind::Files, 2, false, 0, card::kKindThreeChannel24h, 0, 0},
        {"raw area card", CardKind::RawArea, 0, false, 2, card::kKindArea24h, 5, 0},
        {"area image card", CardKind::AreaImage, 0, false, 2, card::kKindArea24h, 5, 0},
        {"area card without forced detection", CardKind::RawArea, 0, false, 0, card::kKindArea24h, 0, 0},
    };
    for (const auto& c : cases) {
        // Unbuffered, write-through devices are slow: one case per card kind is enough there.
        if (GetParam() != cardtest::Backing::File && (c.miscFlag == 0 || c.twelveLead)) continue;
        SCOPED_TRACE(c.what);
        // Each case gets its own set of drives, so letter E is free again for the next card.
        CardDrives drives;
        if (c.kind == CardKind::Files) {
            cardgen::FileCardSpec spec;
            spec.recorderType = c.recorderType;
            spec.twelveLead = c.twelveLead;
            ASSERT_FALSE(drives.AddFileCard('E', spec, GetParam()).empty());
        } else {
            ASSERT_FALSE(drives.AddAreaCard('E', c.kind, {}, GetParam()).empty());
        }
        cardtest::InjectedDrives table({cardtest::Drive(u'E')});
        int32_t slotBefore = -1, previous = -1;
        // The result is not checked because area cards go through this call too; the slot is
        // compared only for cards with files. It has to be read before the preparation, which
        // moves the card on to another slot.
        plexmod::Bind<plexmod::ord::CardGetLogSlots>()(u'E', &slotBefore, &previous);
        const int64_t before = os::NowUnix();
        {
            // The preparing session ends with this block, so the one below has to take everything
            // from the card.
            card::CardSession s;
            ASSERT_TRUE(s.DetectCard());
            ASSERT_TRUE(card::PrepareCardInit(s, c.miscFlag));
        }

        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        int32_t state = -1;
        ASSERT_TRUE(s.GetState(state));
        EXPECT_EQ(state, 0);
        ASSERT_TRUE(card::ReadAllCardFile(s));
        EXPECT_EQ(s.hookup.settings.kind, c.kindWritten);
        EXPECT_EQ(s.hookup.settings.pacemakerMode, c.pacemakerWritten);
        EXPECT_EQ(s.hookup.settings.speedCode, c.speedWritten);
        const auto& p = s.hookup.patient;
        // The forced detection shows in the patient flags and in the settings, while the patient
        // file's own value stays 0.
        EXPECT_EQ(p.value, 0) << "the user's choice stays in the patient file";
        EXPECT_EQ(p.flags & card::kPatientPacemakerForced, c.miscFlag & 2 ? 1u : 0u);
        // The record time is set five minutes ahead of the clock. The bounds use the time before
        // the preparation and the time now, so a slow device cannot fail the check.
        EXPECT_GE(p.recordTime, before + 300);
        EXPECT_LE(p.recordTime, os::NowUnix() + 300);
        EXPECT_TRUE(p.texts[card::kTextName].empty());

        if (c.kind == CardKind::Files) {
            int32_t slot = -1;
            ASSERT_EQ(plexmod::Bind<plexmod::ord::CardGetLogSlots>()(u'E', &slot, &previous), 1);
            EXPECT_NE(slot, slotBefore) << "a new log slot";
            card::CardRecord log{};
            ASSERT_TRUE(s.ReadLogRecord(log.data()));
            // The card value is signed but stored as 32 raw bits, so it is cast back before it is
            // compared with -1 or -2.
            EXPECT_EQ(static_cast<int32_t>(os::LoadU32(log.data() + plexmod::logfile::kCardValue)), c.twelveLead ? -2 : -1);
            EXPECT_EQ(os::LoadU32(log.data() + plexmod::logfile::kNumber), 1024u);
        } else {
            EXPECT_EQ(os::LoadU32(s.Record()->data() + plexmod::cardinfo::kNumber), 1024u);
            EXPECT_EQ(s.Record()->at(plexmod::cardinfo::kPacemaker), c.pacemakerWritten);
        }
    }
}

// The test writes to the card, so the read-only loop device is not among the values. The name
// function calls everything but File "LoopDevice", and since gtest needs unique names, a third
// backing needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Backings, CardPreparationOn,
                         ::testing::Values(cardtest::Backing::File, cardtest::Backing::Loop),
                         [](const auto& info) { return info.param == cardtest::Backing::File ? "ImageFile" : "LoopDevice"; });

// Covers both sources of an area card's patient data: the patient file as written, and the
// information record once it says that the id was replaced. The line break in the name must
// survive the round trip.
TEST(CardPreparation, HookupPatientFileAndItsReplacementOnAreaCards) {
    CardDrives drives;
    auto image = drives.AddAreaCard('E', CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    {
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        card::HookupData d;
        card::ResetHookupData(card::kFamilyArea, d);
        d.settings.kind = card::kKindArea48h;
        d.patient.texts[card::kTextName] = u"Wang\nLi";
        d.patient.SetValue(card::kKeyPacemakerText, u"DDD");
        d.patientId = u"Wang Li";
        s.SetHookupData(d, 0);
        int32_t error = -1;
        ASSERT_TRUE(card::WriteAllCardFiles(s, &error));
        EXPECT_EQ(error, 0);
    }
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    ASSERT_TRUE(card::ReadAllCardFile(s));
    EXPECT_EQ(s.hookup.patient.texts[card::kTextName], u"Wang\nLi");
    EXPECT_EQ(s.hookup.settings.kind, card::kKindArea48h);
    const auto written = s.hookup.patient.id;

    // The recorder replaced the patient id: the record stands for the patient file.
    card::CardRecord r{};
    ASSERT_TRUE(s.CopyCardInfoRecord(r.data()));
    // Byte 297 set to 1 marks the replaced id. The record is sealed after this change and written
    // to both copy positions, so the two copies agree.
    r[297] = 1;
    cardgen::Sector sealed;
    std::copy(r.begin(), r.end(), sealed.begin());
    cardgen::SealAreaRecord(sealed);
    ASSERT_TRUE(cardgen::WriteAreaCopies(image, plexmod::area::kCardInfo.first, plexmod::area::kCardInfo.second, sealed));
    // The image was changed behind the open session, so a new one reads the record. It must derive
    // the id from that record and leave the name empty, although the old patient file is still on
    // the card.
    card::CardSession replaced;
    ASSERT_TRUE(replaced.DetectCard());
    ASSERT_TRUE(replaced.ReadAreaPatientFile());
    std::array<uint8_t, 16> derived{};
    card::ReplacementPatientId(replaced.Record()->data(), derived);
    EXPECT_EQ(replaced.hookup.patient.id, derived);
    EXPECT_TRUE(replaced.hookup.patient.texts[card::kTextName].empty());
    ASSERT_TRUE(replaced.ReadAreaPatientFile(true));  // asked for the blob despite it
    EXPECT_EQ(replaced.hookup.patient.texts[card::kTextName], u"Wang\nLi");
    EXPECT_EQ(replaced.hookup.patient.id, written);
}

// The first eight id bytes are the bytes at 400 in their order; the last eight are derived. The
// result is fixed byte for byte because a changed derivation would give the same card a different
// patient id.
TEST(CardPreparation, ReplacementIdIsPinned) {
    std::array<uint8_t, 512> r{};
    const uint8_t start[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    std::copy(start, start + 8, r.begin() + 400);
    r[104] = 0x11;
    r[105] = 0x22;
    os::StoreU32(r.data() + 106, 0x12345678);
    os::StoreU32(r.data() + 340, 0x9ABCDEF0);
    os::StoreU16(r.data() + 510, 0xBEEF);
    std::array<uint8_t, 16> id{};
    card::ReplacementPatientId(r.data(), id);
    const std::array<uint8_t, 16> expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                              0xC8, 0xCB, 0xAE, 0x9F, 0x9D, 0xFB, 0x1F, 0x1D};
    EXPECT_EQ(id, expected);
}

TEST(CardPreparation, NothingIsWrittenWithoutACard) {
    card::CardSession s;
    int32_t error = -1;
    EXPECT_FALSE(card::PrepareCardInit(s, 2));
    EXPECT_FALSE(card::WriteAllCardFiles(s, &error));
    // The error starts at -1 and must come back as 0: the write fails for want of a card, and the
    // caller must not find a stale code.
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(card::ReadAllCardFile(s));
    EXPECT_FALSE(s.WriteFilePatientFile());
    EXPECT_FALSE(s.ReadAreaPatientFile());
    EXPECT_FALSE(s.WriteConfigFile());
}

}  // namespace
