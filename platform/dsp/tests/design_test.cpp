/*
 * Checks the FIR and IIR design functions against stored reference coefficients, against arguments
 * they must refuse, and against values worked out by hand. The reference tests walk a table of
 * cases, design into a fresh buffer and compare coefficient by coefficient, with the case name
 * traced so that a failure shows which design broke.
 */
#include "dsp/design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "golden_vectors.inc"

namespace {

// One reference design; expected views a golden array without copying it, and its length also sets
// the number of taps requested.
struct FirCase {
    const char* name;
    double rfreq;
    bool highpass;
    std::span<const double> expected;
};

TEST(Design, FirMatchesReferenceDesigns) {
    const FirCase cases[] = {
        {"lp 0.1 x21", 0.1, false, golden::FirLp_0p1_21},
        {"lp 0.225 x5", 0.225, false, golden::FirLp_0p225_5},
        {"lp 0.02 x101", 0.02, false, golden::FirLp_0p02_101},
        {"hp 0.05 x21", 0.05, true, golden::FirHp_0p05_21},
        {"hp 0.0035 x401", 0.0035, true, golden::FirHp_0p0035_401},
        {"hp 0.028 x26 (even)", 0.028, true, golden::FirHp_0p028_26},
    };
    for (const FirCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.expected.size());
        std::vector<double> taps(n);
        const dsp::Status st = c.highpass
            ? dsp::FirGenHighpass(c.rfreq, taps.data(), n, dsp::Window::kHamming, true)
            : dsp::FirGenLowpass(c.rfreq, taps.data(), n, dsp::Window::kHamming, true);
        // A refused design ends the test here, so unset taps are not compared.
        ASSERT_EQ(st, dsp::Status::kOk);
        for (int k = 0; k < n; ++k) EXPECT_NEAR(taps[k], c.expected[k], 1e-12) << k;
    }
}

TEST(Design, IirButterworthMatchesReferenceDesigns) {
    struct IirCase {
        const char* name;
        double rfreq;
        int order;
        bool highpass;
        std::span<const double> expected;
    };
    const IirCase cases[] = {
        {"lp 0.225 o2", 0.225, 2, false, golden::IirLp_0p225_2},
        {"lp 0.1 o4", 0.1, 4, false, golden::IirLp_0p1_4},
        {"hp 0.05 o2", 0.05, 2, true, golden::IirHp_0p05_2},
        {"hp 0.2 o3", 0.2, 3, true, golden::IirHp_0p2_3},
        {"lp 0.01 o12", 0.01, 12, false, golden::IirLp_0p01_12},
    };
    for (const IirCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for order + 1 numerator and order + 1 denominator coefficients.
        std::vector<double> taps(2 * c.order + 2);
        const dsp::Status st = c.highpass
            ? dsp::IirGenHighpass(c.rfreq, 0.0, c.order, taps.data(), dsp::IirType::kButterworth)
            : dsp::IirGenLowpass(c.rfreq, 0.0, c.order, taps.data(), dsp::IirType::kButterworth);
        ASSERT_EQ(st, dsp::Status::kOk);
        // The loop below indexes expected by the size of taps, so a table of another length has to
        // stop the test first.
        ASSERT_EQ(taps.size(), c.expected.size());
        // The tolerance is absolute up to magnitude 1 and relative above it: an expected 900 may
        // be off by 9e-10, an expected 0.001 by 1e-12.
        for (size_t k = 0; k < taps.size(); ++k)
            EXPECT_NEAR(taps[k], c.expected[k], 1e-12 * std::max(1.0, std::fabs(c.expected[k])))
                << k;
    }
}

TEST(Design, RefusesWhatCannotBeDesigned) {
    std::vector<double> taps(64);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using dsp::Status;
    const auto hamming = dsp::Window::kHamming;
    // The buffer has room for 64 values, so the refusal concerns the tap count itself; 5 taps are
    // accepted in the last test.
    EXPECT_EQ(dsp::FirGenLowpass(0.1, taps.data(), 4, hamming, true), Status::kSize);
    EXPECT_EQ(dsp::FirGenHighpass(0.1, nullptr, 21, hamming, true), Status::kNullPtr);
    EXPECT_EQ(dsp::FirGenLowpass(0.1, taps.data(), 21, static_cast<dsp::Window>(0), true),
              Status::kBadArg);
    // Both ends of the open range 0 to 0.5 are refused. NaN needs its own case because it compares
    // false with everything and can slip through a plain range check.
    for (double rf : {0.0, -0.1, 0.5, 0.75, nan}) {
        SCOPED_TRACE(rf);
        EXPECT_EQ(dsp::FirGenLowpass(rf, taps.data(), 21, hamming, true), Status::kBadArg);
        EXPECT_EQ(dsp::FirGenHighpass(rf, taps.data(), 21, hamming, true), Status::kBadArg);
        EXPECT_EQ(dsp::IirGenLowpass(rf, 0, 2, taps.data(), dsp::IirType::kButterworth),
                  Status::kBadArg);
    }
    // Order 13 is just past the largest accepted order, as 12 is designed successfully above. Its
    // 28 coefficients would still fit the buffer.
    for (int order : {0, -1, 13}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(dsp::IirGenHighpass(0.1, 0, order, taps.data(), dsp::IirType::kButterworth),
                  Status::kSize);
    }
    EXPECT_EQ(dsp::IirGenLowpass(0.1, 0.5, 2, taps.data(), static_cast<dsp::IirType>(1)),
              Status::kBadArg);
}

TEST(Design, UnnormalisedLowpassIsTheWindowedSinc) {
    std::vector<double> taps(5);
    // With false the taps keep their raw scale: they sum to about 0.844 rather than 1.
    ASSERT_EQ(dsp::FirGenLowpass(0.25, taps.data(), 5, dsp::Window::kHamming, false),
              dsp::Status::kOk);
    // Centre tap: 2 * 0.25 * sinc(0) * w(centre) = 0.5; ends are zero-crossings of the sinc.
    EXPECT_DOUBLE_EQ(taps[2], 0.5);
    // In floating point sin(pi) is about 1.2e-16 rather than zero, hence a tiny tolerance instead
    // of an exact comparison.
    EXPECT_NEAR(taps[0], 0.0, 1e-17);
    // One step from the centre the sinc is sin(pi/2) / (pi/2) = 2/pi, and the Hamming window,
    // halfway to its end, is 0.54 - 0.46 * cos(pi/2) = 0.54, giving about 0.172.
    EXPECT_NEAR(taps[1], 0.5 * (2 / M_PI) * 0.54, 1e-15);
}

}  // namespace
