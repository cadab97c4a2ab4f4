/*
 * Allocates and owns the read, interleave and per-channel buffers for one to kMaxChannels
 * channels; their contents start uninitialised, and Release frees them and zeroes the counts.
 */
#include "card/channel_buffer_set.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

// The read buffer comes from std::aligned_alloc, so it must go back through std::free, not delete.
void ChannelBufferSet::AlignedFree::operator()(uint8_t* p) const { std::free(p); }

ChannelBufferSet::ChannelBufferSet(int channelCount, size_t interleaveSamples) {
    if (channelCount < 1 || channelCount > static_cast<int>(kMaxChannels))
        throw std::invalid_argument("channel count");
    void* read = std::aligned_alloc(kReadAlignment, kReadBufferBytes);
    if (!read) throw std::bad_alloc();
    read_.reset(static_cast<uint8_t*>(read));
    // A requested size can only raise the interleave capacity above kInterleaveSamples, not lower
    // it.
    interleaveCapacity_ = interleaveSamples > kInterleaveSamples ? interleaveSamples : kInterleaveSamples;
    interleave_ = std::make_unique_for_overwrite<uint16_t[]>(interleaveCapacity_);
    channelCapacity_ = channelCount < 3 ? kChannelSamplesFew : kChannelSamplesMany;
    for (int i = 0; i < channelCount; ++i)
        channels_[i] = std::make_unique_for_overwrite<uint16_t[]>(channelCapacity_);
    channelCount_ = channelCount;
}

ChannelBufferSet::~ChannelBufferSet() = default;

void ChannelBufferSet::Release() {
    read_.reset();
    interleave_.reset();
    for (auto& c : channels_) c.reset();
    channelCount_ = 0;
    channelCapacity_ = 0;
    interleaveCapacity_ = 0;
}
