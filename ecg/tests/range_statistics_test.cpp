/*
 * Checks the statistics a beat reader computes over a whole recording: ectopic runs, pauses, rate
 * episodes, rhythm patterns, hour columns and the candidates offered for samples. Each test builds
 * a synthetic rhythm, loads it into a reader and runs ComputeRangeStatistics with a local start
 * time. It then reads back results such as the summary, the hourly table, the run lists or the
 * marks on the beats. Loading must come before computing, and the candidate settings are passed
 * only where a test looks at them.
 */
#include <ctime>
#include <map>

#include <gtest/gtest.h>

#include "os/clock.h"
#include "synthetic_beats.h"

using namespace beatcode;

namespace {

// Gives the epoch seconds of a wall-clock time on 5 March 2024. mktime reads the fields as local
// time, so the hour tests don't depend on the machine's time zone. Months count from 0 and years
// from 1900, and tm_isdst = -1 lets the library decide about daylight saving.
int64_t LocalStart(int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// Uses EXPECT_TRUE because the ASSERT macros can't be used in a function that returns a value. The
// result refers into the reader, so r must outlive it.
const BeatStatistics& Analyse(CECGBeatInfoReader& r, const SyntheticBeats& s, AutoSampleSettings* c = nullptr) {
    s.LoadInto(r);
    EXPECT_TRUE(r.ComputeRangeStatistics(LocalStart(8, 0, 0), c));
    return r.Statistics();
}

}  // namespace

TEST(RangeStatistics, VentricularRunsOfThreeTwoAndOne) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kN, 19, 1000);
    s.Rhythm(kV, 3, 500).Rhythm(kN, 10, 1000);  // a run of 3
    s.Rhythm(kV, 2, 500).Rhythm(kN, 10, 1000);  // a couplet
    s.Beat(kV, 500).Rhythm(kN, 10, 1000);       // a single
    s.Beat(kV, 500).Beat(kF, 500).Beat(kV, 500).Rhythm(kN, 10, 1000);  // "F" breaks: two singles
    CECGBeatInfoReader r;
    const auto& st = Analyse(r, s);
    EXPECT_EQ(st.v.runs, 1);
    EXPECT_EQ(st.v.runBeats, 3);
    EXPECT_EQ(st.v.pairs, 1);
    // One from the lone "V" and two from the beats on either side of the "F".
    EXPECT_EQ(st.v.singles, 3);
    EXPECT_EQ(st.v.longest, 3);
    EXPECT_EQ(st.v.fastestRate, 120);  // 2 intervals over the 1000 ms from first to third
    // 3 + 2 + 1 + 2; the "F" has its own count and adds nothing here.
    EXPECT_EQ(st.vBeats, 8);
    EXPECT_EQ(st.fBeats, 1);
    // The argument is the run length, so the list for 1 holds the three singles.
    EXPECT_EQ(r.VRunList(3).size(), 1u);
    EXPECT_EQ(r.VRunList(1).size(), 3u);
}

TEST(RangeStatistics, LongRrAndPauseThresholds) {
    struct Case {
        double rr;
        // The pause limit is inclusive: 2000 ms counts and 1999 ms does not. The shorter one isn't
        // counted as a long RR below the limit either, yet it is still reported as the longest RR.
        int pauses, belowPause;
    } cases[] = {{2000, 1, 0}, {1999, 0, 0}};
    for (const auto& c : cases) {
        SyntheticBeats s(1000.0f);  // 1 ms per sample, so 1999 ms is exact
        s.At(kN, 0).Rhythm(kN, 15, 1000).Beat(kN, c.rr).Rhythm(kN, 10, 1000);
        CECGBeatInfoReader r;
        const auto& st = Analyse(r, s);
        EXPECT_EQ(st.pauses, c.pauses) << c.rr;
        EXPECT_EQ(st.longRrBelowPause, c.belowPause) << c.rr;
        EXPECT_EQ(st.longestRr, static_cast<int>(c.rr));
        EXPECT_EQ(st.longestRrTime, 15000);  // the beat before the long RR
        EXPECT_EQ(r.Flags().hasLongRr, c.pauses == 1);
    }
}

