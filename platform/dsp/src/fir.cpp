#include "dsp/fir.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "dsp/engine.h"
#include "dsp/rounding.h"

// The vector helpers below are always inlined into functions built for their instruction
// set, so no vector ever crosses a call boundary whose ABI the note warns about.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 reports the undefined upper half inside its own widening intrinsic as maybe
// uninitialised; the intrinsic never reads it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace dsp {
namespace {

constexpr int kChunk = 4096;

typedef double V8 __attribute__((vector_size(64)));
typedef double V4 __attribute__((vector_size(32)));
typedef double V2 __attribute__((vector_size(16)));

template <typename V>
[[gnu::always_inline]] inline V Load(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void Store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// In every kernel x points at the oldest input that output 0 needs: output i reads
// x[i .. i + n - 1], and x[i + n - 1 - k] meets tap k. Each output sees exactly the operations
// of the scalar loops, in the same order, however many outputs a kernel computes at once.

// Plain: acc += h[k] * x(i - k) for k = 0 .. n-1.
inline double PlainOne(const double* h, int n, const double* base) {
    double acc = 0.0;
    for (int k = 0; k < n; ++k) acc += h[k] * base[-k];
    return acc;
}

// Symmetric taps: acc += h[k] * (x(i - k) + x(i - (n - 1 - k))) for each mirrored pair, then the
// centre tap of an odd count. The pair sum of two integers is exact.
inline double SymmetricOne(const double* h, int n, const double* base) {
    const int pairs = n / 2;
    double acc = 0.0;
    for (int k = 0; k < pairs; ++k) acc += h[k] * (base[-k] + base[k - (n - 1)]);
    if (n & 1) acc += h[pairs] * base[-pairs];
    return acc;
}

template <typename V>
[[gnu::always_inline]] inline void Convolve(const double* h, int n, const double* x, int count,
                                            double* y) {
    constexpr int kLanes = sizeof(V) / sizeof(double);
    constexpr int kStep = 4 * kLanes;
    int i = 0;
    for (; i + kStep <= count; i += kStep) {
        V a0 = {}, a1 = {}, a2 = {}, a3 = {};
        const double* base = x + i + (n - 1);
        for (int k = 0; k < n; ++k) {
            const double c = h[k];
            const double* q = base - k;
            a0 += c * Load<V>(q);
            a1 += c * Load<V>(q + kLanes);
            a2 += c * Load<V>(q + 2 * kLanes);
            a3 += c * Load<V>(q + 3 * kLanes);
        }
        Store(y + i, a0);
        Store(y + i + kLanes, a1);
        Store(y + i + 2 * kLanes, a2);
        Store(y + i + 3 * kLanes, a3);
    }
    for (; i < count; ++i) y[i] = PlainOne(h, n, x + i + (n - 1));
}

template <typename V>
[[gnu::always_inline]] inline void ConvolveSymmetric(const double* h, int n, const double* x,
                                                     int count, double* y) {
    constexpr int kLanes = sizeof(V) / sizeof(double);
    constexpr int kStep = 4 * kLanes;
    const int pairs = n / 2;
    int i = 0;
    for (; i + kStep <= count; i += kStep) {
        V a0 = {}, a1 = {}, a2 = {}, a3 = {};
        const double* base = x + i + (n - 1);
        for (int k = 0; k < pairs; ++k) {
            const double c = h[k];
            const double* p = base - k;
            const double* q = x + i + k;
            a0 += c * (Load<V>(p) + Load<V>(q));
            a1 += c * (Load<V>(p + kLanes) + Load<V>(q + kLanes));
            a2 += c * (Load<V>(p + 2 * kLanes) + Load<V>(q + 2 * kLanes));
            a3 += c * (Load<V>(p + 3 * kLanes) + Load<V>(q + 3 * kLanes));
        }
        if (n & 1) {
            const double c = h[pairs];
            const double* p = base - pairs;
            a0 += c * Load<V>(p);
            a1 += c * Load<V>(p + kLanes);
            a2 += c * Load<V>(p + 2 * kLanes);
            a3 += c * Load<V>(p + 3 * kLanes);
        }
        Store(y + i, a0);
        Store(y + i + kLanes, a1);
        Store(y + i + 2 * kLanes, a2);
        Store(y + i + 3 * kLanes, a3);
    }
    for (; i < count; ++i) y[i] = SymmetricOne(h, n, x + i + (n - 1));
}

// Symmetric single-precision taps, from 32-bit integer inputs, with fused multiply-adds. The
// pair sum of two 16-bit samples is an exact integer, and a float tap (24 significant bits)
// times it (at most 17 bits) is exact in double, so the fused operation rounds exactly as the
// separate multiply and add of SymmetricOne do; the integer inputs halve the loads.
__attribute__((target("avx512f,fma"), always_inline)) inline __m512d PairSum512(const int32_t* p,
                                                                            const int32_t* q) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    return _mm512_cvtepi32_pd(_mm256_add_epi32(a, b));
}

__attribute__((target("avx512f,fma"), always_inline)) inline __m512d Widen512(const int32_t* p) {
    return _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

__attribute__((target("avx512f,fma"))) void ConvolveSymmetricExact512(const double* h, int n,
                                                                      const int32_t* x,
                                                                      int count, double* y) {
    const int pairs = n / 2;
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        const int32_t* base = x + i + (n - 1);
        for (int k = 0; k < pairs; ++k) {
            const __m512d c = _mm512_set1_pd(h[k]);
            const int32_t* p = base - k;
            const int32_t* q = x + i + k;
            a0 = _mm512_fmadd_pd(c, PairSum512(p, q), a0);
            a1 = _mm512_fmadd_pd(c, PairSum512(p + 8, q + 8), a1);
            a2 = _mm512_fmadd_pd(c, PairSum512(p + 16, q + 16), a2);
            a3 = _mm512_fmadd_pd(c, PairSum512(p + 24, q + 24), a3);
        }
        if (n & 1) {
            const __m512d c = _mm512_set1_pd(h[pairs]);
            const int32_t* p = base - pairs;
            a0 = _mm512_fmadd_pd(c, Widen512(p), a0);
            a1 = _mm512_fmadd_pd(c, Widen512(p + 8), a1);
            a2 = _mm512_fmadd_pd(c, Widen512(p + 16), a2);
            a3 = _mm512_fmadd_pd(c, Widen512(p + 24), a3);
        }
        _mm512_storeu_pd(y + i, a0);
        _mm512_storeu_pd(y + i + 8, a1);
        _mm512_storeu_pd(y + i + 16, a2);
        _mm512_storeu_pd(y + i + 24, a3);
    }
    for (; i < count; ++i) {
        const int32_t* base = x + i + (n - 1);
        double acc = 0.0;
        for (int k = 0; k < pairs; ++k) acc += h[k] * static_cast<double>(base[-k] + base[k - (n - 1)]);
        if (n & 1) acc += h[pairs] * static_cast<double>(base[-pairs]);
        y[i] = acc;
    }
}

__attribute__((target("avx512f"))) void Convolve512(const double* h, int n, const double* x,
                                                    int count, double* y) {
    Convolve<V8>(h, n, x, count, y);
}
__attribute__((target("avx2"))) void Convolve256(const double* h, int n, const double* x,
                                                 int count, double* y) {
    Convolve<V4>(h, n, x, count, y);
}
void Convolve128(const double* h, int n, const double* x, int count, double* y) {
    Convolve<V2>(h, n, x, count, y);
}
__attribute__((target("avx512f"))) void ConvolveSymmetric512(const double* h, int n,
                                                             const double* x, int count,
                                                             double* y) {
    ConvolveSymmetric<V8>(h, n, x, count, y);
}
__attribute__((target("avx2"))) void ConvolveSymmetric256(const double* h, int n,
                                                          const double* x, int count,
                                                          double* y) {
    ConvolveSymmetric<V4>(h, n, x, count, y);
}
void ConvolveSymmetric128(const double* h, int n, const double* x, int count, double* y) {
    ConvolveSymmetric<V2>(h, n, x, count, y);
}

using ConvolveFn = void (*)(const double*, int, const double*, int, double*);

using ConvolveIntFn = void (*)(const double*, int, const int32_t*, int, double*);

struct Kernels {
    ConvolveFn plain;
    ConvolveFn symmetric;
    // Symmetric taps whose products with pair sums are exact, from integer inputs; null when
    // the processor has no such path (symmetric then serves).
    ConvolveIntFn symmetricExact;
};

Kernels PickKernels() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
        const bool fma = __builtin_cpu_supports("fma");
        return {Convolve512, ConvolveSymmetric512, fma ? ConvolveSymmetricExact512 : nullptr};
    }
    if (__builtin_cpu_supports("avx2")) return {Convolve256, ConvolveSymmetric256, nullptr};
    return {Convolve128, ConvolveSymmetric128, nullptr};
}

