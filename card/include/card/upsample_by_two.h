// Doubling a channel's sampling rate: a recorder that samples at 100 Hz is stored at 200 Hz.
// Each input sample is kept and followed by the mean of it and the next one. In spike mode
// two steep steps in a row (a pacemaker spike) are not smeared over the inserted samples:
// each inserted neighbour of the middle sample leans 9:1 towards its outer sample instead.
// The last inserted sample continues the last step by half.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card {

// One channel read chunk by chunk: the samples inserted at a chunk's end depend on the next
// chunk's first samples, so they are held back until it comes, and the output is the same
// however the input was cut. Push gives the finished output of the samples so far; Finish
// gives the rest once the channel ends. Every input sample yields exactly two outputs.
class UpsamplerByTwo {
public:
    static constexpr int kSpikeStep = 200;
    // The most Finish writes.
    static constexpr size_t kFinishMax = 3;

    explicit UpsamplerByTwo(bool spikeMode = false) : spike_(spikeMode) {}
    // Writes at most 2n values to out; gives how many.
    size_t Push(const uint16_t* in, size_t n, uint16_t* out);
    size_t Finish(uint16_t* out);
    // Forgets everything (a new channel or part).
    void Reset();

private:
    bool spike_;
    size_t seen_ = 0;     // inputs so far
    int before_ = 0;      // the input before the last
    int last_ = 0;        // the last input
    int lastStep_ = 0;    // |last - before|, 0 before the second input
    int pendingOdd_ = 0;  // the inserted sample between before and last, still open
};

// The whole channel at once: out receives 2n values. True.
bool UpsampleByTwo(const uint16_t* in, size_t n, uint16_t* out, bool spikeMode);

}  // namespace card
