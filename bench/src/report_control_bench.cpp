// The report control as the record list uses it: 7 text columns, external scroll bars, a
// window of about 42 rows. Filling and populating (also with auto-sized columns, at once and
// in batches), sorting by a text column, and scroll steps with a synchronous repaint, for 100,
// 10,000 and 100,000 rows. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "os/format.h"
#include "ui/report_control_ex.h"

namespace {

constexpr int kColumns = 7;

struct Window {
    wxFrame* frame = nullptr;
    ui::CXTPReportControlEx* report = nullptr;
};

Window& TheWindow() {
    static Window w = [] {
        Window win;
        win.frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1000, 960));
        auto* panel = new wxPanel(win.frame);
        win.report = new ui::CXTPReportControlEx;
        win.report->Create(panel, 1001, wxPoint(4, 4), wxSize(930, 42 * 20 + 24));
        win.report->PlaceScrollBars(1, new wxScrollBar(panel, 100, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL));
        win.report->PlaceScrollBars(0, new wxScrollBar(panel, 100));
        win.report->SetAutoColumnSizing(false);
        win.report->GetPaintManager()->SetHorizontalGridStyle(kit::kGridSolid);
        win.report->GetPaintManager()->SetVerticalGridStyle(kit::kGridSolid);
        for (int c = 0; c < kColumns; ++c)
            win.report->AddColumn(c, os::Format(u"Column %d", c), 130, -1, c % 3, true, -1, true, true);
        win.frame->Show();
        for (int i = 0; i < 50; ++i) wxTheApp->Yield(true);
        return win;
    }();
    return w;
}

void Fill(ui::CXTPReportControlEx& report, int rows, bool batches = false) {
    report.RemoveAllRecords();
    report.SetSortColumn(nullptr, true);
    for (int i = 0; i < rows; ++i) {
        if (batches && i > 0 && i % 2048 == 0) report.PopulateAppended();
        auto r = std::make_unique<kit::ReportRecord>();
        const int key = (i * 7919) % rows;  // rows arrive out of order
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(os::Format(u"H2601%06d", key)));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(os::Format(u"Patient %d, family %d", key, key % 97)));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(key % 2 ? u"Male" : u"Female"));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(os::Format(u"2026-01-%02d 10:%02d", 1 + key % 28, key % 60)));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(os::Format(u"3 ch, %d h", 24 + key % 25)));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(key % 3 ? u"Analysed" : u"New"));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(os::Format(u"Ward %d", key % 12)));
        report.AddRecord(std::move(r));
    }
    if (batches) report.PopulateAppended();
    else report.Populate();
}

void BM_FillAndPopulate(benchmark::State& state) {
    auto& report = *TheWindow().report;
    for (auto _ : state) Fill(report, static_cast<int>(state.range(0)));
}

// The same with auto-sized columns, which take what every cell's text needs: a fill at once,
// and a fill in batches of 2,048 appended records as the start's load brings them.
void BM_FillAutoSized(benchmark::State& state) {
    auto& report = *TheWindow().report;
    report.SetAutoColumnSizing(true);
    for (auto _ : state) Fill(report, static_cast<int>(state.range(0)), state.range(1) != 0);
    report.SetAutoColumnSizing(false);
}

void BM_SortByText(benchmark::State& state) {
    auto& report = *TheWindow().report;
    Fill(report, static_cast<int>(state.range(0)));
    bool ascending = true;
    for (auto _ : state) {
        report.SetSortColumn(report.GetColumn(1), ascending);
        report.Populate();
        ascending = !ascending;
    }
}

// 200 line steps down (back to the top at the end), each painted at once; the median step
// is reported as a counter beside the mean.
void BM_ScrollStep(benchmark::State& state) {
    auto& report = *TheWindow().report;
    Fill(report, static_cast<int>(state.range(0)));
    report.SetTopRow(0);
    report.Update();
    int paints = 0;
    auto count = [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    };
    report.Bind(wxEVT_PAINT, count);
    std::vector<double> steps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (report.GetTopRowIndex() >= report.GetScrollLimit(kit::SB_VERT)) report.SetTopRow(0);
        else report.OnVScroll(kit::SB_LINEDOWN, 0, nullptr);
        report.Update();
        steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    report.Unbind(wxEVT_PAINT, count);
    std::sort(steps.begin(), steps.end());
    if (!steps.empty()) state.counters["median_ms"] = steps[steps.size() / 2];
    state.counters["paints_per_step"] = steps.empty() ? 0.0 : double(paints) / double(steps.size());
}

BENCHMARK(BM_FillAndPopulate)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAutoSized)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByText)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Arg(100)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char name[] = "report_control_bench";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheWindow().frame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
