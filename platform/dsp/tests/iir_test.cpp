/*
 * Checks the 16-bit IIR filter against stored reference outputs, a case small enough to work by
 * hand, a steady state and refused arguments. A filter is created from its taps, numerator first
 * and then denominator, may be given a starting state, and is then run over samples. Its state
 * carries over from one call to the next.
 */
#include "dsp/iir.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/design.h"
#include "golden_check.h"
#include "golden_vectors.inc"

namespace {

using dsp::IirState16;
using dsp::Status;

TEST(Iir, MatchesReferenceOutputs) {
    const std::vector<int16_t> x(std::begin(golden::Input), std::end(golden::Input));
    const int len = static_cast<int>(x.size());
    double taps[6];
    ASSERT_EQ(dsp::IirGenLowpass(0.225, 0.0, 2, taps, dsp::IirType::kButterworth), Status::kOk);
    std::unique_ptr<IirState16> iir;
    ASSERT_EQ(IirState16::Create(taps, 2, nullptr, &iir), Status::kOk);
    std::vector<int16_t> y(len);
    ASSERT_EQ(iir->Filter(x.data(), y.data(), len, 0), Status::kOk);
    ExpectRoundedReference(y, golden::IirDoubleOut);

    // Single-precision taps with a starting state: the delay line is the transposed direct
    // form II state, the same state the reference takes as its initial conditions.
    float zi[4];
    // The state must have the element type of the taps: RefusesBadArguments shows a double state
    // refused by a filter made from float taps.
    for (int j = 0; j < 4; ++j) zi[j] = static_cast<float>(golden::IirSingleZi[j]);
    ASSERT_EQ(IirState16::Create(golden::IirSingleTaps, 4, nullptr, &iir), Status::kOk);
    ASSERT_EQ(iir->SetDelayLine(zi), Status::kOk);
    std::vector<int16_t> inPlace = x;
    // The split must not show in the output, so the second call has to go on from the delay line
    // the first one left.
    ASSERT_EQ(iir->FilterInPlace(inPlace.data(), len / 2, 0), Status::kOk);
    ASSERT_EQ(iir->FilterInPlace(inPlace.data() + len / 2, len - len / 2, 0), Status::kOk);
    ExpectRoundedReference(inPlace, golden::IirSingleOut);
}

TEST(Iir, NormalisesByTheFirstDenominatorTap) {
    // y = (2x + 0.5*y[-1]*2) / 2: a0 = 2 scales every tap.
    const double taps[] = {2.0, 0.0, 2.0, -1.0};
    std::unique_ptr<IirState16> iir;
    ASSERT_EQ(IirState16::Create(taps, 1, nullptr, &iir), Status::kOk);
    // An impulse of 8 gives 16 / 2 = 8, then 8 / 2 = 4 and 4 / 2 = 2.
    int16_t s[3] = {8, 0, 0};
    ASSERT_EQ(iir->FilterInPlace(s, 3, 0), Status::kOk);
    EXPECT_EQ(std::vector<int16_t>(s, s + 3), (std::vector<int16_t>{8, 4, 2}));
}

TEST(Iir, SteadyStateGivesAConstantOutputAtOnce) {
    double taps[6];
    ASSERT_EQ(dsp::IirGenLowpass(0.225, 0.0, 2, taps, dsp::IirType::kButterworth), Status::kOk);
    std::unique_ptr<IirState16> iir;
    ASSERT_EQ(IirState16::Create(taps, 2, nullptr, &iir), Status::kOk);
    // The low-pass passes a constant unchanged, so with the state settled beforehand there is no
    // start-up transient.
    ASSERT_EQ(iir->SetSteadyState(-1234), Status::kOk);
    std::vector<int16_t> flat(50, -1234);
    ASSERT_EQ(iir->FilterInPlace(flat.data(), 50, 0), Status::kOk);
    EXPECT_EQ(flat, std::vector<int16_t>(50, -1234));

    // A pure integrator has no steady state.
    const double integrator[] = {1.0, 0.0, 1.0, -1.0};
    // Here y = x + y[-1]: the denominator taps sum to 1 - 1 = 0, and a constant nonzero input
    // would grow without end.
    ASSERT_EQ(IirState16::Create(integrator, 1, nullptr, &iir), Status::kOk);
    EXPECT_EQ(iir->SetSteadyState(5), Status::kBadArg);
}

TEST(Iir, RefusesBadArguments) {
    const double zeroA0[] = {1.0, 1.0, 0.0, 1.0};
    const float f[] = {1.0f, 0.0f, 1.0f, 0.0f};
    std::unique_ptr<IirState16> iir;
    // For order 1 the third tap is a0, the divisor of all the others.
    EXPECT_EQ(IirState16::Create(zeroA0, 1, nullptr, &iir), Status::kDivByZero);
    EXPECT_EQ(IirState16::Create(zeroA0, 0, nullptr, &iir), Status::kSize);
    EXPECT_EQ(iir, nullptr);
    ASSERT_EQ(IirState16::Create(f, 1, nullptr, &iir), Status::kOk);
    const double d[] = {1.0};
    EXPECT_EQ(iir->SetDelayLine(d), Status::kBadArg);
    int16_t s = 1;
    EXPECT_EQ(iir->Filter(&s, &s, 0, 0), Status::kSize);
}

}  // namespace
