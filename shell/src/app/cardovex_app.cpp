// The program's application object: whether this process may run, the set-up of the
// process, the main window and its channel, and the undoing of all of it at the end.
#include <cstdio>
#include <unistd.h>

#include <wx/app.h>
#include <wx/image.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/appfolder.h"
#include "core/debuglog.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "core/osclass.h"
#include "os/end_request.h"
#include "os/file_modes.h"
#include "os/ipc_channel.h"
#include "os/own_environment.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "records/db/record_transfer.h"
#include "records/record_files.h"
#include "records/record_folder_files.h"
#include "records/ui/progress_dialog_factory.h"
#include "settings/misc_settings.h"
#include "settings/program_settings.h"
#include "settings/save_report.h"
#include "settings/startup.h"
#include "shell/app/about_dialog.h"
#include "shell/app/app_channel.h"
#include "shell/app/crash_reporter.h"
#include "shell/app/program_end.h"
#include "shell/app/program_folder_files.h"
#include "shell/app/program_version.h"
#include "shell/app/reader_message_box.h"
#include "shell/app/startup_hooks.h"
#include "shell/crash/crash_handler.h"
#include "shell/crash/crash_state.h"
#include "shell/start/clean_temp_folder.h"
#include "support/morlin.h"
#include "shell/start/instance_gate.h"
#include "shell/start/runtime_folder_refusal_text.h"
#include "shell/ui/main_frame.h"
#include "kit/control_style.h"
#include "kit/image_loader_warmup.h"
#include "ui/api_hooks.h"
#include "ui/app_message_box.h"
#include "ui/lang_tables.h"
#include "ui/language.h"
#include "ui/stock_texts.h"
#include "ui/res_string.h"
#include "ui/ribbon_bar.h"
#include "ui/text_font.h"
#include "ui/theme.h"
#include "ui/theme_sources.h"

namespace fs = std::filesystem;

namespace {

constexpr int IDYES = 6;
constexpr uint16_t kChinesePrc = 0x804;
// The longest the narrowing of access waits for the start's reading of the record list.
constexpr std::chrono::milliseconds kNarrowingHeldAtMost{30000};

uint16_t SystemDefaultLangId() {
    static const uint16_t id = ui::UserUILanguageFromEnvironment([](const char* n) { return std::getenv(n); });
    return id;
}

class StartPrompts : public shell::IStartPrompts {
public:
    bool AskTakeover() override {
        const bool chinese = SystemDefaultLangId() == kChinesePrc;
        const std::u16string text =
            chinese ? u"另一个Mirelta正在被使用,\n启动当前软件将关闭该程序,是否继续?"
                    : u"Another Mirelta is being used,\nstart this software will close the other program,Are you "
                      u"sure you want to continue?";
        return ui::AppMessageBox(nullptr, text, chinese ? u"信息" : u"Infomation", ui::MB_YESNO | ui::MB_ICONINFORMATION) ==
               IDYES;
    }
    void ShowInitFailure(int code) override {
        ui::AppMessageBox(nullptr, os::Format(u"Program Init Fail,Error code=%d!", code), u"Error", ui::MB_ICONERROR);
    }
    void ShowRuntimeFolderRefused(const os::RuntimeFolderRefusal& why) override {
        const bool chinese = SystemDefaultLangId() == kChinesePrc;
        const std::u16string problem = shell::RuntimeFolderRefusalText(why, chinese);
        const std::u16string text =
            chinese ? u"程序无法启动: 存放会话文件(锁、实例记录、通信通道)的文件夹不安全。\n" + problem +
                          u"\n该文件夹必须属于当前用户,且其他用户不能访问。"
                    : u"The program cannot start: the folder for its session files (locks, instance record, "
                      u"channel) is not safe to use.\n" +
                          problem + u"\nIt must belong to the current user and give no access to other users.";
        ui::AppMessageBox(nullptr, text, chinese ? u"错误" : u"Error", ui::MB_ICONERROR);
    }
    void DebugLine(std::u16string_view line) override { shell::app::QueueDebugLine(line); }
    // Started from a terminal, the user sees why no window of this start comes up.
    void TellAlreadyRunning(bool restored) override {
        const bool chinese = SystemDefaultLangId() == kChinesePrc;
        const char* line = chinese ? (restored ? "Cardovex 已在运行,已将其窗口移到最前。\n" : "Cardovex 已在运行。\n")
                                   : (restored ? "Cardovex is already running; its window was brought to the front.\n"
                                               : "Cardovex is already running.\n");
        std::fputs(line, stderr);
    }
};

// A settings file that could not be written is told once, over the main window.
class SaveFailureBox : public ISettingsSaveReport {
public:
    void ShowSaveFailure(const std::u16string& message) override {
        ui::AppMessageBox(shell::CMainFrame::Get(), message, ui::LoadResStringCopy(81), ui::MB_ICONERROR);
    }
};

void CreateDataFolders() {
    const fs::path app = ToPath(GetAppFolder());
    for (const char* name : {"HRDATA", "Backup", "ErrDump", "Temp", "Theme", "Plugin", "Cache"}) {
        std::error_code ec;
        fs::create_directory(app / name, ec);
    }
}

// Takeover is offered only by settings that allow it; they are read (before any window)
// only when another instance runs.
bool ReadTakeoverOffered() {
    MiscSettings misc;
    const bool read = ReadMiscSettingsXml(kChinesePrc, misc, GetAppFolder() + u"RQMiscSetting.xml", false);
    const uint32_t f = misc.systemFlag;
    const bool modeSet = (f & 0x1) || ((f & 0x20) && (f & 0x8000));
    return shell::TakeoverOffered(shell::app::EarlyPass().pendingGdt.has_value(), read, modeSet, f);
}

// Dialogs of a Chinese system use the UI font, one point larger when it is the one that
// needs it.
void ApplyFontSubstitution() {
    if (GetOsClass() < 5 || SystemDefaultLangId() != kChinesePrc) return;
    ui::FontSubstitution = 1;
    if (ui::GetUIFontFace().find(u"微软雅黑") != std::u16string::npos) ui::FontSizeDelta = 1;
}

// The program's handler first, the support library's writer behind it: the writer makes its
// dump and then hands the signal on to ours.
bool InstallCrashHandling() {
    const std::string exe = os::ToUtf8(GetExePath());
    const std::string dumps = os::ToUtf8(GetAppFolder()) + "ErrDump";
    shell::crash::InstallCrashHandler(exe.c_str(), dumps.c_str(), {morlin::Entry<81>(), morlin::Entry<4>()});
    bool installed = false;
    if (morlin::CrashWriterAvailable()) {
        morlin::InstallCrashWriter(GetAppFolder() + u"ErrDump");
        installed = true;
    } else {
        DebugPrintf(u"Install ExceptHandle Fail!\n");
    }
    if (!morlin::SetExceptionFlags(0x38000)) DebugPrintf(u"SetExceptFlag Fail!\n");
    return installed;
}

// What a crash report says of the program besides its state.
void PublishCrashStateTexts() {
    auto& state = shell::crash::GetCrashState();
    state.version.Set(os::ToUtf8(std::u16string(shell::app::kProgramVersion) + u",Build " +
                                 shell::app::ProgramBuildText()));
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) state.utcOffsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
}

