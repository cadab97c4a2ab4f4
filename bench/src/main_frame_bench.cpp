// Start-up to a shown main window. The first start of a folder makes every settings file and
// the account database; a later start reads them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/app.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "shell/ui/main_frame.h"
#include "ui/language.h"

namespace {

// Gives an empty path when the folder cannot be made. mkdtemp replaces the X characters in place,
// which is why the pattern is a local string.
std::filesystem::path MakeFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "framebenchXXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) return {};
    return t;
}

// One complete start and shutdown. The frame is shown, waiting events are handled, and the
// function returns only when the frame is gone, so closing counts in the time as well.
void StartOnce(const std::filesystem::path& folder) {
    auto* frame = new shell::CMainFrame();
    frame->SetProgramFolder(os::FromUtf8(folder.string()) + u"/");
    if (!frame->Create()) std::abort();
    frame->Show();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    benchmark::DoNotOptimize(frame->IsShown());
    frame->Destroy();
    // The frame is deleted when the loop next goes idle.
    while (shell::CMainFrame::Get() != nullptr) {
        // No main loop is running here, so the idle work that deletes the frame has to be driven
        // by hand.
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    // This instance outlives the frame. Closing it makes the next start open the database again.
    CRQExtDBManager::GetInstance().Close();
}

void BM_FirstStart(benchmark::State& state) {
    for (auto _ : state) {
        // Making and removing the folder stay outside the time, and each pass gets a new, empty
        // one.
        state.PauseTiming();
        const auto folder = MakeFolder();
        state.ResumeTiming();
        StartOnce(folder);
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}

void BM_LaterStart(benchmark::State& state) {
    const auto folder = MakeFolder();
    // An untimed start fills the folder, so the timed ones find its files in place.
    StartOnce(folder);
    for (auto _ : state) StartOnce(folder);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_FirstStart)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStart)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char name[] = "main_frame_bench";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    // Done once before the benchmarks, so it is not part of the first start's time.
    ui::EnsureBuiltinResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
