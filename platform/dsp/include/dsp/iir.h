// IIR filter state on 16-bit samples with double- or single-precision taps.
//
// Taps: order+1 numerator coefficients b0..bN followed by order+1 denominator coefficients
// a0..aN; all are divided by a0 (which must not be 0). The filter runs in transposed direct
// form II in double precision, with exactly these operations per sample:
//   y = z[0] + b0*x;  z[j] = z[j+1] + b[j+1]*x - a[j+1]*y;  z[N-1] = b[N]*x - a[N]*y
// and y is scaled by 2^-scale, rounded half to even and saturated to 16 bits. The state z
// stays in double precision between calls.
//
// The delay line is the state z[0..N-1] (N = order values), in the precision of the taps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fir.h"
#include "dsp/status.h"

namespace dsp {

class IirState16 {
public:
    // order >= 1, 2*order+2 taps; a null delay line means zeros.
    static Status Create(const double* taps, int order, const double* delayLine,
                         std::unique_ptr<IirState16>* out);
    static Status Create(const float* taps, int order, const float* delayLine,
                         std::unique_ptr<IirState16>* out);

    int Order() const { return order_; }
    TapPrecision Precision() const { return precision_; }

    Status SetDelayLine(const double* values);  // order values; double-precision states
    Status SetDelayLine(const float* values);   // order values; single-precision states
    // The state the filter settles in after a long run of the constant input x, so that
    // filtering x from here gives the constant output at once. kBadArg when the filter has
    // no finite gain at 0 Hz.
    Status SetSteadyState(double x);

    Status Filter(const int16_t* src, int16_t* dst, int len, int scale);
    Status FilterInPlace(int16_t* samples, int len, int scale) {
        return Filter(samples, samples, len, scale);
    }

private:
    IirState16() = default;
    template <typename T>
    static Status Build(const T* taps, int order, const T* delayLine, TapPrecision precision,
                        std::unique_ptr<IirState16>* out);

    TapPrecision precision_ = TapPrecision::kDouble;
    int order_ = 0;
    std::vector<double> b_, a_;  // normalised by a0
    std::vector<double> z_;
};

}  // namespace dsp
