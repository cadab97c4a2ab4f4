/*
 * Runs a recursive filter over 16-bit samples in transposed direct form II. Build checks and
 * normalises the coefficients and stores them as double whichever type they came in. Filter then
 * advances the delay line z_, which carries over between calls and can be preset from given values
 * or from a constant input level.
 */
#include "dsp/iir.h"

#include <cmath>

#include "dsp/rounding.h"

namespace dsp {

template <typename T>
Status IirState16::Build(const T* taps, int order, const T* delayLine, TapPrecision precision,
                         std::unique_ptr<IirState16>* out) {
    if (!taps || !out) return Status::kNullPtr;
    if (order < 1) return Status::kSize;
    const int count = 2 * order + 2;
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(static_cast<double>(taps[k]))) return Status::kBadArg;
    // The taps hold b[0..order] and then a[0..order], so for order 2 a0 is taps[3]. Dividing by it
    // makes a[0] equal 1, which is why Filter never reads a[0].
    const double a0 = taps[order + 1];
    if (a0 == 0.0) return Status::kDivByZero;
    std::unique_ptr<IirState16> s(new IirState16);
    s->precision_ = precision;
    s->order_ = order;
    s->b_.resize(order + 1);
    s->a_.resize(order + 1);
    for (int k = 0; k <= order; ++k) {
        s->b_[k] = a0 == 1.0 ? static_cast<double>(taps[k]) : taps[k] / a0;
        s->a_[k] = a0 == 1.0 ? static_cast<double>(taps[order + 1 + k]) : taps[order + 1 + k] / a0;
    }
    s->z_.assign(order, 0.0);
    if (delayLine)
        for (int j = 0; j < order; ++j) s->z_[j] = delayLine[j];
    *out = std::move(s);
    return Status::kOk;
}

Status IirState16::Create(const double* taps, int order, const double* delayLine,
                          std::unique_ptr<IirState16>* out) {
    return Build(taps, order, delayLine, TapPrecision::kDouble, out);
}

Status IirState16::Create(const float* taps, int order, const float* delayLine,
                          std::unique_ptr<IirState16>* out) {
    return Build(taps, order, delayLine, TapPrecision::kSingle, out);
}

Status IirState16::SetDelayLine(const double* values) {
    if (!values) return Status::kNullPtr;
    // The element type must match the one used at creation, although z_ is double in both cases.
    if (precision_ != TapPrecision::kDouble) return Status::kBadArg;
    for (int j = 0; j < order_; ++j) z_[j] = values[j];
    return Status::kOk;
}

Status IirState16::SetDelayLine(const float* values) {
    if (!values) return Status::kNullPtr;
    if (precision_ != TapPrecision::kSingle) return Status::kBadArg;
    for (int j = 0; j < order_; ++j) z_[j] = values[j];
    return Status::kOk;
}

Status IirState16::SetSteadyState(double x) {
    double sumB = 0, sumA = 0;
    for (int k = 0; k <= order_; ++k) {
        sumB += b_[k];
        sumA += a_[k];
    }
    // A zero sum is a pole at z = 1, where the gain for a constant input is undefined; z_ stays as
    // it was.
    if (sumA == 0.0) return Status::kBadArg;
    // With b = {0.5, 0.5}, a = {1, 0} and x = 100, y is 100 and z[0] becomes 50, so the next
    // Filter step gives 50 + 50 = 100 at once.
    const double y = x * sumB / sumA;
    // z[j] = sum over k > j of (b[k] x - a[k] y): the recurrence with x and y held constant.
    double acc = 0;
    for (int j = order_ - 1; j >= 0; --j) {
        acc += b_[j + 1] * x - a_[j + 1] * y;
        z_[j] = acc;
    }
    return Status::kOk;
}

Status IirState16::Filter(const int16_t* src, int16_t* dst, int len, int scale) {
    if (!src || !dst) return Status::kNullPtr;
    if (len < 1) return Status::kSize;
    const int n = order_;
    const double* b = b_.data();
    const double* a = a_.data();
    double* z = z_.data();
    for (int i = 0; i < len; ++i) {
        const double x = src[i];
        const double y = z[0] + b[0] * x;
        // Ascending j matters, since z[j + 1] must still hold the previous sample's value. The
        // state takes the unrounded y, so rounding and saturation in dst never feed back.
        for (int j = 0; j + 1 < n; ++j) z[j] = z[j + 1] + b[j + 1] * x - a[j + 1] * y;
        z[n - 1] = b[n] * x - a[n] * y;
        dst[i] = ScaleRoundSaturate16(y, scale);
    }
    return Status::kOk;
}

}  // namespace dsp