TEST(RangeStatistics, TachycardiaEpisodesCloserThan30sMerge) {
    // Twenty beats at 130/min, k beats at 60/min, twenty at 130/min again. The averaged HR
    // stays at or above 120 only 4 beats inside each fast stretch, so the measured gap is
    // k x 1000 + 3692 ms: 19.7 s for k = 16, 30.7 s for k = 27.
    struct Case {
        int k, episodes;
    } cases[] = {{16, 1}, {27, 2}};
    for (const auto& c : cases) {
        SyntheticBeats s;
        s.At(kN, 0).Rhythm(kN, 15, 1000).Rhythm(kN, 20, 60000.0 / 130).Rhythm(kN, c.k, 1000);
        s.Rhythm(kN, 20, 60000.0 / 130).Rhythm(kN, 15, 1000);
        CECGBeatInfoReader r;
        const auto& st = Analyse(r, s);
        EXPECT_EQ(st.tachyEpisodes, c.episodes) << c.k;
        EXPECT_EQ(st.bradyEpisodes, 0);
        EXPECT_TRUE(r.Flags().hasTachycardia);
        // An interval of 461.5 ms falls between the 5 ms samples, so the positions are rounded and
        // the rate may come out slightly under 130.
        EXPECT_GE(st.maxHr, 129);
    }
}

TEST(RangeStatistics, BigeminyAndTrigeminyNeedThreeCycles) {
    using H = HourlyStatTable;
    struct Case {
        std::vector<uint8_t> unit;
        int repeats;
        int sBig, vBig, vTri;
        // The row read for the cycle count. For "V V N" three times it holds 6, the number of "V"
        // beats and not of repeats.
        H::Row cyclesRow;
        int cycles;
        uint8_t mark;
    } cases[] = {
        {{kS, kN}, 3, 1, 0, 0, H::kSBigeminyCycles, 3, 21},
        {{kS, kN}, 2, 0, 0, 0, H::kSBigeminyCycles, 0, 0},
        {{kV, kN}, 3, 0, 1, 0, H::kVBigeminyCycles, 3, 21},
        {{kN, kN, kV}, 3, 0, 0, 1, H::kVTrigeminyCycles, 3, 37},
        {{kN, kN, kV}, 2, 0, 0, 0, H::kVTrigeminyCycles, 0, 0},
        {{kV, kV, kN}, 3, 0, 0, 1, H::kVTrigeminyCycles, 6, 53},  // N V V
    };
    for (const auto& c : cases) {
        SyntheticBeats s;
        // The normal lead-in matters for the last case: its final "N" stands before the first "V
        // V", so the pattern can be read as "N V V" from the start.
        s.At(kN, 0).Rhythm(kN, 10, 1000);
        for (int i = 0; i < c.repeats; ++i)
            for (uint8_t code : c.unit) s.Beat(code, 1000);
        s.Rhythm(kN, 10, 1000);
        CECGBeatInfoReader r;
        const auto& st = Analyse(r, s);
        const std::string what = std::to_string(c.unit[0]) + "x" + std::to_string(c.repeats);
        EXPECT_EQ(st.sBigeminy, c.sBig) << what;
        EXPECT_EQ(st.vBigeminy, c.vBig) << what;
        EXPECT_EQ(st.vTrigeminy, c.vTri) << what;
        // Column 0 is enough, because the recording starts at 08:00:00 and ends within the same
        // hour.
        EXPECT_EQ(r.HourlyTable().At(c.cyclesRow, 0), c.cycles) << what;
        // Every ectopic beat of an episode carries the episode's mark.
        for (const auto& b : r.Beats()) {
            if (b.code == kS || b.code == kV) {
                // With only two repeats there is no episode, and the expected mark is 0.
                EXPECT_EQ(b.statMark, c.mark) << what;
            }
        }
    }
}

TEST(RangeStatistics, HourColumnsFollowTheClock) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kN, 90, 1000);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    ASSERT_TRUE(r.ComputeRangeStatistics(LocalStart(10, 59, 30), nullptr));
    const auto& h = r.HourlyTable();
    using H = HourlyStatTable;
    // Seconds from the full hour to the start: 59 x 60 + 30.
    EXPECT_EQ(h.startOffset, 3570);
    EXPECT_EQ(h.hourCount, 2);
    EXPECT_EQ(h.At(H::kBeats, 0), 30);  // 0 .. 29 s
    // The beat at 30 s falls exactly on 11:00:00 and belongs to the new hour: 91 - 30 = 61.
    EXPECT_EQ(h.At(H::kBeats, 1), 61);
    // The totals can be read in two places: the column just after the last hour and the fixed
    // kTotals column.
    EXPECT_EQ(h.At(H::kBeats, 2), 91);  // the totals
    EXPECT_EQ(h.At(H::kBeats, H::kTotals), 91);
    EXPECT_NEAR(h.At(H::kMeanHr, H::kTotals), 60.0, 1e-9);
    // Past the totals a rate cell holds -1, meaning no value.
    EXPECT_EQ(h.At(H::kMinHr, 3), -1);
}

