/*
 * Exercises the FIR and IIR engines and the sample helpers directly, without the block filters
 * built on them. A state comes either from given taps or from a design call, and it fixes the tap
 * precision in which taps can be read back and the delay line is kept. A failed design drops the
 * previous state, after which filtering is refused. The offset tests fix how the level lost in a
 * filter is worked out from the sum of its taps.
 */
#include "ecg/filters/filter_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using V = std::vector<int16_t>;

TEST(FilterEngine, TapCountsAndOrders) {
    FIRFilter fir;
    IIRFilter iir;
    EXPECT_EQ(fir.TapCountForOrder(2), 3);
    // An IIR holds numerator and denominator taps, so order 2 needs 2 * (2 + 1) = 6, where a FIR
    // needs 2 + 1 = 3.
    EXPECT_EQ(iir.TapCountForOrder(2), 6);
    const float taps[6] = {1, 0, 0, 1, 0, 0};
    ASSERT_TRUE(iir.InitFromTaps32f(taps, 6, nullptr));
    EXPECT_EQ(iir.OrderFromTaps(), 2);
    const int seven = 7;
    // A count passed by pointer is used in place of the engine's own. For the IIR, 7 / 2 - 1 gives
    // 2 because the odd tap is lost in the integer division.
    EXPECT_EQ(iir.OrderFromTaps(&seven), 2);
    EXPECT_EQ(fir.OrderFromTaps(&seven), 6);
}

TEST(FilterEngine, TapsAreReadOnlyInTheirOwnPrecision) {
    FIRFilter fir;
    const float f[3] = {0.25f, 0.5f, 0.25f};
    ASSERT_TRUE(fir.InitFromTaps32f(f, 3, nullptr));
    EXPECT_EQ(fir.GetTapKind(), kTapKindSingle);
    double d[3];
    float back[3];
    EXPECT_FALSE(fir.GetTaps64f(d));
    ASSERT_TRUE(fir.GetTaps32f(back));
    EXPECT_EQ(back[1], 0.5f);

    IIRFilter iir;
    const double t[4] = {1, 0, 1, 0};
    ASSERT_TRUE(iir.InitFromTaps64f(t, 4, nullptr));
    // The IIR refuses both readers, even the one that matches its double taps; only the FIR hands
    // taps back.
    EXPECT_FALSE(iir.GetTaps64f(d));
    EXPECT_FALSE(iir.GetTaps32f(back));
}

TEST(FilterEngine, DcOffsetRule) {
    // 401 taps summing to -0.0255: 2048 + 52.224 + 0.501 truncates to 2100.
    std::vector<float> hp(401, 0.0f);
    // The offset is level - level * sum + 0.501, cut to an integer: what a constant input at that
    // level loses in the filter. One non-zero tap is enough here, since only the sum counts.
    hp[200] = -0.0255f;
    int out = 0;
    ASSERT_TRUE(DcOffsetFromTaps32f(hp.data(), 401, 2048, &out));
    EXPECT_EQ(out, 2100);
    // A negative value truncates toward zero: 100 - 104 + 0.501 = -3.499 -> -3.
    const double sum104[2] = {1.0, 0.04};
    ASSERT_TRUE(DcOffsetFromTaps64f(sum104, 2, 100, &out));
    EXPECT_EQ(out, -3);
    EXPECT_FALSE(DcOffsetFromTaps32f(nullptr, 1, 0, &out));

    FIRFilter lowpass;
    ASSERT_TRUE(lowpass.DesignLowpass(200.0f, 20.0f, 40, nullptr));
    ASSERT_TRUE(lowpass.GetDcOffset(2048, &out));
    // Low-pass taps sum to about 1, so nothing is lost and the remaining 0.501 truncates to 0.
    EXPECT_EQ(out, 0);
    FIRFilter highpass;
    ASSERT_TRUE(highpass.DesignHighpass(200.0f, 20.0f, 40, nullptr));
    ASSERT_TRUE(highpass.GetDcOffset(2048, &out));
    EXPECT_NEAR(out, 2048, 20);  // about the level

    IIRFilter iir;
    // The odd start value tells a written 0 from an output that was never touched.
    out = 55;
    ASSERT_TRUE(iir.GetDcOffset(2048, &out));
    EXPECT_EQ(out, 0);
    // A FIR without a state answers true and leaves the value alone.
    FIRFilter none;
    out = 77;
    ASSERT_TRUE(none.GetDcOffset(2048, &out));
    EXPECT_EQ(out, 77);
}

