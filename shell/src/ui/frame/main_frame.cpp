#include "shell/ui/main_frame.h"

#include "frame_options_host.h"

#include <wx/app.h>
#include <wx/menu.h>

#include <algorithm>
#include <filesystem>

#include "card/ui/acquisition_watcher_tray.h"
#include "core/appfolder.h"
#include "core/debuglog.h"
#include "core/eventlog.h"
#include "core/osclass.h"
#include "ecg/beat_info_reader.h"
#include "ecg/filters/display_filter_chain.h"
#include "ecg/filters/emg_filter.h"
#include "ecg/record_context.h"
#include "kit/res_module.h"
#include "kit/screen_fit.h"
#include "kit/wx_text.h"
#include "os/net_drive.h"
#include "os/process.h"
#include "os/text.h"
#include "records/accounts/login_logic.h"
#include "records/accounts/record_event_log.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/archive/record_export.h"
#include "records/db/data_cache_manager.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "records/record_texts.h"
#include "records/ui/login_dialog.h"
#include "records/ui/progress_dialog_factory.h"
#include "settings/config_scheme.h"
#include "settings/ribbon_groups.h"
#include "settings/net_drive_connect.h"
#include "shell/crash/crash_state.h"
#include "shell/ui/options_sheet.h"
#include "shell/ui/patient_info_view.h"
#include "shell/ui/record_view.h"
#include "shell/ui/record_view_cards.h"
#include "shell/ui/ribbon_group.h"
#include "shell/ui/workspace_view.h"
#include "ui/api_hooks.h"
#include "ui/app_message_box.h"
#include "ui/command_tool_tip.h"
#include "ui/folder_dialog.h"
#include "ui/language.h"
#include "ui/ribbon_bar.h"
#include "ui/res_string.h"

namespace shell {

using namespace frame_ids;

namespace {

CMainFrame* g_mainFrame = nullptr;
// The language of the program's own texts while no library is chosen.
constexpr uint16_t kBuiltinLanguageId = 2052;
int g_requestedExitCode = 0;
bool g_systemFlagMode = false;

std::function<bool(const std::filesystem::path&)>& DocumentOpener() {
    static std::function<bool(const std::filesystem::path&)> opener;
    return opener;
}

// The desktop's viewer for a document, started without a shell.
bool OpenDocument(const std::filesystem::path& file) {
    if (DocumentOpener()) return DocumentOpener()(file);
    os::ChildProcess viewer;
    return viewer.Start({"/usr/bin/xdg-open", file.string()});
}

std::function<bool()>& LanguageCheck() {
    static std::function<bool()> check;
    return check;
}

// A language module serves the texts when the ribbon's first tab has one.
bool LanguageAvailable() {
    if (LanguageCheck()) return LanguageCheck()();
    return !ui::LoadResStringCopy(kTabRecordManagement).empty();
}

// The program's text from its own resources, whatever language is current.
std::u16string BuiltinText(uint32_t id) {
    std::u16string text;
    if (kit::HasBuiltinModule()) kit::BuiltinModule().LoadString(id, text);
    return text;
}

// What the settings call in the layers above them.
class ProgramSettingsHost : public ISettingsHost {
public:
    bool ConnectNetDrive(int osClass, const NetDriveSetting& setting) override {
        uint32_t error = 0;
        return ::ConnectNetDrive(osClass, setting, error, os::SystemNetDrives(),
                                 [](const std::u16string& text, const std::u16string& caption) {
                                     ui::AppMessageBox(nullptr, text, caption, ui::MB_ICONERROR);
                                 });
    }
    void ApplyUseRecordDb(bool on) override { ApplyRecordDatabaseSwitch(on); }
    void ApplyArcSetting(const ArcSetting& setting) override { records::ApplyArcSetting(setting); }
    void SetStatisticsOption(bool on) override { CECGBeatInfoReader::SetStatisticsOption(on); }
    float GetEmgCutoff() const override { return GetDisplayEmgFilter().GetCutoff(); }
    void SetEmgCutoff(float hz) override { GetDisplayEmgFilter().SetCutoff(hz); }
};

ProgramSettingsHost& SettingsHost() {
    static ProgramSettingsHost host;
    return host;
}

// Copies a split value only when the settings give one.
void CopySplit(float value, float& into) {
    if (value > 0) into = value;
}

}  // namespace

// The notification-area icon and the acquisition watcher of the card side, on the frame.
class AcqWatcherTray : public IFrameTray {
public:
    AcqWatcherTray(wxWindow* frame, const ProgramSettings& settings)
        : platform_(frame), source_(settings), watcher_(source_, platform_) {
        platform_.SetWatcher(&watcher_);
    }
    ~AcqWatcherTray() override { card::StopAcqWatcher(watcher_); }
    void ShowTrayIcon(bool show) override { card::ShowTrayIcon(watcher_, show); }
    void UpdateAcqWatcher() override { card::UpdateAcqWatcher(watcher_); }
    void OnWindowHidden(bool) override {}
    void ResetCount() { card::ResetAcqWatcherCount(watcher_); }

private:
    card::WxAcqWatchPlatform platform_;
    card::SettingsAcqWatchSource source_;
    card::AcqWatcher watcher_;
};

card::SplitSettings& GetRecordSplitValues() {
    static card::SplitSettings values{48.0f, -1.0f, -1.0f, -1.0f};
    return values;
}

card::CTQDataInterfaceManager& GetProgramDataInterfaceManager() {
    if (card::CTQDataInterfaceManager* program = card::GetDataInterfaceManager()) return *program;
    // Without the start-up sequence (tests) the frame keeps one of its own.
    static card::CTQDataInterfaceManager manager(GetDataInterfaceSettings());
    return manager;
}

int GetRequestedExitCode() { return g_requestedExitCode; }

bool ManualNameMatches(std::u16string_view name, std::u16string_view abbr) {
    const std::u16string lower = os::ToLower(name);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, u".pdf") != 0) return false;
    return abbr.empty() || lower.substr(0, lower.size() - 4).find(os::ToLower(abbr)) != std::u16string::npos;
}

