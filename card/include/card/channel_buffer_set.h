// The buffers of one card-reading thread, allocated once per reading: the read buffer for a
// block of up to 6144 sectors (aligned so a raw device can be read into it with O_DIRECT),
// the interleave buffer for the ".dat" and one sample buffer per stored channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class ChannelBufferSet {
public:
    static constexpr uint32_t kMaxChannels = 8;
    static constexpr size_t kBlockSectors = 6144;
    static constexpr size_t kReadBufferBytes = kBlockSectors * 512;  // 3 MiB
    static constexpr size_t kReadAlignment = 4096;
    static constexpr size_t kInterleaveSamples = 3145728;
    // Per channel: 6 MiB below three channels, else 3 MiB.
    static constexpr size_t kChannelSamplesFew = 3145728;
    static constexpr size_t kChannelSamplesMany = 1572864;

    // channelCount 1-8; throws std::bad_alloc when memory is short, std::invalid_argument
    // for another count.
    // interleaveSamples: at least that many in the interleave buffer (a reading that doubles
    // the rate writes two frames per frame read); never fewer than kInterleaveSamples.
    explicit ChannelBufferSet(int channelCount, size_t interleaveSamples = kInterleaveSamples);
    ~ChannelBufferSet();
    ChannelBufferSet(const ChannelBufferSet&) = delete;
    ChannelBufferSet& operator=(const ChannelBufferSet&) = delete;

    // Frees every buffer; the accessors give null afterwards.
    void Release();

    int ChannelCount() const { return channelCount_; }
    uint8_t* ReadBuffer() { return read_.get(); }
    uint16_t* InterleaveBuffer() { return interleave_.get(); }
    size_t InterleaveCapacity() const { return interleaveCapacity_; }
    uint16_t* Channel(int index) { return index >= 0 && index < channelCount_ ? channels_[index].get() : nullptr; }
    size_t ChannelCapacity() const { return channelCapacity_; }

private:
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };
    int channelCount_ = 0;
    size_t channelCapacity_ = 0;
    size_t interleaveCapacity_ = 0;
    std::unique_ptr<uint8_t[], AlignedFree> read_;
    std::unique_ptr<uint16_t[]> interleave_;
    std::unique_ptr<uint16_t[]> channels_[kMaxChannels];
};
