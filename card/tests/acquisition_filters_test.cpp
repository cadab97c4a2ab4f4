#include "acquisition_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine.h"

namespace {

using card::acq::FilterSharing;
using card::acq::ReadingFilters;
using Channels = std::vector<std::vector<uint16_t>>;

constexpr uint32_t kMostChannels = 12;
constexpr uint32_t kRate = 200;
constexpr int kZeroLevel = 2048;
// Blocks across stretch ends: a first block of two stretches, one that ends a few frames into
// its second, and a short one.
constexpr uint32_t kBlocks[] = {8192 + 1000, 8192 + 17, 300};

// ECG-like samples: mains hum and drift about the zero level, noise and a spike a second.
Channels Signal() {
    uint32_t seed = 7;
    Channels out(kMostChannels);
    for (uint32_t c = 0; c < kMostChannels; ++c) {
        for (uint32_t block : kBlocks) {
            for (uint32_t i = 0; i < block; ++i) {
                const double t = double(out[c].size()) / kRate;
                seed = seed * 1664525u + 1013904223u;
                double v = kZeroLevel + 300 * std::sin(0.3 * t + c) + 60 * std::sin(2 * M_PI * 50 * t) + (seed >> 24);
                if (out[c].size() % kRate < 3) v += 1500;
                out[c].push_back(static_cast<uint16_t>(v));
            }
        }
    }
    return out;
}

// The plain definition: each channel through the notch and the baseline filter in turn, a
// whole block at a time.
Channels Reference(const Channels& in) {
    const dsp::ScopedKernelPath plain(dsp::KernelPath::kPlain);
    Channels out = in;
    CNotchFilter notch;
    notch.SetParameters(50.0f, kRate, kMostChannels);
    for (uint32_t c = 0; c < kMostChannels; ++c) {
        CECGBaseLineFIRFilter baseline;
        baseline.SetDcOffset(kZeroLevel);
        baseline.SetSampleRate(kRate);
        const SampleHistory empty;
        uint32_t at = 0;
        for (uint32_t block : kBlocks) {
            notch.FilterInPlace(out[c].data() + at, static_cast<int>(c), static_cast<int>(block));
            baseline.FilterInPlace(reinterpret_cast<int16_t*>(out[c].data() + at), static_cast<int>(block),
                                   at == 0 ? &empty : nullptr);
            at += block;
        }
    }
    return out;
}

// Whatever the processor path, however many threads and however wide the notch groups, a
// reading's filters give each channel the values of the plain definition, and the same
// delayed end.
TEST(ReadingFilters, SharedOutOrNotTheValuesAreThoseOfOneChannelAfterAnother) {
    const Channels signal = Signal();
    const Channels want = Reference(signal);
    struct Sharing {
        unsigned threads, notchGroup;
    } sharings[] = {{0, 0}, {1, 1}, {2, 8}, {3, 3}, {4, 4}};
    for (auto path : {dsp::KernelPath::kPlain, dsp::KernelPath::kAvx2, dsp::KernelPath::kAvx512}) {
        const dsp::ScopedKernelPath forced(path);
        if (!forced.ok()) continue;
        for (uint32_t channels : {1u, 3u, 8u, 12u}) {
            std::vector<std::vector<uint16_t>> firstTail;
            for (Sharing sharing : sharings) {
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", " << channels
                                                << " channels, threads " << sharing.threads << ", notch group "
                                                << sharing.notchGroup);
                ReadingFilters filters;
                filters.Setup(1, true, kRate, channels, kZeroLevel, 1u << 20,
                              FilterSharing{sharing.threads, sharing.notchGroup});
                ASSERT_TRUE(filters.BaselineOn());
                Channels got(signal.begin(), signal.begin() + channels);
                std::vector<uint16_t*> at(channels);
                uint32_t done = 0;
                for (uint32_t block : kBlocks) {
                    for (uint32_t c = 0; c < channels; ++c) at[c] = got[c].data() + done;
                    filters.Filter(at.data(), block, done == 0);
                    done += block;
                }
                for (uint32_t c = 0; c < channels; ++c) EXPECT_EQ(got[c], want[c]) << "channel " << c;
                std::vector<std::vector<uint16_t>> tail(channels, std::vector<uint16_t>(filters.Delay()));
                for (uint32_t c = 0; c < channels; ++c) at[c] = tail[c].data();
                ASSERT_EQ(filters.FlushTail(at.data()), filters.Delay());
                if (firstTail.empty()) firstTail = tail;
                EXPECT_EQ(tail, firstTail);
            }
        }
    }
}

}  // namespace
