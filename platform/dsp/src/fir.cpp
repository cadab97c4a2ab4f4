#include "dsp/fir.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/rounding.h"

// The vector helpers below are always inlined into functions built for their instruction
// set, so no vector ever crosses a call boundary whose ABI the note warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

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

// y[i] = sum_k h[k] * x[i + n - 1 - k] for i < count, with x pointing at the oldest input
// that output 0 needs. Every output sees exactly the scalar sequence of operations.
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
        std::memcpy(y + i, &a0, sizeof a0);
        std::memcpy(y + i + kLanes, &a1, sizeof a1);
        std::memcpy(y + i + 2 * kLanes, &a2, sizeof a2);
        std::memcpy(y + i + 3 * kLanes, &a3, sizeof a3);
    }
    for (; i < count; ++i) {
        double acc = 0.0;
        const double* base = x + i + (n - 1);
        for (int k = 0; k < n; ++k) acc += h[k] * base[-k];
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

using ConvolveFn = void (*)(const double*, int, const double*, int, double*);

ConvolveFn PickConvolve() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Convolve512;
    if (__builtin_cpu_supports("avx2")) return Convolve256;
    return Convolve128;
}

ConvolveFn Convolver() {
    static const ConvolveFn fn = PickConvolve();
    return fn;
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
    // Padding of 32 doubles lets the widest fast path read a full step past the chunk.
    work_.assign(static_cast<size_t>(tapCount - 1) + kChunk + 32, 0.0);
    out_.assign(kChunk, 0.0);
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
    for (int j = 0; j + 1 < n; ++j) values[j] = static_cast<int16_t>(work_[n - 2 - j]);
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
    const ConvolveFn convolve = Convolver();
    for (int start = 0; start < len; start += kChunk) {
        const int count = std::min(kChunk, len - start);
        for (int i = 0; i < count; ++i) w[hist + i] = src[start + i];
        convolve(taps_.data(), n, w, count, out_.data());
        for (int i = 0; i < count; ++i) dst[start + i] = ScaleRoundSaturate16(out_[i], scale);
        // The newest n-1 inputs become the history of the next chunk.
        oldest_ = static_cast<int16_t>(w[count - 1]);
        if (hist > 0) std::memmove(w, w + count, sizeof(double) * hist);
    }
    return Status::kOk;
}

}  // namespace dsp
