// The statistics pass with the RR/HR series and the ST analysis over a week of beats
// (1 M beats, 200 Hz, three channels), as after an edit of the table.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "ecg/auto_sample_settings.h"
#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "ecg/ebt_format.h"
#include "os/bytes.h"
#include "os/text.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBeats = 1000000;

// A week at about 100 beats/min: sinus rhythm with a slow day-night swing, single V and S
// beats, couplets, short runs, bigeminy stretches, some pauses and noise marks, and ST
// levels drifting through elevation and depression.
std::vector<uint8_t> WeekTable() {
    std::vector<uint8_t> bytes(ebt::kHeaderSize + size_t{kBeats} * ebt::kRecordSize);
    os::StoreU32(bytes.data(), ebt::kMagic);
    os::StoreU32(bytes.data() + 4, ebt::kVersion);
    os::StoreU32(bytes.data() + 8, ebt::kRecordSize);
    uint64_t pos = 40;
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (uint32_t i = 0; i < kBeats; ++i) {
        BeatInfoRecord r;
        const uint32_t cycle = i % 10000;
        uint8_t code = beatcode::kN;
        if (cycle >= 5000 && cycle < 5040) code = (cycle % 2) ? beatcode::kV : beatcode::kN;  // bigeminy
        else if (cycle == 7000 || cycle == 7001 || cycle == 7002) code = beatcode::kV;        // a run
        else if (rnd() % 97 == 0) code = beatcode::kV;
        else if (rnd() % 131 == 0) code = beatcode::kS;
        else if (rnd() % 997 == 0) code = beatcode::kX;
        double rrSamples = 120.0 + 40.0 * ((i / 50000) % 2);  // 100 and 75 beats/min by turns
        if (code == beatcode::kV || code == beatcode::kS) rrSamples *= 0.7;
        if (cycle == 9000) rrSamples = 450;                   // a pause
        pos += static_cast<uint64_t>(rrSamples);
        r.position = static_cast<uint32_t>(pos);
        r.code = code;
        r.templateNo = code == beatcode::kV ? 2 : 1;
        r.labelMarker = 127;
        const int level = static_cast<int>((i / 2000) % 200) - 60;  // -60 .. 139 steps
        const uint16_t w = static_cast<uint16_t>(level < 0 ? (0x8000 | -level) : level);
        r.st[0] = w;
        r.st[1] = static_cast<uint16_t>(w ^ 0x0010);
        r.st[2] = 0xFFFF;
        EncodeBeatRecord(r, bytes.data() + ebt::kHeaderSize + size_t{i} * ebt::kRecordSize);
    }
    return bytes;
}

bool LoadWeek(CECGBeatInfoReader& reader) {
    const fs::path file = fs::temp_directory_path() / ("ecg_week_" + std::to_string(::getpid()) + ".ebt");
    {
        const auto bytes = WeekTable();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const bool ok = reader.LoadBeatTable(os::FromUtf8(file.string()), u"", 2, 3, 200.0f);
    fs::remove(file);
    reader.SetStChannels({1, 1, 0});
    return ok;
}

// The parts on their own, for comparison.
void BM_RrHrSeriesWeek(benchmark::State& state) {
    CECGBeatInfoReader reader;
    if (!LoadWeek(reader)) state.SkipWithError("load failed");
    for (auto _ : state) {
        reader.NotifyBeatChange(beatchange::kLoaded, false);
        reader.RecomputeRrSeries();
    }
}
BENCHMARK(BM_RrHrSeriesWeek)->Unit(benchmark::kMillisecond);

void BM_StWeek(benchmark::State& state) {
    CECGBeatInfoReader reader;
    if (!LoadWeek(reader)) state.SkipWithError("load failed");
    reader.RecomputeRrSeries();
    for (auto _ : state) {
        reader.NotifyBeatChange(beatchange::kStChannels, false);  // ST series rebuilt
        reader.AnalyseStChannels(false, true);
    }
}
BENCHMARK(BM_StWeek)->Unit(benchmark::kMillisecond);

void BM_StatisticsRrHrStWeek(benchmark::State& state) {
    CECGBeatInfoReader reader;
    if (!LoadWeek(reader)) state.SkipWithError("load failed");
    AutoSampleSettings collector;
    for (auto _ : state) {
        // As after an edit: series, ST and statistics all recomputed.
        reader.NotifyBeatChange(beatchange::kLoaded, false);
        if (!reader.ComputeRangeStatistics(1700000000, &collector)) state.SkipWithError("statistics failed");
        benchmark::DoNotOptimize(reader.Statistics().totalBeats);
    }
    state.counters["beats"] = static_cast<double>(reader.GetBeatCount());
    state.counters["hours"] = static_cast<double>(reader.Times().back()) / 3600000.0;
    state.counters["V"] = reader.Statistics().vBeats;
    state.counters["stEpisodes"] = static_cast<double>(reader.StEpisodes(0).size() + reader.StEpisodes(1).size());
    state.counters["candidates"] = static_cast<double>(collector.Candidates().size());
}
BENCHMARK(BM_StatisticsRrHrStWeek)->Unit(benchmark::kMillisecond);

}  // namespace
