#include "acquisition_filters.h"

#include <algorithm>

namespace card::acq {

void ReadingFilters::Setup(int notch, bool baseline, uint32_t rate, uint32_t channels, int zeroLevel,
                           uint64_t framesToStore) {
    channels_ = channels;
    stretch_.assign(channels, nullptr);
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
        return;
    }
    tail_.assign(channels, {});
}

void ReadingFilters::Filter(uint16_t* const* channels, uint32_t n, bool fresh) {
    // A block is filtered a stretch at a time, every channel through both filters before the
    // next stretch, so that the stretch stays in the cache between the filters. A fresh start
    // takes the baseline filter's delay line from the first twice-tap-count samples, which
    // the first stretch always holds whole.
    constexpr uint32_t kStretch = 8192;
    const SampleHistory empty;
    for (uint32_t at = 0; at < n; at += kStretch) {
        const uint32_t m = std::min(kStretch, n - at);
        for (uint32_t ch = 0; ch < channels_; ++ch) stretch_[ch] = channels[ch] + at;
        if (notch_) notch_->FilterChannelsInPlace(stretch_.data(), static_cast<int>(channels_), static_cast<int>(m));
        for (uint32_t ch = 0; ch < baseline_.size(); ++ch)
            baseline_[ch]->FilterInPlace(reinterpret_cast<int16_t*>(stretch_[ch]), static_cast<int>(m),
                                         fresh && at == 0 ? &empty : nullptr);
    }
    RememberTail(channels, n);
}

void ReadingFilters::RememberTail(uint16_t* const* channels, uint32_t n) {
    if (delay_ == 0) return;
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        auto& t = tail_[ch];
        const auto* s = reinterpret_cast<const int16_t*>(channels[ch]);
        t.insert(t.end(), s + (n > delay_ ? n - delay_ : 0), s + n);
        if (t.size() > delay_) t.erase(t.begin(), t.end() - delay_);
    }
}

uint32_t ReadingFilters::FlushTail(uint16_t* const* channels) {
    if (delay_ == 0 || tail_[0].empty()) return 0;
    std::vector<int16_t> row(delay_);
    for (uint32_t ch = 0; ch < channels_; ++ch) {
        const auto& t = tail_[ch];
        const size_t m = t.size();
        // Last value first; a stretch shorter than the delay repeats its first value.
        for (size_t i = 0; i < delay_; ++i) row[i] = i < m ? t[m - 1 - i] : t[0];
        baseline_[ch]->Filter(row.data(), reinterpret_cast<int16_t*>(channels[ch]), static_cast<int>(delay_), nullptr);
    }
    ForgetTail();
    return delay_;
}

void ReadingFilters::ForgetTail() {
    for (auto& t : tail_) t.clear();
}

}  // namespace card::acq
