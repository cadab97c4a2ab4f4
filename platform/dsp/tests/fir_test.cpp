#include "dsp/fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "dsp/engine.h"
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

// Every vector path the processor runs, forced in turn, gives what the plain loops give: on
// random input over the full 16-bit range, for lengths around the points where the passes
// and the per-lane stretches are cut, whole and in uneven pieces, for symmetric and other
// taps of both precisions, with scales that shift, saturate and overflow.
TEST(Fir, EveryVectorPathEqualsThePlainPath) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    std::vector<int16_t> x(30000);
    for (int16_t& v : x) v = static_cast<int16_t>(next());
    // A stretch at the extremes drives the sums into saturation.
    std::fill(x.begin() + 9000, x.begin() + 9600, int16_t{32767});
    std::fill(x.begin() + 9600, x.begin() + 9700, int16_t{-32768});

    std::vector<float> symmetric(std::begin(golden::FirSingleTaps), std::end(golden::FirSingleTaps));
    for (int k = 0; k < 200; ++k) symmetric[400 - k] = symmetric[k];
    std::vector<float> skewed = symmetric;
    skewed[3] *= 1.5f;
    const std::vector<double> symmetric64(symmetric.begin(), symmetric.end());
    const std::vector<float> even(symmetric.begin() + 100, symmetric.begin() + 140);
    std::vector<double> random64(33);
    for (double& h : random64) h = (static_cast<double>(next()) - 32768.0) / 3000.0;
    const std::vector<double> overflowing = {1e308, -1e308, 1e308};  // gives inf and NaN sums
    const float one[] = {1.0f};

    struct Case {
        const char* name;
        std::function<Status(std::unique_ptr<FirState16>*)> make;
        int scale;
    };
    const std::vector<Case> cases = {
        {"symmetric single", [&](auto* o) { return FirState16::Create(symmetric.data(), 401, nullptr, o); }, 0},
        {"skewed single", [&](auto* o) { return FirState16::Create(skewed.data(), 401, nullptr, o); }, 0},
        {"symmetric double", [&](auto* o) { return FirState16::Create(symmetric64.data(), 401, nullptr, o); }, 2},
        {"even single", [&](auto* o) { return FirState16::Create(even.data(), 40, nullptr, o); }, -3},
        {"random double", [&](auto* o) { return FirState16::Create(random64.data(), 33, nullptr, o); }, 5},
        {"overflowing", [&](auto* o) { return FirState16::Create(overflowing.data(), 3, nullptr, o); }, 0},
        {"one tap", [&](auto* o) { return FirState16::Create(one, 1, nullptr, o); }, 1100},
    };
    const int lengths[] = {1, 7, 127, 128, 129, 401, 1023, 8191, 8192, 8193, 16384 + 5, 30000};
    const int pieces[] = {8192 + 1, 130, 5, 4000, 129};  // uneven calls, repeated

    for (const Case& c : cases) {
        for (int len : lengths) {
            SCOPED_TRACE(testing::Message() << c.name << ", length " << len);
            std::vector<int16_t> want(len);
            {
                const dsp::ScopedKernelPath forced(dsp::KernelPath::kPlain);
                std::unique_ptr<FirState16> plain;
                ASSERT_EQ(c.make(&plain), Status::kOk);
                ASSERT_EQ(plain->Filter(x.data(), want.data(), len, c.scale), Status::kOk);
            }
            for (auto path : {dsp::KernelPath::kSse2, dsp::KernelPath::kAvx2, dsp::KernelPath::kAvx512}) {
                const dsp::ScopedKernelPath forced(path);
                if (!forced.ok()) continue;
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
                std::unique_ptr<FirState16> whole, pieced;
                ASSERT_EQ(c.make(&whole), Status::kOk);
                ASSERT_EQ(c.make(&pieced), Status::kOk);
                std::vector<int16_t> got(len);
                ASSERT_EQ(whole->Filter(x.data(), got.data(), len, c.scale), Status::kOk);
                EXPECT_EQ(got, want);
                // In place and in pieces: the history carries over each cut.
                std::vector<int16_t> inPlace(x.begin(), x.begin() + len);
                for (int at = 0, i = 0; at < len; ++i) {
                    const int m = std::min(pieces[i % 5], len - at);
                    ASSERT_EQ(pieced->FilterInPlace(inPlace.data() + at, m, c.scale), Status::kOk);
                    at += m;
                }
                EXPECT_EQ(inPlace, want);
            }
        }
    }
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