void CMainFrame::SetDocumentOpener(std::function<bool(const std::filesystem::path&)> opener) {
    DocumentOpener() = std::move(opener);
}

void CMainFrame::SetLanguageCheck(std::function<bool()> check) { LanguageCheck() = std::move(check); }

CMainFrame::CMainFrame() : settings_(&SettingsHost()), programFolder_(GetAppFolder()) {
    g_mainFrame = this;
    currentTab_ = 0;
    crash::GetCrashState().currentTab.store(0);
    jobTimer_.SetOwner(this, static_cast<int>(kTimerJobs));
    prepareTimer_.SetOwner(this, static_cast<int>(kTimerPrepare));
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { OnJobTimer(e.GetId()); });
    messages_.On(kMsgMainFrameDeferred, [this](uintptr_t code, intptr_t) { return OnDeferred(code); });
}

CMainFrame::~CMainFrame() {
    // A frame deleted without Destroy still leaves no handler of its own pushed on it.
    RemoveDockSizeGuard();
    jobTimer_.Stop();
    prepareTimer_.Stop();
    GetMainRecordManager().SetDatabaseWaitNotice({});
    EndStartListing();
    if (optionsHost_) SetOptionsSheetSetup({});
    if (settingsLoaded_) GetProgramDataInterfaceManager().SetServices(nullptr, nullptr, nullptr);
    if (ownedContext_ && GetRecordContext() == ownedContext_.get()) SetRecordContext(nullptr);
    if (g_mainFrame == this) g_mainFrame = nullptr;
    crash::GetCrashState().currentTab.store(-1);
    if (destroyed_) ui::RefuseMessageBoxes(false);
}

CMainFrame* CMainFrame::Get() { return g_mainFrame; }

bool CMainFrame::Create() {
    if (!PreCreateWindow()) return false;
    // Shown by the application once the start-up went through, never before.
    if (!wxFrame::Create(nullptr, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1266, 742),
                         wxDEFAULT_FRAME_STYLE, "MainFrame"))
        return false;
    created_ = true;
    if (OnCreate() < 0) {
        Destroy();
        return false;
    }
    return true;
}

