// Comparison of 16-bit filter outputs with double-precision reference outputs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

// Each output must be the reference rounded half to even and saturated; only where the
// reference lies within a hair of a tie may the other neighbour come out, since the two sums
// are accumulated in different orders.
inline void ExpectRoundedReference(std::span<const int16_t> got, std::span<const double> ref) {
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const double r = std::clamp(ref[i], -32768.0, 32767.0);
        if (got[i] == std::nearbyint(r)) continue;
        const double frac = std::fabs(r - std::trunc(r));
        ASSERT_LT(std::fabs(frac - 0.5), 1e-9) << "sample " << i << " ref " << ref[i];
        ASSERT_LE(std::fabs(got[i] - r), 0.5 + 1e-9) << i;
    }
}
