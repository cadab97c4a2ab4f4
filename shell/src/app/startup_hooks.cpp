#include "shell/app/startup_hooks.h"

#include <mutex>

#include "card/data_interface_manager.h"
#include "core/appfolder.h"
#include "core/debuglog.h"
#include "ecg/data_reader.h"
#include "os/loader_reservation.h"
#include "os/text.h"
#include "records/archive/archive_jobs.h"
#include "settings/program_settings.h"
#include "settings/startup.h"
#include "shell/start/shared_handover.h"
#include "shell/ui/main_frame.h"

namespace shell::app {
namespace {

std::vector<std::u16string>& Args() {
    static std::vector<std::u16string> args;
    return args;
}

std::mutex& LinesLock() {
    static std::mutex m;
    return m;
}
std::vector<std::u16string>& Lines() {
    static std::vector<std::u16string> lines;
    return lines;
}

// The early pass and the launcher's hand-over come before the data reader, so the reader
// can take the address range the launcher kept free for it.
void ReleaseLauncherReservation() {
    AppSwitchTarget target;
    auto start = shell::ReadSharedHandover(CommandLine(), target, std::filesystem::path(os::ToUtf8(GetAppFolder())));
    EarlyPass() = std::move(start.earlyPass);
    if (EarlyPass().exitCode) return;
    // No window can show a box this early: the reader holds the text for the program's box,
    // and the debug log gets it too.
    shell::ReleaseLauncherReservation(start.handover, [](const std::u16string& text) {
        QueueDebugLine(text + u"\n");
        ecgdata::ShowReaderMessage(text);
    });
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
    Args().clear();
    for (int i = 1; i < argc; ++i) Args().push_back(os::FromUtf8(argv[i]));
}

const std::vector<std::u16string>& CommandLine() { return Args(); }

EarlyPassResult& EarlyPass() {
    static EarlyPassResult result;
    return result;
}

void RegisterStartupHooks() {
    card::RegisterDataInterfaceStartup();
    RegisterStartupAction(StartupStage::kDataReader, {"ReleaseLoaderReservation", ReleaseLauncherReservation, {}});
    RegisterStartupAction(StartupStage::kDataReader, {"CECGDataReader", [] {
                                                          if (!EarlyPass().exitCode) (void)GetECGDataReader();
                                                      },
                                                      {}});
}

void AppSwitchTarget::QueueArchives(const std::vector<std::u16string>& paths) { records::AddPendingArchives(paths); }

bool AppSwitchTarget::WriteSetupInitEs() {
    ProgramSettings setup;
    return setup.ApplyEditStatsSwitch(1);
}

void AppSwitchTarget::HoldPolling() {
    // The manager's stage comes before the early pass, so it exists here.
    if (auto* manager = card::GetDataInterfaceManager()) manager->HoldPolling(true);
}

void AppSwitchTarget::SetEditStats(bool on) {
    if (settings_) settings_->ApplyEditStatsSwitch(on ? 0 : 2);
}

void AppSwitchTarget::DebugLine(std::u16string_view line) {
    if (DebugPrintf(u"%s", std::u16string(line)) < 0) QueueDebugLine(line);
}

ProgramSettings* MainFrameSettings(CMainFrame& frame) {
    // The main frame owns the settings; null until it has loaded them.
    return frame.GetProgramSettings();
}

void QueueDebugLine(std::u16string_view line) {
    std::lock_guard lock(LinesLock());
    Lines().emplace_back(line);
}

void FlushDebugLines(bool openForThem) {
    std::vector<std::u16string> lines;
    {
        std::lock_guard lock(LinesLock());
        lines.swap(Lines());
    }
    if (lines.empty()) return;
    bool opened = false;
    if (DebugPrintf(u"") < 0) {
        if (!openForThem || !OpenDebugLog()) return;
        opened = true;
    }
    for (const auto& line : lines) DebugPrintf(u"%s", line);
    if (opened) CloseDebugLog();
}

}  // namespace shell::app
