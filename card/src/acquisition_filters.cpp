#include "acquisition_filters.h"

#include <algorithm>
#include <system_error>

namespace card::acq {

ShareThreads::ShareThreads(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads_.emplace_back([this, share = i + 1] { Loop(share); });
        } catch (const std::system_error&) {
            break;  // fewer shares: the work is the same
        }
    }
}

ShareThreads::~ShareThreads() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ShareThreads::Run(const std::function<void(unsigned)>& job) {
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        pending_ = static_cast<unsigned>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    job(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void ShareThreads::Loop(unsigned share) {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        const auto* job = job_;
        lock.unlock();
        (*job)(share);
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

void ReadingFilters::Setup(int notch, bool baseline, uint32_t rate, uint32_t channels, int zeroLevel,
                           uint64_t framesToStore) {
    channels_ = channels;
    notches_.clear();
    threads_.reset();
    shareStart_ = {0, channels};
    if (baseline && IsBaselineFilterRate(static_cast<int>(rate))) {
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
        } else {
            tail_.assign(channels, {});
        }
    }
    // The baseline filter is the reading's costliest step by far: with it, the channels are
    // filtered on up to four cores side by side.
    if (!baseline_.empty() && channels > 1) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned shares = std::min({cores, channels, 4u});
        if (shares > 1) {
            threads_ = std::make_unique<ShareThreads>(shares - 1);
            const unsigned made = threads_->Shares();
            shareStart_.clear();
            for (unsigned i = 0; i <= made; ++i) shareStart_.push_back(channels * i / made);
        }
    }
    if (notch == 1 || notch == 2) {
        for (size_t i = 0; i + 1 < shareStart_.size(); ++i) {
            auto f = std::make_unique<CNotchFilter>();
            f->SetParameters(notch == 1 ? 50.0f : 60.0f, float(rate), static_cast<int>(shareStart_[i + 1] - shareStart_[i]));
            notches_.push_back(std::move(f));
        }
    }
}

void ReadingFilters::FilterShare(uint16_t* const* channels, uint32_t n, bool fresh, unsigned share) {
    // A block is filtered a stretch at a time, every channel through both filters before the
    // next stretch, so that the stretch stays in the cache between the filters. A fresh start
    // takes the baseline filter's delay line from the first twice-tap-count samples, which
    // the first stretch always holds whole.
    constexpr uint32_t kStretch = 8192;
    const uint32_t first = shareStart_[share], count = shareStart_[share + 1] - first;
    if (count == 0) return;
    const SampleHistory empty;
    std::vector<uint16_t*> stretch(count);
    for (uint32_t at = 0; at < n; at += kStretch) {
        const uint32_t m = std::min(kStretch, n - at);
        for (uint32_t c = 0; c < count; ++c) stretch[c] = channels[first + c] + at;
        if (!notches_.empty())
            notches_[share]->FilterChannelsInPlace(stretch.data(), static_cast<int>(count), static_cast<int>(m));
        if (baseline_.empty()) continue;
        for (uint32_t c = 0; c < count; ++c)
            baseline_[first + c]->FilterInPlace(reinterpret_cast<int16_t*>(stretch[c]), static_cast<int>(m),
                                                fresh && at == 0 ? &empty : nullptr);
    }
}

void ReadingFilters::Filter(uint16_t* const* channels, uint32_t n, bool fresh) {
    if (threads_) threads_->Run([&](unsigned share) { FilterShare(channels, n, fresh, share); });
    else FilterShare(channels, n, fresh, 0);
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
