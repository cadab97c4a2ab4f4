// The record view over a folder of 10,000 and of 100,000 records listed from "RecInfo.db":
// loading the list and filling it until its first paint is done (what Browse does), a
// header-click sort (by the record name, then back by the import time) with the list grouped
// by the sort column, the window's hold for one record saved (the patient view left) and for
// a batch a load appends to the list shown. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"
#include "records/record_texts.h"
#include "settings/settings_records.h"
#include "shell/ui/record_list_columns.h"
#include "shell/ui/record_list_rows.h"
#include "shell/ui/record_view.h"
#include "ui/language.h"
#include "ui/report_control_ex.h"

namespace {

class NullFrame : public shell::IMainFrameServices {
public:
    int OpenRecordView(int index, int) override { return index; }
    void SaveCurrentRecordData(int) override {}
    void SetStatusText(const std::u16string&) override {}
    void UpdateDiskSpacePanes() override {}
    void HideDiskSpacePanes() override {}
    void ShowLookUpPane() override {}
    bool RunLoginDialog() override { return true; }
    void LogRecordEvent(const RecordInfo*, const std::u16string*, int32_t) override {}
    void ShowSystemOptions() override {}
};

struct Setup {
    std::filesystem::path dir;
    CHolterRecordManager records;
    NullFrame services;
    wxFrame* frame = nullptr;
    shell::CMireltaView* view = nullptr;

    bool keep = false;

    // RECORD_VIEW_BENCH_FOLDERS names a folder where the record folders are made once and
    // kept, so that later runs (of an older build too) show the same folders.
    explicit Setup(int count) {
        const char* kept = std::getenv("RECORD_VIEW_BENCH_FOLDERS");
        keep = kept && *kept;
        if (keep) {
            dir = std::filesystem::path(kept) / std::to_string(count);
            std::filesystem::create_directories(dir);
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "recview_bench_XXXXXX").string();
            dir = ::mkdtemp(pattern.data());
        }
        const std::u16string folder = os::FromUtf8(dir.string()) + u"/";
        const int64_t now = 1797400000;
        // A kept folder is completed where an earlier run left it short.
        bool made = false;
        for (int i = 0; i < count; ++i) {
            const std::u16string name = os::Format(u"H260101%06d", static_cast<int>((int64_t{i} * 7919) % count));
            if (keep && std::filesystem::exists(dir / (os::ToUtf8(name) + ".rif"))) continue;
            made = true;
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            r.name = name;
            r.dataFileName = r.name + u".dat";
            r.familyName = u"Patient " + r.name;
            r.importTime = now - static_cast<int64_t>(i) * 3600;  // spread over every date group
            r.startTime = r.importTime - 86400;
            r.signal.sampleCount = 200 * 3600 * 24;
            if (i % 50 == 0) {
                r.flags |= rif::kFlagMultiPart;
                r.parts.resize(2);
                r.parts[0].sampleCount = r.parts[1].sampleCount = r.signal.sampleCount / 2;
                r.RecomputePartOffsets();
            }
            r.SaveAs(folder + r.name + u".rif");
        }
        if (made || !std::filesystem::exists(dir / "RecInfo.db")) RunRecordDbTask(kRecordDbRebuild, folder, nullptr);
        records.SetFolder(folder);
        records.SetUseDatabase(true);
        records.Reload();

        ui::EnsureBuiltinResources();
        LoadRecordDisplayStrings();
        InitRecordListColumns();
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1200, 900));
        view = new shell::CMireltaView(services);
        view->SetRecordManager(&records);
        view->Create(frame);
        frame->Show();
        view->SetSize(frame->GetClientSize());
        for (int i = 0; i < 50; ++i) wxTheApp->Yield(true);
    }
    ~Setup() {
        if (keep) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::map<int64_t, std::unique_ptr<Setup>>& Setups() {
    static std::map<int64_t, std::unique_ptr<Setup>> setups;
    return setups;
}

Setup& TheSetup(const benchmark::State& state) {
    auto& s = Setups()[state.range(0)];
    if (!s) s = std::make_unique<Setup>(static_cast<int>(state.range(0)));
    return *s;
}

void BM_FillToFirstPaint(benchmark::State& state) {
    Setup& s = TheSetup(state);
    if (s.records.GetCount() != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong count");
    for (auto _ : state) {
        s.view->FillRecordList(false);
        s.view->GetList()->Refresh();
        s.view->GetList()->Update();
    }
}

// Browse: the list read again from the database (the entries kept) and shown.
void BM_ReloadToFirstPaint(benchmark::State& state) {
    Setup& s = TheSetup(state);
    for (auto _ : state) {
        s.view->RefreshRecordList();
        s.view->GetList()->Refresh();
        s.view->GetList()->Update();
    }
    if (s.records.GetCount() != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong count");
}

void BM_HeaderSortGrouped(benchmark::State& state) {
    Setup& s = TheSetup(state);
    s.view->FillRecordList(false);
    auto* list = s.view->GetList();
    // Column 0 is the record name (not groupable), column 4 the import time (grouped).
    kit::ReportColumn* name = list->GetColumn(0);
    kit::ReportColumn* imported = list->GetColumn(4);
    bool byName = true;
    for (auto _ : state) {
        kit::ReportColumn* c = byName ? name : imported;
        list->SetSortColumn(c, true);
        if (c->IsGroupable()) list->SetGroupColumn(c, true);
        else list->ClearGroupOrder();
        list->Populate();
        list->Refresh();
        list->Update();
        byName = !byName;
    }
}

// The view as the workspace finds it back from the patient view that saved a record: an
// earlier build refilled the whole list then.
template <typename View>
void BackFromSavedRecord(View& view, int index) {
    if constexpr (requires { view.ShowRecordChanges(index); }) view.ShowRecordChanges(index);
    else view.FillRecordList(true);
}

// One record edited and saved, and the view back with it, up to its paint: the whole hold of
// the window when the user leaves the patient view.
void BM_SaveOneRecordShown(benchmark::State& state) {
    Setup& s = TheSetup(state);
    s.view->FillRecordList(false);
    const int count = static_cast<int>(s.records.GetCount());
    int turn = 0;
    for (auto _ : state) {
        const int index = (turn * 7919) % count;
        RecordInfo* r = s.records.GetRecord(index);
        r->familyName = os::Format(u"Saved %d", turn++);
        s.records.SaveRecord(index);
        BackFromSavedRecord(*s.view, index);
        s.view->GetList()->Refresh();
        s.view->GetList()->Update();
    }
}

// A batch of 2,048 rows, as a load hands them over, appended to the list shown (which grows
// by it each time, from the list's whole size on), up to its paint.
void BM_AppendBatchShown(benchmark::State& state) {
    Setup& s = TheSetup(state);
    s.view->FillRecordList(false);
    auto* list = s.view->GetList();
    auto ids = std::make_shared<std::vector<uint32_t>>();
    shell::GetConfiguredColumnIds(*ids);
    const int count = static_cast<int>(s.records.GetCount());
    int next = 0;
    for (auto _ : state) {
        list->BeginUpdate();
        for (int i = 0; i < 2048; ++i)
            list->AddRecord(std::make_unique<shell::CHRInfoReportRecord>(*s.records.GetRecord(next++ % count), ids,
                                                                         s.records.GetGeneration()));
        list->PopulateAppended();
        list->EndUpdate();
        list->Refresh();
        list->Update();
    }
    s.view->FillRecordList(false);
}

BENCHMARK(BM_FillToFirstPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReloadToFirstPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderSortGrouped)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneRecordShown)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendBatchShown)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char name[] = "record_view_bench";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [count, s] : Setups()) s->frame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
