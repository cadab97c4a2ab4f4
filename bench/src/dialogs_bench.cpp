// Opening dialogs as the program does, with the language library selected and the detours that
// take dialogs and strings from it installed: the options sheet (its four pages built, shown
// and drawn) and the about box. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "os/text.h"
#include "settings/program_settings.h"
#include "settings/settings_records.h"
#include "shell/app/about_dialog.h"
#include "shell/ui/options_property_sheet.h"
#include "shell/ui/options_rules.h"
#include "shell/ui/options_sheet.h"
#include "ui/api_hooks.h"
#include "ui/language.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;

// Handles waiting events without blocking, since Dispatch is called only while something is
// pending. Posted events and idle work can queue more window events, hence several rounds. The
// fixed number ends the pump even if idle handlers keep asking for more.
void Pump() {
    for (int i = 0; i < 3; ++i) {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

// The sheet setup points at the settings and host members, and the environment's lambda holds
// this, so a Setup must stay at one address.
struct Setup {
    fs::path dir;
    ui::ApiHookList hooks;
    ProgramSettings settings;
    shell::IOptionsHost host;
    shell::OptionsSheetSetup sheet;

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "dialogs_bench_XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        // The language libraries are copied below the folder that appFolder returns, and this has
        // to happen before they are scanned.
        fs::copy(fs::path(HW_LANG_DIR), dir / "Lang", fs::copy_options::recursive);
        ui::LanguageEnvironment env;
        env.appFolder = [this] { return dir; };
        // 1033 is the Windows identifier for US English, so the machine's own locale does not
        // affect the choice.
        env.userUILanguage = [] { return uint16_t(1033); };
        ui::SetLanguageEnvironment(env);
        // A failure is only reported. The benchmarks still run, but without the detours.
        if (!ui::InstallApiHooks(hooks)) std::fprintf(stderr, "no detours\n");
        ui::EnsureBuiltinResources();
        ui::SetDefaultThemeColors();
        ui::ScanLanguageDlls();
        ui::SelectLanguageForUser(false);
        ui::LanguageStringsEnabled = 1;
        settings.folder = os::FromUtf8(dir.string()) + u"/";
        SetDefaultSettings(settings);
        sheet.settings = &settings;
        sheet.host = &host;
    }
    ~Setup() {
        ui::RemoveApiHooks(hooks);
        ui::LanguageStringsEnabled = 0;
        ui::ResetLanguageState();
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

// Times the sheet from construction to the drawn window. Destroying it is left out of the time,
// and the second pump clears what that queued before the next pass begins.
void BM_OptionsSheetOpen(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        auto sheet = std::make_unique<shell::CHolterProertySheet>(s.sheet);
        if (!sheet->SetupPages(nullptr, shell::CHolterProertySheet::kModeSystem)) state.SkipWithError("no pages");
        sheet->SetStartPage(2);
        // Start page numbers and page indexes are separate numberings, so 2 is converted before a
        // page is activated.
        sheet->ActivatePage(shell::OptionsStartPageIndex(2));
        sheet->Show();
        // Paints at once instead of waiting for a later paint event.
        sheet->Update();
        Pump();
        state.PauseTiming();
        sheet.reset();
        Pump();
        state.ResumeTiming();
    }
}
// Wall-clock time includes waiting for the display server, which CPU time would miss.
BENCHMARK(BM_OptionsSheetOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AboutBoxOpen(benchmark::State& state) {
    // Called for its effect: if no earlier benchmark built the setup, it is built here, outside
    // the timed loop.
    TheSetup();
    for (auto _ : state) {
        auto* box = new shell::app::CAboutDlg();
        if (!box->Create()) state.SkipWithError("no about box");
        Pump();
        state.PauseTiming();
        delete box;
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AboutBoxOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A hand-written main, because wxWidgets must be running before any benchmark opens a window.
// wxWidgets gets an argument list of its own holding just a name, so the benchmark flags reach
// only benchmark::Initialize.
int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char name[] = "dialogs_bench";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    // wxEntryStart does not run the application's OnInit, so that is done here.
    wxTheApp->CallOnInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