bool CMainFrame::PreCreateWindow() {
    if (!settingsLoaded_) {
        g_mainFrame = this;
        // The manager exists before the settings, which fill its settings and may start its
        // polling; the timer follows once the window exists.
        card::CTQDataInterfaceManager& gdt = GetProgramDataInterfaceManager();
        gdt.SetServices(this, this, nullptr);
        records::InstallProgressDialogFactory();
        settings_.folder = programFolder_;
        LoadAllSettings(settings_);
        // The toolkit's own texts follow the language the settings settled on.
        const uint16_t language = ui::GetCurrentLanguageId();
        ui::LoadMfcSatelliteDll(language != 0 ? language : kBuiltinLanguageId);
        g_systemFlagMode = settings_.IsSystemFlagModeSet();
        FillRecordExtensionLists();

        if (!LanguageAvailable()) {
            // No window exists yet to own the box.
            ui::AppMessageBox(nullptr, BuiltinText(kStrLanguageFailed), BuiltinText(kStrError), ui::MB_ICONERROR);
            startupCheckBits_ &= ~1u;
            DebugPrintf(u"Fate Error!,Error Code=%d\n", kLanguageErrorCode);
        } else {
            // The toolkit's own string loads (boxes by id, column captions) take the chosen
            // language from here on, as the frame's texts do.
            ui::LanguageStringsEnabled = 1;
        }

        LoadRecordDisplayStrings();
        // The database takes its secrets before it may make the administrator.
        CRQExtDBManager::GetInstance().SetSettings(settings_.misc->accounts);
        CRQExtDBManager::GetInstance().Open(programFolder_);

        if (GetRecordContext() == nullptr) {
            ownedContext_ = std::make_unique<RecordContext>(settings_, *this);
            SetRecordContext(ownedContext_.get());
        }
        context_ = GetRecordContext();
        SelectActiveShortcuts(settings_.schemes);

        if (GetOsClass() < 5) {
            ui::SetFolderDialogCaption(3, ui::LoadResStringCopy(2170));
            ui::SetFolderDialogCaption(0, ui::LoadResStringCopy(2172));
            ui::SetFolderDialogCaption(1, ui::LoadResStringCopy(2171));
            ui::SetFolderDialogCaption(2, ui::LoadResStringCopy(473));
        }

        const MiscSettings& misc = *settings_.misc;
        GetMainRecordManager().SetFieldFilter(static_cast<uint32_t>(misc.recFilterField), misc.recFilterValue);
        SetCacheSystemFlags(misc.systemFlag);

        card::SplitSettings& split = GetRecordSplitValues();
        const float hours = misc.splitHours;
        CopySplit(hours == 24 || hours == 48 || hours == 72 ? hours : -1.0f, split.splitHours);
        CopySplit(misc.GetOneChannelSplitHours(), split.oneChannelHours);
        CopySplit(misc.GetThreeChannelSplitHours(), split.threeChannelHours);
        CopySplit(misc.GetR48HSplitHours(), split.r48hHours);
        settingsLoaded_ = true;
    }
    return true;
}

bool IsSystemFlagModeOfStart() { return g_systemFlagMode; }

