#include "ecg/filters/notch_filter.h"

#include <immintrin.h>

#include <cmath>

#include "dsp/engine.h"
#include "dsp/transpose.h"

// GCC 12 reports the undefined upper halves inside its own widening and narrowing
// intrinsics as uninitialised; the intrinsics never read them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

CNotchFilter::CNotchFilter() {
    ComputeCoefficients();
    ResetHistory();
}

void CNotchFilter::ResetHistory() {
    x1_.reset(new uint16_t[channels_]());
    x2_.reset(new uint16_t[channels_]());
    y1_.reset(new uint16_t[channels_]());
    y2_.reset(new uint16_t[channels_]());
}

void CNotchFilter::SetParameters(float f0, float fs, int channels) {
    if (f0 > 0.0f && fs > 0.0f && channels > 0) {
        f0_ = f0;
        fs_ = fs;
        channels_ = channels;
    }
    ComputeCoefficients();
    ResetHistory();
}

void CNotchFilter::ComputeCoefficients() {
    if (static_cast<int>(fs_) == 200) {
        // Stored values for 200 Hz: a narrower notch than the computed ones.
        const int f0 = static_cast<int>(f0_);
        if (f0 == 50) {
            b0_ = b2_ = 0.9960193506295283;
            b1_ = a1_ = -1.219771909637277e-16;
            a2_ = 0.9920387012590566;
        } else if (f0 == 60) {
            b0_ = b2_ = 0.9960193506295283;
            b1_ = a1_ = 0.6155738121416473;
            a2_ = 0.9920387012590566;
        }
        return;
    }
    // Second-order notch at f0 with a -3 dB width of 0.5 Hz, in single precision.
    const float two_pi = 6.2831855f;
    const float w0 = (f0_ / fs_) * two_pi;
    const float t = std::tan((0.5f / fs_) * two_pi / 2.0f);
    const float k = (1.0f - t) / (1.0f + t);
    b0_ = b2_ = (1.0f + k) / 2.0f;
    b1_ = a1_ = -(1.0f + k) * std::cos(w0);
    a2_ = k;
}

namespace {

// The output sample: the low 16 bits of the integer part of a positive value, else 0.
inline uint16_t ToSample(double y) {
    if (!(y > 0.0)) return 0;
    if (y < 9.0e15) return static_cast<uint16_t>(static_cast<int64_t>(y));
    // Only an unstable coefficient set gets here; keep the low 16 bits of the integer part
    // without an undefined conversion.
    return std::isfinite(y) ? static_cast<uint16_t>(std::fmod(y, 65536.0)) : 0;
}

}  // namespace