const Kernels& Convolver() {
    static const Kernels kernels = PickKernels();
    return kernels;
}

}  // namespace

void Initialize() { (void)Convolver(); }

bool FirState16::UsesIntegerInputs() const {
    return symmetric_ && precision_ == TapPrecision::kSingle &&
           Convolver().symmetricExact != nullptr;
}

Status FirState16::Create(const double* taps, int tapCount, const int16_t* delayLine,
                          std::unique_ptr<FirState16>* out) {
    if (!taps || !out) return Status::kNullPtr;
    if (tapCount < 1) return Status::kSize;
    for (int k = 0; k < tapCount; ++k)
        if (!std::isfinite(taps[k])) return Status::kBadArg;
    std::unique_ptr<FirState16> s(new FirState16);
    s->precision_ = TapPrecision::kDouble;
    s->taps_.assign(taps, taps + tapCount);
    Status st = s->Init(tapCount, delayLine);
    if (st == Status::kOk) *out = std::move(s);
    return st;
}

Status FirState16::Create(const float* taps, int tapCount, const int16_t* delayLine,
                          std::unique_ptr<FirState16>* out) {
    if (!taps || !out) return Status::kNullPtr;
    if (tapCount < 1) return Status::kSize;
    for (int k = 0; k < tapCount; ++k)
        if (!std::isfinite(taps[k])) return Status::kBadArg;
    std::unique_ptr<FirState16> s(new FirState16);
    s->precision_ = TapPrecision::kSingle;
    s->taps32_.assign(taps, taps + tapCount);
    s->taps_.assign(taps, taps + tapCount);
    Status st = s->Init(tapCount, delayLine);
    if (st == Status::kOk) *out = std::move(s);
    return st;
}

