// Export throughput of a record's sample data (int16 random walk, like ECG samples) as 7z in
// compression mode 2 (LZMA2, level 5, 16 KiB dictionary, 32 fast bytes, 64 MiB solid blocks)
// and as zip, against `7z a -mx5` on all cores over the same file. Counters: input MB/s
// ("bytes_per_second") and the packed size as a share of the input ("ratio").
// HW_BENCH_EXPORT_MB sets the data size (default 500).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "os/text.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_exception.h"
#include "records/archive/arc_library.h"

namespace {

uint64_t DataBytes() {
  const char* mb = std::getenv("HW_BENCH_EXPORT_MB");
  const uint64_t n = mb ? std::strtoull(mb, nullptr, 10) : 0;
  return (n ? n : 500) << 20;
}

class Data {
 public:
  Data() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arc_export_bench_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(folder_ / "rec");
    std::ofstream out(folder_ / "rec" / "H260101000001.dat", std::ios::binary);
    std::mt19937 random(7);
    std::normal_distribution<double> step(0.0, 12.0);
    std::vector<int16_t> block(1 << 16);
    double level = 0;
    for (uint64_t done = 0; done < DataBytes(); done += block.size() * 2) {
      for (auto& s : block) {
        level = level * 0.999 + step(random);  // drifts back towards the baseline
        s = static_cast<int16_t>(level);
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
    }
  }
  ~Data() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

Data& Shared() {
  static Data data;
  return data;
}

void Report(benchmark::State& state, const std::filesystem::path& archive) {
  const double in = static_cast<double>(DataBytes());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(DataBytes()));
  state.counters["ratio"] = static_cast<double>(std::filesystem::file_size(archive)) / in;
}

void ExportThroughEngine(benchmark::State& state, int32_t format) {
  const Data& data = Shared();
  ZPKArc::ZPKArcLibrary library;
  try {
    library.LoadArchiveCore(HW_ARCHIVE_ENGINE_PATH);
  } catch (const ZPKArc::ZPKArcException& e) {
    state.SkipWithError(os::ToUtf8(e.Message()).c_str());
    return;
  }
  const auto target = data.folder() / (format == ZPKArc::kFormat7z ? "out.7z" : "out.zip");
  for (auto _ : state) {
    ZPKArc::ZPKArcCompressor c(library);
    c.format = format;
    c.level = 5;
    c.advanced = true;
    c.methodFlag = 0;
    c.dictionarySize = 16384;
    c.fastBytes = 32;
    c.solidBlockSize = 67108864;
    c.AddDirectory(os::FromUtf8((data.folder() / "rec").string()), true);
    std::filesystem::remove(target);
    try {
      c.CompressToFile(os::FromUtf8(target.string()));
    } catch (const ZPKArc::ZPKArcException& e) {
      state.SkipWithError(os::ToUtf8(e.Message()).c_str());
      return;
    }
  }
  Report(state, target);
}

void BM_Export7zMode2(benchmark::State& state) { ExportThroughEngine(state, ZPKArc::kFormat7z); }
void BM_ExportZip(benchmark::State& state) { ExportThroughEngine(state, ZPKArc::kFormatZip); }

void BM_SevenZipToolMx5(benchmark::State& state) {
  const Data& data = Shared();
  const auto target = data.folder() / "tool.7z";
  for (auto _ : state) {
    std::filesystem::remove(target);
    const std::string cmd = "7z a -bd -mx5 '" + target.string() + "' '" + (data.folder() / "rec").string() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("7z failed or is missing");
  }
  if (std::filesystem::exists(target)) Report(state, target);
}

BENCHMARK(BM_Export7zMode2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportZip)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SevenZipToolMx5)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
