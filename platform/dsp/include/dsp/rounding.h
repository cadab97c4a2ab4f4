// Conversion of a computed value to a 16-bit sample: scaled by 2^-scale, rounded to the
// nearest integer with ties to even, saturated to [-32768, 32767]. NaN gives 0.
#pragma once

#include <cmath>
#include <cstdint>

namespace dsp {

inline int16_t RoundSaturate16(double v) {
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    // The default floating-point environment rounds to nearest, ties to even.
    return static_cast<int16_t>(std::nearbyint(v));
}

inline int16_t ScaleRoundSaturate16(double v, int scale) {
    return RoundSaturate16(scale == 0 ? v : std::ldexp(v, -scale));
}

}  // namespace dsp
