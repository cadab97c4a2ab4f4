/*
 * Runs the notch filter over unsigned 16-bit samples and checks its settling, its rejection and
 * its clamping at zero. Each channel has its own history, which continues from call to call until
 * SetParameters restarts it. Block sizes and the order in which channels are served must therefore
 * not change the output, and the vector paths must agree with the plain loop bit for bit. Calls
 * with a bad channel or pointer are refused before any sample is written.
 */
#include "ecg/filters/notch_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/engine.h"

namespace {

using U = std::vector<uint16_t>;

// The sine rides on 2048 because the samples are unsigned; an amplitude above 2048 would go below
// zero and wrap in the cast.
U Sine(double f, double fs, double amplitude, int n) {
    U x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<uint16_t>(std::lround(2048 + amplitude * std::sin(2 * M_PI * f * i / fs)));
    return x;
}

// Largest distance from 2048 over the last `tail` samples.
int Residue(const U& y, int tail) {
    // The tail must not exceed the length of y, since the start index is an unsigned subtraction.
    int r = 0;
    for (size_t i = y.size() - tail; i < y.size(); ++i) r = std::max(r, std::abs(y[i] - 2048));
    return r;
}

TEST(NotchFilter, SettlesAtDcAndRemovesMains) {
    CNotchFilter notch;  // 50 Hz at 200 Hz
    U dc(3000, 1000);
    ASSERT_TRUE(notch.FilterInPlace(dc.data(), 0, 3000));
    EXPECT_EQ(dc.back(), 1000);

    // The same parameters again, to clear the history left by the constant run before the sine
    // starts.
    notch.SetParameters(50.0f, 200.0f, 1);
    U y = Sine(50, 200, 500, 6000);
    ASSERT_TRUE(notch.FilterInPlace(y.data(), 0, 6000));
    EXPECT_LE(Residue(y, 400), 1);

    // 60 Hz at 250 Hz uses the computed coefficients.
    notch.SetParameters(60.0f, 250.0f, 1);
    y = Sine(60, 250, 500, 6000);
    ASSERT_TRUE(notch.FilterInPlace(y.data(), 0, 6000));
    EXPECT_LE(Residue(y, 400), 4);
    notch.SetParameters(60.0f, 250.0f, 1);
    y = Sine(65, 250, 500, 6000);
    ASSERT_TRUE(notch.FilterInPlace(y.data(), 0, 6000));
    // At 5 Hz beside the notch at least 480 of the 500 must survive, so a filter that simply damps
    // everything would fail here.
    EXPECT_GE(Residue(y, 400), 480);
}

TEST(NotchFilter, NegativeOutputBecomesZero) {
    CNotchFilter a, b;
    U x(100, 30000);
    x.insert(x.end(), 20, 0);
    U out(x.size());
    ASSERT_TRUE(a.Filter(x.data(), out.data(), 3, static_cast<int>(x.size())));
    ASSERT_TRUE(b.FilterInPlace(x.data(), 3, static_cast<int>(x.size())));
    // b worked in place, so x now holds its output; equality shows that reading and writing the
    // same buffer loses no input.
    EXPECT_EQ(out, x);
    // The step down rings below zero: those outputs are 0, not wrapped to large values.
    const U after(out.begin() + 100, out.end());
    EXPECT_GT(std::count(after.begin(), after.end(), 0), 0);
    // A small negative value that wrapped would show up near 65535, far above this limit.
    EXPECT_LE(*std::max_element(after.begin(), after.end()), 1000);
}

TEST(NotchFilter, ChannelsKeepSeparateHistories) {
    CNotchFilter interleaved, alone;
    interleaved.SetParameters(60.0f, 200.0f, 2);
    alone.SetParameters(60.0f, 200.0f, 2);
    const U c0 = Sine(60, 200, 700, 400);
    const U c1 = Sine(13, 200, 300, 400);
    U i0 = c0, i1 = c1, a0 = c0, a1 = c1;
    // The channels alternate every 100 samples, so each history has to survive both the end of a
    // call and the other channel's run. The reference filters each channel in one go.
    for (int at = 0; at < 400; at += 100) {
        ASSERT_TRUE(interleaved.FilterInPlace(i0.data() + at, 0, 100));
        ASSERT_TRUE(interleaved.FilterInPlace(i1.data() + at, 1, 100));
    }
    ASSERT_TRUE(alone.FilterInPlace(a0.data(), 0, 400));
    ASSERT_TRUE(alone.FilterInPlace(a1.data(), 1, 400));
    EXPECT_EQ(i0, a0);
    EXPECT_EQ(i1, a1);
}

// Filtering the channels side by side gives what filtering each in turn gives, on each vector
// path and the plain one, for every count of channels (groups of eight, four, two and one)
// and across calls of uneven lengths, on noisy input whose steps ring below zero, and with
// unstable coefficient sets whose values outgrow 16 bits and wrap, and outgrow the four-lane
// path's 32-bit conversion, which then hands the block to the plain loop.
TEST(NotchFilter, ChannelsTogetherEqualChannelsInTurn) {
    // A fixed seed makes failures repeatable. It is not reset inside the loops, so each
    // combination sees different noise.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    struct Setting {
        float f0, fs;
    };
    for (auto path : {dsp::KernelPath::kPlain, dsp::KernelPath::kAvx2, dsp::KernelPath::kAvx512}) {
        // The forced path lasts for one pass of the loop, and a path this machine cannot run is
        // skipped instead of failing.
        const dsp::ScopedKernelPath forced(path);
        if (!forced.ok()) continue;
        for (Setting setting : {Setting{60.0f, 200.0f}, Setting{0.2f, 0.7f}, Setting{0.2f, 0.66666f}}) {
            for (int channels : {1, 2, 3, 5, 8, 11, 12, 16}) {
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", fs " << setting.fs
                                                << ", channels " << channels);
                // Both filters are set up for 16 channels whatever number is used, so the count
                // passed to the call alone decides the grouping.
                CNotchFilter together, inTurn;
                together.SetParameters(setting.f0, setting.fs, 16);
                inTurn.SetParameters(setting.f0, setting.fs, 16);
                std::vector<U> a(channels), b;
                for (U& c : a) {
                    c.resize(700);
                    for (uint16_t& v : c) v = static_cast<uint16_t>(next() % 4096);
                    // This step lies inside the second block, which covers samples 1 to 399, so
                    // its ringing passes through one long vector run.
                    std::fill(c.begin() + 300, c.begin() + 320, uint16_t{60000});
                }
                b = a;
                std::vector<uint16_t*> pa(channels);
                for (int at : {0, 1, 400}) {
                    // The blocks are 1, 399 and 300 samples long and cover all 700. The
                    // single-sample block checks that the histories are stored correctly after the
                    // shortest possible run.
                    const int m = at == 0 ? 1 : at == 1 ? 399 : 300;
                    for (int c = 0; c < channels; ++c) {
                        pa[c] = a[c].data() + at;
                        ASSERT_TRUE(inTurn.FilterInPlace(b[c].data() + at, c, m));
                    }
                    ASSERT_TRUE(together.FilterChannelsInPlace(pa.data(), channels, m));
                }
                EXPECT_EQ(a, b);
            }
        }
    }
    CNotchFilter notch;
    notch.SetParameters(50.0f, 200.0f, 2);
    U s(10, 500);
    uint16_t* one[] = {s.data(), nullptr, s.data()};
    EXPECT_FALSE(notch.FilterChannelsInPlace(one, 3, 10));
    // The first pointer is valid, yet its samples must stay at 500, so all pointers have to be
    // checked before channel 0 is filtered.
    EXPECT_FALSE(notch.FilterChannelsInPlace(one, 2, 10));
    EXPECT_FALSE(notch.FilterChannelsInPlace(nullptr, 1, 10));
    EXPECT_EQ(s, U(10, 500));
}

