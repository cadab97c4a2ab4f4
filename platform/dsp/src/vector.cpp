#include "dsp/vector.h"

#include <cstdlib>

#include <emmintrin.h>

#include "dsp/rounding.h"

namespace dsp {
namespace {

int16_t Saturate(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

// Rounds v * 2^-scale half to even, on integers so that no precision is lost.
int32_t ScaleInt(int64_t v, int scale) {
    if (scale <= 0) {
        if (v == 0) return 0;
        if (scale < -31) return v > 0 ? 65536 : -65536;
        const int64_t r = v * (int64_t{1} << -scale);
        if (r > 65536) return 65536;
        if (r < -65536) return -65536;
        return static_cast<int32_t>(r);
    }
    if (scale > 40) return 0;
    const int64_t div = int64_t{1} << scale;
    int64_t q = v / div;
    int64_t rem = v % div;
    if (rem < 0) { rem += div; --q; }  // floor division
    const int64_t twice = 2 * rem;
    if (twice > div || (twice == div && (q & 1))) ++q;
    return static_cast<int32_t>(q);
}

}  // namespace

Status AddC16(int16_t value, int16_t* samples, int len) {
    if (!samples) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    // Eight at a time with the processor's saturating add (the same sums), the rest one by one.
    const __m128i add = _mm_set1_epi16(value);
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        auto* p = reinterpret_cast<__m128i*>(samples + i);
        _mm_storeu_si128(p, _mm_adds_epi16(_mm_loadu_si128(p), add));
    }
    for (; i < len; ++i) samples[i] = Saturate(int32_t{samples[i]} + value);
    return Status::kOk;
}

Status Add16(const int16_t* a, const int16_t* b, int16_t* dst, int len) {
    if (!a || !b || !dst) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    for (int i = 0; i < len; ++i) dst[i] = Saturate(int32_t{a[i]} + b[i]);
    return Status::kOk;
}

Status Add16Sfs(const int16_t* src, int16_t* srcDst, int len, int scale) {
    if (!src || !srcDst) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    for (int i = 0; i < len; ++i)
        srcDst[i] = Saturate(ScaleInt(int64_t{src[i]} + srcDst[i], scale));
    return Status::kOk;
}

Status DivC16Sfs(int16_t divisor, int16_t* samples, int len, int scale) {
    if (!samples) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    if (divisor == 0) return Status::kDivByZero;
    for (int i = 0; i < len; ++i) {
        // The quotient is rational; double holds v / d * 2^-scale well enough to round it,
        // but ties must be exact, so round on the integer numerator and denominator.
        int64_t num = samples[i];
        int64_t den = divisor;
        if (den < 0) { num = -num; den = -den; }
        if (scale > 0) {
            if (scale > 40) { samples[i] = 0; continue; }
            den <<= scale;
        } else if (scale < 0) {
            if (scale < -31) { samples[i] = num > 0 ? 32767 : (num < 0 ? -32768 : 0); continue; }
            num *= int64_t{1} << -scale;
        }
        int64_t q = num / den;
        int64_t rem = num % den;
        if (rem < 0) { rem += den; --q; }
        const int64_t twice = 2 * rem;
        if (twice > den || (twice == den && (q & 1))) ++q;
        samples[i] = q > 32767 ? 32767 : (q < -32768 ? -32768 : static_cast<int16_t>(q));
    }
    return Status::kOk;
}

Status Abs16(int16_t* samples, int len) {
    if (!samples) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    for (int i = 0; i < len; ++i) samples[i] = Saturate(std::abs(int32_t{samples[i]}));
    return Status::kOk;
}

}  // namespace dsp
