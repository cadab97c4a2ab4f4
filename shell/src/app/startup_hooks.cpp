#include "shell/app/startup_hooks.h"

#include <mutex>

#include "core/appfolder.h"
#include "core/debuglog.h"
#include "ecg/data_reader.h"
#include "os/loader_reservation.h"
#include "os/text.h"
#include "records/archive/archive_jobs.h"
#include "settings/program_settings.h"
#include "settings/startup.h"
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
    EarlyPass() = RunEarlyPass(CommandLine(), target);
    if (EarlyPass().exitCode) return;
    const auto handover = os::ReadSharedHandover(EarlyPass().launchedByLauncher,
                                                 os::ToUtf8(GetAppFolder()) + os::kHandoverFileName);
    if (os::ReleaseLoaderReservation(handover) == os::ReservationRelease::Failed)
        QueueDebugLine(u"Free VirtualMemory Fail!\n");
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
    // The data-interface manager takes one hold per handed-over ".GDT" file; it registers
    // itself in its own stage and is reached from here once it does.
}

void AppSwitchTarget::SetEditStats(bool on) {
    if (settings_) settings_->ApplyEditStatsSwitch(on ? 0 : 2);
}

void AppSwitchTarget::DebugLine(std::u16string_view line) {
    if (DebugPrintf(u"%s", std::u16string(line)) < 0) QueueDebugLine(line);
}

ProgramSettings* MainFrameSettings(CMainFrame&) {
    // The main frame owns the settings; it offers them here once it holds them.
    return nullptr;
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
