#include "acquisition_filters.h"

namespace card::acq {

void ReadingFilters::Setup(int notch, bool baseline, uint32_t rate, uint32_t channels, int zeroLevel,
                           uint64_t framesToStore) {
    channels_ = channels;
    if (notch == 1 || notch == 2) {
        notch_ = std::make_unique<CNotchFilter>();
        notch_->SetParameters(notch == 1 ? 50.0f : 60.0f, float(rate), static_cast<int>(channels));
    }
    if (!baseline || !IsBaselineFilterRate(static_cast<int>(rate))) return;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        auto f = std::make_unique<CECGBaseLineFIRFilter>();
        f->SetDcOffset(zeroLevel);
        f->SetSampleRate(static_cast<int>(rate));
        baseline_.push_back(std::move(f));
    }
    delay_ = static_cast<uint32_t>(baseline_[0]->GetGroupDelay());
    if (framesToStore <= delay_) {
        baseline_.clear();
        delay_ = 0;
    }
}

void ReadingFilters::Filter(uint16_t* const* channels, uint32_t n, bool fresh) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        if (notch_) notch_->FilterInPlace(channels[ch], static_cast<int>(ch), static_cast<int>(n));
        if (!baseline_.empty()) {
            const SampleHistory empty;
            baseline_[ch]->FilterInPlace(reinterpret_cast<int16_t*>(channels[ch]), static_cast<int>(n),
                                         fresh ? &empty : nullptr);
        }
    }
}

}  // namespace card::acq