TEST(RangeStatistics, TotalsAndOutsideBeatsStayApartFrom72Hours) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kN, 73 * 60, 60000);  // one beat a minute for 73 hours
    CECGBeatInfoReader r;
    s.LoadInto(r);
    ASSERT_TRUE(r.ComputeRangeStatistics(LocalStart(0, 0, 0), nullptr));
    const auto& h = r.HourlyTable();
    using H = HourlyStatTable;
    EXPECT_EQ(h.hourCount, 72);
    // The beats run from minute 0 to minute 4380, which makes 4381. Minutes 0 to 4319 fill the 72
    // hour columns, and the remaining 61 go to kOutside without entering the totals.
    EXPECT_EQ(h.At(H::kBeats, H::kOutside), 61);  // 72:00 .. 73:00
    EXPECT_EQ(h.At(H::kBeats, H::kTotals), 72 * 60);
}

TEST(RangeStatistics, SinusRateNeedsSevenNormalBeatsInARow) {
    struct Case {
        int normals, sinusHr;
    } cases[] = {{6, -1}, {7, 60}};
    for (const auto& c : cases) {
        SyntheticBeats s;
        // All intervals are 1000 ms, so only the beat codes can decide whether a sinus rate
        // exists. Six normal beats between the ectopic ones leave it at -1.
        s.At(kV, 0).Rhythm(kV, 9, 1000).Rhythm(kN, c.normals, 1000).Rhythm(kS, 10, 1000);
        CECGBeatInfoReader r;
        const auto& st = Analyse(r, s);
        EXPECT_EQ(st.sinusMaxHr, c.sinusHr) << c.normals;
        EXPECT_EQ(st.sinusMinHr, c.sinusHr) << c.normals;
    }
}

TEST(RangeStatistics, NoDivisionByZeroWithoutUsableIntervals) {
    // One reader serves all three tables, so a value left over from an earlier load would show up,
    // such as the mean of 60 where -1 is expected.
    CECGBeatInfoReader r;
    {
        SyntheticBeats s;  // fully paced: no N-N pair
        s.At(kP, 0).Rhythm(kP, 20, 1000);
        const auto& st = Analyse(r, s);
        EXPECT_EQ(st.sinusMeanHr, -1);
        EXPECT_EQ(st.meanHr, 60);
        EXPECT_EQ(st.pacedBeats, 21);
        EXPECT_EQ(st.pacedHrMode, 60);
    }
    {
        SyntheticBeats s;  // no RR at all
        s.At(kU, 0).Rhythm(kX, 5, 1000);
        const auto& st = Analyse(r, s);
        EXPECT_EQ(st.meanHr, -1);
        EXPECT_EQ(st.maxHr, -1);
        EXPECT_EQ(st.minHr, -1);
    }
    {
        SyntheticBeats s;  // a run of three V at one position
        // An interval of 0 puts the three "V" on the position of the last "N". The run still
        // counts, but it spans 0 ms, and its rates are given as 0.
        s.At(kN, 0).Rhythm(kN, 5, 1000).Rhythm(kV, 3, 0).Rhythm(kN, 5, 1000);
        const auto& st = Analyse(r, s);
        EXPECT_EQ(st.v.runs, 1);
        EXPECT_EQ(st.v.fastestRate, 0);
        EXPECT_EQ(st.v.longestRate, 0);
    }
}

