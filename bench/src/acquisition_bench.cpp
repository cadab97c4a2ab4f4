// The acquisition engine on realistic volumes. The card is one encoded hour of a twelve-lead
// recording repeated to 48 hours (each sector carries its own check word, so a repeated
// sector is as valid as the original).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "card/acquisition_engine.h"
#include "card/area_sector_format.h"
#include "card/channel_buffer_set.h"
#include "card/smp_sector_format.h"
#include "cardgen/recording.h"
#include "core/checksum.h"
#include "core/file.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using Clock = std::chrono::steady_clock;

// Times whole card readings from memory into files in a scratch directory, so that no card reader
// limits the figures. Card and SampleFile build the encoded input once and keep it in static
// storage, MemorySource feeds it to the engine, and Report notes the time between progress calls.
// RunOnce puts these together for the area card benchmarks, while the file card and the throttled
// run set up their own jobs. The input is built before the timed loop, and scratch directories are
// removed after each pass. A plain copy with a CRC over the same bytes serves as the lower bound.
const std::vector<uint8_t>& Card(uint32_t hours) {
    static std::vector<uint8_t> hour;
    static std::vector<uint8_t> card;
    static uint32_t made = 0;
    if (hour.empty()) {
        // 3600 x 200 / 41 rounds down to 17560, and one more sector covers the rest of the hour.
        // 17561 sectors hold 720001 samples per channel, which at 5 ms each is a rhythm of 3600005
        // ms.
        const uint32_t sectors = 3600u * 200 / 41 + 1;
        const auto ecg = cardgen::RegularRhythm(sectors * 41 * 5, 200, 800, 7, false);
        hour = cardgen::EncodeAreaRecording(ecg, 12).bytes;
    }
    // Only the last length asked for is kept. Asking for another refills the same vector, so a
    // reference from an earlier call then shows the new card; no source may still be reading it.
    if (made != hours) {
        card.clear();
        card.reserve(hour.size() * hours);
        for (uint32_t h = 0; h < hours; ++h) card.insert(card.end(), hour.begin(), hour.end());
        made = hours;
    }
    return card;
}

class MemorySource : public ISectorSource {
public:
    MemorySource(const std::vector<uint8_t>& bytes, double bytesPerSecond = 0)
        : bytes_(bytes), rate_(bytesPerSecond) {}
    std::optional<size_t> Read(void* out, size_t n) override {
        // pos_ never passes the end, so the subtraction cannot wrap. At the end k is 0, and that
        // zero, not an empty optional, tells the caller there is no more.
        const size_t k = std::min(n, bytes_.size() - pos_);
        std::memcpy(out, bytes_.data() + pos_, k);
        pos_ += k;
        // The pause stands for the transfer time: 1000000 bytes at 20 MB/s sleep for 50 ms. It
        // comes on top of the copy, so the real rate is slightly below the one asked for. A rate
        // of 0 means no throttling.
        if (rate_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(double(k) / rate_));
        return k;
    }

private:
    // A reference, not a copy, so the bytes must outlive the source and stay unchanged while it
    // reads.
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
    double rate_;
};

struct Report : IAcquisitionReport {
    void OnProgress(float) override {
        const auto now = Clock::now();
        // A default time point marks that nothing has been reported yet, so the first call only
        // sets the starting point. The wait before the first report is therefore not part of
        // maxGap.
        if (last != Clock::time_point{}) maxGap = std::max(maxGap, now - last);
        last = now;
    }
    void OnReadingFinished() override {}
    bool AskKeepAfterReadError() override { return false; }
    void OnEnd(int) override { ended = Clock::now(); }
    Clock::time_point last{}, ended{};
    Clock::duration maxGap{};
};

fs::path Scratch() {
    // mkdtemp replaces the X characters inside the string itself, which is why tmpl is a writable
    // local and is used afterwards as the path. On failure the result is an empty path.
    std::string tmpl = (fs::temp_directory_path() / "acqbench_XXXXXX").string();
    return ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
}

AreaAcquisitionJob Job(size_t bytes, const fs::path& dir, int notch, bool baseline) {
    AreaAcquisitionJob job;
    job.leadValue = 12;
    ReadingPlanInput in;
    // The plan asks for 48 hours whatever the card's length; recordedSectors below tells it how
    // much there is.
    in.hoursToRead = 48;
    in.channels = 8;
    // 41 samples for each of 8 channels, the same 41 that Card counts with.
    in.samplesPerSector = 328;
    // Sectors are 512 bytes, so the 48-hour card of 17561 x 48 sectors gives 842928.
    in.recordedSectors = static_cast<int64_t>(bytes / 512);
    job.plan = PlanReading(in);
    job.notch = notch;
    job.baseline = baseline;
    job.parts = {{u"BENCH", FromPath(dir) + u"/", 0}};
    return job;
}

void RunOnce(benchmark::State& state, uint32_t hours, int notch, bool baseline) {
    // Fetched before the loop, so encoding and repeating the hour are not timed.
    const auto& card = Card(hours);
    Clock::duration maxGap{};
    for (auto _ : state) {
        const fs::path dir = Scratch();
        // Source, report and the other state objects are new in every pass, so reading starts at
        // the first byte and no gap is measured across two passes.
        MemorySource source(card);
        Report report;
        ReadStateWord word;
        CardReadingContext context;
        AcquisitionOutcome out;
        RunAreaAcquisition(Job(card.size(), dir, notch, baseline), source, report, word, context, out);
        if (out.resultCode != kAcqStored) state.SkipWithError("reading failed");
        // The counter shows the worst gap of the whole run, not an average over the passes.
        maxGap = std::max(maxGap, report.maxGap);
        // Deleting hundreds of megabytes of output is not part of a reading, so the clock stands
        // still for it.
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card.size()));
    state.counters["max_progress_gap_ms"] = std::chrono::duration<double, std::milli>(maxGap).count();
}

