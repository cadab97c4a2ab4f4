/*
 * Checks how a record derives its durations, times, texts, dates and lead names from its raw
 * fields. The records are built in memory, with RecordInfo::Reset alone or with MultiPart for
 * records split into parts. Display texts come from a shared table that LoadRecordDisplayStrings
 * fills, so a test that compares such texts loads the table it needs first. The name options, the
 * clock and the display leads are shared as well; the tests that change the first two put them
 * back before they end.
 */
#include <map>

#include <gtest/gtest.h>

#include "english_texts.h"
#include "os/clock.h"
#include "os/text.h"
#include "records/record_info.h"
#include "records/record_leads.h"
#include "records/record_texts.h"
#include "ui/res_string.h"

namespace {

// A small string table standing in for the program's.
class FakeStrings : public IStringSource {
public:
    // An id outside the table gives "?", so a text loaded under a wrong id shows up in the
    // comparison instead of passing as empty.
    std::u16string String(uint32_t id) const override {
        static const std::map<uint32_t, std::u16string> table = {
            {107, u"%2d通道 - %s"}, {108, u"男"}, {109, u"女"}, {110, u"未知"},
            {492, u"岁"}, {493, u"月"}, {494, u"周"}, {495, u"天"},
            {2120, u"已分析"}, {2121, u"未诊断"}, {2122, u"未分析"}, {2126, u"已打印"},
            {2127, u"已备份"}, {2128, u"报告已上传"}, {2129, u"仅报告"}};
        const auto it = table.find(id);
        return it == table.end() ? u"?" : it->second;
    }
    std::u16string DateTimeFormat(int index) const override { return index == 7 ? u"%Y-%m-%d %H:%M" : u""; }
};

// Builds a two-channel record with one part per sample count, at one common rate. It does not work
// out the parts' start offsets or the record's total, so a test that needs them calls
// RecomputePartOffsets itself.
RecordInfo MultiPart(std::initializer_list<uint32_t> counts, float rate) {
    RecordInfo r;
    r.Reset(nullptr, 2, rif::kFlagMultiPart);
    r.name = u"H200615ABCDEF";
    r.loaded = true;
    r.signal.samplingRate = rate;
    for (uint32_t c : counts) {
        RecordPart p;
        p.sampleCount = c;
        r.parts.push_back(p);
    }
    return r;
}

}  // namespace

TEST(RecordDurations, WholeDayWithTimeOffset) {
    // The temporary source is gone after this statement, so the loader has to take the texts out
    // of it and must not keep a pointer to it.
    LoadRecordDisplayStrings(FakeStrings());
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    // 17280000 samples in 86400 s make 200 samples a second, the rate Reset leaves in place.
    r.signal.sampleCount = 17280000;
    // The offset is in milliseconds: 30000 takes 30 s off the length when GetDurationSeconds is
    // asked to count it.
    r.SetTimeOffset(30000);
    r.startTime = 1000;
    EXPECT_EQ(r.GetDurationSeconds(-1, false), 86400);
    EXPECT_EQ(r.GetDurationSeconds(-1, true), 86370);
    // The text is made from the shortened length: 86370 s is 23 h 59 min 30 s, and the seconds are
    // dropped.
    EXPECT_EQ(r.FormatDuration(-1), u" 23 : 59");
    EXPECT_EQ(r.FormatChannelsAndDuration(-1), u" 3通道 -  23 : 59");
    // The end time leaves the offset out and adds the full length to the start.
    EXPECT_EQ(r.GetEndTime(), 1000 + 86400);
}

