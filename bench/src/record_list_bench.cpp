// The record list of a folder of 10,000 records: loaded by scanning every ".rif", from the
// record database (every row parsed), from the database again with unchanged entries kept,
// and the rebuild of the database itself.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"

namespace {

constexpr int kRecords = 10000;

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "reclist_bench_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        folder_ = os::FromUtf8(path_.string()) + u"/";
        for (int i = 0; i < kRecords; ++i) {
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
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::u16string& Path() const { return folder_; }

private:
    std::filesystem::path path_;
    std::u16string folder_;
};

const Folder& TheFolder() {
    static Folder folder;
    return folder;
}

void BM_ListByFolderScan(benchmark::State& state) {
    const Folder& f = TheFolder();
    for (auto _ : state) {
        CHolterRecordManager m;
        m.SetFolder(f.Path());
        m.Reload();
        if (m.GetCount() != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ListByFolderScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListFromDatabase(benchmark::State& state) {
    const Folder& f = TheFolder();
    for (auto _ : state) {
        CHolterRecordManager m;
        m.SetFolder(f.Path());
        m.SetUseDatabase(true);
        m.Reload();
        if (m.GetCount() != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ListFromDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadFromDatabaseKeepingEntries(benchmark::State& state) {
    const Folder& f = TheFolder();
    CHolterRecordManager m;
    m.SetFolder(f.Path());
    m.SetUseDatabase(true);
    m.Reload();
    for (auto _ : state) {
        m.Reload();
        if (m.GetCount() != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReloadFromDatabaseKeepingEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the existing database on the job thread: the integrity check and the row count.
void BM_OpenDatabase(benchmark::State& state) {
    const Folder& f = TheFolder();
    CRQRecordDBManager manager;
    for (auto _ : state) {
        if (RunRecordDbTask(kRecordDbRebuildIfMissing, f.Path(), &manager) != kRecords)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildDatabase(benchmark::State& state) {
    const Folder& f = TheFolder();
    for (auto _ : state) {
        if (RunRecordDbTask(kRecordDbRebuild, f.Path(), nullptr) != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RebuildDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
