#include "ecg/filters/baseline_filter.h"

#include "baseline_taps.h"

CECGBaseLineFIRFilter::CECGBaseLineFIRFilter() {
    tap_count_ = kBaselineTapCount;
    centre_8bit_ = 1;
    SetSampleRate(200);
}

bool CECGBaseLineFIRFilter::SetSampleRate(int rate) {
    if (rate == sample_rate_) return true;
    const float* table = rate == 200 ? kBaselineTaps200Hz
                       : rate == 100 ? kBaselineTaps100Hz
                                     : nullptr;
    // A rate without a table leaves rate, table and filter state as they were, so that they
    // keep agreeing with each other.
    if (!table) return false;
    table_ = table;
    sample_rate_ = rate;
    return inner_->InitFromTaps32f(table_, kBaselineTapCount, nullptr);
}

bool CECGBaseLineFIRFilter::GetDcOffset(int level, int* out) const {
    if (!table_) return false;
    return DcOffsetFromTaps32f(table_, kBaselineTapCount, level, out);
}

bool IsBaselineFilterRate(int rate) { return rate == 100 || rate == 200; }