int CMainFrame::OnCreate() {
    // The window's first rectangle and its smallest size, within the screen's work area: on a
    // screen smaller than either the window takes what the screen has.
    const wxRect area = kit::ScreenWorkArea(nullptr);
    SetMinSize(wxSize(std::min(800, area.width), std::min(600, area.height)));
    SetSize(area.x, area.y, std::min(1266, area.width), std::min(742, area.height));
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    // A folder of 100,000 records takes a while to list, longer still on a busy machine: it is
    // listed while the window is built, and read as the window is shown (BeginStartReading), or
    // in its first turn.
    const bool startupChecked = startupCheckBits_ == 0xFFFFFFFFu;
    if (startupChecked) ListRecordFolderAtStart();

    workspace_ = new CWorkspaceView(*this);
    if (!workspace_->Create(this)) return -1;
    g_mainFrame = this;
    if (CPatientInfoView* patient = workspace_->PatientView())
        patient->SetServices(&settings_, context_, &GetMainRecordManager());
    // The record view's card commands run the real card windows; GDT requests go to them.
    if (CMireltaView* view = workspace_->RecordView()) {
        cards_ = std::make_unique<RecordViewCards>(*view, *this, settings_);
        view->SetCardCommands(cards_.get());
        card::CTQDataInterfaceManager& gdt = GetProgramDataInterfaceManager();
        InstallCardWindowServices(
            &settings_, &gdt.Settings().gdt, (gdt.Settings().flags & DataInterfaceSettings::kGdtEnabled) != 0,
            &GetMainRecordManager(),
            [view](const std::vector<std::u16string>& rifPaths) { view->ListWrittenRecords(rifPaths); },
            [view] { view->RefreshRecordList(); },
            [this](int eventId, const RecordInfo* record, const std::u16string& text) {
                LogRecordEvent(record, record ? nullptr : &text, eventId);
            });
    }
    GetProgramDataInterfaceManager().SetServices(this, this, cards_ ? &cards_->GdtSink() : nullptr);
    GetMainRecordManager().SetDatabaseWaitNotice([this](const RecordDbWait& wait) { TellDatabaseWait(wait); });

    if (!CreateStatusBar()) return -1;
    if (!CreateRibbon()) return -1;

    if (!startupChecked) {
        closing_ = true;
        CallAfter([this] { Close(true); });
    }

    CreateLookUpPane();
    RunAccountStartup();
    // The records are read once the window is on the screen, where BeginStartReading did not
    // begin earlier: a large folder must not keep the window from showing. Posted after the
    // login, whose own loop would otherwise read them (and show the reading's progress) over the
    // login box.
    if (startupChecked && !closing_) kit::WindowRef(messages_).Post(kMsgMainFrameDeferred, kDeferredStartupLoad, 0);

    UpdateDiskSpacePanes();
    SetupFileMenu();
    ApplyDisplayScheme();
    if (!tray_) {
        ownTray_ = std::make_unique<AcqWatcherTray>(this, settings_);
        tray_ = ownTray_.get();
    }
    if ((settings_.other.miscFlag & 0x40) && tray_) {
        tray_->ShowTrayIcon(true);
        tray_->UpdateAcqWatcher();
    }
    optionsHost_ = MakeFrameOptionsHost(*this);
    SetOptionsSheetSetup({&settings_, &GetProgramDataInterfaceManager(), optionsHost_.get()});
    StartStopJobTimer();
    UpdateMainTitle();
    return 0;
}

void CMainFrame::RunAccountStartup() {
    CRQExtDBManager& db = CRQExtDBManager::GetInstance();
    const AccountStartup startup = DecideAccountStartup(db);
    // A folder listed before a box waited for the user may have changed meanwhile (another
    // workstation's records): it is listed again once the window is shown.
    if (startup.reportOpenFailure || startup.showLogin) DropStartListing();
    if (startup.reportOpenFailure && !accountBoxShown_) {
        accountBoxShown_ = true;
        ui::AppMessageBox(this, ui::LoadResStringCopy(kStrAccountDbFailed), ui::LoadResStringCopy(kStrError),
                          ui::MB_ICONERROR);
    }
    if (startup.showLogin && !closing_) RunLoginDialog();
}

bool CMainFrame::RunLoginDialog() {
    CRQExtDBManager& db = CRQExtDBManager::GetInstance();
    if (!ShowLoginDialog(this, db)) {
        // A cancelled login still saves the settings and releases the locks on its way out.
        g_requestedExitCode = kLoginCancelledExitCode;
        closing_ = true;
        CallAfter([this] { Close(true); });
        return false;
    }
    UpdateMainTitle();
    return true;
}

void CMainFrame::OnClose(wxCloseEvent&) {
    // The start's work on the record folder may run boxes with loops of their own (an
    // archive's import, the database's opening), and a frame destroyed there would be gone
    // under the work still on the stack: the frame closes once that work has returned.
    if (startupLoading_) {
        closeAfterStartup_ = true;
        return;
    }
    Destroy();
}

