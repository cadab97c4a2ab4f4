// Reading a recorder's sample file of a few hundred megabytes from an unmounted card image:
// the sequential reader (cluster runs in large blocks) against reading through the card
// files in 3 MiB pieces (the FAT16 code's cluster-by-cluster path).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "card/card_file_reader.h"
#include "os/card_files.h"
#include "cardgen/cardgen.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSampleBytes = 256u << 20;

// The constructor writes the card image and then a drive map that ties drive E to it. It puts the
// map's path in HW_DRIVE_MAP, so a Card has to exist before either benchmark opens the drive.
struct Card {
    Card() {
        std::string tmpl = (fs::temp_directory_path() / "cardbench.XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        const fs::path image = dir / "card.img";
        cardgen::FileCardSpec spec;
        spec.sampleBytes = kSampleBytes;
        ok = cardgen::MakeFileCard(image, spec);
        // The temporary stream closes at the end of this statement, so the map is complete on disk
        // before the variable names it.
        std::ofstream(dir / "DriveMap.txt") << cardgen::DriveMapLine('E', cardgen::CardKind::Files, image) << "\n";
        setenv("HW_DRIVE_MAP", (dir / "DriveMap.txt").c_str(), 1);
    }
    ~Card() { fs::remove_all(dir); }
    fs::path dir;
    bool ok = false;
};

Card& TheCard() {
    // Built on the first call, outside the timed loops, and shared by both benchmarks. The folder
    // goes at program exit.
    static Card card;
    return card;
}

void BM_SequentialReader(benchmark::State& state) {
    if (!TheCard().ok) return state.SkipWithError("no card image");
    std::vector<uint8_t> buf(3u << 20);
    for (auto _ : state) {
        // The argument is in MiB, so 4 becomes 4,194,304 bytes. Opening inside the loop starts
        // each pass at the beginning of the file and counts the open in the time.
        auto reader = card::CardFileReader::Open(u'E', "HMHLTR01.SMP", static_cast<size_t>(state.range(0)) << 20);
        if (!reader) return state.SkipWithError("open failed");
        while (auto n = reader->Read(buf.data(), buf.size()))
            if (*n == 0) break;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSampleBytes);
}
BENCHMARK(BM_SequentialReader)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_CardFilesPieces(benchmark::State& state) {
    if (!TheCard().ok) return state.SkipWithError("no card image");
    std::vector<uint8_t> buf(3u << 20);
    for (auto _ : state) {
        auto files = os::CardFiles::ForDrive(u'E');
        // 256 MiB in 3 MiB steps takes 86 reads: 85 full pieces and a last one of 1 MiB, which the
        // min cuts to size.
        for (uint64_t off = 0; off < kSampleBytes; off += buf.size())
            files->ReadAt("HMHLTR01.SMP", off, buf.data(), std::min<uint64_t>(buf.size(), kSampleBytes - off));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSampleBytes);
}
BENCHMARK(BM_CardFilesPieces)->Unit(benchmark::kMillisecond);

}  // namespace
