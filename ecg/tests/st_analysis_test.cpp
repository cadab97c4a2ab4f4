#include <gtest/gtest.h>

#include "synthetic_beats.h"

using namespace beatcode;

namespace {

constexpr uint16_t kZero = 0x0000;
constexpr uint16_t kUp04 = 164;            // +0.4004 mV
constexpr uint16_t kUp05 = 205;            // +0.5005 mV
constexpr uint16_t kDown02 = 0x8000 | 82;  // -0.2002 mV

// One beat a second on channel 0, stretches of (seconds, word).
void Stretches(CECGBeatInfoReader& r, std::initializer_list<std::pair<int, uint16_t>> parts) {
    SyntheticBeats s;
    s.At(kN, 0).St(kZero);
    for (auto [n, w] : parts)
        for (int i = 0; i < n; ++i) s.Beat(kN, 1000).St(w);
    s.LoadInto(r);
    r.SetStChannels({1, 0, 0});
    ASSERT_TRUE(r.AnalyseStChannels(true, true));
}

}  // namespace

TEST(StSeries, WordsTurnIntoMillivolts) {
    SyntheticBeats s;
    s.At(kN, 0).St(0x8064).Beat(kN, 1000).St(0x0064).Beat(kN, 1000).St(0xFFFF).Beat(kV, 1000).St(0x0064);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    r.SetStChannels({1, 0, 0});
    ASSERT_TRUE(r.BuildStSeries());
    const auto& v = r.StSeries(0);
    EXPECT_NEAR(v[0], -0.244, 1e-3);
    EXPECT_NEAR(v[1], 0.244, 1e-3);
    EXPECT_EQ(v[2], kNoStLevel);
    EXPECT_EQ(v[3], kNoStLevel);  // only normal beats carry levels
    EXPECT_TRUE(r.StSeries(1).empty());
    EXPECT_FALSE(r.BuildStSeries());  // nothing edited since
}

TEST(StEpisodes, NeedSixtySeconds) {
    struct Case {
        int seconds, episodes;
    } cases[] = {{59, 0}, {61, 1}};
    for (const auto& c : cases) {
        CECGBeatInfoReader r;
        // A stretch of n+1 beats one second apart lasts n seconds.
        Stretches(r, {{10, kZero}, {c.seconds + 1, kUp04}, {10, kZero}});
        ASSERT_EQ(r.StEpisodes(0).size(), static_cast<size_t>(c.episodes)) << c.seconds;
        if (c.episodes) {
            EXPECT_TRUE(r.StEpisodes(0)[0].elevation);
            EXPECT_EQ(r.StEpisodes(0)[0].duration, c.seconds * 1000);
            EXPECT_EQ(r.Statistics().st[0].elevationCount, 1);
            EXPECT_NEAR(r.Statistics().st[0].highest, 0.4, 1e-3);
            EXPECT_TRUE(r.HasStEpisode());
        }
    }
}

TEST(StEpisodes, CloseOnesOfOneKindMerge) {
    struct Case {
        int gapBeats;
        size_t episodes;
        int firstDuration;
    } cases[] = {{30, 1, 140000}, {90, 2, 70000}};
    for (const auto& c : cases) {
        CECGBeatInfoReader r;
        Stretches(r, {{10, kZero}, {71, kDown02}, {c.gapBeats - 1, kZero}, {71, kDown02}, {10, kZero}});
        ASSERT_EQ(r.StEpisodes(0).size(), c.episodes) << c.gapBeats;
        EXPECT_EQ(r.StEpisodes(0)[0].duration, c.firstDuration);
        EXPECT_FALSE(r.StEpisodes(0)[0].elevation);
    }
}

TEST(StEpisodes, ElevationTurnsStraightIntoDepression) {
    CECGBeatInfoReader r;
    Stretches(r, {{10, kZero}, {70, kUp05}, {70, kDown02}, {10, kZero}});
    const auto& e = r.StEpisodes(0);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].elevation);
    EXPECT_FALSE(e[1].elevation);
    EXPECT_EQ(e[1].startBeat, e[0].startBeat + 70);
    EXPECT_EQ(r.Statistics().st[0].depressionCount, 1);
}
