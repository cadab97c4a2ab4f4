// The export of one record into its record archive, as the export job writes it: a 24-hour
// twelve-lead record (eight stored channels of 16-bit samples at 200 Hz, about 276 MB, from a
// synthetic ECG with measurement noise and breathing baseline, a motion file and the record
// information), packed in compression mode 2 (7z, LZMA2, level 5, 16 KiB dictionary,
// 32 fast bytes, 64 MiB solid blocks) through the archive engine. The anchor in the same run
// is the 7z tool with the same coder properties on all processors over the same files; xz
// with the same coder on all processors and zip through the engine are shown beside them.
// Counters: input MB/s ("bytes_per_second"), the packed size as a share of the input
// ("ratio") and processor seconds per input MB ("cpu_s_per_MB").
// HW_BENCH_EXPORT_HOURS sets the record's length (default 24); HW_BENCH_ENGINE names another
// build of the engine to export with as well (an older one, to compare). On a shared machine
// run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cardgen/recording.h"
#include "os/text.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_exception.h"
#include "records/archive/arc_library.h"
#include "records/archive/record_archive.h"
#include "records/archive/record_export.h"
#include "records/record_info.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kName[] = u"H260101000001";
constexpr uint32_t kRate = 200, kChannels = 8;

uint32_t Hours() {
  const char* h = std::getenv("HW_BENCH_EXPORT_HOURS");
  const unsigned long n = h ? std::strtoul(h, nullptr, 10) : 0;
  return n ? static_cast<uint32_t>(n) : 24;
}

void WriteSamples(const fs::path& path, uint32_t hours) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 3.0);
  const uint32_t perHour = 3600 * kRate;
  // A sinus rhythm with every 50th beat ventricular, rendered an hour at a time.
  const auto ecg = cardgen::RegularRhythm(hours * 3600000u, kRate, 820, 50, false);
  std::vector<int16_t> frames(size_t{perHour} * kChannels);
  for (uint32_t h = 0; h < hours; ++h) {
    const uint64_t first = uint64_t{h} * perHour;
    const auto channels = cardgen::RenderChannels(ecg, kChannels, perHour, first);
    for (uint32_t i = 0; i < perHour; ++i) {
      const double t = static_cast<double>(first + i) / kRate;
      for (uint32_t ch = 0; ch < kChannels; ++ch) {
        const double breathing = 30.0 * std::sin(2 * M_PI * 0.25 * t + ch);
        const double v = channels[ch][i] + breathing + noise(random);
        frames[size_t{i} * kChannels + ch] = static_cast<int16_t>(std::clamp(std::lround(v), 0L, 4095L));
      }
    }
    out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 2));
  }
}

// Three axes at 25 Hz: slow posture changes and small jitter.
void WriteMotion(const fs::path& path, uint32_t hours) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(11);
  std::normal_distribution<double> jitter(0.0, 2.0);
  const uint64_t count = uint64_t{hours} * 3600 * 25;
  std::vector<int16_t> block;
  for (uint64_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 25;
    for (int axis = 0; axis < 3; ++axis)
      block.push_back(static_cast<int16_t>(std::lround(400 * std::sin(t / 600 + axis) + jitter(random))));
    if (block.size() >= (1 << 16)) {
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
      block.clear();
    }
  }
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
}

class BenchRecord {
 public:
  BenchRecord() {
    std::string pattern = (fs::temp_directory_path() / "arc_export_bench_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    const uint32_t hours = Hours();
    const std::string name = os::ToUtf8(kName);
    info_.Reset(nullptr, 12, 0);
    info_.name = kName;
    info_.familyName = u"张三";
    info_.SaveAs(os::FromUtf8((folder_ / (name + ".rif")).string()));
    info_.rifPath = os::FromUtf8((folder_ / (name + ".rif")).string());
    WriteSamples(folder_ / (name + ".dat"), hours);
    WriteMotion(folder_ / (name + ".acc"), hours);
    for (const auto& e : fs::directory_iterator(folder_)) bytes_ += e.file_size();
  }
  ~BenchRecord() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const fs::path& folder() const { return folder_; }
  const RecordInfo& info() const { return info_; }
  uint64_t bytes() const { return bytes_; }

 private:
  fs::path folder_;
  RecordInfo info_;
  uint64_t bytes_ = 0;
};

BenchRecord& Shared() {
  static BenchRecord record;
  return record;
}

// Processor seconds of this process's threads and of the children it waited for.
double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// "cpu_s_per_MB": processor time per input MB over all threads, what a shared machine does
// not change much.
void Report(benchmark::State& state, const fs::path& archive, double cpuBefore) {
  const BenchRecord& r = Shared();
  const double mb = static_cast<double>(r.bytes()) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(r.bytes()));
  state.counters["ratio"] = static_cast<double>(fs::file_size(archive)) / static_cast<double>(r.bytes());
  state.counters["cpu_s_per_MB"] = (CpuSeconds() - cpuBefore) / (mb * static_cast<double>(state.iterations()));
}