bool CMainFrame::Destroy() {
    if (!destroyed_) {
        destroyed_ = true;
        // From here on a command that still arrives opens no box: it would be a stack object
        // under windows that are about to go.
        ui::RefuseMessageBoxes(true);
        OnDestroyFrame();
    }
    return wxFrame::Destroy();
}

void CMainFrame::OnDestroyFrame() {
    jobTimer_.Stop();
    prepareTimer_.Stop();
    // The start's listing and load stop at their next name and batch; the list keeps what it read.
    EndStartListing();
    if (GetMainRecordManager().Loading()) {
        DebugPrintf(u"Record list reading stopped at %d records\n",
                    static_cast<int>(GetMainRecordManager().GetLoadedCount()));
        GetMainRecordManager().StopLoad(false);
    }
    // The view and the manager outlive nothing of the card commands.
    if (cards_) {
        GetProgramDataInterfaceManager().SetServices(this, this, nullptr);
        if (CMireltaView* view = workspace_ ? workspace_->RecordView() : nullptr) view->SetCardCommands(nullptr);
        InstallCardWindowServices(nullptr, nullptr, false, nullptr, {}, {}, {});
    }
    if (optionsHost_) SetOptionsSheetSetup({});
    // The stored group states outlive the ribbon.
    for (int i = 0; i < RibbonGroupSettings::kGroupCount; ++i)
        if (RibbonGroupSettings::Instance().Groups()[static_cast<size_t>(i)].group) RibbonGroupSettings::Instance().SetGroup(i, nullptr);
    timerRunning_ = false;
    RemoveDockSizeGuard();
    if (dock_) dock_->UnInit();
    if (context_ && context_->CurrentIndex() != -1) SaveCurrentRecordData(context_->CurrentIndex());
    // Changes of the record database kept while another workstation held it: their last chance.
    if (CRQRecordDBManager* db = GetMainRecordManager().GetDatabaseManager(); db && db->PendingChangeCount() > 0)
        db->Close();
    if (settingsLoaded_) settings_.SaveChanges();
    LogOutCurrentUser(CRQExtDBManager::GetInstance());
    // The icon and its timer go before the window they report to.
    if (tray_ == ownTray_.get()) tray_ = nullptr;
    ownTray_.reset();
}

// ---- records ----------------------------------------------------------------------------

int CMainFrame::OpenRecordView(int index, int part) {
    if (index < 0) return index;
    if (!context_) return -1;
    if (context_->OpenRecord(index, part)) {
        context_->SetViewPosition(kPositionPatientInfo);
        ShowTab(kTabIndexRecord, true);
        SelectRibbonTab(kTabIndexRecord);
        LogRecordEvent(&context_->Record(), nullptr, static_cast<int32_t>(kAccountEventOpened));
        return index;
    }
    ShowTab(kTabIndexRecord, false);
    // The open that failed may have named the record in the title already; the list stays.
    if (currentTab_ != kTabIndexRecord) UpdateMainTitle();
    return -1;
}

void CMainFrame::SaveCurrentRecordData(int index) {
    if (!context_) return;
    auto* editor = static_cast<IWorkspacePatientPage*>(context_->PatientView());
    if (workspace_ && workspace_->Position() == kPositionPatientInfo && editor)
        editor->SaveRecordInformation(context_->CurrentIndex(), context_->CurrentPart());
    // The form's edits are saved (or refused and told) by the form; what is left to save is
    // what the open itself changed. A record left as it was opened is not written at all.
    if (context_->SaveOnLeaving() == RecordContext::EntrySave::kRefused) TellSaveRefused(index);
}