TEST(RangeStatistics, HeartRateAtATimeAndTheFilter) {
    SyntheticBeats s;
    // 60/min up to 20 s, 120/min up to 30 s, then 60/min until the end at 50 s. The times asked
    // for below lie well inside a stretch, except 900 s, which is past the end.
    s.At(kN, 0).Rhythm(kN, 20, 1000).Rhythm(kN, 20, 500).Rhythm(kN, 20, 1000);
    CECGBeatInfoReader r;
    Analyse(r, s);
    float hr = 0;
    ASSERT_TRUE(r.GetHeartRateAt(10000, 7000, hr));
    EXPECT_FLOAT_EQ(hr, 60.0f);
    ASSERT_TRUE(r.GetHeartRateAt(25000, 1000, hr));
    EXPECT_FLOAT_EQ(hr, 120.0f);
    EXPECT_FALSE(r.GetHeartRateAt(900000, 7000, hr));

    EXPECT_FALSE(r.StatisticsStale());
    // Changing the filter doesn't recompute anything; it only makes the statistics stale until the
    // next ComputeRangeStatistics.
    r.SetHrFilter(true, 40, 100);
    EXPECT_TRUE(r.StatisticsStale());
    ASSERT_TRUE(r.ComputeRangeStatistics(LocalStart(8, 0, 0), nullptr));
    EXPECT_LE(r.Statistics().maxHr, 100);  // the fast stretch no longer counts
    // Single intervals give only 60 or 120, so a value in between comes from averaging across a
    // change of rate.
    EXPECT_GT(r.Statistics().maxHr, 60);
}

TEST(RangeStatistics, OffersSampleCandidatesWithinTheLimits) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kN, 10, 1000);
    for (int i = 0; i < 5; ++i) s.Beat(kV, 600).Rhythm(kN, 10, 1000);
    s.Rhythm(kV, 4, 400).Rhythm(kN, 10, 1000).Beat(kN, 2500).Rhythm(kN, 10, 1000);
    AutoSampleSettings c;
    CECGBeatInfoReader r;
    const auto& st = Analyse(r, s, &c);
    ASSERT_EQ(st.v.singles, 5);
    std::vector<int> cats;
    for (const auto& k : c.Candidates()) cats.push_back(k.category);
    using namespace autosample;
    // Max and min HR first, then two of five singles (every step = 5 / 3 = 1st), the run,
    // the pause.
    EXPECT_EQ(cats, (std::vector<int>{kMaxHr, kMinHr, kPvcSingle, kPvcSingle, kPvcVt, kPause}));
    EXPECT_EQ(c.Candidates()[2].time, r.Times()[static_cast<size_t>(r.VRunList(1)[0])]);
    // The last ten beats follow the beat that ends the pause, which is at count - 11. The
    // candidate is the beat before the long RR, at count - 12.
    EXPECT_EQ(c.Candidates()[5].index, static_cast<int>(r.GetBeatCount()) - 12);
}

TEST(RangeStatistics, BigeminyAndTrigeminyCandidatesFollowTheMarkedBeats) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kN, 10, 1000);
    const int bigFirst = static_cast<int>(s.Beats().size());  // N V N V ...: V at +1, +3, ...
    for (int i = 0; i < 4; ++i) s.Beat(kN, 1000).Beat(kV, 1000);
    s.Rhythm(kN, 10, 1000);
    const int triFirst = static_cast<int>(s.Beats().size());  // N N S ...: S at +2, +5, ...
    for (int i = 0; i < 4; ++i) s.Beat(kN, 1000).Beat(kN, 1000).Beat(kS, 1000);
    s.Rhythm(kN, 10, 1000);
    AutoSampleSettings c;
    // The ectopic beats are singles too; singles would take their times first.
    ASSERT_TRUE(c.SetLimit(autosample::kPvcSingle, 0));
    ASSERT_TRUE(c.SetLimit(autosample::kApbSingle, 0));
    CECGBeatInfoReader r;
    const auto& st = Analyse(r, s, &c);
    ASSERT_EQ(st.vBigeminy, 1);
    ASSERT_EQ(st.sTrigeminy, 1);
    // Keeps one time per category. A category without a candidate makes at() throw below, which
    // fails the test.
    std::map<int, int> timeOf;
    for (const auto& k : c.Candidates()) timeOf[k.category] = k.time;
    using namespace autosample;
    // Bigeminy: the pattern's first continuation is not counted; the next offers the beat
    // before it. S trigeminy offers the counted beat itself.
    EXPECT_EQ(timeOf.at(kPvcBigeminy), r.Times()[static_cast<size_t>(bigFirst + 3)]);
    // triFirst is 11 + 8 + 10 = 29, and beat 34 is the second "S".
    EXPECT_EQ(timeOf.at(kApbTrigeminy), r.Times()[static_cast<size_t>(triFirst + 5)]);
}
