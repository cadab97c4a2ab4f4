/*
 * Checks the decisions behind the patient page and the hookup form on plain values, with no window
 * involved. Hand-built 512-byte records stand for the card: start times and an identification
 * number are read from fixed offsets into CardTimes, and ApplyCardStartTimes decides which of them
 * reach the patient file. Further tests take names, ages, analysis settings and the offered
 * recording kinds through their rules, ending with a form turned into HookupData. Time conversions
 * follow the process-wide TZ variable, so a test that depends on it holds a ScopedTz while it
 * converts.
 */
#include "card/patient_page_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "card/card_start_times.h"
#include "card/hookup_logic.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/format.h"
#include "ui/res_string.h"

namespace {

// Sets TZ for one scope; the time-zone source and the C library both follow it.
class ScopedTz {
public:
    // The old value is copied because setenv may invalidate the pointer getenv returned. In POSIX
    // notation the sign is reversed: "UTC-8" means eight hours east of UTC.
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // An unset TZ and an empty one mean different things, so the variable is removed if it was not
    // there before. tzset makes the C library take up the change.
    ~ScopedTz() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

using Record = std::array<uint8_t, 512>;

// Low byte first, written byte by byte because the record's fields are not aligned, as at +145.
void Put32(Record& r, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Record& r, size_t off, uint64_t v) {
    for (int i = 0; i < 8; ++i) r[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A log record carrying the recorder's start: +412 bit 1, +271, a recorded length.
Record LogRecord(uint32_t recorderStart, uint32_t flags = 0x2) {
    // The rest of the record is zero, so a test switches on just the conditions it sets.
    Record r{};
    Put32(r, 0, 100);
    r[271] = 1;
    Put32(r, 272, recorderStart);
    Put32(r, 412, flags);
    return r;
}

// An information record with the recorder's wall-clock start at +145.
Record InfoRecord(uint32_t wallClock) {
    // The flag word sits at +410 here, against +412 in a log record, and the start needs bytes 121
    // and 144 as well.
    Record r{};
    Put32(r, 0, 100);
    r[121] = 2;
    r[144] = 1;
    Put32(r, 145, wallClock);
    Put32(r, 410, 0x2);
    return r;
}

// The zone works out in tenths of an hour, 360 seconds each, added to the stored start. Eight
// hours east is -80, so -28800; 5:45 east is 57.5 tenths, cut to 57, so -20520 and not -20700.
// Flag bit 0 selects the card's own zone in place of the computer's: 10 gives +3600.
TEST(CardStartTimes, LogRecordUsesTheCardsZoneOrTheComputersStandardZone) {
    constexpr uint32_t kStart = 1'000'000'000;
    struct Case {
        const char* tz;
        uint32_t flags;
        int8_t cardZone;
        int64_t expected;
    } cases[] = {
        {"UTC-8", 0x2, 0, kStart - 28800},
        {"<+0545>-5:45", 0x2, 0, kStart - 20520},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 0x2, 0, kStart - 3600},  // standard time, whatever the date
        {"UTC-8", 0x3, 10, kStart + 3600},                      // the card's own zone
        {"UTC-8", 0x3, -80, kStart - 28800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ScopedTz tz(c.tz);
        Record r = LogRecord(kStart, c.flags);
        // The zone byte is signed; -80 is stored as 176.
        r[95] = static_cast<uint8_t>(c.cardZone);
        int64_t out = -1;
        ASSERT_TRUE(card::LogRecordRecorderStartTime(r.data(), out));
        EXPECT_EQ(out, c.expected);
    }
    // The sum stays in 32 bits.
    ScopedTz tz("UTC-8");
    int64_t out = -1;
    ASSERT_TRUE(card::LogRecordRecorderStartTime(LogRecord(1000).data(), out));
    // 1000 - 28800 is -27800, which wraps to 4294939496 and is returned as that positive number.
    EXPECT_EQ(out, static_cast<int64_t>(static_cast<uint32_t>(1000 - 28800)));
}

// Removes one condition at a time from a record that is otherwise complete, so a check that was
// dropped makes exactly one record pass.
TEST(CardStartTimes, MissingConditionsGiveNoTime) {
    Record noFlag = LogRecord(5), noSet = LogRecord(5), noLength = LogRecord(5);
    Put32(noFlag, 412, 0x1);
    noSet[271] = 0;
    Put32(noLength, 0, 0);
    for (const Record& r : {noFlag, noSet, noLength}) {
        // Starts at -1 so that the 0 below shows the output is cleared on failure.
        int64_t out = -1;
        EXPECT_FALSE(card::LogRecordRecorderStartTime(r.data(), out));
        EXPECT_EQ(out, 0);
    }
    Record oldType = InfoRecord(5), noInfoFlag = InfoRecord(5), noValid = InfoRecord(5), noInfoLength = InfoRecord(5);
    // The character '1', which is 49, in place of the number 2.
    oldType[121] = '1';
    Put32(noInfoFlag, 410, 0);
    noValid[144] = 0;
    Put32(noInfoLength, 0, 0);
    for (const Record& r : {oldType, noInfoFlag, noValid, noInfoLength}) {
        int64_t out = -1;
        EXPECT_FALSE(card::InfoRecordRecorderStartTime(r.data(), out));
        EXPECT_EQ(out, 0);
        Record marked = r;
        // A non-zero +297 marks the time at +400 as wall clock. Converting it needs the same
        // conditions as the recorder's start, so the stored 12345 is refused as well.
        marked[297] = 1;
        Put64(marked, 400, 12345);
        EXPECT_FALSE(card::InfoRecordStartTime(marked.data(), out));
        EXPECT_EQ(out, 0);
    }
}

// Central European time is one hour ahead of UTC in January and two in July, so the same
// conversion takes off 3600 or 7200 seconds. Log records differ: there the standard offset counts
// whatever the date.
TEST(CardStartTimes, InfoRecordTimesAreWallClockWithDaylightSaving) {
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    constexpr uint32_t kJuly = 1'783'000'000;    // 2026-07-02
    constexpr uint32_t kJanuary = 1'767'312'000;  // 2026-01-02
    int64_t out = 0;
    ASSERT_TRUE(card::InfoRecordRecorderStartTime(InfoRecord(kJuly).data(), out));
    EXPECT_EQ(out, kJuly - 7200);
    ASSERT_TRUE(card::InfoRecordRecorderStartTime(InfoRecord(kJanuary).data(), out));
    EXPECT_EQ(out, kJanuary - 3600);

    Record r = InfoRecord(0);
    Put32(r, 0, 0);  // conditions fail, but +297 = 0 takes the stored value as it is
    // Wider than 32 bits, so a reader that cut the field to its low half would fail.
    Put64(r, 400, 0x123456789);
    ASSERT_TRUE(card::InfoRecordStartTime(r.data(), out));
    EXPECT_EQ(out, 0x123456789);
    r = InfoRecord(0);
    r[297] = 1;
    // Now +297 is set and the conditions hold, so the July time loses its 7200 seconds.
    Put64(r, 400, kJuly);
    ASSERT_TRUE(card::InfoRecordStartTime(r.data(), out));
    EXPECT_EQ(out, kJuly - 7200);
}

// Zero, negative values and times past kLatestCardTime count as absent. UTC0 makes the conversion
// shift nothing, so both meanings of +297 meet the same limits.
TEST(CardStartTimes, TimesOutsideTheSpanOfADateAreNoTime) {
    ScopedTz tz("UTC0");
    for (int64_t stored : {int64_t{0}, int64_t{-1}, card::kLatestCardTime + 1, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(stored);
        Record log = LogRecord(5000);
        Put64(log, 96, static_cast<uint64_t>(stored));
        EXPECT_EQ(card::CardTimesFromLogRecord(log.data()).cardStart, 0);
        for (uint8_t wallClock : {0, 1}) {
            Record info = InfoRecord(6000);
            info[297] = wallClock;
            Put64(info, 400, static_cast<uint64_t>(stored));
            int64_t out = -1;
            EXPECT_FALSE(card::InfoRecordStartTime(info.data(), out));
            EXPECT_EQ(out, 0);
        }
    }
    Record log = LogRecord(5000);
    // The limit itself is still a valid time.
    Put64(log, 96, static_cast<uint64_t>(card::kLatestCardTime));
    EXPECT_EQ(card::CardTimesFromLogRecord(log.data()).cardStart, card::kLatestCardTime);
}

// The halves of the number are joined as decimal text: a non-zero high half is printed first and
// the low half follows padded to nine digits, so 12 and 345 give 12 000000345. With a zero high
// half the low one is printed without padding. Top bits must not turn into a minus sign.
TEST(PatientPage, IdentificationNumberIsPrintedUnsigned) {
    struct Case {
        uint64_t number;
        std::u16string text;
    } cases[] = {
        {(12ull << 32) | 345, u"12000000345"},
        {345, u"345"},
        {0x80000000ull, u"2147483648"},
        {(0x80000000ull << 32) | 7, u"2147483648000000007"},
    };
    for (const auto& c : cases) EXPECT_EQ(card::IdentificationNumberText(c.number), c.text);
}

// The initializers of times are motion, card start, recorder start and number. A recorder start
// replaces the record time unless the planned one is to be kept; a card start does so only while
// the time is still the reset default. The number fills an empty patient number and does not
// replace an existing one.
TEST(PatientPage, CardStartTimesAndNumberOnThePatientFile) {
    ScopedTz tz("UTC-8");
    card::PatientFile fresh;
    fresh.Reset();
    const int64_t planned = 1'700'000'000;
    struct Case {
        const char* what;
        card::CardTimes times;
        bool keepPlanned;
        bool startsAtDefault;
        std::u16string number;
        int64_t expectedTime;
        bool fromRecorder;
        std::u16string expectedNumber;
    } cases[] = {
        {"card start replaces the empty default", {false, 111, 0, {}}, false, true, u"", 111, false, u""},
        {"card start leaves a planned time", {false, 111, 0, {}}, false, false, u"", planned, false, u""},
        {"recorder start wins", {false, 111, 222, {}}, false, true, u"", 222, true, u""},
        {"unless the planned time is kept", {false, 111, 222, {}}, true, false, u"", planned, false, u""},
        {"number for an empty patient number", {false, 0, 0, (12ull << 32) | 345}, false, false, u"", planned, false,
         u"12000000345"},
        {"an existing number stays", {false, 0, 0, 345}, false, false, u"P-1", planned, false, u"P-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so the untouched time is the very default captured above.
        card::PatientFile p = fresh;
        if (!c.startsAtDefault) p.recordTime = planned;
        p.texts[card::kTextNumber] = c.number;
        std::u16string summary = u"S";
        // True only if the recorder's start was taken, not the card's.
        EXPECT_EQ(card::ApplyCardStartTimes(c.times, c.keepPlanned, p, summary), c.fromRecorder);
        EXPECT_EQ(p.recordTime, c.expectedTime);
        EXPECT_EQ(p.texts[card::kTextNumber], c.expectedNumber);
        EXPECT_EQ(summary, u"S");
    }
    card::PatientFile p = fresh;
    std::u16string summary = u"S";
    // With no times and no number, motion alone adds its text to the end of the summary.
    card::ApplyCardStartTimes({true, 0, 0, {}}, false, p, summary);
    EXPECT_EQ(summary, u"S" + os::Format(ui::LoadResStringCopy(2099), ui::LoadResStringCopy(462)));
}

TEST(PatientPage, CardTimesFromTheRecords) {
    ScopedTz tz("UTC0");
    Record log = LogRecord(5000);
    // Offset 96 is the card's start in a log record but the identification number in an
    // information record, where the start is at +400. Mixing up the two readers would swap these
    // values.
    Put64(log, 96, 4000);
    Put32(log, 416, 0x2);
    Put64(log, 404, 99);
    // Put32 overwrites the flags LogRecord set, so 0x2 is repeated to keep the recorder's start.
    Put32(log, 412, 0x2 | 0x4);
    log[421] = 0x2;
    // The number and its flags are in place, yet it stays absent until byte 424 is set.
    EXPECT_FALSE(card::CardTimesFromLogRecord(log.data()).idNumber);
    log[424] = 1;
    const card::CardTimes t = card::CardTimesFromLogRecord(log.data());
    EXPECT_TRUE(t.motion);
    EXPECT_EQ(t.cardStart, 4000);
    EXPECT_EQ(t.recorderStart, 5000);
    EXPECT_EQ(t.idNumber, 99u);

    Record info = InfoRecord(6000);
    Put64(info, 96, 77);
    // The same gating as in the log record at other offsets: the flag word at +410, then bytes 298
    // and 301.
    Put32(info, 410, 0x2 | 0x4);
    info[298] = 0x2;
    info[301] = 1;
    Put64(info, 400, 3000);
    const card::CardTimes a = card::CardTimesFromInfoRecord(info.data());
    EXPECT_FALSE(a.motion);
    EXPECT_EQ(a.cardStart, 3000);
    EXPECT_EQ(a.recorderStart, 6000);
    EXPECT_EQ(a.idNumber, 77u);
}

// Format 3 picks text 2098, 1 picks 2097 and 0 picks 2096. The first two take a lead count, which
// is 3 for kind 4 when lead is -1; text 2096 takes two numbers fixed by the kind, such as 12 and
// 24 for kind 5, and zeros for the unknown kind 12. Mode 5 reads as off in text 2098, while mode 2
// leaves the place empty in text 2096.
TEST(PatientPage, RecordingSummary) {
    const std::u16string off = ui::LoadResStringCopy(461), on = ui::LoadResStringCopy(462);
    struct Case {
        int kind, lead, mode, format;
        uint32_t id;
        std::u16string expected;
    } cases[] = {
        {4, -1, 0, 3, 2098, os::Format(ui::LoadResStringCopy(2098), 3, off)},
        {4, -1, 1, 1, 2097, os::Format(ui::LoadResStringCopy(2097), 3, on)},
        {9, 12, 5, 3, 2098, os::Format(ui::LoadResStringCopy(2098), 12, off)},
        {1, -1, 1, 0, 2096, os::Format(ui::LoadResStringCopy(2096), 2, 48, on)},
        {8, -1, 2, 0, 2096, os::Format(ui::LoadResStringCopy(2096), 0, 48, u"")},
        {5, -1, 0, 0, 2096, os::Format(ui::LoadResStringCopy(2096), 12, 24, off)},
        {12, -1, 0, 0, 2096, os::Format(ui::LoadResStringCopy(2096), 0, 0, off)},
    };
    for (const auto& c : cases) EXPECT_EQ(card::RecordingSummary(c.kind, c.lead, c.mode, c.format), c.expected) << c.kind;
}

// A stored name holds first and last name parted by a line feed. Two boxes split it there, one box
// shows a space instead. A name that begins with the line feed leaves both boxes empty, last name
// included.
TEST(PatientPage, NamesInOneAndTwoBoxes) {
    card::PatientFile p;
    p.Reset();
    std::array<bool, 10> shown{};
    shown[2] = true;
    p.SetValue(card::kKeyCustomFirst + 2, u"c");
    // Stored but not among the shown fields, so it must come back empty below.
    p.SetValue(card::kKeyCustomFirst + 3, u"hidden");
    struct Case {
        std::u16string stored;
        bool twoBoxes;
        std::u16string one, first, last;
    } cases[] = {
        {u"Anna\nBauer", true, u"", u"Anna", u"Bauer"},
        {u"Anna\nBauer", false, u"Anna Bauer", u"", u""},
        {u"\nBauer", true, u"", u"", u""},
        {u"Anna", true, u"", u"Anna", u""},
    };
    for (const auto& c : cases) {
        p.texts[card::kTextName] = c.stored;
        const auto f = card::PageFieldsFromPatientFile(p, c.twoBoxes, false, shown);
        EXPECT_EQ(f.name, c.one);
        EXPECT_EQ(f.firstName, c.first);
        EXPECT_EQ(f.lastName, c.last);
        EXPECT_EQ(f.custom[2], u"c");
        EXPECT_EQ(f.custom[3], u"");
    }

    card::GdtRecord r;
    // A GDT line is a three-digit length, a four-digit field number, the content and CR LF, and
    // the length counts all of it: 3 + 4 + 10 + 2 = 19 for the surname. Fields 3110 and 3000, sex
    // and patient number, come without content here.
    card::ParseGdtRecord("0193101Mustermann\r\n0143102Franz\r\n0093110\r\n0103000\r\n", r);
    auto g = card::FillFromGdtRecord(r, true);
    EXPECT_TRUE(g.hasName);
    EXPECT_EQ(g.firstName, u"Franz");
    EXPECT_EQ(g.lastName, u"Mustermann");
    // An empty sex counts as none given, while an empty patient number is passed on as an empty
    // text.
    EXPECT_FALSE(g.sex);
    EXPECT_EQ(g.patientNumber, std::u16string());  // present but empty
    g = card::FillFromGdtRecord(r, false);
    EXPECT_EQ(g.name, u"Franz Mustermann");
    card::GdtRecord surnameOnly;
    card::ParseGdtRecord("0193101Mustermann\r\n", surnameOnly);
    // The joining space appears only if there is a first name to put before it.
    EXPECT_EQ(card::FillFromGdtRecord(surnameOnly, false).name, u"Mustermann");
    EXPECT_FALSE(card::FillFromGdtRecord(card::GdtRecord{}, false).hasName);
}

// From 15 January 1990 to 1 June 2026 is 36 full years, so the typed 5 and its unit are both
// replaced. The state remembers the date applied: a second call with the same date reports no
// change, which leaves a later edit of the age alone.
TEST(PatientPage, BirthDateFromGdtGivesTheAge) {
    card::BirthDateState s;
    const OleDate recordTime = OleDate::FromParts(2026, 6, 1, 9, 0, 0);
    const OleDate birth = OleDate::FromParts(1990, 1, 15);
    std::u16string age = u"5";
    int unit = 1;
    EXPECT_TRUE(card::UpdateBirthDatePickerFormat(s, birth));
    EXPECT_TRUE(card::SyncAgeFromBirthDate(s, birth, recordTime, age, unit));
    EXPECT_EQ(age, u"36");
    EXPECT_EQ(unit, 0);
    EXPECT_FALSE(card::SyncAgeFromBirthDate(s, birth, recordTime, age, unit));  // already applied
    EXPECT_FALSE(card::SyncAgeFromBirthDate(s, OleDate::Invalid(), recordTime, age, unit));
    EXPECT_TRUE(card::UpdateBirthDatePickerFormat(s, OleDate::Invalid()));
    // The format call reports a change of state, so going from valid to invalid counts once.
    EXPECT_FALSE(card::UpdateBirthDatePickerFormat(s, OleDate::Invalid()));
}

// A custom field is shown if it has a name or if the rules use it, as weight does with field 4
// here. The remarks row comes right after the last shown field: 0 with none, 5 after field 4. With
// field 8 shown the answer is -1, not 9.
TEST(PatientPage, CustomFieldsWeightHeightAndRemarksRow) {
    std::array<std::u16string, 10> names{};
    card::EntryRules rules;
    EXPECT_EQ(card::RemarksRow(card::ShownCustomFields(names, rules)), 0);
    names[2] = u"Zimmer";
    rules.weightField = 4;
    const auto shown = card::ShownCustomFields(names, rules);
    EXPECT_EQ(shown, (std::array<bool, 10>{false, false, true, false, true}));
    EXPECT_EQ(card::RemarksRow(shown), 5);
    names[8] = u"I";
    EXPECT_EQ(card::RemarksRow(card::ShownCustomFields(names, rules)), -1);

    std::array<uint8_t, cfg::kThresholdsSize> thresholds{};
    thresholds.fill(9);
    // A null standard leaves the thresholds as they are.
    card::ApplyAnalysisStandard(thresholds, nullptr);
    EXPECT_EQ(thresholds[0], 9);
    std::array<uint8_t, cfg::kThresholdsSize> standard{};
    standard.fill(1);
    card::ApplyAnalysisStandard(thresholds, standard.data());
    // A standard covers bytes 0 to 43, eleven thresholds of four bytes; byte 44 is the first that
    // keeps its value.
    EXPECT_EQ(thresholds[43], 1);
    EXPECT_EQ(thresholds[44], 9);
}

// The standards list 1041 offers are the analysis-threshold schemes of the settings; the
// one chosen gives the new record's first eleven thresholds over the current scheme's.
TEST(PatientPage, AnalysisStandardsAreTheThresholdSchemes) {
    // Starts from a default entry so that size and layout are right, then sets the kind, the
    // UTF-16 name and one fill byte for everything after the head. That byte later tells which
    // entry a threshold came from.
    auto entry = [](uint32_t kind, std::u16string_view name, uint8_t fill) {
        std::vector<uint8_t> e = ConfigSchemeSet::DefaultEntry(scheme::kThresholds);
        os::StoreU32(e.data(), kind);
        for (size_t i = 0; i < name.size(); ++i) {
            e[scheme::kNameOffset + 2 * i] = static_cast<uint8_t>(name[i]);
            e[scheme::kNameOffset + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
        }
        std::fill(e.begin() + scheme::kHeadSize, e.end(), fill);
        return e;
    };
    const std::u16string builtin = ui::LoadResStringCopy(427);
    const std::u16string longest(32, u'L');  // fills the name field, no terminator
    ConfigSchemeSet schemes;
    schemes.ResetAll();
    auto& standards = schemes.List(scheme::kThresholds);
    // Kind 0 is listed under the built-in text whatever name it holds, kind 1 under its own name,
    // and another kind such as 7 under an empty one. The names keep the entries' order, so a list
    // index is also an entry index.
    standards.entries = {entry(0, u"", 0x10), entry(1, u"Kinder", 0x11), entry(7, u"odd", 0x12),
                         entry(0, u"ignored", 0x13), entry(1, longest, 0x14)};
    // The current scheme is the one filled with 0x12, the value expected wherever no standard
    // applies.
    standards.current = 2;
    EXPECT_EQ(card::AnalysisStandardNames(schemes),
              (std::vector<std::u16string>{builtin, u"Kinder", u"", builtin, longest}));
    EXPECT_EQ(card::DefaultAnalysisStandard(schemes), 3) << "the last built-in one";

    const struct {
        int standard, mode;
        uint8_t first, firstEleven, rest;
    } cases[] = {
        {1, 1, 1, 0x11, 0x12},     // pacemaker on over the standard's first byte
        {1, 0, 0, 0x11, 0x12},
        {4, 5, 0x14, 0x14, 0x12},  // a mode the byte has no value for keeps the standard's
        {-1, 0, 0, 0x12, 0x12},    // no standard: the current scheme's thresholds
        {9, 1, 1, 0x12, 0x12},
    };
    for (const auto& c : cases) {
        // Gives a different trace number for each row, such as 45 for standard 4 with mode 5.
        SCOPED_TRACE(c.standard * 10 + c.mode);
        RecordAnalysisConfig config;
        // The mode is written over byte 0 after the standard has been copied, so byte 1 is the
        // first to show the standard itself. An index of -1 or past the end leaves the current
        // scheme in place.
        card::PrepareAnalysisConfig(config, schemes, 2, 3, c.standard, c.mode);
        EXPECT_EQ(config.thresholds[0], c.first);
        EXPECT_EQ(config.thresholds[1], c.firstEleven);
        EXPECT_EQ(config.thresholds[43], c.firstEleven);
        EXPECT_EQ(config.thresholds[44], c.rest);
        EXPECT_EQ(config.thresholds[cfg::kThresholdsSize - 1], c.rest);
    }
    // The view of the current scheme: twelve channels shown by the default mask, else the
    // default gains; the rest of the configuration is the defaults'.
    RecordAnalysisConfig defaults;
    InitRecordAnalysisConfig(defaults);
    // Kind 5 counts as twelve channels whatever the lead; kind 8 does so only with lead 12.
    for (const auto& [kind, lead, twelve] : {std::tuple{5, 3, true}, std::tuple{8, 12, true}, std::tuple{8, 3, false}}) {
        RecordAnalysisConfig config;
        card::PrepareAnalysisConfig(config, schemes, kind, lead, 0, 0);
        ChannelViewBlock view = defaults.channelView;
        if (twelve) SetChannelVisibilityFromDefaults(view);
        else SetDefaultChannelGains(view);
        EXPECT_EQ(config.channelView, view) << kind;
        EXPECT_EQ(config.display, defaults.display);
        EXPECT_EQ(config.params, defaults.params);
    }

    ConfigSchemeSet userOnly;
    userOnly.ResetAll();
    userOnly.List(scheme::kThresholds).entries = {entry(1, u"A", 1), entry(1, u"B", 2)};
    // With no built-in entry the first one is the default, and with an empty list there is none.
    EXPECT_EQ(card::DefaultAnalysisStandard(userOnly), 0);
    userOnly.List(scheme::kThresholds).entries.clear();
    EXPECT_EQ(card::DefaultAnalysisStandard(userOnly), -1);
    EXPECT_TRUE(card::AnalysisStandardNames(userOnly).empty());
}

// Start plus duration is compared with the present: an end exactly thirty minutes ahead passes,
// one 31 minutes ahead needs confirmation.
TEST(PatientPage, NextDecisions) {
    const int64_t now = 1'800'000'000;
    EXPECT_TRUE(card::RecordEndNeedsConfirmation(now, 31 * 60, now));
    EXPECT_FALSE(card::RecordEndNeedsConfirmation(now, 29 * 60, now));
    EXPECT_FALSE(card::RecordEndNeedsConfirmation(now - 86400, 86400 + 30 * 60, now));
    // Extreme values give the plain comparison's answer.
    EXPECT_TRUE(card::RecordEndNeedsConfirmation(INT64_MAX, INT32_MAX, now));
    EXPECT_FALSE(card::RecordEndNeedsConfirmation(INT64_MIN, INT32_MIN, now));
    EXPECT_FALSE(card::RecordEndNeedsConfirmation(now, 0, INT64_MAX));
    EXPECT_TRUE(card::RecordEndNeedsConfirmation(now, 0, INT64_MIN));

    // Every mode the card may carry leaves the user a way on.
    for (int mode : {0, 1, 2, 3, 5, 7}) {
        const auto c = card::PacemakerControlsFor(mode, 0, 0);
        // The controls decided for a mode are passed straight on, so an odd mode such as 7 must
        // still end as 0 or 1. The box starts checked for mode 1 alone.
        const int next = card::PacemakerModeOnNext(c.shown, c.checked, mode);
        EXPECT_TRUE(next == 0 || next == 1) << mode;
        EXPECT_EQ(c.checked, mode == 1);
    }
    EXPECT_FALSE(card::PacemakerControlsFor(0, 0, 0).shown);
    // With mode 0 the controls are hidden unless a non-zero second argument or the patient's
    // forced flag brings them up.
    EXPECT_TRUE(card::PacemakerControlsFor(0, 5, 0).shown);
    EXPECT_TRUE(card::PacemakerControlsFor(0, 0, card::kPatientPacemakerForced).shown);

    EXPECT_TRUE(card::IsSupportedRecordingKind(9));
    EXPECT_FALSE(card::IsSupportedRecordingKind(10));
    EXPECT_FALSE(card::IsSupportedRecordingKind(-1));
    EXPECT_TRUE(card::IsTwelveChannelRecord(8, 12));
    EXPECT_FALSE(card::IsTwelveChannelRecord(8, 3));
    EXPECT_EQ(card::NotchChoice(2), 2);
    // A first argument of 2 disables the choice and gives index 0, whatever is stored. With 0 the
    // stored index is kept if valid, as 2 is, and becomes 0 if not, as with 5.
    EXPECT_FALSE(card::InitialNotch(2, 1).enabled);
    EXPECT_EQ(card::InitialNotch(2, 1).index, 0);
    EXPECT_EQ(card::InitialNotch(0, 2).index, 2);
    EXPECT_EQ(card::InitialNotch(0, 5).index, 0);
    EXPECT_EQ(card::NotchChoice(3), 0);
}

// The family decides the group of kinds, and the flag adds the long one: 4 for family 0, 9 for
// family 2. A recorder of type three overrides the flag and leaves just kind 4. An unknown family
// offers nothing and checks -1.
TEST(Hookup, KindsOfferedByFamilyTypeAndFlags) {
    struct Case {
        const char* what;
        int family;
        bool typeThree;
        uint32_t flags;
        std::vector<int> enabledKinds;
        int checked;
    } cases[] = {
        {"recorder type 3: fourteen days only", 0, true, 0, {4}, 4},
        {"long recording by parameter flag", 0, false, 1, {0, 1, 2, 3, 4}, 2},
        {"three-channel card", 0, false, 0, {0, 1, 2, 3}, 2},
        {"twelve leads", 1, false, 1, {5, 6}, 5},
        {"area card without the flag", 2, false, 0, {7, 8}, 7},
        {"area card with the flag", 2, false, 1, {7, 8, 9}, 7},
        {"unknown family", -1, false, 1, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = card::OfferedHookupKinds(c.family, c.typeThree, c.flags);
        std::vector<int> enabled;
        // Options may be present but disabled, so only the enabled ones are compared.
        for (const auto& opt : o.options)
            if (opt.enabled) enabled.push_back(opt.kind);
        EXPECT_EQ(enabled, c.enabledKinds);
        EXPECT_EQ(o.checkedKind, c.checked);
    }
    // The last option, kind 4, carries label 350 for type three and 0 when the flag enabled it.
    EXPECT_EQ(card::OfferedHookupKinds(0, true, 0).options.back().labelId, 350u);
    EXPECT_EQ(card::OfferedHookupKinds(0, false, 1).options.back().labelId, 0u);
}

TEST(Hookup, HookupDataFromTheForm) {
    card::HookupForm f;
    f.family = 0;
    f.kind = 4;
    f.pacemakerMode = 1;
    f.paceModeText = u"DDD";
    f.splitNames = true;
    f.firstName = u"Anna";
    f.lastName = u"Bauer";
    f.birthDateMode = true;
    f.birthDate = OleDate::FromParts(1980, 2, 3);
    f.ageUnit = 0;
    f.sex = 1;
    f.age = u"46";
    f.patientNumber = u"P1";
    f.recordTime = 1'800'000'000;
    f.custom[1] = u"b";
    f.custom[2] = u"";

    // Kind 4 is asked for in two ways: type three uses speed code 2, other recorders the
    // long-recording value 1. Kind 9 takes the second way, and kind 2 needs neither even on type
    // three.
    struct Case {
        int kind;
        bool typeThree;
        int speed, longValue;
    } cases[] = {{4, true, 2, 0}, {4, false, 0, 1}, {9, false, 0, 1}, {2, true, 0, 0}};
    for (const auto& c : cases) {
        f.kind = c.kind;
        f.recorderTypeThree = c.typeThree;
        card::HookupData d;
        ASSERT_TRUE(card::BuildHookupData(f, d));
        EXPECT_EQ(d.settings.kind, c.kind);
        EXPECT_EQ(d.settings.speedCode, c.speed);
        EXPECT_EQ(d.longRecordingValue, c.longValue);
    }
    card::HookupData d;
    // The form still has kind 2 and type three from the last case; the checks below do not depend
    // on them.
    ASSERT_TRUE(card::BuildHookupData(f, d));
    // The identifier joins the names with a space, while the patient file keeps the line feed so
    // they can be split again.
    EXPECT_EQ(d.patientId, u"Anna Bauer");
    EXPECT_EQ(d.patient.texts[card::kTextName], u"Anna\nBauer");
    std::u16string v;
    EXPECT_TRUE(d.patient.GetValue(card::kKeyBirthDate, v));
    EXPECT_EQ(v, u"1980-02-03");
    EXPECT_TRUE(d.patient.GetValue(card::kKeyPacemakerText, v));
    EXPECT_EQ(v, u"DDD");
    EXPECT_TRUE(d.patient.GetValue(card::kKeyCustomFirst + 1, v));
    // Field 2 was given an empty text, and empty texts are not stored.
    EXPECT_FALSE(d.patient.GetValue(card::kKeyCustomFirst + 2, v));
    EXPECT_EQ(d.patient.sex, 1);
    EXPECT_EQ(d.patient.recordTime, f.recordTime);

    f.pacemakerMode = 0;
    // The form still holds DDD and d still holds the earlier result, so this shows both that the
    // text is dropped with the pacemaker off and that nothing old survives in d.
    ASSERT_TRUE(card::BuildHookupData(f, d));
    EXPECT_FALSE(d.patient.GetValue(card::kKeyPacemakerText, v));
    // -1 means no choice was made. Either a missing mode or a missing kind stops the build.
    f.pacemakerMode = -1;
    EXPECT_FALSE(card::BuildHookupData(f, d));
    f.pacemakerMode = 0;
    f.kind = -1;
    EXPECT_FALSE(card::BuildHookupData(f, d));

    const std::u16string s = card::HookupSummary(u"3通道14天", 0, u"Anna Bauer", f.recordTime);
    // Looks for the parts rather than the whole text, which depends on the resource strings and
    // the time format.
    EXPECT_EQ(s.find(u"3通道14天") != std::u16string::npos && s.find(u"Anna Bauer") != std::u16string::npos, true);
    EXPECT_NE(s.find(ui::LoadResStringCopy(461)), std::u16string::npos);
}

}  // namespace
