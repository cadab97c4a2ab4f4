// The muscle-noise (EMG) filter: a second-order Butterworth low-pass at an adjustable cut-off,
// 45 Hz unless set otherwise.
#pragma once

#include <memory>

#include "ecg/filters/signal_filter.h"

class CEMGFilter : public CIIRFilter {
public:
    CEMGFilter();
    ~CEMGFilter() = default;

    // Designs for the rate unless already designed for it; false when the design fails (for
    // example when the cut-off is not below half the rate).
    bool SetSampleRate(int rate) override;
    bool GetDcOffset(int level, int* out) const override;  // 0

    // Accepted when 0 < f < 200 and, once a rate is known, f is below half of it; an accepted
    // cut-off redesigns an existing design at the current rate. A refused one changes
    // nothing and answers false.
    bool SetCutoff(float f);
    float GetCutoff() const { return cutoff_; }
    bool IsDesigned() const { return designed_; }
    // The designed single-precision taps (6), or null before a design.
    const float* GetDesignedTaps() const { return taps_.get(); }

private:
    std::unique_ptr<float[]> taps_;
    float cutoff_ = 45.0f;
    bool designed_ = false;
};
