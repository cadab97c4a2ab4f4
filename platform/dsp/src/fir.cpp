#include "dsp/fir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

#include "dsp/engine.h"
#include "dsp/rounding.h"
#include "dsp/transpose.h"

// The vector helpers below are inlined into the flattened functions built for their
// instruction set, so no vector ever crosses a call boundary whose ABI the note warns about.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 reports the undefined upper half inside its own widening intrinsics as maybe
// uninitialised; the intrinsics never read it.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace dsp {
namespace {

// Outputs per pass. The vector paths cut a pass into one stretch per lane, so each stretch
// also reads the n-1 inputs before it; a longer pass repeats fewer of them.
constexpr int kChunk = 8192;
// Passes shorter than this take the plain loops: building the lanes would cost more than it
// saves.
constexpr int kPlainBelow = 128;

// ---- The plain loops: the definition every path must match ----
//
// `last` points at the input x(i) of the output computed; x(i - k) is last[-k].

double PlainOne(const double* h, int n, const int16_t* last) {
    double acc = 0.0;
    for (int k = 0; k < n; ++k) acc += h[k] * static_cast<double>(last[-k]);
    return acc;
}

// The pair sum of two 16-bit samples is exact in double.
double SymmetricOne(const double* h, int n, const int16_t* last) {
    const int pairs = n / 2;
    double acc = 0.0;
    for (int k = 0; k < pairs; ++k)
        acc += h[k] * (static_cast<double>(last[-k]) + static_cast<double>(last[k - (n - 1)]));
    if (n & 1) acc += h[pairs] * static_cast<double>(last[-pairs]);
    return acc;
}

// One pass: x holds the n-1 inputs before the pass (oldest first), then `count` inputs, then
// zeros up to the end of the buffer.
struct Pass {
    const double* h;
    int n;
    bool symmetric;
    // Single-precision taps: a tap times an input or a pair sum (at most 17 significant bits)
    // is exact in double, so a fused multiply-add rounds exactly as the separate multiply and
    // add of the plain loops do.
    bool exactProducts;
    const int16_t* x;
    int count;
    int scale;
    int16_t* dst;
    double* rows;  // scratch for the vector paths, 64-byte aligned
    double* taps;  // scratch for the taps, each repeated across a vector
};

void PlainPass(const Pass& p) {
    const int16_t* last = p.x + (p.n - 1);
    for (int i = 0; i < p.count; ++i) {
        const double acc = p.symmetric ? SymmetricOne(p.h, p.n, last + i) : PlainOne(p.h, p.n, last + i);
        p.dst[i] = ScaleRoundSaturate16(acc, p.scale);
    }
}

// ---- The vector paths ----
//
// A pass of `count` outputs is cut into L stretches of S outputs, one per vector lane: lane j
// computes outputs j*S .. j*S + S - 1. Row r of the scratch holds, in lane j, the input
// x[j*S + r] of the pass buffer, so output t of every stretch reads rows t .. t + n - 1 and tap
// k meets row t + n - 1 - k. Whole rows are vectors: the inputs of neighbouring outputs and
// taps are neighbouring rows, which the kernel keeps in registers as it steps through the
// taps. Each lane does exactly the plain loops' operations in their order.

typedef double V8 __attribute__((vector_size(64)));
typedef double V4 __attribute__((vector_size(32)));
typedef double V2 __attribute__((vector_size(16)));

template <typename V>
constexpr int kLanes = sizeof(V) / sizeof(double);

template <typename V>
[[gnu::always_inline]] inline V Splat(double c) {
    V v;
    for (int j = 0; j < kLanes<V>; ++j) v[j] = c;
    return v;
}

// Multiply-add in the order of the plain loops: acc + c * p, the product rounded first unless
// it is exact, when the fused form gives the same value.
//
// The helpers built for an instruction set take and give their vectors by reference: the
// generic code that calls them has no target of its own, and clang refuses a wide vector
// passed by value between functions built for different instruction sets, even when the call
// is inlined.
struct SeparateMulAdd {
    template <typename V>
    [[gnu::always_inline]] static void Apply(const V& c, const V& p, V& acc) {
        acc = acc + c * p;
    }
};
struct FusedMulAdd512 {
    [[gnu::target("avx512f,fma")]] static void Apply(const V8& c, const V8& p, V8& acc) {
        acc = (V8)_mm512_fmadd_pd((__m512d)c, (__m512d)p, (__m512d)acc);
    }
};
struct FusedMulAdd256 {
    [[gnu::target("avx2,fma")]] static void Apply(const V4& c, const V4& p, V4& acc) {
        acc = (V4)_mm256_fmadd_pd((__m256d)c, (__m256d)p, (__m256d)acc);
    }
};

// Outputs t .. t + B - 1 of every stretch, with T pointing at row t. The rows that tap k and
// its mirror need for output b are T[b + n - 1 - k] and T[b + k]; stepping k by one shifts both
// windows by one row, so each step loads one new row per window into the register that the
// row no longer needed leaves free (register (b - k) mod B, resp. (b + k) mod B).
template <typename V, int B, bool Symmetric, class MulAdd>
[[gnu::always_inline]] inline void RowBlock(const V* h, int n, const V* T, V* acc) {
    for (int b = 0; b < B; ++b) acc[b] = V{};
    if constexpr (Symmetric) {
        const int pairs = n / 2;
        V f[B], g[B];
        for (int b = 0; b < B; ++b) {
            f[b] = T[b + n - 1];
            g[b] = T[b];
        }
        int k = 0;
        for (; k + B <= pairs; k += B) {
#pragma GCC unroll 16
            for (int s = 0; s < B; ++s) {
                const int kk = k + s;
                if (kk > 0) {
                    f[(B - s) % B] = T[n - 1 - kk];
                    g[(B - 1 + s) % B] = T[B - 1 + kk];
                }
                const V c = h[kk];
#pragma GCC unroll 16
                for (int b = 0; b < B; ++b)
                    MulAdd::Apply(c, f[(b - s + B) % B] + g[(b + s) % B], acc[b]);
            }
        }
        for (; k < pairs; ++k) {
            const V c = h[k];
#pragma GCC unroll 16
            for (int b = 0; b < B; ++b) MulAdd::Apply(c, T[b + n - 1 - k] + T[b + k], acc[b]);
        }
        if (n & 1) {
            const V c = h[pairs];
#pragma GCC unroll 16
            for (int b = 0; b < B; ++b) MulAdd::Apply(c, T[b + pairs], acc[b]);
        }
    } else {
        V f[B];
        for (int b = 0; b < B; ++b) f[b] = T[b + n - 1];
        int k = 0;
        for (; k + B <= n; k += B) {
#pragma GCC unroll 16
            for (int s = 0; s < B; ++s) {
                const int kk = k + s;
                if (kk > 0) f[(B - s) % B] = T[n - 1 - kk];
                const V c = h[kk];
#pragma GCC unroll 16
                for (int b = 0; b < B; ++b) MulAdd::Apply(c, f[(b - s + B) % B], acc[b]);
            }
        }
        for (; k < n; ++k) {
            const V c = h[k];
#pragma GCC unroll 16
            for (int b = 0; b < B; ++b) MulAdd::Apply(c, T[b + n - 1 - k], acc[b]);
        }
    }
}

// The factor 2^-scale when multiplying by it gives what ldexp gives (a normal power of two);
// 0 when the scalar conversion must do it.
double ScaleFactor(int scale) {
    if (scale < -1023 || scale > 1022) return 0.0;
    return std::ldexp(1.0, -scale);
}

// Lane j of each row of `acc` (rows t .. t + B - 1) is output j*S + t + b; those below `count`
// are written. Converting with the processor's rounding mode (to nearest, ties to even, as
// the plain conversion uses) after the clamp gives exactly `ScaleRoundSaturate16`.
template <typename V, int B, class Convert>
[[gnu::always_inline]] inline void Emit(const V* acc, int t, int S, const Pass& p, double factor) {
    constexpr int L = kLanes<V>;
    for (int b = 0; b < B; ++b) {
        int32_t v[L];
        if (factor != 0.0) {
            Convert::Apply(acc[b] * Splat<V>(factor), v);
        } else {
            for (int j = 0; j < L; ++j) v[j] = ScaleRoundSaturate16(acc[b][j], p.scale);
        }
        for (int j = 0; j < L; ++j) {
            const int i = j * S + t + b;
            if (i < p.count) p.dst[i] = static_cast<int16_t>(v[j]);
        }
    }
}

struct Convert512 {
    [[gnu::target("avx512f")]] static void Apply(const V8& y, int32_t* out) {
        __m512d v = (__m512d)y;
        v = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(v, v, _CMP_ORD_Q), v);  // NaN gives 0
        v = _mm512_min_pd(_mm512_max_pd(v, _mm512_set1_pd(-32768.0)), _mm512_set1_pd(32767.0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtpd_epi32(v));
    }
};
struct Convert256 {
    [[gnu::target("avx2")]] static void Apply(const V4& y, int32_t* out) {
        __m256d v = (__m256d)y;
        v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
        v = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtpd_epi32(v));
    }
};
struct Convert128 {
    [[gnu::always_inline]] static void Apply(const V2& y, int32_t* out) {
        __m128d v = (__m128d)y;
        v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
        v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvtpd_epi32(v));
    }
};

