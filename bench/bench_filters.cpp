// Filter throughput. The acquisition figure is the notch and the baseline filter over 24 hours
// of 3 channels at 200 Hz (51.84 million samples), block by block as a card reading does it.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/engine.h"
#include "dsp/fir.h"
#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/filter_engine.h"
#include "ecg/filters/notch_filter.h"

namespace {

// Measures the throughput of the ECG filters and some vector helpers on made-up signals, next to
// the processor's own multiply-add peak. The filter benchmarks share a pattern: build the source
// signal outside the timed loop, then in each pass copy it into a work buffer and filter that
// buffer in place. The copy has to be repeated because the filters overwrite their input, so its
// cost is part of the figures. Filter objects made before the loop keep their state from pass to
// pass, while the 24-hour run makes new ones in every pass. Rates are given as samples per second,
// and two of the FIR benchmarks add a multiply-add rate to set against the peak.
constexpr int kRate = 200;
constexpr int kChannels = 3;
constexpr int64_t kSamplesPerChannel24h = int64_t{24} * 3600 * kRate;  // 17.28 M
// At 200 Hz this is 30.72 s of signal. It does not divide 24 hours evenly, so the 24-hour run ends
// on a shorter block.
constexpr int kBlock = 6144;  // samples per channel per block

// Something ECG-like: a baseline drift, mains hum and a spike per second, around 2048.
std::vector<uint16_t> MakeSignal(int n, int channel) {
    // The values run from about 1708 (2048 - 300 - 40) to 3288 (2048 + 300 + 40 + 900), so they
    // are positive and fit both uint16_t and int16_t. The benchmarks rely on that when they copy
    // the samples into signed buffers.
    std::vector<uint16_t> x(n);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The channel number shifts the drift's phase in radians, so the channels differ while hum
        // and spikes stay aligned.
        double v = 2048 + 300 * std::sin(2 * M_PI * 0.3 * t + channel) +
                   40 * std::sin(2 * M_PI * 50 * t);
        // Four samples at 200 Hz make a spike 20 ms wide at the start of each second.
        if (i % kRate < 4) v += 900;
        x[i] = static_cast<uint16_t>(v);
    }
    return x;
}

// The core's single-precision multiply-add peak, the yardstick for the FIR: independent fused
// multiply-adds on the widest vectors the processor has, 16 sums to cover the latency. Gives
// the multiply-adds done (one per float).
[[gnu::target("avx512f")]] int64_t FmaPeak512(float* io, int64_t rounds) {
    __m512 acc[16];
    // With the caller's factors each step adds about 1e-7 to sums that start at 0 to 15, so they
    // stay finite and no slow denormal arithmetic disturbs the figure.
    const __m512 a = _mm512_set1_ps(io[0]), b = _mm512_set1_ps(io[1]);
    for (int c = 0; c < 16; ++c) acc[c] = _mm512_set1_ps(float(c));
    // The sums do not depend on one another, so a new multiply-add can start before the previous
    // one has finished. A single sum would measure latency instead of throughput.
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 16
        for (int c = 0; c < 16; ++c) acc[c] = _mm512_fmadd_ps(a, b, acc[c]);
    }
    // Folding the sums into one and storing a lane of it in io[2] gives the work a visible result,
    // so the loop cannot be dropped as dead code.
    for (int c = 1; c < 16; ++c) acc[0] = _mm512_add_ps(acc[0], acc[c]);
    float lanes[16];
    _mm512_storeu_ps(lanes, acc[0]);
    io[2] = lanes[0];
    // 16 sums of 16 floats give 256 per round, so 100000 rounds count as 25.6 million.
    return rounds * 16 * 16;
}

// The same measurement on 8-float vectors: 16 sums of 8 floats give 128 multiply-adds per round.
// The processor must have AVX2 and FMA.
[[gnu::target("avx2,fma")]] int64_t FmaPeak256(float* io, int64_t rounds) {
    __m256 acc[16];
    const __m256 a = _mm256_set1_ps(io[0]), b = _mm256_set1_ps(io[1]);
    for (int c = 0; c < 16; ++c) acc[c] = _mm256_set1_ps(float(c));
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 16
        for (int c = 0; c < 16; ++c) acc[c] = _mm256_fmadd_ps(a, b, acc[c]);
    }
    for (int c = 1; c < 16; ++c) acc[0] = _mm256_add_ps(acc[0], acc[c]);
    io[2] = _mm_cvtss_f32(_mm256_castps256_ps128(acc[0]));
    return rounds * 16 * 8;
}

