// The new record as the patient page prepares it on Next, and the card's error log taken
// into it after the reading.
#include <gtest/gtest.h>

#include "acquisition_test_support.h"
#include "card/acquisition_plan.h"
#include "card/acquisition_record_prep.h"
#include "card/acquisition_records.h"
#include "card/card_session.h"
#include "card_fixture.h"
#include "cardgen/cardgen.h"
#include "cardlib/card_info_format.h"
#include "os/bytes.h"
#include "records/record_fields.h"
#include "records/record_info.h"

namespace {

using namespace card;
namespace rf = record_field;

// Each row gives the kind and the three codes, then what the record must hold. Format code 3 makes
// a long recording of kind 4 alone: 336 hours, which is 14 days, with the several-parts flag,
// while kind 3 with the same code stays at 48 hours.
TEST(AcquisitionRecordPrep, TheKindGivesChannelsLengthAndRate) {
    struct Case {
        int kind, formatCode, speedCode, lead;
        int channels, hours;
        float rate;
        bool severalParts;
        int sampling;  // custom value 1, 0 none
    } cases[] = {
        {0, 0, 1, 3, 2, 24, 200, false, 500},
        {3, 3, 2, 3, 3, 48, 200, false, 100},  // only kind 4 is a long recording
        {4, 0, 0, 3, 3, -1, 200, false, 0},
        {4, 3, 2, 3, 3, 336, 100, true, 100},
        {4, 3, 4, 3, 3, 336, 200, true, 250},
        {6, 0, 3, 3, 12, 48, 200, false, 125},
        {8, 0, 0, 1, 1, 48, 200, false, 0},
        {9, 0, 0, 12, 12, -1, 200, false, 0},
    };
    for (const auto& c : cases) {
        // Packs the three codes into one number for the failure text: kind 4, format 3, speed 2
        // shows as 432.
        SCOPED_TRACE(c.kind * 100 + c.formatCode * 10 + c.speedCode);
        RecordInfo r;
        RecordPreparationInput in;
        in.recordingKind = c.kind;
        in.formatCode = c.formatCode;
        in.speedCode = c.speedCode;
        in.areaLeadValue = c.lead;
        int hours = 0;
        ASSERT_TRUE(PrepareAcquisitionRecord(r, in, hours));
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(r.signal.channelCount, uint32_t(c.channels));
        // The signal's rate and the custom sampling value are separate results. Speed code 2
        // stores a sampling value of 100 for kinds 3 and 4, but only the long recording of kind 4
        // also gets 100 as its rate; kind 3 stays at 200.
        EXPECT_EQ(r.signal.samplingRate, c.rate);
        EXPECT_EQ((r.flags & kRecordFlagSeveralParts) != 0, c.severalParts);
        EXPECT_TRUE(r.flags & kRecordFlagSubfolder);
        int32_t sampling = 0;
        // The lookup itself must fail where no value is expected, so a speed code of 0 has to
        // leave the key out, not store a zero.
        EXPECT_EQ(r.GetCustomInt(rf::kKeySampling, sampling), c.sampling != 0);
        if (c.sampling) EXPECT_EQ(sampling, c.sampling);
    }
    // A kind outside the known ones is refused, and a refusal must not clear what the record
    // already held.
    RecordInfo untouched;
    untouched.familyName = u"kept";
    int hours = 7;
    RecordPreparationInput unknown;
    unknown.recordingKind = 10;
    EXPECT_FALSE(PrepareAcquisitionRecord(untouched, unknown, hours));
    EXPECT_EQ(untouched.familyName, u"kept");
}

// The record is saved and loaded again before the checks, so a field that is set in memory but
// lost in the file fails here too.
TEST(AcquisitionRecordPrep, TheEntriesReachTheirFieldsAndSurviveSaving) {
    acqtest::TempFolder dir;
    RecordInfo r;
    r.flags = 0x20;  // a flag the record had keeps
    RecordPreparationInput in;
    in.recordingKind = 2;
    in.twoBoxNames = true;
    in.firstName = u"Anna";
    in.lastName = u"Berg";
    in.patientNumber = u"P-17";
    in.age = u"54";
    in.analyst = u"Dr Lind";
    in.ageUnit = 4;
    in.sex = 1;
    in.recorderModel = u"R3";
    in.remarks = u"night shift";
    in.bedNumber = u"12";
    in.medication = u"none";
    in.startTime = 1'700'000'000;
    in.now = 1'700'100'000;
    // Ten switches for fields A to J, matched by position with the values below: A, C, D and J are
    // shown. A to C are stored among the record's texts from kCustom1 on, while D to J are custom
    // values counted from kKeyCustomD, which puts J at + 6.
    in.customShown = {true, false, true, true, false, false, false, false, false, true};
    in.custom = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u""};
    in.height = u"170";
    in.pacemaker = true;
    in.pacemakerMode = u"VVI";
    int hours = 0;
    ASSERT_TRUE(PrepareAcquisitionRecord(r, in, hours));
    r.SetCustomValue(rf::kKeyCustomD + 6, u"stale");  // field J, shown and empty: removed below
    // The second call runs on a record that is already filled in, so it must clear the value
    // planted for J and give the same results for the rest.
    ASSERT_TRUE(PrepareAcquisitionRecord(r, in, hours));
    ASSERT_TRUE(r.SaveAs(dir.Prefix() + u"H1.rif"));
    RecordInfo back;
    ASSERT_TRUE(back.Load(dir.Prefix() + u"H1.rif"));
    // With two name boxes, the first box goes to familyName and the last to givenName, whatever
    // the input members are called.
    EXPECT_EQ(back.familyName, u"Anna");
    EXPECT_EQ(back.givenName, u"Berg");
    EXPECT_EQ(back.texts[rf::kPatientNumber], u"P-17");
    EXPECT_EQ(back.texts[rf::kAge], u"54");
    EXPECT_EQ(back.texts[rf::kAnalyst], u"Dr Lind");
    EXPECT_EQ(back.texts[rf::kRecorderModel], u"R3");
    EXPECT_EQ(back.texts[rf::kRemarks], u"night shift");
    EXPECT_EQ(back.texts[rf::kBedNumber], u"12");
    EXPECT_EQ(back.texts[rf::kHeight], u"170");
    EXPECT_EQ(back.texts[rf::kWeight], u"");
    EXPECT_EQ(back.texts[rf::kCustom1], u"a");
    EXPECT_EQ(back.texts[rf::kCustom1 + 1], u"");  // B not shown
    EXPECT_EQ(back.texts[rf::kCustom1 + 2], u"c");
    std::u16string text;
    EXPECT_TRUE(back.GetCustomValue(rf::kKeyCustomD, text));
    EXPECT_EQ(text, u"d");
    EXPECT_FALSE(back.GetCustomValue(rf::kKeyCustomD + 1, text));  // E not shown
    EXPECT_FALSE(back.GetCustomValue(rf::kKeyCustomD + 6, text));  // J shown and empty
    EXPECT_TRUE(back.GetCustomValue(rf::kKeyMedication, text));
    EXPECT_FALSE(back.GetCustomValue(rf::kKeyAgeUnit, text));  // blank unit
    EXPECT_TRUE(back.GetCustomValue(rf::kKeyPacemakerMode, text));
    EXPECT_EQ(text, u"VVI");
    EXPECT_EQ(back.option, 1);
    EXPECT_EQ(back.sex, 1);
    EXPECT_EQ(back.startTime, 1'700'000'000);
    EXPECT_EQ(back.signal.startTime, 1'700'000'000);
    EXPECT_EQ(back.importTime, 1'700'100'000);
    EXPECT_NE(back.RecordIdRandomWord(), 0u);
    // Compared as a whole, so a preparation that dropped 0x20 or added some further flag would
    // fail.
    EXPECT_EQ(back.flags, 0x20u | kRecordFlagSubfolder);
}

TEST(AcquisitionRecordPrep, TheCardsErrorLogBecomesTheRecordsErrorEntries) {
    cardtest::CardDrives drives;
    const auto image = drives.AddAreaCard('E', cardgen::CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E', true)});
    cardgen::AreaCardSpec spec;
    cardgen::Sector info = cardgen::BlankCardInfo(spec);
    os::StoreU32(info.data(), 1000);
    info[plexmod::cardinfo::kState] = 1;
    // Code and sector position of two errors; the second position has all bits set and must come
    // through as it is.
    const std::pair<uint8_t, uint32_t> errors[] = {{2, 100}, {5, 0xFFFFFFFFu}};
    for (size_t i = 0; i < 2; ++i) {
        // An entry takes five bytes, the code in the first and the position in the next four, so
        // entry i starts at kErrors + 5 * i.
        info[plexmod::cardinfo::kErrors + 5 * i] = errors[i].first;
        os::StoreU32(info.data() + plexmod::cardinfo::kErrors + 5 * i + 1, errors[i].second);
    }
    // Sealing follows the last change to the sector, and the copies must be on the image before
    // the session detects the card.
    cardgen::SealAreaRecord(info);
    ASSERT_TRUE(cardgen::WriteAreaCopies(image, plexmod::area::kCardInfo.first, plexmod::area::kCardInfo.second, info));
    CardSession session;
    ASSERT_TRUE(session.DetectCard());

    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    // Three leads: 110 samples per channel in a sector, 550 ms at 200 Hz.
    ASSERT_TRUE(LoadErrorLogForRecord(session, &r, 330, 3, 200, u"H1"));
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(os::LoadU16(r.entries[0].data() + rf::kErrorEntryCode), 2);
    // Sector 100 at 110 samples per channel is sample 11,000, which at 200 Hz is 55 s, stored as
    // 55,000 ms.
    EXPECT_EQ(os::LoadU32(r.entries[0].data() + rf::kErrorEntryPosition), 55'000u);
    EXPECT_EQ(os::LoadU16(r.entries[1].data() + rf::kErrorEntryCode), 5);
    // The all-ones position is not scaled to a time like the first one.
    EXPECT_EQ(os::LoadU32(r.entries[1].data() + rf::kErrorEntryPosition), 0xFFFFFFFFu);
    EXPECT_FALSE(LoadErrorLogForRecord(session, nullptr, 330, 3, 200, u"H1"));
    // A rate of 0 gives no way to turn samples into time, so the call is refused just as it is
    // without a record.
    EXPECT_FALSE(LoadErrorLogForRecord(session, &r, 330, 3, 0, u"H1"));
}

}  // namespace
