#include "ecg/filters/emg_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> Taps(const CEMGFilter& f) {
    return f.GetDesignedTaps() ? std::vector<float>(f.GetDesignedTaps(), f.GetDesignedTaps() + 6)
                               : std::vector<float>();
}

TEST(EmgFilter, DesignsASecondOrderLowpass) {
    CEMGFilter emg;
    EXPECT_FALSE(emg.IsDesigned());
    EXPECT_EQ(emg.GetCutoff(), 45.0f);
    ASSERT_TRUE(emg.SetSampleRate(200));
    EXPECT_EQ(emg.GetOrder(), 4);
    EXPECT_EQ(emg.GetGroupDelay(), 2);
    EXPECT_EQ(emg.GetTapCount(), 6);
    int out = 9;
    ASSERT_TRUE(emg.GetDcOffset(2048, &out));
    EXPECT_EQ(out, 0);
    // Unit DC gain: a constant passes unchanged once settled.
    std::vector<int16_t> s(200, 1500);
    ASSERT_TRUE(emg.FilterInPlace(s.data(), 200, nullptr));
    EXPECT_EQ(s.back(), 1500);
}

TEST(EmgFilter, FilterBlockKeepsTheLevelOrCentresOnZero) {
    CEMGFilter emg;
    ASSERT_TRUE(emg.SetSampleRate(200));
    const std::vector<int16_t> in(100, 2048);
    std::vector<int16_t> out(100);
    for (int len : {100, 11}) {  // long and short path (2n = 12)
        SCOPED_TRACE(len);
        ASSERT_TRUE(emg.FilterBlock(in.data(), out.data(), len, 2048, 0));
        EXPECT_NEAR(out[len / 2], 2048, 1);
        ASSERT_TRUE(emg.FilterBlock(in.data(), out.data(), len, 2048, kFilterBlockCentreOnZero));
        EXPECT_NEAR(out[len / 2], 0, 1);
    }
}

TEST(EmgFilter, CutoffChanges) {
    CEMGFilter emg, at40;
    ASSERT_TRUE(emg.SetSampleRate(200));
    const std::vector<float> at45 = Taps(emg);
    EXPECT_FALSE(emg.SetCutoff(200.0f));
    EXPECT_FALSE(emg.SetCutoff(0.0f));
    // At or above half the rate: refused, the working design stays.
    EXPECT_FALSE(emg.SetCutoff(100.0f));
    EXPECT_FALSE(emg.SetCutoff(120.0f));
    EXPECT_EQ(emg.GetCutoff(), 45.0f);
    EXPECT_TRUE(emg.IsDesigned());
    EXPECT_EQ(Taps(emg), at45);

    ASSERT_TRUE(emg.SetCutoff(40.0f));
    EXPECT_TRUE(emg.IsDesigned());
    EXPECT_EQ(emg.GetSampleRate(), 200);
    ASSERT_TRUE(at40.SetCutoff(40.0f));  // no rate yet: only stored
    EXPECT_FALSE(at40.IsDesigned());
    ASSERT_TRUE(at40.SetSampleRate(200));
    EXPECT_EQ(Taps(emg), Taps(at40));
    EXPECT_NE(Taps(emg), at45);

    // A rate whose half is below the cut-off cannot be designed, and says so.
    EXPECT_FALSE(emg.SetSampleRate(60));
    EXPECT_FALSE(emg.IsDesigned());
}

}  // namespace