void BM_SinglePrecisionFmaPeak(benchmark::State& state) {
    float io[3] = {0.999999f, 1e-7f, 0.0f};
    const bool wide = __builtin_cpu_supports("avx512f");
    int64_t done = 0;
    // Both variants return their own count, so the item rate is in multiply-adds per second
    // whichever vector width ran.
    for (auto _ : state) done += wide ? FmaPeak512(io, 100000) : FmaPeak256(io, 100000);
    benchmark::DoNotOptimize(io[2]);
    state.SetItemsProcessed(done);
}
BENCHMARK(BM_SinglePrecisionFmaPeak);

// The baseline FIR on one block; the multiply_adds counter counts every tap of every output
// (401 each), as a plain FIR would do them, for comparison with the peak above.
void BM_BaselineFir(benchmark::State& state) {
    CECGBaseLineFIRFilter baseline;
    const std::vector<uint16_t> src = MakeSignal(kBlock, 0);
    std::vector<int16_t> buf(kBlock);
    for (auto _ : state) {
        // The source is unsigned and the filter takes signed samples; both are 16 bits wide, and
        // the values stay below 32768, so a byte copy keeps them.
        std::memcpy(buf.data(), src.data(), kBlock * sizeof(int16_t));
        baseline.FilterInPlace(buf.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // One block counts as 6144 x 401 = 2463744 multiply-adds, and kIsRate divides the total by the
    // elapsed time.
    state.counters["multiply_adds"] =
        benchmark::Counter(double(state.iterations()) * kBlock * 401, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselineFir);

// The same, forced to each path: 0 plain, 1 SSE2, 2 AVX2, 3 AVX-512.
void BM_BaselineFirPath(benchmark::State& state) {
    // Declared before the filter, so the forced path is in place while the filter is built and is
    // released only after the filter is gone.
    const dsp::ScopedKernelPath forced(static_cast<dsp::KernelPath>(state.range(0)));
    // A path that cannot be forced is reported as skipped; returning here keeps another path from
    // being timed under its number.
    if (!forced.ok()) {
        state.SkipWithError("not supported here");
        return;
    }
    CECGBaseLineFIRFilter baseline;
    const std::vector<uint16_t> src = MakeSignal(kBlock, 0);
    std::vector<int16_t> buf(kBlock);
    for (auto _ : state) {
        std::memcpy(buf.data(), src.data(), kBlock * sizeof(int16_t));
        baseline.FilterInPlace(buf.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["multiply_adds"] =
        benchmark::Counter(double(state.iterations()) * kBlock * 401, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselineFirPath)->DenseRange(0, 3);

// The engine's plain path alone: one output per call, no fast path.
void BM_BaselineFirPlainPath(benchmark::State& state) {
    CECGBaseLineFIRFilter baseline;
    std::vector<float> taps(401);
    // The taps come from the real baseline filter, so this FIR does the same work as
    // BM_BaselineFir. The buffer must hold all 401 of them.
    baseline.GetInnerFilter()->GetTaps32f(taps.data());
    std::unique_ptr<dsp::FirState16> fir;
    dsp::FirState16::Create(taps.data(), 401, nullptr, &fir);
    const std::vector<uint16_t> src = MakeSignal(kBlock, 0);
    std::vector<int16_t> buf(kBlock);
    for (auto _ : state) {
        std::memcpy(buf.data(), src.data(), kBlock * sizeof(int16_t));
        // Samples go in one at a time and in order, so each output costs a full call.
        for (int i = 0; i < kBlock; ++i) fir->FilterInPlace(&buf[i], 1, 0);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BaselineFirPlainPath);

void BM_Notch3Channels(benchmark::State& state) {
    CNotchFilter notch;
    // The channel count given here must cover the channel indexes passed to FilterInPlace below, 0
    // to 2.
    notch.SetParameters(50.0f, kRate, kChannels);
    std::vector<std::vector<uint16_t>> src, buf;
    for (int c = 0; c < kChannels; ++c) {
        src.push_back(MakeSignal(kBlock, c));
        buf.push_back(src.back());
    }
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            std::memcpy(buf[c].data(), src[c].data(), kBlock * sizeof(uint16_t));
            notch.FilterInPlace(buf[c].data(), c, kBlock);
        }
        benchmark::DoNotOptimize(buf[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kChannels);
}
BENCHMARK(BM_Notch3Channels);

// The eight channels of a twelve-lead card, one after the other and side by side.
void BM_Notch8Channels(benchmark::State& state) {
    const bool together = state.range(0) != 0;
    CNotchFilter notch;
    notch.SetParameters(50.0f, kRate, 8);
    std::vector<std::vector<uint16_t>> src, buf;
    for (int c = 0; c < 8; ++c) {
        src.push_back(MakeSignal(kBlock, c));
        buf.push_back(src.back());
    }
    uint16_t* channels[8];
    // The pointers stay valid through the timed loop because the copies refill the buffers without
    // resizing them.
    for (int c = 0; c < 8; ++c) channels[c] = buf[c].data();
    for (auto _ : state) {
        for (int c = 0; c < 8; ++c) std::memcpy(buf[c].data(), src[c].data(), kBlock * sizeof(uint16_t));
        // Argument 1 hands over the eight channels in one call, 0 makes eight calls; the copying
        // before it is the same, so the difference comes from the filter.
        if (together) {
            notch.FilterChannelsInPlace(channels, 8, kBlock);
        } else {
            for (int c = 0; c < 8; ++c) notch.FilterInPlace(channels[c], c, kBlock);
        }
        benchmark::DoNotOptimize(buf[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * 8);
}
BENCHMARK(BM_Notch8Channels)->Arg(0)->Arg(1);

// The whole acquisition load: 24 h x 3 channels, notch then baseline per channel and block.
void BM_NotchPlusBaseline24h3Channels(benchmark::State& state) {
    std::vector<std::vector<uint16_t>> src;
    for (int c = 0; c < kChannels; ++c) src.push_back(MakeSignal(kBlock, c));
    std::vector<uint16_t> buf(kBlock);
    for (auto _ : state) {
        CNotchFilter notch;
        notch.SetParameters(50.0f, kRate, kChannels);
        // There is one baseline filter per channel, whereas the single notch object is told the
        // channel with each call.
        std::vector<CECGBaseLineFIRFilter> baseline(kChannels);
        // 2048 is the level MakeSignal centres its signal on.
        for (auto& b : baseline) b.SetDcOffset(2048);
        for (int64_t done = 0; done < kSamplesPerChannel24h; done += kBlock) {
            // 17280000 samples make 2812 full blocks and a last one of 3072.
            const int n = static_cast<int>(std::min<int64_t>(kBlock, kSamplesPerChannel24h - done));
            for (int c = 0; c < kChannels; ++c) {
                std::memcpy(buf.data(), src[c].data(), n * sizeof(uint16_t));
                notch.FilterInPlace(buf.data(), c, n);
                const SampleHistory empty;
                // Only a channel's first block comes with a history, an empty one; later blocks
                // pass null. The notch has already run on the same buffer, so the baseline filter
                // sees its output.
                baseline[c].FilterInPlace(reinterpret_cast<int16_t*>(buf.data()), n,
                                          done == 0 ? &empty : nullptr);
                benchmark::DoNotOptimize(buf.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamplesPerChannel24h * kChannels);
}
BENCHMARK(BM_NotchPlusBaseline24h3Channels)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MotionMagnitudeVectors(benchmark::State& state) {
    std::vector<int16_t> x(kBlock), y(kBlock), z(kBlock), sum(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        // The ramps stay inside int16_t: x runs from -20000 to 23001, y from -9000 to 9429 and z
        // from 0 down to -30715. The negative stretches give the absolute value something to do.
        x[i] = static_cast<int16_t>(i * 7 - 20000);
        y[i] = static_cast<int16_t>(i * 3 - 9000);
        z[i] = static_cast<int16_t>(-i * 5);
    }
    for (auto _ : state) {
        // Fresh copies are needed because the absolute values are taken in place; their allocation
        // is timed as well.
        std::vector<int16_t> a = x, b = y, c = z;
        AbsSamplesInPlace16(a.data(), kBlock);
        AbsSamplesInPlace16(b.data(), kBlock);
        AbsSamplesInPlace16(c.data(), kBlock);
        AddSamples16(a.data(), b.data(), sum.data(), kBlock);
        AddSamplesInPlace16(c.data(), sum.data(), kBlock);
        // Dividing the sum of the three absolute values by 3 gives their mean, so no square root
        // is involved.
        DivideSamplesByConst16(sum.data(), 3, kBlock);
        benchmark::DoNotOptimize(sum.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MotionMagnitudeVectors);

void BM_Median(benchmark::State& state) {
    const int mask = static_cast<int>(state.range(0));
    std::vector<float> src(100000);
    // A slow sine with a sawtooth of period 7 on top: a mask of 5 is shorter than one tooth, a
    // mask of 31 spans more than four.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(std::sin(i * 0.01) + (i % 7) * 0.1);
    for (auto _ : state) {
        std::vector<float> v = src;
        MedianFilterInPlace32f(v.data(), static_cast<int>(v.size()), mask);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * src.size());
}
BENCHMARK(BM_Median)->Arg(5)->Arg(31);

}  // namespace

BENCHMARK_MAIN();
