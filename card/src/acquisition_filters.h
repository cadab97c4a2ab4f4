// The filters of a reading, run on each channel's samples of a block in place: the mains
// notch and the baseline filter. The baseline filter delays its output; how that delay is
// made good differs between the two readings and is theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/notch_filter.h"

namespace card::acq {

class ReadingFilters {
public:
    // notch 1 for 50 Hz, 2 for 60 Hz, else none. The baseline filter is used only at a rate
    // it has tables for and when more frames than its delay are to be stored; a shorter
    // recording is stored unfiltered.
    void Setup(int notch, bool baseline, uint32_t rate, uint32_t channels, int zeroLevel, uint64_t framesToStore);
    bool BaselineOn() const { return !baseline_.empty(); }
    uint32_t Delay() const { return delay_; }
    CECGBaseLineFIRFilter& Baseline(uint32_t channel) { return *baseline_[channel]; }
    // n samples of each channel in place. `fresh` starts the baseline filter's delay line from
    // the block's own head instead of what came before.
    void Filter(uint16_t* const* channels, uint32_t n, bool fresh);

private:
    uint32_t channels_ = 0;
    std::unique_ptr<CNotchFilter> notch_;
    std::vector<std::unique_ptr<CECGBaseLineFIRFilter>> baseline_;
    uint32_t delay_ = 0;
};

}  // namespace card::acq
