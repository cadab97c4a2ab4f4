// FIR filter state on 16-bit samples with double- or single-precision taps.
//
// y[i] = sum over k of h[k] * x[i - k], accumulated in double precision (single-precision taps
// are widened exactly), then scaled by 2^-scale, rounded half to even and saturated to 16 bits.
// The order of the sum is fixed:
//   - taps that are exactly symmetric (h[k] == h[n-1-k]): acc = 0, then for k = 0 .. n/2-1
//     acc += h[k] * (x[i-k] + x[i-(n-1-k)]), then for odd n acc += h[n/2] * x[i-n/2];
//   - other taps: acc = 0, then for k = 0 .. n-1 acc += h[k] * x[i-k].
// The vector paths (dsp::KernelPath) compute several outputs at once with the same operations
// in the same order, so they give bit-identical results to the scalar loops.
//
// The delay line holds n values (n = tap count), newest first: value 0 is the input just
// before the next block, x[-1]; value j is x[-1 - j]. An n-tap filter reads x[-1] to
// x[-(n - 1)], so the last value is kept but never affects an output. This lets a caller
// continue a signal by passing the samples that preceded the block in reverse order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/status.h"

namespace dsp {

enum class TapPrecision { kDouble, kSingle };

class FirState16 {
public:
    // Builds a state from n >= 1 taps; a null delay line means zeros. Taps must be finite.
    static Status Create(const double* taps, int tapCount, const int16_t* delayLine,
                         std::unique_ptr<FirState16>* out);
    static Status Create(const float* taps, int tapCount, const int16_t* delayLine,
                         std::unique_ptr<FirState16>* out);

    int TapCount() const { return static_cast<int>(taps_.size()); }
    TapPrecision Precision() const { return precision_; }

    // Copies tap-count values, newest first (see above).
    Status SetDelayLine(const int16_t* values);
    // Writes the tap-count values of the delay line, newest first.
    Status GetDelayLine(int16_t* values) const;
    // The taps in the precision the state was built from; the other precision is refused.
    Status GetTaps(double* taps) const;
    Status GetTaps(float* taps) const;

    // len >= 1. Source and destination may be the same array.
    Status Filter(const int16_t* src, int16_t* dst, int len, int scale);
    Status FilterInPlace(int16_t* samples, int len, int scale) {
        return Filter(samples, samples, len, scale);
    }

private:
    FirState16() = default;
    Status Init(int tapCount, const int16_t* delayLine);

    TapPrecision precision_ = TapPrecision::kDouble;
    bool symmetric_ = false;
    std::vector<double> taps_;  // h[0..n-1], widened
    std::vector<float> taps32_; // the single-precision taps as given
    // work_[0 .. n-2] holds x[-(n-1)] .. x[-1] (oldest first) between calls; a block is
    // copied behind it pass by pass, so filtering never allocates.
    std::vector<int16_t> work_;
    int16_t oldest_ = 0;  // x[-n], kept for GetDelayLine only
};

}  // namespace dsp