// A save of a changed record that this user cannot carry out whole wrote nothing; the user is
// told what and why, and the event log keeps it (a box at the program's end is refused, the log
// line stays).
void CMainFrame::TellSaveRefused(int index) {
    CHolterRecordManager& list = GetMainRecordManager();
    const RecordInfo* entry = list.GetRecord(index);
    if (!entry) return;
    const std::u16string why = list.WhyChangeRefused(*entry, records::RecordChange::kSave);
    const std::u16string text = os::Format(ui::LoadResStringCopy(CPatientInfoView::kStrSaveRefused), entry->name) +
                                u"\n" + why;
    EvtLogWrite(text);
    ui::AppMessageBox(this, text, ui::LoadResStringCopy(CPatientInfoView::kStrWarning), ui::MB_ICONWARNING);
}

void CMainFrame::TellDatabaseWait(const RecordDbWait& wait) {
    const std::u16string holder = wait.holder.empty() ? u"?" : wait.holder;
    std::u16string text;
    switch (wait.kind) {
        case RecordDbWait::Kind::kWaiting:
            text = os::Format(ui::LoadResStringCopy(kStrDatabaseWaits), holder);
            break;
        case RecordDbWait::Kind::kKept:
            text = os::Format(ui::LoadResStringCopy(kStrDatabaseChangeKept), holder, wait.name);
            break;
        case RecordDbWait::Kind::kWrittenLater:
            text = os::Format(ui::LoadResStringCopy(kStrDatabaseChangeWritten), wait.name);
            break;
    }
    EvtLogWrite(text);
    {
        std::lock_guard lock(databaseWaitLock_);
        databaseWaitText_ = text;
    }
    // Any thread may wait: the status bar is set on the window's.
    kit::WindowRef(messages_).Post(kMsgMainFrameDeferred, kDeferredDatabaseWait, 0);
}

void CMainFrame::LogRecordEvent(const RecordInfo* info, const std::u16string* text, int32_t eventId) {
    CRQExtDBManager& db = CRQExtDBManager::GetInstance();
    if (!db.IsOpen()) return;
    ::LogRecordEvent(db, info, text, eventId);
}

void CMainFrame::ShowSystemOptions() {
    if (CRQExtDBManager::GetInstance().HasRight(kRightProgramOptions)) {
        ShowOptionsSheet(this, kSystemPageId);
        return;
    }
    ui::AppMessageBox(this, ui::LoadResStringCopy(kStrNoPermission), ui::LoadResStringCopy(kStrInfo),
                      ui::MB_ICONINFORMATION);
}

void CMainFrame::SetEditStats(bool on) {
    settings_.ApplyEditStatsSwitch(on ? 0 : 2);
}

// ---- record services of the views ------------------------------------------------------

void CMainFrame::CloseRecord() {
    if (context_) context_->CloseRecord();
}

void CMainFrame::ReleaseRecord() {
    if (context_) context_->ReleaseRecord();
}

void CMainFrame::ForgetCurrentRecord() {
    if (!context_) return;
    // The folder is read again: the record is saved and let go, and opened afresh later.
    context_->ReleaseRecord();
    context_->CloseRecord();
}

bool CMainFrame::IsRecordListShown() {
    return workspace_ && workspace_->Position() == kPositionRecordList;
}

void CMainFrame::ClosePrintPreview() {
    if (!previewMode_) return;
    RunCommand(kCmdClosePreview);
    previewMode_ = false;
}

void CMainFrame::ReloadAcquisitionCounter() {
    if (auto* own = dynamic_cast<AcqWatcherTray*>(tray_)) own->ResetCount();
    else if (tray_) tray_->UpdateAcqWatcher();
}

void CMainFrame::PostFrameCommand(int commandId) {
    CallAfter([this, commandId] { RunCommand(commandId); });
}

// ---- titles -----------------------------------------------------------------------------

void CMainFrame::AppendAccountToTitle(std::u16string& text) const {
    const std::u16string account = CRQExtDBManager::GetInstance().GetCurrentAccount();
    if (!account.empty()) text += u" , " + account;
}

void CMainFrame::UpdateMainTitle() {
    std::u16string title = ui::LoadResStringCopy(kTabRecordManagement) + u"  -  " + u"Cardovex Station";
    AppendAccountToTitle(title);
    SetTitle(kit::ToWx(title));
}