TEST(NotchFilter, ChannelIndexIsChecked) {
    CNotchFilter notch;
    U s(10, 500);
    EXPECT_FALSE(notch.FilterInPlace(s.data(), -1, 10));
    EXPECT_FALSE(notch.FilterInPlace(s.data(), 8, 10));
    notch.SetParameters(50.0f, 200.0f, 3);
    // The valid indices run from 0 to the channel count less one: 8 is refused with the default of
    // eight channels, and 3 after setting three.
    EXPECT_FALSE(notch.FilterInPlace(s.data(), 3, 10));
    EXPECT_FALSE(notch.Filter(nullptr, s.data(), 0, 10));
    EXPECT_EQ(s, U(10, 500));
    EXPECT_TRUE(notch.FilterInPlace(s.data(), 2, 10));
}

TEST(NotchFilter, RefusedParametersStillRestartTheHistories) {
    CNotchFilter used, fresh;
    U warm(50, 4000);
    // Gives channel 1 a history that would alter the later output if the refused call did not
    // clear it.
    ASSERT_TRUE(used.FilterInPlace(warm.data(), 1, 50));
    used.SetParameters(0.0f, 250.0f, 4);
    EXPECT_EQ(used.GetNotchFrequency(), 50.0f);
    EXPECT_EQ(used.GetSampleRate(), 200.0f);
    // The refusal covers the whole set: the valid rate and channel count that came with the zero
    // frequency are dropped too.
    EXPECT_EQ(used.GetChannelCount(), 8);
    U a = Sine(50, 200, 300, 64), b = a;
    ASSERT_TRUE(used.FilterInPlace(a.data(), 1, 64));
    ASSERT_TRUE(fresh.FilterInPlace(b.data(), 1, 64));
    EXPECT_EQ(a, b);
}

}  // namespace
