#include "dsp/fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "golden_check.h"
#include "golden_vectors.inc"

namespace {

using dsp::FirState16;
using dsp::Status;

std::vector<int16_t> Input() { return {std::begin(golden::Input), std::end(golden::Input)}; }

TEST(Fir, MatchesReferenceOutputsForDoubleAndSingleTaps) {
    const std::vector<int16_t> x = Input();
    const int len = static_cast<int>(x.size());
    std::unique_ptr<FirState16> fir;
    ASSERT_EQ(FirState16::Create(golden::FirLp_0p1_21, 21, nullptr, &fir), Status::kOk);
    std::vector<int16_t> y(len);
    ASSERT_EQ(fir->Filter(x.data(), y.data(), len, 0), Status::kOk);
    ExpectRoundedReference(y, golden::FirDoubleOut);

    ASSERT_EQ(FirState16::Create(golden::FirSingleTaps, 401, nullptr, &fir), Status::kOk);
    std::vector<int16_t> inPlace = x;
    ASSERT_EQ(fir->FilterInPlace(inPlace.data(), len, 0), Status::kOk);
    ExpectRoundedReference(inPlace, golden::FirSingleOut);
}

// The fast paths handle many outputs at once; sample-by-sample calls take the scalar loops
// only. Both must agree bit for bit, also across the internal chunk boundary, for symmetric
// single- and double-precision taps and for taps that are not symmetric.
TEST(Fir, FastPathsEqualThePlainPath) {
    std::vector<int16_t> x(9000);
    uint32_t seed = 7;
    for (int16_t& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(seed >> 16);
    }
    std::vector<float> symmetric(std::begin(golden::FirSingleTaps), std::end(golden::FirSingleTaps));
    for (int k = 0; k < 200; ++k) symmetric[400 - k] = symmetric[k];
    std::vector<float> skewed = symmetric;
    skewed[3] *= 1.5f;
    const std::vector<double> symmetric64(symmetric.begin(), symmetric.end());
    const std::vector<double> even64(symmetric.begin(), symmetric.begin() + 40);

    auto run = [&x](auto make) {
        std::unique_ptr<FirState16> a, b;
        EXPECT_EQ(make(&a), Status::kOk);
        EXPECT_EQ(make(&b), Status::kOk);
        std::vector<int16_t> block(x.size()), single(x.size());
        EXPECT_EQ(a->Filter(x.data(), block.data(), static_cast<int>(x.size()), 0), Status::kOk);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(b->Filter(&x[i], &single[i], 1, 0), Status::kOk);
        EXPECT_EQ(block, single);
    };
    run([&](auto* out) { return FirState16::Create(symmetric.data(), 401, nullptr, out); });
    run([&](auto* out) { return FirState16::Create(skewed.data(), 401, nullptr, out); });
    run([&](auto* out) { return FirState16::Create(symmetric64.data(), 401, nullptr, out); });
    run([&](auto* out) { return FirState16::Create(even64.data(), 40, nullptr, out); });
}

// The delay line is newest first: passing the samples before a block in reverse order
// continues the signal exactly, and reading it back after a block gives them in that order.
TEST(Fir, DelayLineIsNewestFirst) {
    const float taps[] = {0.5f, 0.25f, 0.125f, 2.0f};
    const std::vector<int16_t> x = {10, -20, 30, 400, -500, 60, 7, 800, -9};
    std::unique_ptr<FirState16> whole, split;
    ASSERT_EQ(FirState16::Create(taps, 4, nullptr, &whole), Status::kOk);
    std::vector<int16_t> all(x.size());
    ASSERT_EQ(whole->Filter(x.data(), all.data(), 9, 0), Status::kOk);

    // x[-1] = x[4], x[-2] = x[3], x[-3] = x[2], x[-4] = x[1] (never read by 4 taps).
    const int16_t dly[] = {x[4], x[3], x[2], x[1]};
    ASSERT_EQ(FirState16::Create(taps, 4, dly, &split), Status::kOk);
    std::vector<int16_t> tail(4);
    ASSERT_EQ(split->Filter(x.data() + 5, tail.data(), 4, 0), Status::kOk);
    EXPECT_EQ(tail, std::vector<int16_t>(all.begin() + 5, all.end()));

    int16_t back[4];
    ASSERT_EQ(whole->GetDelayLine(back), Status::kOk);
    EXPECT_EQ(std::vector<int16_t>(back, back + 4), (std::vector<int16_t>{-9, 800, 7, 60}));
    // Zero history at the start; -7.5 rounds to the even -8.
    EXPECT_EQ(all[0], 5);
    EXPECT_EQ(all[1], -8);
}

TEST(Fir, ScaleRoundsHalfToEvenAndSaturates) {
    const double unit[] = {1.0};
    std::unique_ptr<FirState16> fir;
    ASSERT_EQ(FirState16::Create(unit, 1, nullptr, &fir), Status::kOk);
    const int16_t x[] = {3, 5, -3, 1, -1, 7, 32767, -32768};
    int16_t y[8];
    ASSERT_EQ(fir->Filter(x, y, 8, 1), Status::kOk);
    EXPECT_EQ(std::vector<int16_t>(y, y + 8),
              (std::vector<int16_t>{2, 2, -2, 0, 0, 4, 16384, -16384}));
    ASSERT_EQ(fir->Filter(x, y, 8, -2), Status::kOk);
    EXPECT_EQ(std::vector<int16_t>(y, y + 8),
              (std::vector<int16_t>{12, 20, -12, 4, -4, 28, 32767, -32768}));
}

TEST(Fir, RefusesBadArgumentsAndOtherPrecision) {
    const double d[] = {1.0, 2.0};
    const float f[] = {1.0f, 2.0f};
    std::unique_ptr<FirState16> fir;
    EXPECT_EQ(FirState16::Create(d, 0, nullptr, &fir), Status::kSize);
    EXPECT_EQ(FirState16::Create(static_cast<const double*>(nullptr), 2, nullptr, &fir),
              Status::kNullPtr);
    const double inf[] = {1.0, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(FirState16::Create(inf, 2, nullptr, &fir), Status::kBadArg);
    EXPECT_EQ(fir, nullptr);

    ASSERT_EQ(FirState16::Create(f, 2, nullptr, &fir), Status::kOk);
    double dt[2];
    float ft[2];
    EXPECT_EQ(fir->GetTaps(dt), Status::kBadArg);
    ASSERT_EQ(fir->GetTaps(ft), Status::kOk);
    EXPECT_EQ(ft[1], 2.0f);
    int16_t s[2] = {1, 2};
    EXPECT_EQ(fir->Filter(s, s, 0, 0), Status::kSize);
    EXPECT_EQ(fir->Filter(nullptr, s, 2, 0), Status::kNullPtr);
    EXPECT_EQ(fir->SetDelayLine(nullptr), Status::kNullPtr);
    EXPECT_EQ(s[0], 1);
}

}  // namespace
