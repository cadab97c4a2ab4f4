/*
 * Checks the 16-bit vector operations: adding, scaled adding and dividing, and absolute values.
 * Results that do not fit are held at 32767 or -32768, and scaled results are rounded half to
 * even. Several operations overwrite their input, so the tests copy the case data first or go on
 * from the previous result.
 */
#include "dsp/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using dsp::Status;
using V = std::vector<int16_t>;

TEST(Vector, AddsSaturate) {
    V s = {1, 32000, -32000, -5};
    ASSERT_EQ(dsp::AddC16(1000, s.data(), 4), Status::kOk);
    EXPECT_EQ(s, (V{1001, 32767, -31000, 995}));
    // This starts from the saturated values: 32767 - 2000 = 30767, with nothing kept of the 33000
    // that was cut.
    ASSERT_EQ(dsp::AddC16(-2000, s.data(), 4), Status::kOk);
    EXPECT_EQ(s, (V{-999, 30767, -32768, -1005}));
    // Longer than the eight-at-a-time steps, with a tail.
    V longer(19), want(19);
    // Nineteen values make two steps of eight and a tail of three.
    for (int i = 0; i < 19; ++i) {
        longer[i] = static_cast<int16_t>(i * 3641 - 32768);
        want[i] = static_cast<int16_t>(std::min(32767, longer[i] + 2500));
    }
    ASSERT_EQ(dsp::AddC16(2500, longer.data(), 19), Status::kOk);
    EXPECT_EQ(longer, want);

    const V a = {20000, -20000, 3, -1};
    const V b = {20000, -20000, -3, 0};
    V d(4);
    ASSERT_EQ(dsp::Add16(a.data(), b.data(), d.data(), 4), Status::kOk);
    EXPECT_EQ(d, (V{32767, -32768, 0, -1}));
}

TEST(Vector, ScaledOperationsRoundHalfToEven) {
    struct Case {
        int scale;
        V src, srcDst, expected;
    };
    // The sum is divided by 2^scale, then rounded: 3 / 2 = 1.5 gives 2, and 10 / 4 = 2.5 also
    // gives 2. At scale 1, 30000 + 30000 must come out as 30000, so the sum may not saturate
    // before it is scaled.
    const Case adds[] = {
        {0, {30000, 1, -30000}, {30000, 2, -30000}, {32767, 3, -32768}},
        {1, {1, 2, -1, -2, 30000}, {0, 1, 0, -1, 30000}, {0, 2, 0, -2, 30000}},
        {2, {3, 5, 7}, {3, 5, 7}, {2, 2, 4}},
    };
    for (const Case& c : adds) {
        SCOPED_TRACE(c.scale);
        V s = c.srcDst;
        ASSERT_EQ(dsp::Add16Sfs(c.src.data(), s.data(), static_cast<int>(s.size()), c.scale),
                  Status::kOk);
        EXPECT_EQ(s, c.expected);
    }
    struct Div {
        int16_t divisor;
        int scale;
        V in, expected;
    };
    // The quotient is divided by 2^scale as well, so scale -1 doubles it: 20000 becomes 40000 and
    // saturates. A negative divisor keeps the same rounding: 3 / -2 = -1.5 gives -2.
    const Div divs[] = {
        {3, 0, {9, 10, 11, -10, -11, 32767}, {3, 3, 4, -3, -4, 10922}},
        {2, 0, {1, 3, 5, -1, -3}, {0, 2, 2, 0, -2}},
        {-2, 0, {1, 3, -5}, {0, -2, 2}},
        {1, -1, {20000, -20000, 3}, {32767, -32768, 6}},
        {3, 1, {9, 3}, {2, 0}},  // 1.5 -> 2, 0.5 -> 0
    };
    for (const Div& c : divs) {
        SCOPED_TRACE(testing::Message() << c.divisor << " scale " << c.scale);
        V s = c.in;
        ASSERT_EQ(dsp::DivC16Sfs(c.divisor, s.data(), static_cast<int>(s.size()), c.scale),
                  Status::kOk);
        EXPECT_EQ(s, c.expected);
    }
}

TEST(Vector, AbsSaturatesTheMostNegativeValue) {
    // The magnitude 32768 is one more than 16 bits can hold.
    V s = {-32768, -1, 0, 5};
    ASSERT_EQ(dsp::Abs16(s.data(), 4), Status::kOk);
    EXPECT_EQ(s, (V{32767, 1, 0, 5}));
}

TEST(Vector, RefusesBadArguments) {
    V s = {1, 2};
    EXPECT_EQ(dsp::DivC16Sfs(0, s.data(), 2, 0), Status::kDivByZero);
    EXPECT_EQ(dsp::AddC16(1, s.data(), 0), Status::kSize);
    EXPECT_EQ(dsp::Add16(s.data(), nullptr, s.data(), 2), Status::kNullPtr);
    EXPECT_EQ(dsp::Abs16(nullptr, 2), Status::kNullPtr);
    // The refused calls must leave the data as it was.
    EXPECT_EQ(s, (V{1, 2}));
}

}  // namespace
