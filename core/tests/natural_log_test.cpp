/*
 * Checks NaturalLog at ordinary values, at 10 against a long double logarithm rounded once to
 * float, and at zero, a negative number and infinity.
 */
#include "core/natural_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NaturalLog, RoundsTheWideResultOnceAndKeepsTheSpecialValues) {
    EXPECT_EQ(NaturalLog(1.0f), 0.0f);
    // The float nearest to e is not e itself, so a few units of rounding are allowed.
    EXPECT_FLOAT_EQ(NaturalLog(static_cast<float>(M_E)), 1.0f);
    // Rounded from the exact value, not from a float computation.
    EXPECT_EQ(NaturalLog(10.0f), static_cast<float>(std::log(10.0L)));
    EXPECT_EQ(NaturalLog(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(NaturalLog(-1.0f)));
    EXPECT_EQ(NaturalLog(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}
