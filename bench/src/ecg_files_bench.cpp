// Loading a 1 M-beat ".ebt" and a sequential scan of a 24 h three-channel ".dat" at 200 Hz.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "ecg/beat_info_reader.h"
#include "ecg/data_reader.h"
#include "ecg/ebt_format.h"
#include "os/bytes.h"
#include "os/text.h"

namespace fs = std::filesystem;

namespace {

const fs::path& BenchDir() {
    static const fs::path dir = [] {
        // The process id in the name keeps two runs at the same time apart.
        fs::path d = fs::temp_directory_path() / ("ecg_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        // The handler builds the path again instead of using dir. It is registered while dir is
        // still being initialised, so at exit dir is destroyed before the handler runs. A lambda
        // passed to atexit cannot capture anything either.
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("ecg_bench_" + std::to_string(::getpid()))); });
        return d;
    }();
    return dir;
}

constexpr uint32_t kBeats = 1000000;

std::u16string BeatFile() {
    static const std::u16string path = [] {
        const fs::path p = BenchDir() / "week.ebt";
        std::vector<uint8_t> bytes(ebt::kHeaderSize + size_t{kBeats} * ebt::kRecordSize);
        // The header holds the magic at byte 0, the version at 4 and the record size at 8. The
        // vector starts zeroed, so the rest of it is zero.
        os::StoreU32(bytes.data(), ebt::kMagic);
        os::StoreU32(bytes.data() + 4, ebt::kVersion);
        os::StoreU32(bytes.data() + 8, ebt::kRecordSize);
        uint32_t pos = 100;
        for (uint32_t i = 0; i < kBeats; ++i) {
            BeatInfoRecord r;
            // The steps go 160, 197, 234, 191 and so on, staying between 160 and 239 samples.
            // Positions therefore rise strictly, and a million beats end near 200 million, well
            // within 32 bits.
            pos += 160 + (i * 37) % 80;
            r.position = pos;
            // Every fiftieth beat, starting with the first, gets the other code and template:
            // 20,000 of the million.
            r.code = (i % 50 == 0) ? 41 : 5;
            r.templateNo = r.code == 41 ? 2 : 1;
            r.labelMarker = 127;
            r.st[0] = 0x0064;
            EncodeBeatRecord(r, bytes.data() + ebt::kHeaderSize + size_t{i} * ebt::kRecordSize);
        }
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return os::FromUtf8(p.string());
    }();
    return path;
}

// 17,280,000 frames, which at three 16-bit channels make a file of 103,680,000 bytes.
constexpr uint64_t kDayFrames = 200ull * 86400;  // 24 h at 200 Hz
constexpr int kChannels = 3;

std::u16string DayFile() {
    static const std::u16string path = [] {
        const fs::path p = BenchDir() / "day.dat";
        std::ofstream out(p, std::ios::binary);
        std::vector<uint8_t> block(2 * kChannels * 200 * 60);  // one minute
        // Fills the interleaved samples with values from 2048 to 2347. Sample i belongs to channel
        // i % 3 of frame i / 3.
        for (size_t i = 0; i < block.size() / 2; ++i) os::StoreU16(block.data() + 2 * i, static_cast<uint16_t>(2048 + (i * 7) % 300));
        // Writes the same 72,000-byte minute 1,440 times, so only one minute is held in memory.
        for (uint64_t m = 0; m < kDayFrames / (200 * 60); ++m)
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        return os::FromUtf8(p.string());
    }();
    return path;
}

void BM_LoadBeatTable1M(benchmark::State& state) {
    const auto path = BeatFile();
    // One reader serves all the passes, so every load after the first replaces a table already
    // held.
    CECGBeatInfoReader reader;
    for (auto _ : state) {
        if (!reader.LoadBeatTable(path, u"", 2, 3, 200.0f)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(reader.GetBeatCount());
    }
    state.SetItemsProcessed(state.iterations() * kBeats);
}
BENCHMARK(BM_LoadBeatTable1M)->Unit(benchmark::kMillisecond);

void BM_ScanDayOfSamples(benchmark::State& state) {
    const auto path = DayFile();
    CECGDataReader reader(true);
    for (auto _ : state) {
        if (!reader.Open(path)) {
            state.SkipWithError("open failed");
            break;
        }
        const uint8_t* p = reader.View();
        // Counts whole frames only, so a part frame at the end of the view would be ignored.
        const uint64_t frames = reader.ViewSize() / (2 * kChannels);
        // Summing makes the scan touch every sample. A day's sum comes to about 38 thousand
        // million per channel, too large for 32 bits.
        int64_t sum[kChannels] = {0, 0, 0};
        for (uint64_t f = 0; f < frames; ++f, p += 2 * kChannels)
            for (int c = 0; c < kChannels; ++c) sum[c] += static_cast<int16_t>(os::LoadU16(p + 2 * c));
        benchmark::DoNotOptimize(sum);
        reader.Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDayFrames * kChannels * 2));
}
BENCHMARK(BM_ScanDayOfSamples)->Unit(benchmark::kMillisecond);


}  // namespace
