#include "shell/app/crash_reporter.h"

#include <unistd.h>

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/appfolder.h"
#include "core/debuglog.h"
#include "core/file.h"
#include "os/process.h"
#include "os/text.h"
#include "records/archive/zip_file.h"
#include "shell/app/unhandled_exception_dialog.h"
#include "shell/crash/crash_report.h"
#include "ui/api_hooks.h"
#include "ui/language.h"

namespace fs = std::filesystem;

namespace shell::app {
namespace {

// Only files of the program's own dump folder are packed and deleted: the arguments are
// a command line, and anyone may write one.
fs::path OwnDumpFile(const char* arg) {
    if (!arg || !*arg) return {};
    const fs::path p = fs::path(arg).lexically_normal();
    const fs::path folder = (ToPath(GetAppFolder()) / "ErrDump").lexically_normal();
    std::error_code ec;
    if (p.parent_path() != folder || !fs::is_regular_file(fs::symlink_status(p, ec))) return {};
    return p;
}

// Dump and report in one zip beside the dump; the zip's path when both went in (the loose
// files are then removed), else the path of what stays.
fs::path PackReport(const fs::path& dump, const fs::path& report) {
    if (dump.empty()) return report;
    char zipPath[4096];
    if (!crash::PathBesideDump(dump.c_str(), ".zip", zipPath, sizeof zipPath)) return dump;
    records::CZipFile zip;
    bool both = false;
    if (zip.Create(os::FromUtf8(zipPath))) {
        both = zip.AddFile(os::FromUtf8(dump.string())) && !report.empty() &&
               zip.AddFile(os::FromUtf8(report.string()));
        both = zip.Close() && both;
    }
    if (!both) return dump;
    std::error_code ec;
    fs::remove(dump, ec);
    fs::remove(report, ec);
    return zipPath;
}

bool AskRestart() {
    int argc = 1;
    char name[] = "Cardovex";
    char* argv[] = {name, nullptr};
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return false;
    ui::ScanLanguageDlls();
    ui::SelectLanguageForUser(false);
    ui::ApiHookList hooks;
    ui::InstallApiHooks(hooks);
    CUnhandledExceptionDlg dialog;
    const bool restart = dialog.DoModal() == CUnhandledExceptionDlg::IDOK;
    ui::RemoveApiHooks(hooks);
    ui::ResetLanguageState();
    return restart;
}

}  // namespace

int RunCrashReporter(int argc, char** argv) {
    if (argc < 7) return 1;
    const fs::path dump = OwnDumpFile(argv[2]);
    const fs::path report = OwnDumpFile(argv[3]);
    const uint32_t code = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
    const bool dialog = std::string(argv[5]) == "1";
    const pid_t crashed = static_cast<pid_t>(std::strtol(argv[6], nullptr, 10));

    const fs::path result = PackReport(dump, report);
    OpenDebugLog();
    DebugPrintf(u"UnHandledException Detected!\n");
    DebugPrintf(u"DumpFile:%s has been created!\n", os::FromUtf8(result.string()));
    if (code == crash::kStackOverflowCode) DebugPrintf(u"EXCEPTION_STACK_OVERFLOW!\n");
    CloseDebugLog();

    if (!dialog || !AskRestart()) return 0;
    // The new program must not meet the crashed one (it would hand over to it and end):
    // wait until our parent, the crashed process, is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (getppid() == crashed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    os::ChildProcess program;
    return program.StartInNewSession({os::ToUtf8(GetExePath())}) ? 0 : 1;
}

}  // namespace shell::app
