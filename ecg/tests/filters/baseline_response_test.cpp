// The stored baseline tables against the response they must have.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ecg/filters/baseline_filter.h"

namespace {

struct Table {
    std::vector<float> taps;
    // Folding each tap pair around index 200 into one cosine holds only when taps[200 - k] equals
    // taps[200 + k], which Load checks. At f = 0 every cosine is 1, so the result equals Sum().
    double Gain(double f, double fs) const {  // zero-phase amplitude of the symmetric filter
        double a = taps[200];
        for (int k = 1; k <= 200; ++k) a += 2.0 * taps[200 + k] * std::cos(2 * M_PI * f * k / fs);
        return a;
    }
    // The absolute value drops the sign: the 200 Hz table's gain of -0.0255 at f = 0 reads as
    // about -31.9 dB, inside the -25 dB limit below.
    double Db(double f, double fs) const { return 20 * std::log10(std::fabs(Gain(f, fs))); }
    double Sum() const {
        double s = 0;
        for (float t : taps) s += t;
        return s;
    }
};

Table Load(int rate) {
    CECGBaseLineFIRFilter f;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot
    // stand in a function that returns a Table.
    EXPECT_TRUE(f.SetSampleRate(rate));
    Table t{std::vector<float>(401)};
    EXPECT_TRUE(f.GetInnerFilter()->GetTaps32f(t.taps.data()));
    for (int k = 0; k < 401; ++k) EXPECT_EQ(t.taps[k], t.taps[400 - k]) << k;
    return t;
}

TEST(BaselineTables, Response200Hz) {
    const Table t = Load(200);
    EXPECT_NEAR(t.Sum(), -0.0255, 1e-6);
    EXPECT_NEAR(t.Db(0.7, 200), -8.5, 0.31);
    EXPECT_NEAR(t.Db(0.8, 200), -4.9, 0.31);
    EXPECT_NEAR(t.Db(1.0, 200), -0.7, 0.31);
    for (double f = 0; f <= 0.45; f += 0.005) EXPECT_LE(t.Db(f, 200), -25.0) << f;
    for (double f = 0.45; f < 0.5; f += 0.005) EXPECT_LE(t.Db(f, 200), -20.0) << f;
    for (double f = 2.0; f < 2.5; f += 0.01) EXPECT_NEAR(t.Db(f, 200), 0.0, 0.25) << f;
    for (double f = 2.5; f <= 100; f += 0.05) EXPECT_NEAR(t.Db(f, 200), 0.0, 0.1) << f;
}

TEST(BaselineTables, Response100Hz) {
    const Table t = Load(100);
    EXPECT_NEAR(t.Sum(), -0.0582, 1e-6);
    EXPECT_NEAR(t.Db(0.8, 100), -3.1, 0.05);
    EXPECT_NEAR(t.Db(1.0, 100), 0.5, 0.05);
    // At f = 0 the sum of -0.0582 gives about -24.7 dB, so this table could not meet the -25 dB
    // limit of the 200 Hz one.
    for (double f = 0; f < 0.6; f += 0.005) EXPECT_LE(t.Db(f, 100), -20.0) << f;
    for (double f = 2.0; f <= 50; f += 0.05) EXPECT_NEAR(t.Db(f, 100), 0.0, 0.1) << f;
    EXPECT_NEAR(t.taps[200], 0.98497, 1e-4);
}

}  // namespace
