/*
 * Times the decoding of recorder sectors, both from memory and from a card image on disk. The
 * in-memory benchmarks encode one block of synthetic ECG before timing starts, then copy it into
 * the read buffer and decode it again and again. The other two work as a pair through one image
 * file: RecordFullAreaCard48h writes it, and ReadFullAreaCard48h reads, decodes and then deletes
 * it. They therefore have to run in the order in which they are registered.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "card/sector_decoder.h"
#include "card/smp_sector_decoder.h"
#include "card/card_area_reader.h"
#include "cardgen/record_card.h"
#include "cardgen/recording.h"
#include "cardlib/plexmod.h"

namespace {

namespace as = card::area_sector;
namespace ss = card::smp_sector;

constexpr uint32_t kBlock = ChannelBufferSet::kBlockSectors;

// One read block's worth of a recording; a whole card repeats it, since every block decodes
// the same way.
cardgen::SyntheticEcg BlockEcg(uint32_t samplesPerChannel) {
    // One sample lasts 5 ms at 200 Hz. The longest request here, 48 hours or 34,560,000 samples,
    // gives 172,800,000 ms, which still fits in 32 bits.
    const uint32_t ms = samplesPerChannel * 5;  // 200 Hz
    cardgen::SyntheticEcg ecg = cardgen::RegularRhythm(ms, 200, 750, 7, true);
    // One event a minute, the first at 3 s. A recording of 3 s or less gets none, and 48 hours get
    // 2,880.
    for (uint32_t t = 3000; t < ms; t += 60000) ecg.eventTimesMs.push_back(t);
    return ecg;
}

// A 48-hour recording at 200 Hz, decoded block by block with every stream on.
void AreaCard48h(benchmark::State& state) {
    const int lead = static_cast<int>(state.range(0));
    // The result is dereferenced without a test, so each Arg registered below must be a lead value
    // that has a layout.
    const auto layout = *as::LayoutForLeadValue(lead);
    const auto& info = as::Info(layout);
    const auto block = cardgen::EncodeAreaRecording(BlockEcg(kBlock * info.samplesPerChannel), lead);
    // The 64-bit first factor keeps the whole product in 64 bits. The division drops samples that
    // would only part-fill a last sector.
    const uint64_t sectors = uint64_t{48} * 3600 * 200 / info.samplesPerChannel;
    CardReadingContext context;
    context.samplesPerSector = info.SamplesPerSector();
    ChannelBufferSet buffers(static_cast<int>(info.channels));
    for (auto _ : state) {
        // A new decoder for each pass starts the byte offset afresh, while the buffers and the
        // context are reused.
        SectorDecoder decoder(buffers, context);
        decoder.sideBytesOn = decoder.paceMarksOn = decoder.eventsOn = decoder.checkOn = true;
        for (uint64_t done = 0; done < sectors; done += kBlock) {
            // The last block is shorter when the sector count is not a multiple of kBlock.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, sectors - done));
            std::memcpy(buffers.ReadBuffer(), block.bytes.data(), size_t{n} * 512);
            // The sample index starts again with each block, whereas partByteOffset below runs on
            // through the whole card.
            decoder.blockSampleIndex = 0;
            DecodeCardSectors(decoder, layout, buffers.ReadBuffer(), n);
            benchmark::DoNotOptimize(InterleaveChannels(decoder, lead, n * info.samplesPerChannel));
            decoder.partByteOffset += n * 512;
        }
        // Adds this pass to the total so far, because the call sits inside the loop and
        // SetBytesProcessed replaces the value.
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(sectors * 512));
    }
}
// A single pass already decodes 48 hours, so one iteration is enough.
BENCHMARK(AreaCard48h)->Arg(12)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void SampleFileBlock(benchmark::State& state) {
    const auto layout = static_cast<ss::SmpLayout>(state.range(0));
    const auto& info = ss::Info(layout);
    const auto block = cardgen::EncodeSampleFile(BlockEcg(kBlock * info.framesPerSector), layout, 42);
    CardReadingContext context;
    context.samplesPerSector = info.samplesPerSector;
    // Has to be the same number that EncodeSampleFile was given above, since the decoder checks
    // the sectors against it.
    context.sectorCheckSeed = 42;
    ChannelBufferSet buffers(static_cast<int>(info.channels));
    // Room for eight channels. A layout with fewer leaves the remaining pointers null.
    uint16_t* channels[8] = {};
    for (uint32_t c = 0; c < info.channels; ++c) channels[c] = buffers.Channel(static_cast<int>(c));
    SmpErrorState errors;
    std::vector<uint64_t> pace;
    // Reserves one entry per frame of the block. Since clear() keeps the capacity, the timed loop
    // need not allocate as long as a frame adds no more than one entry.
    pace.reserve(size_t{kBlock} * info.framesPerSector);
    std::vector<uint8_t> extra(kBlock);
    for (auto _ : state) {
        std::memcpy(buffers.ReadBuffer(), block.bytes.data(), block.bytes.size());
        pace.clear();
        DecodeSmpSectors(buffers.ReadBuffer(), kBlock, layout, channels, 0, 0, context, errors, pace, extra.data());
        benchmark::DoNotOptimize(channels[0][0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock * 512);
}
// DenseRange includes both ends, so layouts 0, 1, 2 and 3 are run.
BENCHMARK(SampleFileBlock)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A full 48-hour twelve-lead area card: a sparse whole-card image that cardgen records onto
// (432 MB of sectors), then read back from its sample window in 3 MiB blocks and decoded.
const std::filesystem::path& FullCardImage() {
    // A fixed name, because the reading benchmark has to find the file that the recording one
    // left.
    static const std::filesystem::path path = std::filesystem::temp_directory_path() / "card_sectors_bench.img";
    return path;
}

void RecordFullAreaCard48h(benchmark::State& state) {
    for (auto _ : state) {
        // O_TRUNC discards an earlier image, and ftruncate then extends the empty file to the full
        // card size as a hole that reads as zeros.
        const int fd = ::open(FullCardImage().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(card::kWholeCardWindowEnd)) != 0) {
            state.SkipWithError("cannot make the card image");
            return;
        }
        uint8_t info[512] = {};
        plexmod::Bind<plexmod::ord::CardAreaWriteInfo>()(fd, info, 0);
        ::close(fd);
        cardgen::AreaRecordingOptions options;
        options.leadValue = 12;
        options.keepSamples = false;
        // Here the whole 48 hours are synthesised instead of one block, and that happens inside
        // the timed loop.
        const auto truth = cardgen::RecordAreaCard(FullCardImage(), BlockEcg(48 * 3600 * 200), options);
        if (!truth) {
            state.SkipWithError("cannot record");
            return;
        }
        state.SetBytesProcessed(static_cast<int64_t>(truth->sectors) * 512);
    }
}
BENCHMARK(RecordFullAreaCard48h)->Unit(benchmark::kMillisecond)->Iterations(1);

void ReadFullAreaCard48h(benchmark::State& state) {
    const auto layout = as::AreaLayout::TwelveLead;
    const auto& info = as::Info(layout);
    // One sector more than the quotient, so samples left over from the division are read too.
    const uint64_t sectors = uint64_t{48} * 3600 * 200 / info.samplesPerChannel + 1;
    CardReadingContext context;
    context.samplesPerSector = info.SamplesPerSector();
    ChannelBufferSet buffers(static_cast<int>(info.channels));
    const int fd = ::open(FullCardImage().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("run RecordFullAreaCard48h first");
        return;
    }
    for (auto _ : state) {
        SectorDecoder decoder(buffers, context);
        decoder.sideBytesOn = decoder.paceMarksOn = decoder.eventsOn = decoder.checkOn = true;
        for (uint64_t done = 0; done < sectors; done += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, sectors - done));
            // pread takes its offset explicitly: the start of the sample window plus 512 bytes for
            // each sector done. Anything less than the full block counts as an error.
            if (::pread(fd, buffers.ReadBuffer(), size_t{n} * 512,
                        static_cast<off_t>(card::kWholeCardWindowStart + done * 512)) != static_cast<ssize_t>(n) * 512) {
                state.SkipWithError("short read");
                break;
            }
            decoder.blockSampleIndex = 0;
            DecodeCardSectors(decoder, layout, buffers.ReadBuffer(), n);
            benchmark::DoNotOptimize(InterleaveChannels(decoder, 12, n * info.samplesPerChannel));
            decoder.partByteOffset += n * 512;
        }
        // Sector checking is on, so this count shows whether a fast run also decoded properly.
        state.counters["failed"] = context.sectorsFailed.load();
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(sectors * 512));
    }
    ::close(fd);
    // Frees the disk space. Another run of this benchmark needs the image recorded again first.
    std::filesystem::remove(FullCardImage());
}
BENCHMARK(ReadFullAreaCard48h)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
