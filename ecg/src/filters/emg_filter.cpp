/*
 * Keeps a second-order low-pass that is designed from the current rate and cut-off together.
 */
#include "ecg/filters/emg_filter.h"

namespace {
constexpr int kEmgOrder = 2;
}

CEMGFilter::CEMGFilter() = default;

bool CEMGFilter::SetSampleRate(int rate) {
    if (designed_ && rate == sample_rate_) return true;
    designed_ = false;
    sample_rate_ = rate;
    taps_.reset();
    designed_ = DesignLowpass(static_cast<float>(rate), cutoff_, kEmgOrder, &taps_);
    return designed_;
}

bool CEMGFilter::GetDcOffset(int, int* out) const {
    if (!out) return false;
    *out = 0;
    return true;
}

bool CEMGFilter::SetCutoff(float f) {
    if (!(f > 0.0f && f < 200.0f)) return false;
    // A cut-off at or above half the rate cannot be designed; keep the working one.
    if (sample_rate_ > 0 && f >= static_cast<float>(sample_rate_) / 2.0f) return false;
    cutoff_ = f;
    if (!designed_) return true;
    // Without this, SetSampleRate would see an unchanged rate, return early and keep the taps of
    // the old cut-off.
    designed_ = false;
    return SetSampleRate(sample_rate_);
}