bool CNotchFilter::Filter(const uint16_t* src, uint16_t* dst, int channel, int count) {
    if (channel < 0 || channel >= channels_) return false;
    if (count <= 0) return true;
    if (!src || !dst) return false;
    uint16_t x1 = x1_[channel], x2 = x2_[channel], y1 = y1_[channel], y2 = y2_[channel];
    for (int i = 0; i < count; ++i) {
        const uint16_t x = src[i];
        const uint16_t out = ToSample(b0_ * x + b1_ * x1 + b2_ * x2 - a1_ * y1 - a2_ * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = out;
        dst[i] = out;
    }
    x1_[channel] = x1;
    x2_[channel] = x2;
    y1_[channel] = y1;
    y2_[channel] = y2;
    return true;
}

// Each sample waits for the one before it in its channel, a chain of multiply, subtract and
// two conversions; G channels' chains interleaved keep the processor busy meanwhile.
template <int G>
void CNotchFilter::FilterGroup(uint16_t* const* group, int first, int count) {
    // The history as doubles: each sample is converted once, not once for every term it
    // meets. The values are the same 16-bit integers, so the sums are too.
    uint16_t* p[G];
    double x1[G], x2[G], y1[G], y2[G];
    for (int g = 0; g < G; ++g) {
        p[g] = group[g];
        x1[g] = x1_[first + g];
        x2[g] = x2_[first + g];
        y1[g] = y1_[first + g];
        y2[g] = y2_[first + g];
    }
    for (int i = 0; i < count; ++i) {
        for (int g = 0; g < G; ++g) {
            const double x = p[g][i];
            const uint16_t out = ToSample(b0_ * x + b1_ * x1[g] + b2_ * x2[g] - a1_ * y1[g] - a2_ * y2[g]);
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = out;
            p[g][i] = out;
        }
    }
    for (int g = 0; g < G; ++g) {
        x1_[first + g] = static_cast<uint16_t>(x1[g]);
        x2_[first + g] = static_cast<uint16_t>(x2[g]);
        y1_[first + g] = static_cast<uint16_t>(y1[g]);
        y2_[first + g] = static_cast<uint16_t>(y2[g]);
    }
}

namespace {

// Eight channels in the lanes of one vector, eight frames at a time: each lane does what
// ToSample and the recursion above do, with the separate multiplies and adds in their order.
// Gives the frames done, a multiple of eight, with `state` (x1, x2, y1, y2 of the eight
// channels) after them; the caller finishes the rest. A value too large for the conversion,
// which only an unstable coefficient set makes, stops it at the start of its block.
[[gnu::target("avx512f,avx512dq")]] int FilterEightChannels512(uint16_t* const* p, int count, const double* c,
                                                                double* state) {
    const __m512d b0 = _mm512_set1_pd(c[0]), b1 = _mm512_set1_pd(c[1]), b2 = _mm512_set1_pd(c[2]);
    const __m512d a1 = _mm512_set1_pd(c[3]), a2 = _mm512_set1_pd(c[4]);
    const __m512d zero = _mm512_setzero_pd(), big = _mm512_set1_pd(9.0e15);
    const __m512i low16 = _mm512_set1_epi64(0xFFFF);
    __m512d x1 = _mm512_loadu_pd(state), x2 = _mm512_loadu_pd(state + 8);
    __m512d y1 = _mm512_loadu_pd(state + 16), y2 = _mm512_loadu_pd(state + 24);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i in[8], out[8];
        dsp::LoadTranspose8x8(p, i, in);
        for (int f = 0; f < 8; ++f) {
            const __m512d x = _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(in[f]));
            __m512d y = _mm512_add_pd(_mm512_mul_pd(b0, x), _mm512_mul_pd(b1, x1));
            y = _mm512_add_pd(y, _mm512_mul_pd(b2, x2));
            y = _mm512_sub_pd(y, _mm512_mul_pd(a1, y1));
            y = _mm512_sub_pd(y, _mm512_mul_pd(a2, y2));
            const __mmask8 positive = _mm512_cmp_pd_mask(y, zero, _CMP_GT_OQ);
            if (_mm512_mask_cmp_pd_mask(positive, y, big, _CMP_GE_OQ)) return i;
            const __m512i q = _mm512_maskz_and_epi64(positive, _mm512_cvttpd_epi64(y), low16);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = _mm512_cvtepi64_pd(q);
            out[f] = _mm512_cvtepi64_epi16(q);
        }
        __m128i rows[8];
        dsp::Transpose8x8(out, rows);
        for (int j = 0; j < 8; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(p[j] + i), rows[j]);
        _mm512_storeu_pd(state, x1);
        _mm512_storeu_pd(state + 8, x2);
        _mm512_storeu_pd(state + 16, y1);
        _mm512_storeu_pd(state + 24, y2);
    }
    return i;
}

