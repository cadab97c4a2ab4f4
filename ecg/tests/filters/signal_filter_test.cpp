/*
 * Covers the block filters that wrap an inner engine. FilterBlock pads a block with its mirror
 * image, removes the group delay and adds an offset that puts the signal back on its level or on
 * zero; it takes a long or a short path, depending on whether the block has at least twice as many
 * samples as there are taps. FilterInPlace instead continues a signal from a given history, and
 * Filter8 does so for bytes. The edge buffer's layouts are tested on their own, since both kinds
 * of run rely on them.
 */
#include "ecg/filters/signal_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ecg/filters/baseline_filter.h"

namespace {

using V = std::vector<int16_t>;

// The vector is sized from the engine's own tap count, so a design must exist before this is
// called.
std::vector<float> InnerTaps(const CDSFilterCommon& f) {
    std::vector<float> taps(f.GetInnerFilter()->GetTapCount());
    EXPECT_TRUE(f.GetInnerFilter()->GetTaps32f(taps.data()));
    return taps;
}

TEST(EdgePaddingBuffer, FillLayouts) {
    const int16_t src[3] = {1, 2, 3};
    EdgePaddingBuffer b;
    // Shows the whole capacity and not just the samples copied, so that the zero fill is compared
    // as well.
    auto contents = [&b] { return V(b.Data(), b.Data() + b.Capacity()); };
    b.FillTailReversed(2, src, 3);
    // A size of 2 gives 2 * 2 = 4 places, but the source has three samples, so one place stays
    // zero. Here the zero follows the samples, while the reversed head below is pushed to the end
    // and has it in front.
    EXPECT_EQ(contents(), (V{3, 2, 1, 0}));
    b.FillHeadReversed(2, src, 3);
    EXPECT_EQ(contents(), (V{0, 3, 2, 1}));
    b.FillHead(2, src, 3);
    EXPECT_EQ(contents(), (V{1, 2, 3, 0}));
    const int16_t hist[2] = {8, 9};
    b.FillForDelayLine(SampleHistory{hist, 2}, 2, src, 3);
    // With a history the block itself is not used: {8, 9} is oldest first and is turned round, and
    // the missing older samples are zeros.
    EXPECT_EQ(contents(), (V{9, 8, 0, 0}));
    b.FillForDelayLine(SampleHistory{}, 2, src, 3);
    EXPECT_EQ(contents(), (V{1, 2, 3, 0})) << "newest first: the head mirrored before the block";
    // A larger block stays and is zeroed whole; a null source leaves zeros.
    b.Reserve(4);
    b.FillHead(1, src, 3);
    // The size is now 1, so two samples are copied, while all eight places from the earlier
    // Reserve(4) are cleared.
    EXPECT_EQ(contents(), (V{1, 2, 0, 0, 0, 0, 0, 0}));
    b.FillHead(1, nullptr, 3);
    EXPECT_EQ(contents(), V(8, 0));
}

// A 21-tap low-pass: group delay 10, padding 2n = 42.
class BlockFilterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fir_.DesignLowpass(200.0f, 20.0f, 20, nullptr)); }
    V Block(const V& in, int level = 0, uint32_t flags = 0) {
        // Preset to -1 so that a sample the filter fails to write does not pass for a filtered
        // zero.
        V out(in.size(), -1);
        EXPECT_TRUE(fir_.FilterBlock(in.data(), out.data(), static_cast<int>(in.size()), level,
                                     flags));
        return out;
    }
    CFIRFilter fir_;
};

TEST_F(BlockFilterTest, ImpulseStaysCentredOnBothPaths) {
    EXPECT_EQ(fir_.GetOrder(), 20);
    EXPECT_EQ(fir_.GetGroupDelay(), 10);
    // Twice the 21 taps is 42, so 100 samples take the long path and 41 the short one.
    for (int len : {100, 41}) {
        SCOPED_TRACE(len);
        V in(len, 0);
        const int p = len / 2;
        in[p] = 10000;
        const V out = Block(in);
        int peak = 0;
        for (int i = 1; i < len; ++i)
            if (out[i] > out[peak]) peak = i;
        // The peak stays at the impulse only if the delay of 10 samples is taken out; otherwise it
        // would appear at p + 10.
        EXPECT_EQ(peak, p);
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(out[p - k], out[p + k]) << k;
    }
}

TEST_F(BlockFilterTest, LongPathFiltersTheInteriorAndMirrorsTheTail) {
    const std::vector<float> h = InnerTaps(fir_);
    V in(120);
    for (int i = 0; i < 120; ++i) in[i] = static_cast<int16_t>(3000 * std::sin(i * 0.3) + 40 * i);
    const V out = Block(in);
    // Reference: centred convolution over the block extended by its mirror image at the end.
    auto x = [&in](int i) { return i < 120 ? in[i] : in[2 * 120 - 1 - i]; };
    // Starting at 21 makes 11 the lowest index read, so the reference needs no mirror at the
    // start; the last output reads up to index 129, which is sample 110.
    for (int i = 21; i < 120; ++i) {
        double acc = 0;
        for (int k = 0; k < 21; ++k) acc += static_cast<double>(h[k]) * x(i + 10 - k);
        EXPECT_EQ(out[i], std::nearbyint(acc)) << i;
    }
}