bool LoadEngine(ZPKArc::ZPKArcLibrary& library, const char* path, benchmark::State& state) {
  try {
    library.LoadArchiveCore(path);
    return true;
  } catch (const ZPKArc::ZPKArcException& e) {
    state.SkipWithError(os::ToUtf8(e.Message()).c_str());
    return false;
  }
}

// Packs the record through an engine build, `write` doing one archive.
void ThroughEngine(benchmark::State& state, const char* engine, const char* archive,
                   const std::function<void(ZPKArc::ZPKArcCompressor&, const fs::path&)>& write) {
  const BenchRecord& record = Shared();
  ZPKArc::ZPKArcLibrary library;
  if (!LoadEngine(library, engine, state)) return;
  const fs::path target = record.folder() / "out" / archive;
  fs::create_directories(target.parent_path());
  ZPKArc::ZPKArcCompressor compressor(library);
  const double cpu = CpuSeconds();
  for (auto _ : state) {
    fs::remove(target);
    try {
      records::AddRecordFilesToArchive(record.info(), compressor);
      write(compressor, target);
    } catch (const ZPKArc::ZPKArcException& e) {
      state.SkipWithError(os::ToUtf8(e.Message()).c_str());
      return;
    }
  }
  Report(state, target, cpu);
}

// The export job's steps for one record, without its window.
void ExportRecordMode2(benchmark::State& state, const char* engine) {
  ThroughEngine(state, engine, "record.rqz", [](ZPKArc::ZPKArcCompressor& compressor, const fs::path& target) {
    records::SetCompressionParameters(compressor, 2);
    records::WriteRecordArchive(records::ArchiveSummaryFieldsOf(Shared().info()), os::FromUtf8(target.string()),
                                compressor);
  });
}

void BM_ExportRecordMode2(benchmark::State& state) { ExportRecordMode2(state, HW_ARCHIVE_ENGINE_PATH); }

// Another build of the engine over the same record, in the same run.
const bool kOtherEngine = [] {
  if (const char* other = std::getenv("HW_BENCH_ENGINE"))
    benchmark::RegisterBenchmark("BM_ExportRecordMode2OtherEngine",
                                 [other](benchmark::State& state) { ExportRecordMode2(state, other); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
  return true;
}();

void BM_ExportRecordZip(benchmark::State& state) {
  ThroughEngine(state, HW_ARCHIVE_ENGINE_PATH, "record.zip", [](ZPKArc::ZPKArcCompressor& compressor, const fs::path& target) {
    compressor.format = ZPKArc::kFormatZip;
    compressor.level = 5;
    compressor.CompressToFile(os::FromUtf8(target.string()));
  });
}

// A packing tool run in the record's folder: "FILES" in the command stands for the record's
// files, "TARGET" for the archive.
void RunTool(benchmark::State& state, const std::string& archive, std::string command) {
  const BenchRecord& record = Shared();
  const fs::path target = record.folder() / "out" / archive;
  fs::create_directories(target.parent_path());
  const std::string name = os::ToUtf8(kName);
  command.replace(command.find("FILES"), 5, name + ".rif " + name + ".dat " + name + ".acc");
  command.replace(command.find("TARGET"), 6, "'" + target.string() + "'");
  const double cpu = CpuSeconds();
  for (auto _ : state) {
    fs::remove(target);
    if (std::system(("cd '" + record.folder().string() + "' && " + command).c_str()) != 0) {
      state.SkipWithError("the tool failed or is missing");
      return;
    }
  }
  Report(state, target, cpu);
}

// The anchor: the 7z tool with mode 2's coder properties on all processors.
void BM_SevenZipToolMode2Properties(benchmark::State& state) {
  RunTool(state, "tool.7z", "7z a -bd -t7z -mx5 -m0=LZMA2 -md=16k -mfb=32 -ms=64m -mmt=on TARGET FILES >/dev/null");
}

// liblzma's own threads with the same coder, in blocks of 1 MiB as the engine cuts them: how
// far the machine lets that coder scale.
void BM_XzToolSameCoder(benchmark::State& state) {
  RunTool(state, "tool.xz", "cat FILES | xz -T0 --block-size=1MiB --lzma2=preset=5,dict=16KiB,nice=32 > TARGET");
}

BENCHMARK(BM_ExportRecordMode2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SevenZipToolMode2Properties)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_XzToolSameCoder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportRecordZip)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