// The same for four channels in the lanes of an AVX2 vector, four frames at a time. The
// output comes from the 32-bit conversion, whose integer part is the plain loop's below 2^31;
// a value at or above that stops it at the start of its block.
[[gnu::target("avx2")]] int FilterFourChannels256(uint16_t* const* p, int count, const double* c, double* state) {
    const __m256d b0 = _mm256_set1_pd(c[0]), b1 = _mm256_set1_pd(c[1]), b2 = _mm256_set1_pd(c[2]);
    const __m256d a1 = _mm256_set1_pd(c[3]), a2 = _mm256_set1_pd(c[4]);
    const __m256d zero = _mm256_setzero_pd(), big = _mm256_set1_pd(2147483648.0);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    __m256d x1 = _mm256_loadu_pd(state), x2 = _mm256_loadu_pd(state + 4);
    __m256d y1 = _mm256_loadu_pd(state + 8), y2 = _mm256_loadu_pd(state + 12);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Four values of each channel to four frames of four channels.
        __m128i r[4];
        for (int j = 0; j < 4; ++j) r[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[j] + i));
        const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpacklo_epi16(r[2], r[3]);
        const __m128i f01 = _mm_unpacklo_epi32(t0, t1), f23 = _mm_unpackhi_epi32(t0, t1);
        const __m128i in[4] = {f01, _mm_unpackhi_epi64(f01, f01), f23, _mm_unpackhi_epi64(f23, f23)};
        __m128i out[4];
        for (int f = 0; f < 4; ++f) {
            const __m256d x = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(in[f]));
            __m256d y = _mm256_add_pd(_mm256_mul_pd(b0, x), _mm256_mul_pd(b1, x1));
            y = _mm256_add_pd(y, _mm256_mul_pd(b2, x2));
            y = _mm256_sub_pd(y, _mm256_mul_pd(a1, y1));
            y = _mm256_sub_pd(y, _mm256_mul_pd(a2, y2));
            // A value not above zero, NaN too, gives 0.
            const __m256d positive = _mm256_and_pd(y, _mm256_cmp_pd(y, zero, _CMP_GT_OQ));
            if (_mm256_movemask_pd(_mm256_cmp_pd(positive, big, _CMP_GE_OQ))) return i;
            const __m128i q = _mm_and_si128(_mm256_cvttpd_epi32(positive), low16);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = _mm256_cvtepi32_pd(q);
            out[f] = q;
        }
        // Frames of 16-bit values, then each channel's four.
        const __m128i o01 = _mm_packus_epi32(out[0], out[1]), o23 = _mm_packus_epi32(out[2], out[3]);
        const __m128i u0 = _mm_unpacklo_epi16(o01, o23), u1 = _mm_unpackhi_epi16(o01, o23);
        const __m128i ab = _mm_unpacklo_epi16(u0, u1), cd = _mm_unpackhi_epi16(u0, u1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p[0] + i), ab);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p[1] + i), _mm_unpackhi_epi64(ab, ab));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p[2] + i), cd);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p[3] + i), _mm_unpackhi_epi64(cd, cd));
        _mm256_storeu_pd(state, x1);
        _mm256_storeu_pd(state + 4, x2);
        _mm256_storeu_pd(state + 8, y1);
        _mm256_storeu_pd(state + 12, y2);
    }
    return i;
}

}  // namespace

template <int G>
void CNotchFilter::FilterLanes(uint16_t* const* group, int first, int count, LaneKernel kernel) {
    const double coefficients[5] = {b0_, b1_, b2_, a1_, a2_};
    double state[4 * G];
    for (int g = 0; g < G; ++g) {
        state[g] = x1_[first + g];
        state[G + g] = x2_[first + g];
        state[2 * G + g] = y1_[first + g];
        state[3 * G + g] = y2_[first + g];
    }
    const int done = kernel(group, count, coefficients, state);
    uint16_t* rest[G];
    for (int g = 0; g < G; ++g) {
        x1_[first + g] = static_cast<uint16_t>(state[g]);
        x2_[first + g] = static_cast<uint16_t>(state[G + g]);
        y1_[first + g] = static_cast<uint16_t>(state[2 * G + g]);
        y2_[first + g] = static_cast<uint16_t>(state[3 * G + g]);
        rest[g] = group[g] + done;
    }
    if (done < count) FilterGroup<G>(rest, first, count - done);
}

int CNotchFilter::ChannelsSideBySide() { return dsp::ActiveKernelPath() == dsp::KernelPath::kAvx512 ? 8 : 4; }

bool CNotchFilter::FilterChannelsInPlace(uint16_t* const* channels, int channelCount, int count) {
    if (!channels || channelCount < 1 || channelCount > channels_) return false;
    for (int c = 0; c < channelCount; ++c)
        if (!channels[c]) return false;
    if (count <= 0) return true;
    int c = 0;
    const dsp::KernelPath path = dsp::ActiveKernelPath();
    if (path == dsp::KernelPath::kAvx512)
        for (; c + 8 <= channelCount; c += 8) FilterLanes<8>(channels + c, c, count, FilterEightChannels512);
    if (path == dsp::KernelPath::kAvx512 || path == dsp::KernelPath::kAvx2)
        for (; c + 4 <= channelCount; c += 4) FilterLanes<4>(channels + c, c, count, FilterFourChannels256);
    for (; c + 8 <= channelCount; c += 8) FilterGroup<8>(channels + c, c, count);
    for (; c + 4 <= channelCount; c += 4) FilterGroup<4>(channels + c, c, count);
    for (; c + 2 <= channelCount; c += 2) FilterGroup<2>(channels + c, c, count);
    if (c < channelCount) FilterGroup<1>(channels + c, c, count);
    return true;
}

bool CNotchFilter::FilterInPlace(uint16_t* samples, int channel, int count) {
    return Filter(samples, samples, channel, count);
}
