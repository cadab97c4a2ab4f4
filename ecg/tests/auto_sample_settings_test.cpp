/*
 * Checks the sampling settings from three sides: names against indices, limits and modes with
 * their refusals, and the collection of candidate times. The collection test follows the order the
 * class expects, with a reset, then candidates, then the finishing sort.
 */
#include "ecg/auto_sample_settings.h"

#include <gtest/gtest.h>

using namespace autosample;

TEST(AutoSampleNames, MapBothWays) {
    EXPECT_EQ(AutoSampleIndexFromName(u"AS_PVC_Single"), 0);
    EXPECT_EQ(AutoSampleIndexFromName(u"AS_LRRI"), 17);
    // Names are case-sensitive, and an unknown one gives -2.
    EXPECT_EQ(AutoSampleIndexFromName(u"as_lrri"), -2);
    std::u16string name;
    ASSERT_TRUE(AutoSampleNameFromIndex(13, name));
    EXPECT_EQ(name, u"AS_ST_Elev");
    // Indices end at 17; a failed lookup also empties the string left by the previous call.
    EXPECT_FALSE(AutoSampleNameFromIndex(18, name));
    EXPECT_TRUE(name.empty());
}

TEST(AutoSampleSettings, LimitsAndModes) {
    AutoSampleSettings s;
    uint32_t v = 9;
    EXPECT_EQ(s.Limit(kPvcSingle), 2u);
    EXPECT_EQ(s.Limit(kLongestRr), 0u);
    EXPECT_FALSE(s.SetLimit(3, 101));
    EXPECT_TRUE(s.SetLimit(3, 100));
    // Entry 16 accepts the 5 but stores 1, unlike entry 3, which refuses 101 outright.
    EXPECT_TRUE(s.SetLimit(16, 5));
    EXPECT_EQ(s.Limit(16), 1u);
    // A failed read still overwrites v, here from 9 to 0.
    EXPECT_FALSE(s.GetLimit(-1, v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(s.SetMode(3));
    EXPECT_TRUE(s.SetMode(kModeByTime));
    s.SetDefaults(true);
    EXPECT_EQ(s.Limit(kPvcSingle), 0u);
    EXPECT_EQ(s.Mode(), kModeByCategory);
    uint32_t out[30];
    // n goes in as the room in out and comes back as the number of limits written.
    uint32_t n = 30;
    ASSERT_TRUE(s.CopyLimits(out, n));
    EXPECT_EQ(n, 18u);
    n = 0;
    EXPECT_FALSE(s.CopyLimits(out, n));
}

TEST(AutoSampleSettings, CollectionAcceptsWithinLimitsAndSorts) {
    AutoSampleSettings s;
    s.ResetCollection();
    EXPECT_TRUE(s.AddCandidate(kPvcSingle, 5000));
    EXPECT_TRUE(s.AddCandidate(kPvcSingle, 3000));
    EXPECT_FALSE(s.AddCandidate(kPvcSingle, 9000));  // default limit 2
    EXPECT_FALSE(s.AddCandidate(kPause, 3000));      // time already taken
    ASSERT_TRUE(s.SetLimit(kMaxHr, 0));
    EXPECT_TRUE(s.AddCandidate(kMaxHr, 1000));       // still one, whatever the limit
    EXPECT_FALSE(s.AddCandidate(kMaxHr, 1500));
    EXPECT_TRUE(s.AddCandidate(kPause, 2000));
    // Accepted although its default limit is 0.
    EXPECT_TRUE(s.AddCandidate(kLongestRr, 7000));
    EXPECT_FALSE(s.AddCandidate(18, 100));
    s.FinishCollection();
    std::vector<int> order;
    for (const auto& c : s.Candidates()) order.push_back(c.time);
    // By category, 1000 and 7000 lead, and the two kPvcSingle times stay in the order they were
    // added.
    EXPECT_EQ(order, (std::vector<int>{1000, 7000, 5000, 3000, 2000}));
    ASSERT_TRUE(s.SetMode(kModeByTime));
    s.FinishCollection();
    order.clear();
    for (const auto& c : s.Candidates()) order.push_back(c.time);
    EXPECT_EQ(order, (std::vector<int>{1000, 2000, 3000, 5000, 7000}));
    s.ResetCollection();
    EXPECT_TRUE(s.Candidates().empty());
    EXPECT_EQ(s.TakenCount(kPvcSingle), 0u);
}
