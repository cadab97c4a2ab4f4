// The edges of a displayed page: FilterBlock must draw a page as the filter run over the page
// extended by its mirror image at both ends, whatever the filter did before.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/emg_filter.h"
#include "ecg/filters/signal_filter.h"

namespace {

using V = std::vector<int16_t>;

// A synthetic ECG at `rate`: a baseline wander, a QRS-like spike every second and noise.
V Ecg(int rate, int len, int16_t base) {
    V x(len);
    for (int i = 0; i < len; ++i) {
        const double t = double(i) / rate;
        // The 31 Hz part stays below half of the lower rate used here, 100 Hz, so it is not folded
        // to another frequency.
        double v = base + 300 * std::sin(2 * M_PI * 0.3 * t) + 40 * std::sin(2 * M_PI * 31 * t);
        const double phase = std::fmod(t, 1.0) - 0.4;
        // The spike peaks 0.4 s into each second and falls to about 0.61 of its height 10 ms away,
        // which is two samples at 200 Hz.
        v += 1200 * std::exp(-phase * phase / 0.0002);
        x[i] = static_cast<int16_t>(std::lround(v));
    }
    return x;
}

// The page with n samples mirrored before its first and after its last sample.
V MirrorExtended(const V& page, int n) {
    V e;
    // The edge sample itself is repeated: with n = 2 the page {1, 2, 3} becomes {2, 1, 1, 2, 3, 3,
    // 2}. n must not exceed the page length.
    for (int i = n - 1; i >= 0; --i) e.push_back(page[i]);
    e.insert(e.end(), page.begin(), page.end());
    for (int i = 0; i < n; ++i) e.push_back(page[page.size() - 1 - i]);
    return e;
}

TEST(PageEdges, ConstantPageDrawsConstantFromItsFirstSample) {
    struct Case {
        const char* name;
        bool emg;
        int rate;
        int len;
        int16_t value;
    };
    const Case cases[] = {
        {"EMG 200 Hz long", true, 200, 1000, 1500},  {"EMG 100 Hz long", true, 100, 500, -2200},
        {"EMG 200 Hz short", true, 200, 9, 1500},    {"baseline 200 Hz", false, 200, 1000, 1500},
        {"baseline 100 Hz", false, 100, 1000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEMGFilter emg;
        CECGBaseLineFIRFilter baseline;
        // The cast gives both branches the same base type, so f refers to one of the two objects
        // above without copying it.
        CDSFilterCommon& f = c.emg ? static_cast<CDSFilterCommon&>(emg) : baseline;
        ASSERT_TRUE(f.SetSampleRate(c.rate));
        // Earlier pages leave the filter in some other state.
        V other = Ecg(c.rate, 800, -900), scratch(800);
        // This page ends in a state unrelated to the constant one, so any carry-over would show in
        // the first samples drawn next.
        ASSERT_TRUE(f.FilterBlock(other.data(), scratch.data(), 800, 0, 0));
        const V page(c.len, c.value);
        V out(c.len, 0);
        ASSERT_TRUE(f.FilterBlock(page.data(), out.data(), c.len, 0, 0));
        // For the baseline filter only flatness is required. Its taps sum to -0.0255 at 200 Hz, so
        // a page of 1500 comes out near -38, and no level is passed that would restore it.
        EXPECT_EQ(out, V(c.len, out[0]));
        if (c.emg) EXPECT_EQ(out[0], c.value) << "unit gain";
    }
}

TEST(PageEdges, BaselinePageIsTheFilterOverItsMirroredExtension) {
    for (int rate : {200, 100}) {
        SCOPED_TRACE(rate);
        CECGBaseLineFIRFilter page, reference;
        ASSERT_TRUE(page.SetSampleRate(rate));
        ASSERT_TRUE(reference.SetSampleRate(rate));
        const int n = page.GetTapCount(), d = page.GetGroupDelay();
        const V x = Ecg(rate, 1200, 0);
        V out(x.size());
        ASSERT_TRUE(page.FilterBlock(x.data(), out.data(), static_cast<int>(x.size()), 0, 0));
        V ext = MirrorExtended(x, n);
        ASSERT_TRUE(reference.FilterInPlace(ext.data(), static_cast<int>(ext.size()), nullptr));
        // n skips the mirrored head and d makes up for the filter's delay. With n = 401 and d =
        // 200 the first value compared is ext[601], whose taps reach back to ext[201], so the
        // reference's starting state has no influence.
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], ext[n + d + i]) << "sample " << i;
    }
}

TEST(PageEdges, EmgPageIsTheFilterOverItsMirroredExtension) {
    for (int rate : {200, 100}) {
        SCOPED_TRACE(rate);
        CEMGFilter page, reference;
        ASSERT_TRUE(page.SetSampleRate(rate));
        ASSERT_TRUE(reference.SetSampleRate(rate));
        const int n = page.GetTapCount(), d = page.GetGroupDelay();
        const V x = Ecg(rate, 600, 1800);
        V out(x.size());
        ASSERT_TRUE(page.FilterBlock(x.data(), out.data(), static_cast<int>(x.size()), 0, 0));
        V ext = MirrorExtended(x, n);
        // The steady state can be set only on the IIR type, hence the cast from the general inner
        // filter.
        auto* inner = dynamic_cast<IIRFilter*>(reference.GetInnerFilter());
        ASSERT_NE(inner, nullptr);
        // Must precede the run. A recursive filter never quite forgets its start, and the six
        // mirrored samples are too few to hide a start from zero, so the state is set as if ext[0]
        // had always been there.
        ASSERT_TRUE(inner->SetSteadyState(ext[0]));
        ASSERT_TRUE(reference.GetInnerFilter()->FilterInPlace(ext.data(), static_cast<int>(ext.size()), 0));
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], ext[n + d + i]) << "sample " << i;
    }
}

}  // namespace
