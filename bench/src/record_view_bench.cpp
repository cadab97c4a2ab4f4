// The record view over a folder of 10,000 and of 100,000 records listed from "RecInfo.db":
// loading the list and filling it until its first paint is done (what Browse does), a
// header-click sort (by the record name, then back by the import time) with the list grouped
// by the sort column, the window's hold for one record saved (the patient view left) and for
// a batch a load appends to the list shown; the start's reading of the 100,000 records beside
// the window (its longest hold of the window, and a batch at its start and at its end), and
// the window's holds of an acquisition that ends with them listed: the start of the wizard's
// last page, its completion and the OK of its box; a search of the 100,000. Holds are the
// window thread's CPU time.
// Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "card/acquisition_records.h"
#include "card/reading_journal.h"
#include "os/folder_entries.h"
#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"
#include "records/record_texts.h"
#include "settings/settings_records.h"
#include "shell/ui/record_list_columns.h"
#include "shell/ui/record_list_rows.h"
#include "shell/ui/record_search.h"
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
    // The frame's reading beside the window, when the bench gives one.
    bool StartRecordListLoad() override { return startLoad ? startLoad() : false; }
    std::function<bool()> startLoad;
};

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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
    const auto rows = std::make_shared<const shell::RecordRowSource>(s.records, nullptr);
    const int count = static_cast<int>(s.records.GetCount());
    int next = 0;
    for (auto _ : state) {
        list->BeginUpdate();
        for (int i = 0; i < 2048; ++i)
            list->AddRecord(std::make_unique<shell::CHRInfoReportRecord>(rows, next++ % count));
        list->PopulateAppended();
        list->EndUpdate();
        list->Refresh();
        list->Update();
    }
    s.view->FillRecordList(false);
}

// The start's reading as the program does it: an empty list and a view of its own, the records
// read from the database on the load's thread, and each time the load tells, the window takes
// what it read and shows it (TakeLoaded, AppendLoadedRecords, the paint). `oneBatchATake`
// holds the reading until the window took its batch, so that each take is one batch of the
// reading; otherwise the window takes what came meanwhile (a few batches at most), as the
// program does. The holds are the window thread's CPU time.
struct ReadingHolds {
    double longest = 0, first = 0, last = 0;
    size_t takes = 0;
};

ReadingHolds ReadAtStart(Setup& s, bool oneBatchATake) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "start", wxPoint(0, 0), wxSize(1200, 900));
    CHolterRecordManager list;
    list.SetFolder(s.records.GetFolder());
    list.SetUseDatabase(true);
    NullFrame services;
    auto* view = new shell::CMireltaView(services);
    view->SetRecordManager(&list);
    view->Create(frame);
    frame->Show();
    view->SetSize(frame->GetClientSize());
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);

    std::mutex mutex;
    std::condition_variable wake;
    bool told = false, taken = false;
    const auto window = std::this_thread::get_id();
    list.StartLoad(nullptr, [&] {
        std::unique_lock lock(mutex);
        told = true;
        wake.notify_all();
        if (!oneBatchATake || std::this_thread::get_id() == window) return;
        wake.wait(lock, [&] { return taken; });
        taken = false;
    });
    ReadingHolds holds;
    size_t fullBatch = 0;
    while (list.Loading()) {
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return told; });
            told = false;
            // The reading reads its next batch while the window takes this one.
            taken = true;
        }
        wake.notify_all();
        const size_t before = list.GetCount();
        const double start = ThreadCpuMs();
        list.TakeLoaded();
        view->AppendLoadedRecords();
        view->GetList()->Refresh();
        view->GetList()->Update();
        const double held = ThreadCpuMs() - start;
        ++holds.takes;
        holds.longest = std::max(holds.longest, held);
        // A batch at the start and one at the end, of the reading's whole batch size.
        const size_t added = list.GetCount() - before;
        if (added > fullBatch) {
            fullBatch = added;
            holds.first = holds.last = held;
        } else if (added == fullBatch) {
            holds.last = held;
        }
    }
    frame->Destroy();
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    // The bench's own list goes on taking what its folder's saves write.
    SetRecInfoListener(&s.records);
    return holds;
}

