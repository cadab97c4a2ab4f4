// The record view over a folder of 10,000 records listed from "RecInfo.db": filling the list
// until its first paint is done, and a header-click sort (by the record name, then back by
// the import time) with the list grouped by the sort column. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"
#include "records/record_texts.h"
#include "settings/settings_records.h"
#include "shell/ui/record_view.h"
#include "ui/language.h"
#include "ui/report_control_ex.h"

namespace {

constexpr int kRecords = 10000;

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

    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "recview_bench_XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        const std::u16string folder = os::FromUtf8(dir.string()) + u"/";
        const int64_t now = 1797400000;
        for (int i = 0; i < kRecords; ++i) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            r.name = os::Format(u"H260101%06d", (i * 7919) % kRecords);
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
        RunRecordDbTask(kRecordDbRebuild, folder, nullptr);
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
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

void BM_FillToFirstPaint(benchmark::State& state) {
    Setup& s = TheSetup();
    if (s.records.GetCount() != kRecords) state.SkipWithError("wrong count");
    for (auto _ : state) {
        s.view->FillRecordList(false);
        s.view->GetList()->Refresh();
        s.view->GetList()->Update();
    }
}

void BM_HeaderSortGrouped(benchmark::State& state) {
    Setup& s = TheSetup();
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

BENCHMARK(BM_FillToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderSortGrouped)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    TheSetup().frame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
