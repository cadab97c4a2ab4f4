// The mains notch filter (50 or 60 Hz) for unsigned 16-bit ECG samples read from a card: a
// second-order notch per channel, each channel with its own history.
#pragma once

#include <cstdint>
#include <memory>

class CNotchFilter {
public:
    // 50 Hz at 200 Hz, 8 channels.
    CNotchFilter();
    ~CNotchFilter() = default;
    CNotchFilter(const CNotchFilter&) = delete;
    CNotchFilter& operator=(const CNotchFilter&) = delete;

    // Zeroes every channel's history.
    virtual void ResetHistory();
    // Filters count samples of one channel; false for a channel outside 0..channels-1 or a
    // null buffer (nothing is touched then).
    virtual bool Filter(const uint16_t* src, uint16_t* dst, int channel, int count);
    virtual bool FilterInPlace(uint16_t* samples, int channel, int count);
    // Filters count samples of channels 0..channelCount-1 in place, channel c at channels[c]:
    // the same values as FilterInPlace on each channel in turn, several channels' recursions
    // run side by side. False, and nothing touched, for a count of channels outside
    // 1..channels or a null buffer.
    bool FilterChannelsInPlace(uint16_t* const* channels, int channelCount, int count);
    // How many channels FilterChannelsInPlace runs side by side on the processor's path taken
    // now: 8 in the lanes of an AVX-512 vector, else 4 (an AVX2 vector's lanes, or the plain
    // loop's interleaved recursions). A caller that shares channels out keeps them together in
    // groups of this many.
    static int ChannelsSideBySide();

    // Stores all three only when each is positive; either way the coefficients are computed
    // again and every history restarts from zero.
    void SetParameters(float f0, float fs, int channels);

    float GetNotchFrequency() const { return f0_; }
    float GetSampleRate() const { return fs_; }
    int GetChannelCount() const { return channels_; }

private:
    void ComputeCoefficients();
    // Channels first .. first+G-1, whose samples start at group[0 .. G-1].
    template <int G>
    void FilterGroup(uint16_t* const* group, int first, int count);
    // The same through a vector kernel of G lanes, which gives the frames it did and leaves the
    // rest to FilterGroup.
    using LaneKernel = int (*)(uint16_t* const* group, int count, const double* coefficients, double* state);
    template <int G>
    void FilterLanes(uint16_t* const* group, int first, int count, LaneKernel kernel);

    float f0_ = 50.0f;
    float fs_ = 200.0f;
    int32_t channels_ = 8;
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    std::unique_ptr<uint16_t[]> x1_, x2_, y1_, y2_;
};