void BM_StartReadingLongestHold(benchmark::State& state) {
    Setup& s = TheSetup(state);
    for (auto _ : state) {
        const ReadingHolds holds = ReadAtStart(s, false);
        state.counters["longest_ms"] = holds.longest;
        state.counters["takes"] = double(holds.takes);
    }
}

void BM_StartReadingBatchHolds(benchmark::State& state) {
    Setup& s = TheSetup(state);
    for (auto _ : state) {
        const ReadingHolds holds = ReadAtStart(s, true);
        state.counters["first_batch_ms"] = holds.first;
        state.counters["last_batch_ms"] = holds.last;
        state.counters["longest_ms"] = holds.longest;
    }
}

// Whether the wizard's last page lists the record folder beside the window (its journals
// found there) rather than on the window's thread, and hands the names to the completion.
template <typename Request>
constexpr bool FolderLookedThroughBeside = requires(Request r) { r.listing; };

template <typename Request>
void GiveListing(Request& request, const os::FolderEntries* listing) {
    if constexpr (FolderLookedThroughBeside<Request>) request.listing = listing;
}

// The start of the wizard's last page, on the window's thread, at 100,000 records: what a
// reading or a completion that died in the record folder left is taken back before the
// reading begins (nothing is left here; the folder is looked through all the same).
void BM_AcquisitionPageStart(benchmark::State& state) {
    Setup& s = TheSetup(state);
    const std::u16string folder = s.records.GetFolder();
    for (auto _ : state) {
        const double start = ThreadCpuMs();
        if constexpr (FolderLookedThroughBeside<card::CompletionRequest>) {
            // The page's own thread lists the folder; the window takes back a dead completion
            // among the hidden names it found.
            double beside = 0;
            os::FolderEntries journals;
            std::thread([&] {
                os::FolderEntries names;
                os::ListFolderEntries(std::filesystem::path(os::ToUtf8(folder)), names);
                for (auto& e : names)
                    if (!e.name.empty() && e.name[0] == '.') journals.push_back(std::move(e));
                card::RecoverInterruptedReadings(folder, &journals);
                beside = 1;
            }).join();
            benchmark::DoNotOptimize(beside);
            const double window = ThreadCpuMs();
            card::RecoverInterruptedCompletions(s.records, folder, &journals);
            state.SetIterationTime((ThreadCpuMs() - window) / 1e3);
        } else {
            card::RecoverInterruptedCompletions(s.records, folder);
            card::RecoverInterruptedReadings(folder);
            state.SetIterationTime((ThreadCpuMs() - start) / 1e3);
        }
    }
}

// The completion of an acquisition and the OK of its box, on the window's thread, with
// 100,000 records listed and shown: the record saved (its ".rif", ".ini" and row) and listed,
// then the folder read again beside the window.
template <typename View>
void ListAcquired(View& view, const std::u16string& rif) {
    if constexpr (requires { view.ListWrittenRecords(std::vector<std::u16string>{rif}); })
        view.ListWrittenRecords({rif});
}

template <typename View>
void TakeAcquiredOut(View& view, CHolterRecordManager& list, const std::u16string& name) {
    RecordInfo* entry = list.FindRecord(name);
    if (!entry) return;
    if constexpr (requires { view.UnlistRecords(std::vector<int32_t>{}); })
        view.UnlistRecords({list.IndexOf(entry)});
}

struct Acquired {
    RecordInfo record;
    card::CompletionRequest request;
    card::CompletionResult result;
};

