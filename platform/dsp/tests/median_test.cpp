/*
 * Checks the in-place median filter against hand-worked windows and against a slow median written
 * straight from the definition. The slow one reads its input and writes a separate vector, so it
 * also shows whether filtering in place reads samples already replaced.
 */
#include "dsp/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using dsp::Status;
using F = std::vector<float>;

// The definition: centred window, ends repeated beyond the edges.
F BruteMedian(const F& x, int mask) {
    const int h = mask / 2;
    const int n = static_cast<int>(x.size());
    F out(n);
    for (int i = 0; i < n; ++i) {
        F w;
        for (int j = i - h; j <= i + h; ++j) w.push_back(x[std::clamp(j, 0, n - 1)]);
        // The window holds 2h + 1 values, so index h is the middle one once partly sorted.
        std::nth_element(w.begin(), w.begin() + h, w.end());
        out[i] = w[h];
    }
    return out;
}

TEST(Median, IsCentredWithEndValuesRepeated) {
    F x = {5, 1, 9, 2, 8};
    // At index 2 the window is the original 1, 9, 2 with median 2; reading the 5 already written
    // over the 1 would give 5.
    ASSERT_EQ(dsp::FilterMedianInPlace(x.data(), 5, 3), Status::kOk);
    EXPECT_EQ(x, (F{5, 5, 2, 8, 8}));
    // A step stays where it is; a lone spike goes.
    F step = {0, 0, 0, 10, 10, 10, 50, 10};
    ASSERT_EQ(dsp::FilterMedianInPlace(step.data(), 8, 5), Status::kOk);
    EXPECT_EQ(step, (F{0, 0, 0, 10, 10, 10, 10, 10}));
}

TEST(Median, MatchesTheDefinitionOnNoisyDataWithTies) {
    F x(300);
    uint32_t seed = 3;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>((seed >> 24) % 17) - 8.0f;
    }
    // With mask 601 each window runs past both ends of the 300 samples.
    for (int mask : {3, 5, 9, 31, 601}) {
        SCOPED_TRACE(mask);
        F y = x;
        ASSERT_EQ(dsp::FilterMedianInPlace(y.data(), 300, mask), Status::kOk);
        EXPECT_EQ(y, BruteMedian(x, mask));
    }
}

TEST(Median, EvenMaskIsReducedWithAWarning) {
    F x = {1, 7, 3, 9, 4};
    F y = x;
    EXPECT_EQ(dsp::FilterMedianInPlace(y.data(), 5, 4), Status::kEvenMedianMaskSize);
    EXPECT_TRUE(dsp::Succeeded(Status::kEvenMedianMaskSize));
    EXPECT_EQ(y, BruteMedian(x, 3));
    y = x;
    // Mask 2 comes down to 1, a window of the sample alone, so nothing changes.
    EXPECT_EQ(dsp::FilterMedianInPlace(y.data(), 5, 2), Status::kEvenMedianMaskSize);
    EXPECT_EQ(y, x);
    // Zero is even too, but is refused as a size and not reduced.
    EXPECT_EQ(dsp::FilterMedianInPlace(y.data(), 5, 0), Status::kSize);
    EXPECT_EQ(dsp::FilterMedianInPlace(y.data(), 0, 3), Status::kSize);
    EXPECT_EQ(dsp::FilterMedianInPlace(nullptr, 5, 3), Status::kNullPtr);
}

}  // namespace