TEST(RecordDurations, PartOffsetsAndPartAwareValues) {
    RecordInfo r = MultiPart({100, 300, 200}, 100.0f);
    r.startTime = 5000;
    r.parts[2].timeOffset = 1500;
    r.parts[1].status = 3;
    // Each part starts where the samples before it end: 100 / 100 Hz = 1 s, then 1 + 300 / 100 = 4
    // s. The same call sums the counts into signal.sampleCount.
    r.RecomputePartOffsets();
    EXPECT_EQ(r.parts[0].startOffset, 0);
    EXPECT_EQ(r.parts[1].startOffset, 1);
    EXPECT_EQ(r.parts[2].startOffset, 4);
    EXPECT_EQ(r.signal.sampleCount, 600u);

    EXPECT_EQ(r.GetPartStartTime(2), 5004);
    EXPECT_EQ(r.GetPartStartTime(3), 5000);  // not a part: the record's
    // Part 1 starts at 5001 and lasts 3 s; index -1 stands for the whole record, 5000 + 6.
    EXPECT_EQ(r.GetPartEndTime(1), 5001 + 3);
    EXPECT_EQ(r.GetPartEndTime(-1), 5006);
    // 200 samples last 2 s, and the offset of 1500 ms counts as one whole second.
    EXPECT_EQ(r.GetDurationSeconds(2, true), 2 - 1);
    EXPECT_EQ(r.GetStatus(1), 3);
    EXPECT_EQ(r.GetStatus(-1), 0);
    r.SetAnalysed(0);
    EXPECT_EQ(r.parts[0].status, 2);

    RecordSignalInfo s;
    r.GetPartSignalInfo(s, 1);
    // The index is zero-based but the suffix in the name is one-based, so part 1 becomes "_2".
    EXPECT_EQ(s.name, u"H200615ABCDEF_2");
    EXPECT_EQ(s.sampleCount, 300u);
    EXPECT_EQ(s.startTime, 5001);

    // The record's start is worked back from the part's: 9004 less the part's offset of 4 s. The
    // copy in signal has to follow it.
    r.SetStartTimeForPart(2, 9004);
    EXPECT_EQ(r.startTime, 9000);
    EXPECT_EQ(r.signal.startTime, 9000);

    // Part 0 now lasts 1000 / 100 = 10 s, which moves the later parts, and the total becomes 1000
    // + 300 + 200.
    r.SetPartSampleCount(0, 1000, true);
    EXPECT_EQ(r.parts[1].startOffset, 10);
    EXPECT_EQ(r.signal.sampleCount, 1500u);

    // Without the multi-part flag the parts are not used.
    r.flags = 0;
    EXPECT_EQ(r.GetPartSampleCount(1), 1500u);
    r.loaded = false;
    EXPECT_EQ(r.GetStatus(-1), 0);
}