std::string Utf16LeBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace

class CMireltaApp : public wxApp {
public:
    ~CMireltaApp() override {
        // Start-up stopped early: nothing of what the gate or the channel took outlives us.
        channel_.Stop();
        gate_.Release();
        ui::RemoveApiHooks(hooks_);
        ui::ResetLanguageState();
        if (dumpWriterInstalled_) morlin::UninstallCrashWriter();
        shell::crash::UninstallCrashHandler();
    }

    // The command line is the program's own; the toolkit's parser would refuse it.
    bool OnInit() override {
        // Before the first box: a signal ends whatever dialog runs, the desktop's choosers too.
        shell::app::WatchModalDialogs();
        wxInitAllImageHandlers();
        imageLoaders_.Start();
        kit::UseTemplateControlSizes();
        CreateDataFolders();
        StartPrompts prompts;
        const shell::StartOutcome outcome = gate_.Enter(shell::DefaultInstancePaths(), std::function<bool()>(ReadTakeoverOffered), prompts);
        if (outcome != shell::StartOutcome::Run) {
            shell::app::FlushDebugLines(true);
            return false;
        }

        OpenDebugLog();
        EvtLogger.Open(ToPath(GetAppFolder() + kEvtLogName));
        KernelErrorLogger.Open(ToPath(GetAppFolder() + kKernelErrorLogName));
        // Told once a start: the marks of this run's saves then say nothing of earlier runs.
        if (const std::string& problem = os::HostTagProblem(); !problem.empty())
            EvtLogPrintf(u"%s", os::FromUtf8(problem));
        shell::app::FlushDebugLines(false);
        dumpWriterInstalled_ = InstallCrashHandling();

        // Every dialog, string and menu from here on comes from the current language.
        if (!ui::InstallApiHooks(hooks_)) DebugPrintf(u"Install API hooks fail!\n");
        ui::InstallThemeSources();
        ui::LoadTheme();
        // The toolkit's own texts (the sheet's buttons, its standard dialogs) speak the
        // language chosen, as the program's do (loaded with the settings' language).
        ui::LanguageEnvironment environment;
        environment.stockTextLoader = ui::LoadToolkitStockTexts;
        ui::SetLanguageEnvironment(std::move(environment));
        ui::ScanLanguageDlls();
        ui::SelectLanguageForUser(false);
        ApplyFontSubstitution();
        // Newer systems size the ribbon's font as the system font.
        ui::CXTPRibbonThemeEx::SetSystemFontHeightAtStart(GetOsClass() > 4);
        PublishCrashStateTexts();
        SetSettingsSaveReport(&saveReport_);
        // What the sample-data reader said while the process was set up is shown now.
        shell::app::InstallReaderMessageBox();
        records::InstallProgressDialogFactory();

        // The termination signals are taken from here on: the login dialog of the frame's
        // creation ends on them too. Other instances find this one only once it runs.
        channel_.Start(
            {}, [](const os::ipc::Frame& f) { return OnChannelFrame(f); }, [] { shell::app::RequestProgramEnd(); });

        auto* frame = new shell::CMainFrame();
        if (!frame->Create()) {
            frame->Destroy();
            return false;
        }
        SetTopWindow(frame);
        // Commands nobody else takes reach the application last.
        Bind(wxEVT_MENU, [frame](wxCommandEvent&) { shell::app::ShowAboutBox(frame); }, shell::app::kIdAppAbout);
        ProgramSettings* settings = shell::app::MainFrameSettings(*frame);
        StartNarrowing(settings);
        frame->AfterStartReading([this] { narrowing_.Release(); });
        shell::app::AppSwitchTarget late(settings);
        shell::RunLatePass(shell::app::CommandLine(), late);
        initialised_ = true;

        // Other instances find this one once its channel answers.
        if (!channel_.Listen(os::ipc::ChannelPath(getpid()))) DebugPrintf(u"Instance channel unavailable\n");
        gate_.Publish();

        if (settings && settings->other.maxWindow) frame->Maximize();
        // After the late pass, which may queue archives that go in before anything is read.
        frame->BeginStartReading();
        frame->Show();
        frame->Raise();

        // After the records are read, which the frame does once it is shown.
        if (auto path = shell::TakeGdtArgument(shell::app::EarlyPass()))
            frame->CallAfter([frame, bytes = Utf16LeBytes(*path)] { frame->OnCopyData(os::ipc::kGdtPathFrame, bytes); });
        return true;
    }