// The anchor: the card copied out of the source block by block, as a reading takes it, and a
// CRC-32 over every block; what any reading costs at the least.
void BM_CardCopyAndCrc(benchmark::State& state) {
    const auto& card = Card(uint32_t(state.range(0)));
    std::vector<uint8_t> block(ChannelBufferSet::kBlockSectors * 512);
    uint32_t crc = 0;
    for (auto _ : state) {
        MemorySource source(card);
        // The loop condition ends on an empty optional, which stands for a failed read. This
        // source signals its end with 0 bytes, so the check inside is what stops the loop.
        while (const auto got = source.Read(block.data(), block.size())) {
            if (*got == 0) break;
            crc = Crc32Update(crc, block.data(), *got);
        }
    }
    // Using the checksum keeps the compiler from discarding the work that led to it.
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card.size()));
}
BENCHMARK(BM_CardCopyAndCrc)->Arg(6)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The whole 48-hour card read and written, filters off (about 843k sectors, 432 MB).
void BM_AreaCard48hTwelveLead(benchmark::State& state) { RunOnce(state, 48, 0, false); }
BENCHMARK(BM_AreaCard48hTwelveLead)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// The same per sector whatever the card's length: 6, 24 and 48 hours, filters off.
void BM_AreaCardHours(benchmark::State& state) { RunOnce(state, uint32_t(state.range(0)), 0, false); }
BENCHMARK(BM_AreaCardHours)->Arg(6)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Filter cost on 6 hours: 0 none, 1 notch, 2 baseline, 3 both.
void BM_AreaCardFilters(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    // Bit 0 selects the notch and bit 1 the baseline filter, so 3 turns on both and 2 the baseline
    // alone.
    RunOnce(state, 6, which & 1 ? 1 : 0, (which & 2) != 0);
}
BENCHMARK(BM_AreaCardFilters)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A card with files: six hours of a twelve-lead sample file (31 frames a sector, 86 MB),
// filters off, at 200 Hz and at 100 Hz stored doubled.
const std::vector<uint8_t>& SampleFile(uint32_t hours, uint32_t rate) {
    static std::vector<uint8_t> file;
    static uint32_t madeRate = 0;
    if (madeRate != rate) {
        const uint32_t sectors = 3600u * rate / 31 + 1;
        // Multiplying before dividing keeps the duration exact: at 200 Hz, 23226 sectors x 31 =
        // 720006 frames, x 1000 / 200 = 3600030 ms. The product, 720006000, still fits 32 bits.
        const auto ecg = cardgen::RegularRhythm(sectors * 31 * 1000 / rate, rate, 800, 7, false);
        const auto hour = cardgen::EncodeSampleFile(ecg, card::smp_sector::SmpLayout::Word12, 7).bytes;
        file.clear();
        for (uint32_t h = 0; h < hours; ++h) file.insert(file.end(), hour.begin(), hour.end());
        madeRate = rate;
    }
    return file;
}

void BM_FileCard6hTwelveLead(benchmark::State& state) {
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    const auto& file = SampleFile(6, rate);
    for (auto _ : state) {
        const fs::path dir = Scratch();
        FileAcquisitionJob job;
        job.recordChannels = 12;
        // The same value SampleFile hands to the encoder; change the two together.
        job.checkSeed = 7;
        job.rate = rate;
        ReadingPlanInput in;
        FileCardPlanInput(12, 0, in);
        // The rate, hours and sector count are set after FileCardPlanInput, so that what it fills
        // in cannot replace them.
        in.rate = rate;
        in.hoursToRead = 48;
        in.recordedSectors = static_cast<int64_t>(file.size() / 512);
        job.plan = PlanReading(in);
        job.parts = {{u"BENCH", FromPath(dir) + u"/", 0}};
        MemorySource source(file);
        Report report;
        ReadStateWord word;
        CardReadingContext context;
        AcquisitionOutcome out;
        RunFileAcquisition(job, source, report, word, context, out);
        if (out.resultCode != kAcqStored) state.SkipWithError("reading failed");
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_FileCard6hTwelveLead)->Arg(200)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Sources of 20 and 60 MB/s with both filters: the longest gap between progress reports and
// how long a stop takes to be answered, after about two seconds of reading.
void BM_ThrottledProgressAndStop(benchmark::State& state) {
    const auto& card = Card(6);
    const double rate = double(state.range(0)) * 1e6;
    for (auto _ : state) {
        const fs::path dir = Scratch();
        Report report;
        ReadStateWord word;
        word.SetStopped();
        CardReadingContext context;
        AcquisitionThread thread;
        // The thread takes ownership of the source, but report, word and context are locals of
        // this pass, so the thread must be joined before they go out of scope.
        thread.Start(Job(card.size(), dir, 1, true), std::make_unique<MemorySource>(card, rate), report, word,
                     context);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto asked = Clock::now();
        word.Control(ReadControl::Stop);
        // Taken before Join, so stop_answer_ms covers the Control call alone and not the time the
        // thread needs to wind up.
        const auto answered = Clock::now();
        // Joining comes before maxGap is read and the directory removed, so the reading thread can
        // no longer be writing to either.
        thread.Join();
        state.counters["max_progress_gap_ms"] =
            std::chrono::duration<double, std::milli>(report.maxGap).count();
        state.counters["stop_answer_ms"] = std::chrono::duration<double, std::milli>(answered - asked).count();
        fs::remove_all(dir);
    }
}
// Real time is reported because this thread spends most of the pass asleep, and its processor time
// would say little.
BENCHMARK(BM_ThrottledProgressAndStop)->Arg(20)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