[[gnu::target("avx512f,avx2")]] void Rows512(const int16_t* x, int S, int rows, double* T) {
    for (int r = 0; r < rows; r += 8) {
        __m128i a[8], row[8];
        for (int j = 0; j < 8; ++j) a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j * S + r));
        Transpose8x8(a, row);
        for (int i = 0; i < 8; ++i)
            _mm512_store_pd(T + (r + i) * 8, _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(row[i])));
    }
}

[[gnu::target("avx2")]] void Rows256(const int16_t* x, int S, int rows, double* T) {
    for (int r = 0; r < rows; r += 8) {
        __m128i a[4];
        for (int j = 0; j < 4; ++j) a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j * S + r));
        const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
        const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
        const __m128i u[4] = {_mm_unpacklo_epi32(t0, t2), _mm_unpackhi_epi32(t0, t2), _mm_unpacklo_epi32(t1, t3),
                              _mm_unpackhi_epi32(t1, t3)};
        for (int m = 0; m < 4; ++m) {
            _mm256_store_pd(T + (r + 2 * m) * 4, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(u[m])));
            _mm256_store_pd(T + (r + 2 * m + 1) * 4,
                            _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(u[m], u[m]))));
        }
    }
}

void Rows128(const int16_t* x, int S, int rows, double* T) {
    for (int r = 0; r < rows; ++r) {
        T[2 * r] = x[r];
        T[2 * r + 1] = x[S + r];
    }
}