    int OnRun() override {
        const int code = wxApp::OnRun();
        // Ended from outside: a clean end, whatever was on screen (a login included).
        if (os::EndRequested()) return 0;
        // A login the user cancelled ends the program with its own code.
        const int requested = shell::GetRequestedExitCode();
        return requested != 0 ? requested : code;
    }

    int OnExit() override {
        narrowing_.Stop();
        imageLoaders_.Wait();
        channel_.Stop();
        SetSettingsSaveReport(nullptr);
        shell::app::RemoveReaderMessageBox();
        CloseDebugLog();
        if (initialised_) gate_.Release();
        // The main window is gone: nothing of this run holds a temporary file any more.
        shell::CleanTempFolder();
        return wxApp::OnExit();
    }

private:
    // What an earlier version (or a wider umask) left open to other users of what the program
    // wrote into its folder and the record and backup folders is closed at each start, on a
    // thread of its own: a record folder of 100,000 records must not keep the window waiting.
    // Nothing else there is the program's to change. The walk waits for the start's reading of
    // the record list (which has the user waiting), or for a while where that never ends.
    void StartNarrowing(const ProgramSettings* settings) {
        std::vector<os::OwnedTree> trees{{ToPath(GetAppFolder()), shell::app::ProgramFolderFiles()},
                                         {ToPath(GetRecordFolder()), records::RecordFolderFiles()}};
        if (settings)
            trees.push_back({ToPath(ResolveTransferFolder(settings->GetBackupPath(), GetAppFolder())),
                             records::RecordFolderFiles()});
        narrowing_.Start(
            std::move(trees),
            [](const std::string& path) {
                EvtLogPrintf(u"Access for other users could not be withdrawn: %s", os::FromUtf8(path));
            },
            kNarrowingHeldAtMost);
    }

    static bool OnChannelFrame(const os::ipc::Frame& frame) {
        shell::CMainFrame* main = shell::CMainFrame::Get();
        if (!main) return false;
        if (frame.kind == os::ipc::kRestoreFrame) {
            main->RestoreAndBringForward();
            return true;
        }
        return main->OnCopyData(frame.kind, std::string(frame.bytes.begin(), frame.bytes.end()));
    }

    shell::InstanceGate gate_;
    shell::app::AppChannel channel_;
    ui::ApiHookList hooks_;
    SaveFailureBox saveReport_;
    os::BackgroundNarrowing narrowing_;
    kit::ImageLoaderWarmup imageLoaders_;
    bool initialised_ = false;
    bool dumpWriterInstalled_ = false;
};

wxIMPLEMENT_APP_NO_MAIN(CMireltaApp);

int main(int argc, char** argv) {
    // The windows draw without OpenGL, yet the toolkit loads the graphics driver at its start to
    // choose visuals for it (with a software driver a library of 100 MB, a quarter of the time to
    // the window and 50 MB resident). Programs we start get the user's environment.
    os::SetOwnEnvironment("GDK_GL", "disable");
    // Records, the account database and the logs are nobody else's business.
    os::WithholdNewFilesFromOthers();
    if (argc > 1 && std::string(argv[1]) == shell::crash::kReporterSwitch)
        return shell::app::RunCrashReporter(argc, argv);
    shell::app::BlockTerminationSignals();
    shell::app::SetCommandLine(argc, argv);
    shell::app::RegisterStartupHooks();
    RunStartupSequence();
    int code = 0;
    if (const auto early = shell::app::EarlyPass().exitCode) code = *early;
    else code = wxEntry(argc, argv);
    RunShutdownSequence();
    return code;
}