void Acquire(Setup& s, Acquired& a, int turn, const os::FolderEntries* journals) {
    const std::u16string folder = s.records.GetFolder();
    const std::u16string name = os::Format(u"Z990101%06d", turn);
    a.record.Reset(nullptr, 3, 0);
    a.record.familyName = u"Acquired " + name;
    a.record.importTime = 1797400000;
    a.record.startTime = a.record.importTime - 86400;
    a.request.record = &a.record;
    a.request.folder = folder;
    a.request.recordName = name;
    a.request.parts = {{name, folder, 200 * 3600}};
    GiveListing(a.request, journals);
    a.result = card::CompleteAcquisition(s.records, a.request);
}

// What the acquisition left goes, so that every run finds the same folder.
void RemoveAcquired(Setup& s, Acquired& a) {
    TakeAcquiredOut(*s.view, s.records, a.request.recordName);
    std::error_code ec;
    for (const std::u16string& rif : a.result.rifPaths) {
        RecordInfo written;
        if (written.Load(rif)) {
            for (const char16_t* ext : {u".ini", u".cfg"}) {
                std::u16string path;
                if (written.GetFilePath(path, ext, -1)) std::filesystem::remove(os::ToUtf8(path), ec);
            }
            s.records.OnDeleted(written);
        }
        std::filesystem::remove(os::ToUtf8(rif), ec);
    }
}

void BM_AcquisitionCompletion(benchmark::State& state) {
    Setup& s = TheSetup(state);
    s.view->FillRecordList(false);
    // The hidden names the page found (none here).
    const os::FolderEntries journals;
    int turn = 0;
    for (auto _ : state) {
        Acquired a;
        const double start = ThreadCpuMs();
        Acquire(s, a, turn++, &journals);
        if (a.result.saved) ListAcquired(*s.view, a.result.rifPaths.front());
        const double held = ThreadCpuMs() - start;
        if (!a.result.saved) state.SkipWithError("not saved");
        state.SetIterationTime(held / 1e3);
        RemoveAcquired(s, a);
    }
}

void BM_AcquisitionOk(benchmark::State& state) {
    Setup& s = TheSetup(state);
    s.view->FillRecordList(false);
    s.services.startLoad = [&s] {
        s.records.StartLoad(nullptr, [] {});
        return true;
    };
    for (auto _ : state) {
        const double start = ThreadCpuMs();
        s.view->RefreshRecordList();
        state.SetIterationTime((ThreadCpuMs() - start) / 1e3);
        s.records.FinishLoad();
        s.view->AppendLoadedRecords();
    }
    s.services.startLoad = nullptr;
}

// A search of the 100,000 records listed, as the look-up pane's Enter runs it (a record's
// number in another case, every field of the keyword checked), and the list of what it found
// painted: the window thread's CPU time.
void BM_SearchShown(benchmark::State& state) {
    Setup& s = TheSetup(state);
    s.view->FillRecordList(false);
    s.view->RunCommand(shell::record_view_id::kFind);
    shell::RecordSearchCriteria c;
    c.name = c.sex = c.recordInfo = c.patientNumber = c.recordNumber = c.age = c.diagnosis = c.physician =
        c.recorderModel = c.otherInfo = 1;
    const int count = static_cast<int>(s.records.GetCount());
    int turn = 0;
    for (auto _ : state) {
        c.keyword = os::Format(u"h260101%06d", (turn++ * 7919) % count);
        const double start = ThreadCpuMs();
        s.view->SearchRecords(c);
        s.view->GetList()->Refresh();
        s.view->GetList()->Update();
        state.SetIterationTime((ThreadCpuMs() - start) / 1e3);
    }
    s.view->RunCommand(shell::record_view_id::kBrowse);
    s.view->FillRecordList(false);
}

BENCHMARK(BM_StartReadingLongestHold)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartReadingBatchHolds)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AcquisitionPageStart)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AcquisitionCompletion)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AcquisitionOk)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FillToFirstPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReloadToFirstPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderSortGrouped)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneRecordShown)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchShown)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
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
