// The record list of a folder of 10,000 and of 100,000 records: loaded by scanning every
// ".rif", from the record database (every row parsed), from the database again with unchanged
// entries kept, and the rebuild of the database itself. The two sizes side by side show
// whether a step grows with the folder or faster. Saving one record into the large folder
// shows whether a save's cost grows with the folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"

namespace {

// RECORD_LIST_BENCH_FOLDERS names a folder where the record folders are made once and kept, so
// that later runs (of an older build too) list the same folders without making them again.
class Folder {
public:
    explicit Folder(int records) : records_(records) {
        if (const char* keep = std::getenv("RECORD_LIST_BENCH_FOLDERS"); keep && *keep) {
            path_ = std::filesystem::path(keep) / std::to_string(records);
            folder_ = os::FromUtf8(path_.string()) + u"/";
            keep_ = true;
            if (std::filesystem::exists(path_ / "RecInfo.db")) return;
            std::filesystem::create_directories(path_);
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "reclist_bench_XXXXXX").string();
            path_ = ::mkdtemp(pattern.data());
            folder_ = os::FromUtf8(path_.string()) + u"/";
        }
        for (int i = 0; i < records; ++i) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            const std::u16string name = os::Format(u"H260101%06d", i);
            r.dataFileName = name + u".dat";
            r.familyName = u"Patient " + name;
            r.texts[0] = u"Ward 3";
            r.SaveAs(folder_ + name + u".rif");
        }
        RunRecordDbTask(kRecordDbRebuild, folder_, nullptr);
    }
    ~Folder() {
        if (keep_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::u16string& Path() const { return folder_; }
    int Records() const { return records_; }

private:
    int records_;
    bool keep_ = false;
    std::filesystem::path path_;
    std::u16string folder_;
};

const Folder& TheFolder(const benchmark::State& state) {
    static std::map<int64_t, std::unique_ptr<Folder>> folders;
    auto& f = folders[state.range(0)];
    if (!f) f = std::make_unique<Folder>(static_cast<int>(state.range(0)));
    return *f;
}

void BM_ListByFolderScan(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    const int records = f.Records();
    for (auto _ : state) {
        CHolterRecordManager m;
        m.SetFolder(f.Path());
        m.Reload();
        if (m.GetCount() != static_cast<size_t>(records)) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_ListByFolderScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListFromDatabase(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    const int records = f.Records();
    for (auto _ : state) {
        CHolterRecordManager m;
        m.SetFolder(f.Path());
        m.SetUseDatabase(true);
        m.Reload();
        if (m.GetCount() != static_cast<size_t>(records)) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_ListFromDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadFromDatabaseKeepingEntries(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    const int records = f.Records();
    CHolterRecordManager m;
    m.SetFolder(f.Path());
    m.SetUseDatabase(true);
    m.Reload();
    for (auto _ : state) {
        m.Reload();
        if (m.GetCount() != static_cast<size_t>(records)) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_ReloadFromDatabaseKeepingEntries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the existing database on the job thread: the integrity check and the row count.
void BM_OpenDatabase(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    const int records = f.Records();
    CRQRecordDBManager manager;
    for (auto _ : state) {
        if (RunRecordDbTask(kRecordDbRebuildIfMissing, f.Path(), &manager) != records)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_OpenDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildDatabase(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    const int records = f.Records();
    for (auto _ : state) {
        if (RunRecordDbTask(kRecordDbRebuild, f.Path(), nullptr) != records) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_RebuildDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving one record's ".rif" again into the folder, as the record view does after an edit.
void BM_SaveOneRecord(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    RecordInfo r;
    if (!r.Load(f.Path() + u"H260101000000.rif")) state.SkipWithError("no record");
    for (auto _ : state)
        if (!r.Save()) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveOneRecord)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slowest of 1,000 saves in a row into the folder: a save that lists the folder (to clean
// up what killed saves left) shows here, however rare it is among the cheap ones.
void BM_SlowestOf1000Saves(benchmark::State& state) {
    const Folder& f = TheFolder(state);
    RecordInfo r;
    if (!r.Load(f.Path() + u"H260101000001.rif")) state.SkipWithError("no record");
    double slowest = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!r.Save()) state.SkipWithError("save failed");
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_SlowestOf1000Saves)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
