#include <limits>

#include <gtest/gtest.h>

#include "synthetic_beats.h"

using namespace beatcode;

namespace {
// Restores the process-wide statistics option when a test ends.
struct CECGReaderOption {
    explicit CECGReaderOption(bool on) : was_(CECGBeatInfoReader::StatisticsOption()) { CECGBeatInfoReader::SetStatisticsOption(on); }
    ~CECGReaderOption() { CECGBeatInfoReader::SetStatisticsOption(was_); }
    bool was_;
};
}  // namespace

TEST(RrSeries, RegularRhythmGivesTimesRrAndAveragedHr) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kN, 11, 1000);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    ASSERT_TRUE(r.RecomputeRrSeries());
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(r.Times()[i], static_cast<int32_t>(1000 * i));
        EXPECT_EQ(r.RrSeries()[i], i == 0 ? -1 : 1000);
        // Beat 0 has no RR; the run of 11 RRs (beats 1-11) loses 4 at each end.
        EXPECT_EQ(r.HrSeries()[i], (i >= 5 && i <= 7) ? 60.0f : -1.0f) << i;
    }
}

TEST(RrSeries, TimesStayExactOnLongRecordings) {
    // Beyond a day at 200 Hz a single-precision sample period rounds times by tens of ms.
    SyntheticBeats s;
    s.At(kN, 100000001).At(kN, 100000201);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    ASSERT_TRUE(r.RecomputeRrSeries());
    EXPECT_EQ(r.Times()[1], 500001005);
    EXPECT_EQ(r.RrSeries()[1], 1000);
}

TEST(RrSeries, MarksBreakOrStepOverTheSequence) {
    CECGBeatInfoReader r;
    {
        // Eight valid RRs between two "X": no HR anywhere.
        SyntheticBeats s;
        s.At(kX, 0).Rhythm(kN, 9, 1000).Beat(kX, 1000);
        s.LoadInto(r);
        ASSERT_TRUE(r.RecomputeRrSeries());
        for (float hr : r.HrSeries()) EXPECT_EQ(hr, -1.0f);
        EXPECT_EQ(r.RrSeries()[1], -1);  // the beat after an "X"
        EXPECT_EQ(r.RrSeries()[2], 1000);
    }
    {
        // "p" is stepped over: the next "N" measures from the "N" before it.
        SyntheticBeats s;
        s.At(kN, 0).Beat(kPMark, 500).Beat(kN, 500).Beat(kSa, 300).Beat(kN, 700);
        s.LoadInto(r);
        ASSERT_TRUE(r.RecomputeRrSeries());
        EXPECT_EQ(r.RrSeries()[1], -1);
        EXPECT_EQ(r.HrSeries()[1], -1.0f);
        EXPECT_EQ(r.RrSeries()[2], 1000);
        EXPECT_EQ(r.RrSeries()[4], 1000);
        EXPECT_EQ(r.ListedBeats().size(), 3u);
    }
    {
        // Only "U": nothing is listed and nothing is read past the table.
        SyntheticBeats s;
        s.Rhythm(kU, 5, 1000);
        s.LoadInto(r);
        ASSERT_TRUE(r.RecomputeRrSeries());
        EXPECT_TRUE(r.ListedBeats().empty());
        EXPECT_EQ(r.FirstRrBeat(), -1);
        EXPECT_EQ(r.FirstBeatDisplayOffset(), 1);
        HrExtremes x;
        EXPECT_FALSE(r.GetHrExtremes(x));
    }
}

TEST(RrSeries, ExtremesAndFirstBeat) {
    SyntheticBeats s;
    s.At(kU, 10).Beat(kN, 2000).Rhythm(kN, 10, 1000).Rhythm(kN, 10, 500).Rhythm(kN, 10, 1000);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    EXPECT_EQ(r.FirstRrBeat(), 1);
    EXPECT_EQ(r.FirstBeatDisplayOffset(), 2050 - 400);
    HrExtremes x;
    ASSERT_TRUE(r.GetHrExtremes(x));
    EXPECT_EQ(x.maxHr, 120.0f);
    EXPECT_EQ(x.minHr, 60.0f);
    EXPECT_LT(x.minTime, x.maxTime);
}

TEST(Templates, SupraventricularBeatsMakeSubTemplates) {
    CECGReaderOption restore(false);
    SyntheticBeats s;
    s.At(kN, 100).Beat(kS, 800).Beat(kN, 1000);  // template 1: N and S
    s.Beat(kS, 800).Template(5).Beat(kS, 800).Template(5);  // template 5: only S
    s.Beat(kV, 600).Beat(kU, 600);  // U never joins a template
    CECGBeatInfoReader r;
    s.LoadInto(r);
    const auto& normal = r.ClassList(kListNormal);
    ASSERT_EQ(normal.size(), 2u);
    EXPECT_EQ(normal[0].cls, 5);
    EXPECT_EQ(normal[0].beatCount, 3);
    EXPECT_EQ(normal[1].cls, 32);
    EXPECT_EQ(r.Beats()[3].labelMarker, 32);
    const auto& sub = r.ClassList(kListSvSub);
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0].templateNo, 70000);
    EXPECT_EQ(sub[0].parent, 1);
    EXPECT_EQ(sub[0].beatCount, 1);
    EXPECT_EQ(sub[1].templateNo, 70001);
    EXPECT_TRUE(r.Flags().hasVBeat);
    EXPECT_FALSE(r.Flags().ventricularEmpty);
    EXPECT_EQ(r.ClassListBeatSum(kListNormal), 5);

    // With the statistics option the S beats leave their templates.
    CECGBeatInfoReader::SetStatisticsOption(true);
    r.BuildBeatIndex();
    ASSERT_EQ(r.ClassList(kListNormal).size(), 1u);
    EXPECT_EQ(r.ClassList(kListNormal)[0].beatCount, 2);
    const int g = r.GroupOfTemplate(5);
    ASSERT_GE(g, 0);
    EXPECT_EQ(r.TemplateGroups()[static_cast<size_t>(g)].firstBeat, -1);
}

TEST(RrSeries, UnusableRatesGiveNoTimesInsteadOfFaults) {
    for (float rate : {0.0f, -200.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SyntheticBeats s(rate);
        for (int i = 0; i < 12; ++i) s.At(kN, static_cast<uint32_t>(200 * i));
        CECGBeatInfoReader r;
        s.LoadInto(r);
        ASSERT_TRUE(r.ComputeRangeStatistics(0, nullptr)) << rate;
        for (int32_t t : r.Times()) EXPECT_EQ(t, 0) << rate;
        EXPECT_EQ(r.Statistics().meanHr, -1) << rate;
        int first = 0, last = 0;
        EXPECT_FALSE(r.FindRange(0, 10000, first, last)) << rate;
        float hr = 0;
        EXPECT_FALSE(r.GetHeartRateAt(1000, 7000, hr)) << rate;
    }
}