using RowsFn = void (*)(const int16_t*, int, int, double*);

template <typename V, int B, class MulAdd, class Convert>
[[gnu::always_inline]] inline void VectorPass(const Pass& p, RowsFn buildRows) {
    constexpr int L = kLanes<V>;
    const int n = p.n;
    int S = (p.count + L - 1) / L;
    S = (S + B - 1) / B * B;
    const int rows = (S + n - 1 + 7) / 8 * 8;
    buildRows(p.x, S, rows, p.rows);
    const V* T = reinterpret_cast<const V*>(p.rows);
    V* H = reinterpret_cast<V*>(p.taps);
    for (int k = 0; k < n; ++k) H[k] = Splat<V>(p.h[k]);
    const double factor = ScaleFactor(p.scale);
    V acc[B];
    for (int t = 0; t < S; t += B) {
        if (p.symmetric)
            RowBlock<V, B, true, MulAdd>(H, n, T + t, acc);
        else
            RowBlock<V, B, false, MulAdd>(H, n, T + t, acc);
        Emit<V, B, Convert>(acc, t, S, p, factor);
    }
}

[[gnu::target("avx512f,avx2,fma"), gnu::flatten]] void Pass512(const Pass& p) {
    if (p.exactProducts)
        VectorPass<V8, 8, FusedMulAdd512, Convert512>(p, Rows512);
    else
        VectorPass<V8, 8, SeparateMulAdd, Convert512>(p, Rows512);
}