TEST_F(BlockFilterTest, PathChangesAtTwiceTheTapCount) {
    const std::vector<float> h = InnerTaps(fir_);
    // An impulse at the first sample: both paths see it mirrored once before the start.
    for (int len : {42, 41}) {
        SCOPED_TRACE(len);
        V in(len, 0);
        in[0] = 10000;
        const V out = Block(in);
        // The mirror puts a second impulse at index -1. The output at 0 weighs sample 0 with h[10]
        // and sample -1 with h[11], hence the two taps.
        EXPECT_EQ(out[0], std::nearbyint(10000.0 * (static_cast<double>(h[10]) + h[11])));
    }
}

TEST_F(BlockFilterTest, SingleSampleIsPaddedWithZerosBeyondItsMirrors) {
    CFIRFilter five;
    ASSERT_TRUE(five.DesignLowpass(200.0f, 30.0f, 4, nullptr));  // n = 5, d = 2
    const std::vector<float> h = InnerTaps(five);
    const int16_t in = 1000;
    int16_t out = 0;
    ASSERT_TRUE(five.FilterBlock(&in, &out, 1, 0, 0));
    // The sample and its mirrors on either side fill indices -1 to 1 and meet h[3], h[2] and h[1].
    // Indices -2 and 2 are zero, so h[4] and h[0] add nothing.
    EXPECT_EQ(out, std::nearbyint(1000.0 * (static_cast<double>(h[1]) + h[2] + h[3])));
}

TEST(FilterBlock, CentresOnLevelOrZero) {
    CECGBaseLineFIRFilter baseline;
    const V in(1000, 2048);
    V out(1000);
    ASSERT_TRUE(baseline.FilterBlock(in.data(), out.data(), 1000, 2048, 0));
    // The filter turns 2048 into about -52, and 2100 brings that back to 2048. Centring on zero
    // takes the level off the offset, 2100 - 2048 = 52.
    EXPECT_EQ(baseline.GetStoredDcOffset(), 2100);
    for (int16_t v : out) ASSERT_NEAR(v, 2048, 1);
    ASSERT_TRUE(baseline.FilterBlock(in.data(), out.data(), 1000, 2048, kFilterBlockCentreOnZero));
    EXPECT_EQ(baseline.GetStoredDcOffset(), 52);
    for (int16_t v : out) ASSERT_NEAR(v, 0, 1);
    // Short block as well.
    ASSERT_TRUE(baseline.FilterBlock(in.data(), out.data(), 500, 2048, kFilterBlockCentreOnZero));
    for (int i = 0; i < 500; ++i) ASSERT_NEAR(out[i], 0, 1);
}

TEST(FilterBlock, OntoItselfEqualsIntoAnotherBuffer) {
    CFIRFilter a, b;
    ASSERT_TRUE(a.DesignHighpass(25.0f, 0.7f, 25, nullptr));  // the motion-channel filter
    ASSERT_TRUE(b.DesignHighpass(25.0f, 0.7f, 25, nullptr));
    V in(300);
    for (int i = 0; i < 300; ++i) in[i] = static_cast<int16_t>(2048 + (i % 37) * 20);
    V out(300);
    ASSERT_TRUE(a.FilterBlock(in.data(), out.data(), 300, 2048, kFilterBlockCentreOnZero));
    // Source and target are the same buffer, so the samples needed for the mirrored edges must be
    // saved before results overwrite them.
    ASSERT_TRUE(b.FilterBlock(in.data(), in.data(), 300, 2048, kFilterBlockCentreOnZero));
    EXPECT_EQ(in, out);
}

TEST(FilterBlock, ReportsAFailingInnerFilter) {
    CFIRFilter fir;
    V s(100, 5), out(100);
    EXPECT_FALSE(fir.FilterBlock(s.data(), out.data(), 100, 0, 0));  // no design
    ASSERT_TRUE(fir.DesignLowpass(200.0f, 20.0f, 20, nullptr));
    // Frees the engine without telling the wrapper, so the failure has to be reported by the run
    // itself, on the long path with 100 samples and on the short one with 30.
    fir.GetInnerFilter()->Free();  // the design is gone behind the family's back
    EXPECT_FALSE(fir.FilterBlock(s.data(), out.data(), 100, 0, 0));
    EXPECT_FALSE(fir.FilterBlock(s.data(), out.data(), 30, 0, 0));
}

