// The filters of a reading, run on each channel's samples of a block in place: the mains
// notch and the baseline filter. The baseline filter delays its output by `Delay()` frames:
// both readings drop that many at the start and make up the end from the tail kept here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/notch_filter.h"

namespace card::acq {

// Threads that each run their share of one job and wait for the next; the caller runs share 0
// itself and returns once every share is done.
class ShareThreads {
public:
    explicit ShareThreads(unsigned helpers);
    ~ShareThreads();
    ShareThreads(const ShareThreads&) = delete;
    ShareThreads& operator=(const ShareThreads&) = delete;
    unsigned Shares() const { return static_cast<unsigned>(threads_.size()) + 1; }
    void Run(const std::function<void(unsigned share)>& job);

private:
    void Loop(unsigned share);
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool stop_ = false;
};

// How the filtering of a reading is shared out; a zero chooses from the processor.
struct FilterSharing {
    // Threads that filter, the caller's own included.
    unsigned threads = 0;
    // Channels the notch filters side by side in one group.
    unsigned notchGroup = 0;
};

class ReadingFilters {
public:
    // notch 1 for 50 Hz, 2 for 60 Hz, else none. The baseline filter is used only at a rate
    // it has tables for and when more frames than its delay are to be stored; a shorter
    // recording is stored unfiltered.
    void Setup(int notch, bool baseline, uint32_t rate, uint32_t channels, int zeroLevel, uint64_t framesToStore,
               FilterSharing sharing = {});
    bool BaselineOn() const { return !baseline_.empty(); }
    uint32_t Delay() const { return delay_; }
    // n samples of each channel in place. `fresh` starts the baseline filter's delay line from
    // the block's own head instead of what came before. The filtered values are remembered
    // for the tail.
    void Filter(uint16_t* const* channels, uint32_t n, bool fresh);
    // The baseline filter's delayed end of what was filtered since the last `ForgetTail`: its
    // last `Delay()` filtered values of each channel mirrored back through the filter, into
    // the channel buffers from index 0. Taken from the whole stretch, not the last block, so
    // the result does not depend on how the blocks fell. Gives the frames made: `Delay()`, or
    // 0 without the baseline filter or before any sample.
    uint32_t FlushTail(uint16_t* const* channels);
    void ForgetTail();

private:
    struct Block;
    void RememberTail(uint16_t* const* channels, uint32_t n);
    // Takes chains of the block's steps until none is left.
    void Work(Block& block);
    // One stretch through a notch group, or through a channel's baseline filter.
    void Notch(Block& block, uint32_t group, uint32_t stretch);
    void Baseline(Block& block, uint32_t channel, uint32_t stretch);

    uint32_t channels_ = 0;
    // The notch runs on groups of channels side by side, each group with its own notch (the
    // notch's channels are independent, so the values are those of one notch over all of
    // them); groups as wide as the processor's widest notch path keep that path in use.
    std::vector<uint32_t> groupStart_;  // the first channel of each group, then channels_
    std::vector<uint32_t> groupOf_;     // each channel's group
    std::vector<std::unique_ptr<CNotchFilter>> notches_;
    std::unique_ptr<ShareThreads> threads_;
    std::vector<std::unique_ptr<CECGBaseLineFIRFilter>> baseline_;
    uint32_t delay_ = 0;
    std::vector<std::vector<int16_t>> tail_;  // the last `delay_` filtered values per channel
};

}  // namespace card::acq