Status FirState16::Init(int tapCount, const int16_t* delayLine) {
    symmetric_ = true;
    for (int k = 0; k < tapCount / 2; ++k)
        if (taps_[k] != taps_[tapCount - 1 - k]) symmetric_ = false;
    // Padding of 32 doubles lets the widest fast path read a full step past the chunk.
    work_.assign(static_cast<size_t>(tapCount - 1) + kChunk, 0.0);
    work32_.assign(static_cast<size_t>(tapCount - 1) + kChunk, 0);
    out_.assign(kChunk, 0.0);
    oldest_ = 0;
    if (delayLine) return SetDelayLine(delayLine);
    return Status::kOk;
}

Status FirState16::SetDelayLine(const int16_t* values) {
    if (!values) return Status::kNullPtr;
    const int n = TapCount();
    // values[j] = x[-1-j]; work_[n-2-j] = x[-1-j].
    for (int j = 0; j + 1 < n; ++j) work_[n - 2 - j] = work32_[n - 2 - j] = values[j];
    oldest_ = values[n - 1];
    return Status::kOk;
}

Status FirState16::GetDelayLine(int16_t* values) const {
    if (!values) return Status::kNullPtr;
    const int n = TapCount();
    for (int j = 0; j + 1 < n; ++j)
        values[j] = static_cast<int16_t>(UsesIntegerInputs() ? work32_[n - 2 - j] : work_[n - 2 - j]);
    values[n - 1] = oldest_;
    return Status::kOk;
}

Status FirState16::GetTaps(double* taps) const {
    if (!taps) return Status::kNullPtr;
    if (precision_ != TapPrecision::kDouble) return Status::kBadArg;
    std::copy(taps_.begin(), taps_.end(), taps);
    return Status::kOk;
}

Status FirState16::GetTaps(float* taps) const {
    if (!taps) return Status::kNullPtr;
    if (precision_ != TapPrecision::kSingle) return Status::kBadArg;
    std::copy(taps32_.begin(), taps32_.end(), taps);
    return Status::kOk;
}

Status FirState16::Filter(const int16_t* src, int16_t* dst, int len, int scale) {
    if (!src || !dst) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    const int n = TapCount();
    const int hist = n - 1;
    double* w = work_.data();
    const Kernels& kernels = Convolver();
    const ConvolveIntFn exact = UsesIntegerInputs() ? kernels.symmetricExact : nullptr;
    const ConvolveFn convolve = symmetric_ ? kernels.symmetric : kernels.plain;
    int32_t* w32 = work32_.data();
    for (int start = 0; start < len; start += kChunk) {
        const int count = std::min(kChunk, len - start);
        if (exact) {
            for (int i = 0; i < count; ++i) w32[hist + i] = src[start + i];
            exact(taps_.data(), n, w32, count, out_.data());
        } else {
            for (int i = 0; i < count; ++i) w[hist + i] = src[start + i];
            convolve(taps_.data(), n, w, count, out_.data());
        }
        for (int i = 0; i < count; ++i) dst[start + i] = ScaleRoundSaturate16(out_[i], scale);
        // The newest n-1 inputs become the history of the next chunk.
        if (exact) {
            oldest_ = static_cast<int16_t>(w32[count - 1]);
            if (hist > 0) std::memmove(w32, w32 + count, sizeof(int32_t) * hist);
        } else {
            oldest_ = static_cast<int16_t>(w[count - 1]);
            if (hist > 0) std::memmove(w, w + count, sizeof(double) * hist);
        }
    }
    return Status::kOk;
}

}  // namespace dsp