TEST(FilterEngine, DesignGivesSingleTapsAndFailsWithoutState) {
    FIRFilter fir;
    std::unique_ptr<float[]> taps;
    ASSERT_TRUE(fir.DesignLowpass(200.0f, 20.0f, 20, &taps));
    ASSERT_NE(taps, nullptr);
    EXPECT_EQ(fir.GetTapCount(), 21);
    std::vector<float> back(21);
    ASSERT_TRUE(fir.GetTaps32f(back.data()));
    EXPECT_EQ(std::vector<float>(taps.get(), taps.get() + 21), back);

    IIRFilter iir;
    ASSERT_TRUE(iir.DesignLowpass(200.0f, 45.0f, 2, &taps));
    EXPECT_EQ(iir.GetTapCount(), 6);
    EXPECT_EQ(iir.GetTapKind(), kTapKindSingle);
    // The six taps lie as b0, b1, b2, a0, a1, a2, so index 3 is the leading denominator tap.
    EXPECT_EQ(taps[3], 1.0f);  // a0

    // A cut-off at half the rate cannot be designed; the old state is gone.
    EXPECT_FALSE(fir.DesignHighpass(200.0f, 100.0f, 20, nullptr));
    EXPECT_FALSE(iir.DesignLowpass(200.0f, 120.0f, 2, nullptr));
    EXPECT_FALSE(fir.DesignLowpass(200.0f, 20.0f, -3, nullptr));
    EXPECT_EQ(fir.GetTapCount(), 0);
    EXPECT_EQ(iir.GetTapKind(), kTapKindNone);
    V s = {1, 2, 3};
    EXPECT_FALSE(fir.FilterInPlace(s.data(), 3, 0));
    EXPECT_FALSE(iir.Filter(s.data(), s.data(), 3, 0));
    EXPECT_EQ(s, (V{1, 2, 3}));
}

TEST(FilterEngine, IirDelayLineIsConvertedToTheTapPrecision) {
    // y = x + z0 with the state z0 = 5 - 0 * ... : taps b = {1, 0}, a = {1, 0}.
    const double d[4] = {1, 0, 1, 0};
    const int16_t dly[1] = {5};
    IIRFilter iir;
    ASSERT_TRUE(iir.InitFromTaps64f(d, 4, dly));
    V s = {10, 10};
    ASSERT_TRUE(iir.FilterInPlace(s.data(), 2, 0));
    EXPECT_EQ(s, (V{15, 10}));
    const float f[4] = {1, 0, 1, 0};
    ASSERT_TRUE(iir.InitFromTaps32f(f, 4, nullptr));
    const int16_t seven[1] = {-7};
    // The samples now hold {15, 10}. The new state -7 enters the first output only, 15 - 7 = 8,
    // and is zero afterwards because b1 and a1 are 0.
    ASSERT_TRUE(iir.SetDelayLine(seven));
    ASSERT_TRUE(iir.FilterInPlace(s.data(), 2, 0));
    EXPECT_EQ(s, (V{8, 10}));
}

// The magnitude (|X| + |Y| + |Z|) / 3 in 16-bit arithmetic, as the motion conversion does it.
TEST(FilterEngine, VectorHelpersSaturateAndRound) {
    V x = {-30000, 3, -1, 0};
    V y = {-30000, 3, 0, 1};
    V z = {1, 2, 0, 1};
    ASSERT_TRUE(AbsSamplesInPlace16(x.data(), 4));
    ASSERT_TRUE(AbsSamplesInPlace16(y.data(), 4));
    ASSERT_TRUE(AbsSamplesInPlace16(z.data(), 4));
    V sum(4);
    // 30000 + 30000 saturates to 32767, and adding 1 in the next call keeps it there; wrapping
    // would turn the magnitude negative.
    ASSERT_TRUE(AddSamples16(x.data(), y.data(), sum.data(), 4));
    ASSERT_TRUE(AddSamplesInPlace16(z.data(), sum.data(), 4));
    ASSERT_TRUE(DivideSamplesByConst16(sum.data(), 3, 4));
    EXPECT_EQ(sum, (V{10922, 3, 0, 1}));  // 32767/3 = 10922.3; 8/3 = 2.67; 1/3; 2/3
    EXPECT_FALSE(DivideSamplesByConst16(sum.data(), 0, 4));
    EXPECT_TRUE(AddConstInPlace16(-20000, sum.data(), 4));
    // 10922 - 20000 = -9078, which also shows that the refused division by zero left the samples
    // alone.
    EXPECT_EQ(sum[0], -9078);
    std::vector<float> m = {1, 9, 2, 8, 3, 7};
    ASSERT_TRUE(MedianFilterInPlace32f(m.data(), 6, 5));
    // The ends behave as if the edge sample were repeated: index 0 sees {1, 1, 1, 9, 2}, median 1.
    // Neighbours must be read before they are overwritten: index 2 needs {1, 9, 2, 8, 3}, median
    // 3, while an already replaced 9 would give 2.
    EXPECT_EQ(m, (std::vector<float>{1, 2, 3, 7, 7, 7}));
}

}  // namespace