[[gnu::target("avx2,fma"), gnu::flatten]] void Pass256(const Pass& p) {
    if (p.exactProducts)
        VectorPass<V4, 5, FusedMulAdd256, Convert256>(p, Rows256);
    else
        VectorPass<V4, 5, SeparateMulAdd, Convert256>(p, Rows256);
}

[[gnu::flatten]] void Pass128(const Pass& p) { VectorPass<V2, 4, SeparateMulAdd, Convert128>(p, Rows128); }

int LanesOf(KernelPath path) {
    switch (path) {
    case KernelPath::kAvx512: return 8;
    case KernelPath::kAvx2: return 4;
    case KernelPath::kSse2: return 2;
    default: return 1;
    }
}

// The rows of a pass, shared by every filter of a thread so that one block of them stays in
// the cache however many channels are filtered in turn.
double* ScratchRows(size_t doubles) {
    struct Scratch {
        double* p = nullptr;
        size_t size = 0;
        ~Scratch() { ::operator delete[](p, std::align_val_t(64)); }
    };
    thread_local Scratch s;
    if (s.size < doubles) {
        double* fresh = static_cast<double*>(::operator new[](doubles * sizeof(double), std::align_val_t(64)));
        ::operator delete[](s.p, std::align_val_t(64));
        s.p = fresh;
        s.size = doubles;
    }
    return s.p;
}

void RunPass(Pass& p) {
    const KernelPath path = ActiveKernelPath();
    if (path == KernelPath::kPlain || p.count < kPlainBelow) return PlainPass(p);
    const int L = LanesOf(path);
    // Rows for the longest stretch: S + B - 1 + n - 1, rounded up to 8, of L lanes each.
    const size_t rows = static_cast<size_t>(kChunk / L + 8 + p.n + 8);
    // The rows, then the taps, each repeated across a row.
    p.rows = ScratchRows((rows + static_cast<size_t>(p.n)) * static_cast<size_t>(L));
    p.taps = p.rows + rows * static_cast<size_t>(L);
    switch (path) {
    case KernelPath::kAvx512: return Pass512(p);
    case KernelPath::kAvx2: return Pass256(p);
    default: return Pass128(p);
    }
}

}  // namespace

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
    // History, one pass, and room for the widest path to read whole stretches and row groups
    // past the pass's end (zeros there).
    work_.assign(static_cast<size_t>(tapCount - 1) + kChunk + 8 * 8 + 8 + 8, 0);
    oldest_ = 0;
    if (delayLine) return SetDelayLine(delayLine);
    return Status::kOk;
}

Status FirState16::SetDelayLine(const int16_t* values) {
    if (!values) return Status::kNullPtr;
    const int n = TapCount();
    // values[j] = x[-1-j]; work_[n-2-j] = x[-1-j].
    for (int j = 0; j + 1 < n; ++j) work_[n - 2 - j] = values[j];
    oldest_ = values[n - 1];
    return Status::kOk;
}

Status FirState16::GetDelayLine(int16_t* values) const {
    if (!values) return Status::kNullPtr;
    const int n = TapCount();
    for (int j = 0; j + 1 < n; ++j) values[j] = work_[n - 2 - j];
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
    int16_t* w = work_.data();
    Pass p{taps_.data(), n, symmetric_, precision_ == TapPrecision::kSingle, w, 0, scale, nullptr, nullptr, nullptr};
    for (int start = 0; start < len; start += kChunk) {
        const int count = std::min(kChunk, len - start);
        // The inputs are copied before any output is written, so src and dst may overlap.
        std::memcpy(w + hist, src + start, sizeof(int16_t) * count);
        std::fill(w + hist + count, w + work_.size(), int16_t{0});
        p.count = count;
        p.dst = dst + start;
        RunPass(p);
        // The newest n-1 inputs become the history of the next pass.
        oldest_ = w[count - 1];
        if (hist > 0) std::memmove(w, w + count, sizeof(int16_t) * hist);
    }
    return Status::kOk;
}

}  // namespace dsp
