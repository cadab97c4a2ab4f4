#include "acquisition_filters.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "os/usable_cpus.h"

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

namespace {

void WaitFor(const std::atomic<uint32_t>& done, uint32_t need) {
    for (uint32_t v = done.load(std::memory_order_acquire); v < need; v = done.load(std::memory_order_acquire))
        done.wait(v, std::memory_order_acquire);
}

void Publish(std::atomic<uint32_t>& done, uint32_t value) {
    done.store(value, std::memory_order_release);
    done.notify_all();
}

// A block is filtered a stretch of frames at a time.
constexpr uint32_t kStretch = 8192;
// The widest notch group.
constexpr uint32_t kMaxGroup = 16;

}  // namespace

// One block's filtering shared among threads: each takes a whole chain of steps, first the
// notch groups' and then the channels' baseline filters, and runs it through every stretch.
// A baseline filter waits only for its channel's notch to have passed the stretch, and the
// notch, several times cheaper, stays ahead; a chain is never handed from one thread to
// another, so threads wait on each other only at a block's start.
struct ReadingFilters::Block {
    Block(uint16_t* const* c, uint32_t frames, bool f, size_t groups)
        : channels(c), n(frames), fresh(f), stretches((frames + kStretch - 1) / kStretch), notched(groups) {}
    uint16_t* const* channels;
    uint32_t n;
    bool fresh;
    uint32_t stretches;
    std::atomic<uint32_t> next{0};
    // The stretches each notch group is done with.
    std::vector<std::atomic<uint32_t>> notched;
};

void ReadingFilters::Setup(int notch, bool baseline, uint32_t rate, uint32_t channels, int zeroLevel,
                           uint64_t framesToStore, FilterSharing sharing) {
    channels_ = channels;
    notches_.clear();
    threads_.reset();
    groupStart_.clear();
    groupOf_.clear();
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
    if (notch == 1 || notch == 2) {
        const uint32_t side = static_cast<uint32_t>(CNotchFilter::ChannelsSideBySide());
        const uint32_t width = std::min(kMaxGroup, sharing.notchGroup ? sharing.notchGroup : side);
        for (uint32_t first = 0; first < channels; first += width) {
            const uint32_t count = std::min(width, channels - first);
            groupOf_.insert(groupOf_.end(), count, static_cast<uint32_t>(notches_.size()));
            groupStart_.push_back(first);
            auto f = std::make_unique<CNotchFilter>();
            f->SetParameters(notch == 1 ? 50.0f : 60.0f, float(rate), static_cast<int>(count));
            notches_.push_back(std::move(f));
        }
        groupStart_.push_back(channels);
    }
    // The baseline filter is the reading's costliest step by far: with it, the steps are
    // taken by up to four threads side by side.
    if (!baseline_.empty() && channels > 1) {
        const unsigned threads = sharing.threads ? sharing.threads : std::min({os::UsableCpus(), channels, 4u});
        if (threads > 1) threads_ = std::make_unique<ShareThreads>(threads - 1);
    }
}

void ReadingFilters::Notch(Block& b, uint32_t group, uint32_t s) {
    const uint32_t at = s * kStretch, first = groupStart_[group], count = groupStart_[group + 1] - first;
    uint16_t* rows[kMaxGroup];
    for (uint32_t c = 0; c < count; ++c) rows[c] = b.channels[first + c] + at;
    const uint32_t m = std::min(kStretch, b.n - at);
    notches_[group]->FilterChannelsInPlace(rows, static_cast<int>(count), static_cast<int>(m));
}

void ReadingFilters::Baseline(Block& b, uint32_t channel, uint32_t s) {
    // A fresh start takes the delay line from the first twice-tap-count samples, which the
    // first stretch always holds whole.
    const SampleHistory empty;
    const uint32_t at = s * kStretch;
    baseline_[channel]->FilterInPlace(reinterpret_cast<int16_t*>(b.channels[channel] + at),
                                      static_cast<int>(std::min(kStretch, b.n - at)),
                                      b.fresh && s == 0 ? &empty : nullptr);
}

void ReadingFilters::Work(Block& b) {
    const auto groups = static_cast<uint32_t>(notches_.size()), filters = static_cast<uint32_t>(baseline_.size());
    for (uint32_t chain = b.next.fetch_add(1, std::memory_order_relaxed); chain < groups + filters;
         chain = b.next.fetch_add(1, std::memory_order_relaxed)) {
        for (uint32_t s = 0; s < b.stretches; ++s) {
            if (chain < groups) {
                Notch(b, chain, s);
                Publish(b.notched[chain], s + 1);
            } else {
                const uint32_t channel = chain - groups;
                if (groups) WaitFor(b.notched[groupOf_[channel]], s + 1);
                Baseline(b, channel, s);
            }
        }
    }
}

void ReadingFilters::Filter(uint16_t* const* channels, uint32_t n, bool fresh) {
    Block block(channels, n, fresh, notches_.size());
    if (threads_) {
        threads_->Run([&](unsigned) { Work(block); });
    } else {
        // Alone, a stretch at a time, every channel through both filters before the next
        // stretch, so that the stretch stays in the cache between the filters.
        for (uint32_t s = 0; s < block.stretches; ++s) {
            for (uint32_t g = 0; g < notches_.size(); ++g) Notch(block, g, s);
            for (uint32_t c = 0; c < baseline_.size(); ++c) Baseline(block, c, s);
        }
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
