// Element-wise operations on 16-bit samples. Integer results saturate to [-32768, 32767];
// the scaled forms compute the exact result, multiply it by 2^-scale and round half to even
// before saturating. A length below 1 is refused.
#pragma once

#include <cstdint>

#include "dsp/status.h"

namespace dsp {

// samples[i] = sat(samples[i] + value)
Status AddC16(int16_t value, int16_t* samples, int len);
// dst[i] = sat(a[i] + b[i])
Status Add16(const int16_t* a, const int16_t* b, int16_t* dst, int len);
// srcDst[i] = sat(round((src[i] + srcDst[i]) * 2^-scale))
Status Add16Sfs(const int16_t* src, int16_t* srcDst, int len, int scale);
// samples[i] = sat(round(samples[i] / divisor * 2^-scale)); a divisor of 0 is refused.
Status DivC16Sfs(int16_t divisor, int16_t* samples, int len, int scale);
// samples[i] = |samples[i]|, with -32768 saturating to 32767.
Status Abs16(int16_t* samples, int len);

}  // namespace dsp