// A history continues the signal: the delay line takes the preceding samples newest first.
TEST(RunFilter, HistoryContinuesTheSignal) {
    CFIRFilter fir;
    ASSERT_TRUE(fir.DesignHighpass(200.0f, 5.0f, 30, nullptr));
    V x(200);
    for (int i = 0; i < 200; ++i) x[i] = static_cast<int16_t>((i * 7919) % 2000 - 1000);
    V whole = x;
    ASSERT_TRUE(fir.FilterInPlace(whole.data(), 200, nullptr));
    // Disturb the state, then filter the second half with the first half as history.
    V junk(50, 12345);
    // Leaves large values in the delay line; the comparison fails if the history does not replace
    // them completely.
    ASSERT_TRUE(fir.FilterInPlace(junk.data(), 50, nullptr));
    V second(x.begin() + 120, x.end());
    const SampleHistory history{x.data(), 120};
    ASSERT_TRUE(fir.FilterInPlace(second.data(), 80, &history));
    // The 31 taps reach back 30 samples, so output 120 needs samples 90 to 119, all of which the
    // history supplies.
    EXPECT_EQ(second, V(whole.begin() + 120, whole.end()));
}

TEST(RunFilter, OffsetIsAddedWithSaturation) {
    // Full-scale swings: the filtered values come close to the 16-bit limits, and the zero
    // level that acquisition adds must saturate there instead of wrapping around.
    V s;
    for (int block = 0; block < 4; ++block) s.insert(s.end(), 300, block % 2 ? 32000 : -32000);
    V plain = s;
    CECGBaseLineFIRFilter reference;
    const SampleHistory empty;
    // No offset is set on this filter, so plain holds the bare filtered values from which the
    // expected sums are built.
    ASSERT_TRUE(reference.FilterInPlace(plain.data(), 1200, &empty));
    int high = 0, low = 0;
    for (int offset : {2048, -2048}) {
        CECGBaseLineFIRFilter baseline;
        baseline.SetDcOffset(offset);
        V out = s;
        ASSERT_TRUE(baseline.FilterInPlace(out.data(), 1200, &empty));
        for (int i = 0; i < 1200; ++i) {
            const int sum = plain[i] + offset;
            high += sum > 32767;
            low += sum < -32768;
            // The sum is formed in int, where it cannot overflow, and then limited: a filtered
            // 32000 with 2048 added must give 32767.
            ASSERT_EQ(out[i], std::clamp(sum, -32768, 32767)) << i;
        }
    }
    // Without these counts the test would also pass on a signal that never reached the limits. The
    // positive offset can cross only the upper one and the negative offset only the lower.
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
}

TEST(Filter8, CentresOn127AndWrapsWithoutSaturation) {
    CECGBaseLineFIRFilter baseline;
    std::vector<uint8_t> bytes(600, 100);
    bytes[300] = 250;
    const std::vector<uint8_t> hist(400, 100);
    const SampleHistory8 h8{hist.data(), 400};
    std::vector<uint8_t> out(600);
    ASSERT_TRUE(baseline.Filter8(bytes.data(), out.data(), 600, &h8));
    // Index 10 needs 400 earlier samples: ten come from the block and 390 from the history, all
    // equal to 100, so the value is already settled.
    EXPECT_EQ(out[10], 127 - 3);  // 100 * -0.0255 = -2.55 -> -3, centred on 127

    CECGBaseLineFIRFilter wide;
    V w(bytes.begin(), bytes.end());
    const V hw(hist.begin(), hist.end());
    const SampleHistory h16{hw.data(), 400};
    ASSERT_TRUE(wide.FilterInPlace(w.data(), 600, &h16));
    // The spike: the filtered value plus 127 leaves the byte range and wraps.
    EXPECT_GT(*std::max_element(w.begin(), w.end()), 128);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(w[i] + 127)) << i;
    EXPECT_FALSE(baseline.Filter8(bytes.data(), out.data(), 0, nullptr));
}

TEST(BaselineFilter, RatesAndTables) {
    CECGBaseLineFIRFilter f;
    EXPECT_EQ(f.GetSampleRate(), 200);
    EXPECT_EQ(f.GetOrder(), 400);
    EXPECT_EQ(f.GetGroupDelay(), 200);
    const std::vector<float> t200 = InnerTaps(f);
    int out = 0;
    // There is no table for 150, and the refusal leaves the rate, the taps and the offset of the
    // 200 Hz design in force.
    EXPECT_FALSE(f.SetSampleRate(150));
    EXPECT_EQ(f.GetSampleRate(), 200);
    EXPECT_EQ(InnerTaps(f), t200);
    ASSERT_TRUE(f.GetDcOffset(2048, &out));
    EXPECT_EQ(out, 2100);
    ASSERT_TRUE(f.SetSampleRate(100));
    EXPECT_EQ(f.GetSampleRate(), 100);
    EXPECT_NE(InnerTaps(f), t200);
    ASSERT_TRUE(f.GetDcOffset(2048, &out));
    // The sum is 2167.69 and is truncated. The offset follows the new table, so one fetched before
    // a rate change no longer fits.
    EXPECT_EQ(out, 2167);  // 2048 + 2048 * 0.0582 + 0.501
    EXPECT_TRUE(IsBaselineFilterRate(100));
    EXPECT_TRUE(IsBaselineFilterRate(200));
    EXPECT_FALSE(IsBaselineFilterRate(250));
}

}  // namespace