TEST(RecordDurations, BrokenRatesAndHostileOffsetsStaySafe) {
    for (float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), 1e-30f}) {
        SCOPED_TRACE(rate);
        RecordInfo r = MultiPart({100, 300}, rate);
        // With the rate 1e-30 this count gives 4e39 seconds, far beyond int64_t. Converting such a
        // value, or a NaN, to an integer is undefined in C++, so it has to be caught before the
        // conversion.
        r.signal.sampleCount = 4000000000u;
        EXPECT_GE(r.GetDurationSeconds(-1, false), 0);
        r.RecomputePartOffsets();
        EXPECT_GE(r.parts[1].startOffset, 0);
        // Nothing is expected of the result here; the call only has to get through with such a
        // rate.
        r.ResampleTo200Hz();
    }
    // Offsets from a hostile file do not overflow the times.
    RecordInfo h = MultiPart({100, 300}, 200.0f);
    h.startTime = 1600000000;
    h.parts[0].startOffset = std::numeric_limits<int64_t>::max();
    h.parts[1].startOffset = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(h.GetPartStartTime(0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(h.GetPartEndTime(0), std::numeric_limits<int64_t>::max());
    // The start is the given time less the part's offset, and 5 less the smallest int64_t is too
    // large, so it stops at the maximum.
    h.SetStartTimeForPart(1, 5);
    EXPECT_EQ(h.startTime, std::numeric_limits<int64_t>::max());
    // -5 less the largest int64_t lies 4 below the smallest one. With 0 the result would still
    // fit, and the lower limit would not be tested.
    h.SetStartTimeForPart(0, -5);
    EXPECT_EQ(h.startTime, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(h.GetPartStartTimeAsDate(1), std::numeric_limits<int64_t>::min());

    RecordInfo r = MultiPart({100, 300}, 0.0f);
    r.signal.sampleCount = 1000;
    EXPECT_EQ(r.GetDurationSeconds(-1, false), 0);
    EXPECT_EQ(r.GetEndTime(), r.startTime);
    r.ResampleTo200Hz();
    EXPECT_EQ(r.signal.sampleCount, 1000u);  // nothing to convert from

    // The count is scaled with the rate so that the duration stays 2 s: 1000 * 200 / 500 = 400.
    r.signal.samplingRate = 500.0f;
    r.ResampleTo200Hz();
    EXPECT_EQ(r.signal.sampleCount, 400u);
    EXPECT_EQ(r.signal.samplingRate, 200.0f);
}

TEST(RecordTexts, StatusSexAndPatientNames) {
    LoadRecordDisplayStrings(FakeStrings());
    EXPECT_EQ(GetRecordStatusText(2), u"已分析");
    EXPECT_EQ(GetRecordStatusText(7), u"");
    RecordInfo r;
    r.status = 4;
    r.flags = 0x60;
    EXPECT_EQ(r.GetStatusText(-1), u"仅报告,已备份,报告已上传");
    EXPECT_EQ(ListStatusText(r, -1), u"仅报告, 已备份, 报告已上传") << "as the lists show it";
    // Status 9 has no text, yet the comma before the flag's text stays.
    r.flags = 0x80;
    r.status = 9;
    EXPECT_EQ(r.GetStatusText(-1), u",HL7");
    r.sex = 5;
    EXPECT_EQ(GetSexText(r), u"未知");
    r.sex = 1;
    EXPECT_EQ(GetSexText(r), u"女");

    r.familyName = u"Li";
    r.givenName = u"Wei";
    // With `apart` false only the family name is shown. Otherwise a true style gives
    // "given,family" and a false one "family given", for the list and the report separately.
    struct Case {
        bool apart, listStyle, reportStyle;
        const char16_t* list;
        const char16_t* report;
    };
    for (const Case& c : {Case{false, true, true, u"Li", u"Li"}, Case{true, true, false, u"Wei,Li", u"Li Wei"},
                          Case{true, false, true, u"Li Wei", u"Wei,Li"}}) {
        SetRecordNameOptions({c.apart, c.listStyle, c.reportStyle});
        EXPECT_EQ(r.GetListPatientName(), c.list);
        EXPECT_EQ(r.GetReportPatientName(), c.report);
    }
    // An empty given name leaves no trailing space behind the family name.
    r.givenName.clear();
    EXPECT_EQ(r.GetListPatientName(), u"Li");
    SetRecordNameOptions({});
}

TEST(RecordTexts, FromTheProgramStringTable) {
    const records_testing::BuiltinLanguage builtin;
    LoadRecordDisplayStrings();
    const auto& t = GetRecordDisplayStrings();
    EXPECT_EQ(t.channelsAndDuration, u"%2d通道 - %s");
    EXPECT_EQ(GetRecordStatusText(0), u"未分析");
    EXPECT_EQ(GetRecordStatusText(4), u"仅报告");
    EXPECT_EQ(t.ageUnits[3], u"天");
    EXPECT_EQ(t.reportUploaded, u"报告已上传");
    EXPECT_EQ(t.startTimeFormat, ui::GetDateTimeFormatString(7));
    LoadRecordDisplayStrings(FakeStrings());
}

TEST(RecordDates, AgeToBirthDate) {
    const OleDate ref = OleDate::FromParts(2020, 6, 15);
    // Unit 3 is days; weeks count 7 days and months 30. A result more than a year back keeps only
    // its year and becomes 1 January.
    struct Case {
        const char16_t* age;
        int unit;
        OleDate expected;
    };
    const Case cases[] = {
        {u"2", 0, OleDate::FromParts(2018, 1, 1)},   // 730 days back is 2018-06-16
        {u"10", 3, OleDate::FromParts(2020, 6, 5)},
        {u"3", 2, OleDate::FromParts(2020, 5, 25)},
        {u"5", 1, OleDate::FromParts(2020, 1, 17)},  // 150 days, not over a year
        {u"13", 1, OleDate::FromParts(2019, 1, 1)},  // 390 days
    };
    for (const auto& c : cases) {
        OleDate out;
        AgeToBirthDate(c.age, &ref, out, c.unit);
        EXPECT_EQ(out, c.expected) << "age " << os::ToUtf8(c.age) << " unit " << c.unit;
    }
    os::FixedClock clock(1592179200);  // 2020-06-15 UTC
    os::SetClock(&clock);
    OleDate out;
    // Text that is no number and an invalid reference date both give the fallback date, while a
    // null reference means today by the clock.
    AgeToBirthDate(u"abc", &ref, out, 0);
    EXPECT_EQ(out, OleDate::FromParts(1960, 1, 1));
    const OleDate bad = OleDate::Invalid();
    AgeToBirthDate(u"2", &bad, out, 0);
    EXPECT_EQ(out, OleDate::FromParts(1960, 1, 1));
    AgeToBirthDate(u"10", nullptr, out, 3);
    EXPECT_EQ(out, OleDate::FromParts(2020, 6, 5));
    // The fixed clock is a local object, so it must be taken out before it goes out of scope.
    os::SetClock(nullptr);
}

TEST(RecordDates, BirthDateToAge) {
    const OleDate ref = OleDate::FromParts(2020, 6, 15);
    // Days are counted with both ends included: 1 to 15 June gives 15, and the 148 days of the
    // first case make 21 full weeks. A year counts only once the birthday is reached, hence 39 and
    // 40 one day apart.
    struct Case {
        OleDate birth;
        const char16_t* text;
        int unit;
    };
    const Case cases[] = {
        {OleDate::FromParts(2020, 1, 20), u"21", 2},  // M = 5 lowered to 4, 148 days
        {OleDate::FromParts(1980, 6, 16), u"39", 0},
        {OleDate::FromParts(1980, 6, 15), u"40", 0},
        {OleDate::FromParts(2019, 11, 1), u"7", 1},
        {OleDate::FromParts(2020, 6, 1), u"15", 3},
    };
    for (const auto& c : cases) {
        std::u16string text;
        int unit = -1;
        ASSERT_TRUE(BirthDateToAge(&ref, c.birth, text, unit));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(unit, c.unit);
    }
    // Filled beforehand to show that a failed call clears the text.
    std::u16string text = u"x";
    int unit = 0;
    EXPECT_FALSE(BirthDateToAge(&ref, OleDate::FromParts(2021, 1, 1), text, unit));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(BirthDateToAge(&ref, OleDate::FromParts(1800, 1, 1), text, unit));
    EXPECT_FALSE(BirthDateToAge(&ref, OleDate::Invalid(), text, unit));
}

TEST(RecordDates, ParseDateTextAndOleDays) {
    OleDate d;
    EXPECT_TRUE(ParseDateText(u"2020- 2-29", d));
    EXPECT_EQ(d, OleDate::FromParts(2020, 2, 29));
    EXPECT_FALSE(ParseDateText(u"2019-2-29", d));
    EXPECT_FALSE(ParseDateText(u"2019/2/1", d));
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and the day before day 0 is -1.
    EXPECT_EQ(OleDate().Year(), 1899);
    EXPECT_EQ(OleDate::FromParts(1900, 1, 1).DayNumber(), 2);
    EXPECT_EQ(OleDate::FromParts(1899, 12, 29).DayNumber(), -1);
    EXPECT_FALSE(OleDate::FromParts(99, 1, 1).IsValid());
    EXPECT_FALSE(OleDate::FromParts(9999, 12, 31).AddDays(1).IsValid());
}

TEST(RecordLeads, DefaultDisplayLeadsAndLeadNameRepair) {
    // Each set bit is a zero-based lead: 0x0801 has bits 0 and 11, and the unused third place
    // stays 0. A refused mask leaves the earlier choice standing.
    ASSERT_TRUE(SetDefaultDisplayLeads(0x0801));
    EXPECT_EQ(GetAnalysisLeads(), (std::array<int32_t, 3>{0, 11, 0}));
    EXPECT_FALSE(SetDefaultDisplayLeads(0xF000));  // no bit among 0 to 11
    EXPECT_EQ(GetAnalysisLeads(), (std::array<int32_t, 3>{0, 11, 0}));
    ASSERT_TRUE(SetDefaultDisplayLeads(0x482));

    RecordInfo r;
    r.Reset(nullptr, 12, 0);
    // U+2160 to U+2162 are the single-character Roman numerals, which the repair turns into plain
    // letters.
    r.signal.channels[0].SetLeadName(u"\u2160");
    r.signal.channels[1].SetLeadName(u"\u2161");
    r.signal.channels[2].SetLeadName(u"\u2162");
    r.signal.channels[5].SetLeadName(u"\u2160");
    EXPECT_TRUE(r.FixLeadNames());
    EXPECT_EQ(r.signal.channels[0].LeadName(), u"I");
    EXPECT_EQ(r.signal.channels[1].LeadName(), u"II");
    EXPECT_EQ(r.signal.channels[2].LeadName(), u"III");
    EXPECT_EQ(r.signal.channels[5].LeadName(), u"\u2160");  // only the first
    r.Reset(nullptr, 3, 0);
    EXPECT_FALSE(r.FixLeadNames());
}
