// Transposing 8 x 8 blocks of 16-bit values, for code that works on several signals side by
// side: row j of the block is 8 consecutive values of signal j.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace dsp {

// out[i] holds value i of every row: out[i] lane j = rows[j][i].
[[gnu::always_inline]] inline void Transpose8x8(const __m128i* rows, __m128i* out) {
    __m128i t[8], u[8];
    for (int j = 0; j < 4; ++j) {
        t[2 * j] = _mm_unpacklo_epi16(rows[2 * j], rows[2 * j + 1]);
        t[2 * j + 1] = _mm_unpackhi_epi16(rows[2 * j], rows[2 * j + 1]);
    }
    for (int q = 0; q < 2; ++q) {
        const __m128i* tq = t + 4 * q;
        u[4 * q + 0] = _mm_unpacklo_epi32(tq[0], tq[2]);  // values 0, 1
        u[4 * q + 1] = _mm_unpackhi_epi32(tq[0], tq[2]);  // values 2, 3
        u[4 * q + 2] = _mm_unpacklo_epi32(tq[1], tq[3]);  // values 4, 5
        u[4 * q + 3] = _mm_unpackhi_epi32(tq[1], tq[3]);  // values 6, 7
    }
    for (int m = 0; m < 4; ++m) {
        out[2 * m] = _mm_unpacklo_epi64(u[m], u[4 + m]);
        out[2 * m + 1] = _mm_unpackhi_epi64(u[m], u[4 + m]);
    }
}

// Loads row j from base[j] + offset, then transposes.
[[gnu::always_inline]] inline void LoadTranspose8x8(const uint16_t* const* base, int offset, __m128i* out) {
    __m128i rows[8];
    for (int j = 0; j < 8; ++j) rows[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base[j] + offset));
    Transpose8x8(rows, out);
}

}  // namespace dsp