void CMainFrame::SetMainWindowTitle(const std::u16string& first, const std::u16string& second) {
    std::u16string title = first + u"  -  " + second;
    AppendAccountToTitle(title);
    SetTitle(kit::ToWx(title));
}

void CMainFrame::SetDocumentTitle(const std::u16string&) {
    // The frame shows no document name.
}

// ---- IRecordContextHost -----------------------------------------------------------------

void CMainFrame::ShowFileErrorBox(uint32_t textId) {
    ui::ShowFileErrorBox(ui::GetCurrentLanguageModule(), this, textId);
}

void CMainFrame::ShowInformationBox(uint32_t textId) {
    ui::AppMessageBox(this, ui::LoadResStringCopy(textId), ui::LoadResStringCopy(kStrInfo),
                      ui::MB_ICONINFORMATION);
}

bool CMainFrame::IsRecordTabCurrent() const { return currentTab_ == kTabIndexRecord; }

void CMainFrame::HideRecordTab() { ShowTab(kTabIndexRecord, false); }

void CMainFrame::ShowRecordOptionsSheet() { ShowOptionsSheet(this, kRecordOptionsPageId); }

bool CMainFrame::MainWindowExists() const { return created_ && !destroyed_; }

void CMainFrame::SetCompositionOff(bool) {
    // The window manager draws the frame; there is no composition to switch.
}

void CMainFrame::RefreshFrameTheme() {
    if (ribbon_) ui::RefreshRibbonFrameHook(*ribbon_);
}

// ---- IGdtWindowState --------------------------------------------------------------------

bool CMainFrame::IsRecordViewShown() const {
    return workspace_ && workspace_->Position() == kPositionRecordList && currentTab_ == kTabIndexRecords;
}

// A modal dialog disables the frame while it runs.
bool CMainFrame::IsMainWindowEnabled() const { return IsEnabled(); }

bool CMainFrame::IsMainWindowMinimised() const { return IsIconized(); }

// ---- commands ---------------------------------------------------------------------------

void CMainFrame::RunCommand(int id) {
    switch (id) {
        case kCmdPatientInfo:
            if (workspace_) workspace_->ShowPosition(kPositionPatientInfo);
            return;
        case kCmdOptions:
            ShowSystemOptions();
            return;
        case kCmdHelp:
            OpenManual();
            return;
        case kCmdAbout: {
            wxCommandEvent about(wxEVT_MENU, kCmdAppAbout);
            about.SetEventObject(this);
            GetEventHandler()->ProcessEvent(about);
            return;
        }
        case kCmdAppExit:
            Close(true);
            return;
        case kCmdRecordOptions:
            if (context_) context_->ShowRecordOptions();
            return;
        case kCmdTrayRestore:
            Show(true);
            Iconize(false);
            if (tray_) tray_->OnWindowHidden(false);
            return;
        case kCmdTrayHide:
            if (!tray_) return;
            Show(false);
            tray_->OnWindowHidden(true);
            return;
        default:
            break;
    }
    // Everything else is the view's in front.
    if (auto* records = dynamic_cast<CMireltaView*>(workspace_ ? workspace_->CurrentView() : nullptr)) {
        records->RunCommand(id);
        return;
    }
    if (wxWindow* view = workspace_ ? workspace_->CurrentView() : nullptr) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(this);
        // Marked as the frame's own, so a command the view leaves to its parents does not
        // come back here to be routed again.
        command.SetClientData(this);
        view->GetEventHandler()->ProcessEvent(command);
    }
}

bool CMainFrame::IsCommandChecked(int id) const {
    return id == kCmdPatientInfo && workspace_ && workspace_->Position() == kPositionPatientInfo;
}

void CMainFrame::OpenManual() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(os::ToUtf8(programFolder_)) / "Manual";
    const std::u16string abbr = ui::GetCurrentLanguageAbbr();
    std::vector<std::filesystem::path> matches;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::u16string name = os::FromUtf8(entry.path().filename().string());
        if (ManualNameMatches(name, abbr)) matches.push_back(entry.path());
    }
    if (matches.empty()) return;
    std::sort(matches.begin(), matches.end());
    OpenDocument(matches.front());
}

}  // namespace shell
