// The program's one top-level window: it loads the settings and makes the long-lived objects
// before its window exists, builds the ribbon, status bar and the docking pane of the record
// search, logs the user in, opens and closes the current record as the ribbon's tabs change,
// takes files and GDT paths from other processes, runs the periodic jobs, writes the
// operation-log rows of record events and, when it goes, saves the open record and the
// changed settings.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card/acquisition_plan.h"
#include "card/data_interface_manager.h"
#include "core/timer_jobs.h"
#include "ecg/record_context_host.h"
#include "kit/message_bridge.h"
#include "kit/popup_menu.h"
#include "kit/step_each_turn.h"
#include "os/folder_entries.h"
#include "records/db/record_db_manager.h"
#include "settings/program_settings.h"
#include "shell/ui/main_frame_services.h"
#include "shell/ui/periodic_jobs.h"

class CRQExtDBManager;
class RecordContext;
class wxRibbonPage;
class wxStaticText;

namespace ui {
class CXTPRibbonBarEx;
class CXTPStatusBarEx;
class CXTPStatusBarProgressPaneEx;
class CXTPStatusBarButtonListPane;
class CXTPDockingPaneManagerEx;
class CCommandToolTip;
}  // namespace ui

namespace shell {

class IOptionsHost;
class RecordViewCards;

class CWorkspaceView;
class RibbonGroup;

// Commands, panes and messages of the frame.
namespace frame_ids {
inline constexpr uint32_t kTimerJobs = 88;
inline constexpr int kTimerPeriodMs = 2000;
// The search pane made ready after the start's reading (a pane that is not yet on the screen).
inline constexpr uint32_t kTimerPrepare = 89;
inline constexpr int kPrepareDelayMs = 200;
inline constexpr uint32_t kMenuFile = 88;
inline constexpr int kLookUpPane = 300;
// Ribbon tabs (string ids) and their indices.
inline constexpr uint32_t kTabRecordManagement = 130, kTabViewRecord = 220;
inline constexpr int kTabIndexRecords = 0, kTabIndexRecord = 1;
// Commands the frame handles itself.
inline constexpr int kCmdPatientInfo = 161, kCmdOptions = 156, kCmdHelp = 157, kCmdAbout = 158;
inline constexpr int kCmdRecordOptions = 190, kCmdGoToTime = 211;
inline constexpr int kCmdBrowse = 132, kCmdReportPreview = 201;
inline constexpr int kCmdAppAbout = 57664, kCmdClosePreview = 0xE300;
inline constexpr int kCmdTrayRestore = 40202, kCmdTrayHide = 40205;
inline constexpr int kCmdFileMenu = 90, kCmdAppExit = 57665;
// The status bar's channel-display buttons: 12-lead display modes 1 to 4.
inline constexpr int kCmdChannelDisplayFirst = 1600;
// Status panes.
inline constexpr int kPaneDiskBar = 50, kPaneDiskText = 51, kPaneStatus = 52, kPaneButtons = 53,
                     kPane54 = 54, kPane55 = 55, kPaneChannelMode = 56, kPane60 = 60, kPaneSpacer = 0,
                     kPaneCaps = 59137, kPaneNum = 59138;
// The status pane's width while it shows a text that fits it.
inline constexpr int kStatusPaneWidth = 180;
// The frame's private message and its codes.
inline constexpr uint32_t kMsgMainFrameDeferred = kit::WM_USER + 0x0F01;
inline constexpr uintptr_t kDeferredStartupLoad = 1, kDeferredArchiveImport = 2, kDeferredStartupListed = 3,
                           kDeferredRecordsRead = 4, kDeferredDatabaseWait = 5;
// WM_COPYDATA kinds.
inline constexpr uint32_t kCopyOpenFiles = 1, kCopyGdtPath = 2, kCopyGdtArgument = 3;
// Texts.
inline constexpr uint32_t kStrLanguageFailed = 101, kStrError = 81, kStrInfo = 2009, kStrNoPermission = 2569,
                          kStrFindRecord = 125, kStrChannelMode = 1610, kStrAccountDbFailed = 4985;
// The record database held by another workstation: changes wait; one kept; one kept written.
inline constexpr uint32_t kStrDatabaseWaits = 4253, kStrDatabaseChangeKept = 4254, kStrDatabaseChangeWritten = 4255;
inline constexpr int kLanguageErrorCode = 1002;
inline constexpr uint32_t kAccountEventOpened = 8, kAccountEventExit = 3;
inline constexpr int kSystemPageId = 2;
// The options sheet opened from a record: its record-options pages.
inline constexpr int kRecordOptionsPageId = 1;
}  // namespace frame_ids

// The notification-area icon and the acquisition watcher that the frame hosts; the
// data-interface side makes it. A frame without one simply shows no icon.
class IFrameTray {
public:
    virtual ~IFrameTray() = default;
    virtual void ShowTrayIcon(bool show) = 0;
    virtual void UpdateAcqWatcher() = 0;
    // The window was hidden to the notification area (true) or restored from it.
    virtual void OnWindowHidden(bool hidden) = 0;
};

// The record-split values the acquisition reads: "SplitHours" 48 and the others -1 until the
// settings give a value above 0.
card::SplitSettings& GetRecordSplitValues();
// The program's data-interface manager (on the process-wide data-interface settings).
card::CTQDataInterfaceManager& GetProgramDataInterfaceManager();
// Set when the program has to end with a code of its own (a cancelled login), else 0.
int GetRequestedExitCode();
// The misc settings' System-flag mode as the start-up found it (bit 0, or bits 5 and 15).
bool IsSystemFlagModeOfStart();
// A manual's file name for a language abbreviation: "*<abbr>*.pdf", without case.
bool ManualNameMatches(std::u16string_view name, std::u16string_view abbr);

class CMainFrame : public wxFrame,
                   public IMainFrameServices,
                   public IRecordContextHost,
                   public ITimerJobs,
                   public card::IGdtWindowState {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Prepares (settings, long-lived objects), makes the window and its contents. False when
    // the window could not be made. The window is not shown.
    bool Create();
    // The process's main frame, or null before one exists and after it is destroyed.
    static CMainFrame* Get();

    // Where the settings, the account database and the manual are found (the program folder
    // unless set before Create; tests use a temporary folder).
    void SetProgramFolder(const std::u16string& folder) { programFolder_ = folder; }
    const std::u16string& ProgramFolder() const { return programFolder_; }
    // False when the start-up checks failed: the frame then closes itself and is never shown.
    bool StartupSucceeded() const { return startupCheckBits_ == 0xFFFFFFFFu && !closing_; }
    uint32_t StartupCheckBits() const { return startupCheckBits_; }

    // ---- IMainFrameServices -------------------------------------------------------------
    int OpenRecordView(int index, int part) override;
    void SaveCurrentRecordData(int index) override;
    void SetStatusText(const std::u16string& text) override;
    void UpdateDiskSpacePanes() override;
    void HideDiskSpacePanes() override;
    void ShowLookUpPane() override;
    bool RunLoginDialog() override;
    void LogRecordEvent(const RecordInfo* info, const std::u16string* text, int32_t eventId) override;
    // Tells the user (and the event log) that the save of the entry was refused, and why.
    void TellSaveRefused(int index);
    void ShowSystemOptions() override;

    wxWindow* FrameWindow() override { return this; }
    ProgramSettings* GetProgramSettings() override { return settingsLoaded_ ? &settings_ : nullptr; }
    void ClearStatusText() override;
    void CloseRecord() override;
    void ReleaseRecord() override;
    void ForgetCurrentRecord() override;
    // Whether the find command opened the pane and no browse has closed it since: the pane's
    // own close button hides it but leaves this set, so the next browse still refills the list.
    bool IsLookUpPaneShown() override { return searchPaneShown_; }
    void CloseLookUpPane() override;
    void RerunLookUpSearch() override;
    bool IsRecordListShown() override;
    bool IsRecordTabActive() override { return IsRecordTabCurrent(); }
    void ClosePrintPreview() override;
    void ReloadAcquisitionCounter() override;
    void PostFrameCommand(int commandId) override;
    bool StartRecordListLoad() override;

    // ---- IRecordContextHost -------------------------------------------------------------
    void EnableRecordCommands(bool merged, bool reportOnly) override;
    void SetMainWindowTitle(const std::u16string& first, const std::u16string& second) override;
    void SetDocumentTitle(const std::u16string& title) override;
    void ShowFileErrorBox(uint32_t textId) override;
    void ShowInformationBox(uint32_t textId) override;
    bool IsRecordTabCurrent() const override;
    void HideRecordTab() override;
    void ShowRecordOptionsSheet() override;
    bool MainWindowExists() const override;
    void SetCompositionOff(bool off) override;
    void RefreshFrameTheme() override;

    // ---- ITimerJobs ---------------------------------------------------------------------
    void AddPeriodicJob(ITimerEvent* job) override;
    void RemovePeriodicJob(ITimerEvent* job) override;
    void StartStopJobTimer();
    // The timer's tick (id 88); other ids reach nothing.
    void OnJobTimer(int id);
    bool JobTimerRunning() const { return timerRunning_; }
    const PeriodicJobSet& Jobs() const { return jobs_; }

    // ---- IGdtWindowState ----------------------------------------------------------------
    bool IsRecordViewShown() const override;
    bool IsMainWindowEnabled() const override;
    bool IsMainWindowMinimised() const override;

    // ---- other processes ----------------------------------------------------------------
    // A frame of the channel between instances, on the interface thread: TRUE or FALSE.
    bool OnCopyData(uint32_t kind, const std::string& bytes);
    // The running program is asked to come to the front (a second start).
    void RestoreAndBringForward();

    // ---- ribbon, titles, commands -------------------------------------------------------
    void OnRibbonTabChanged(int tab);
    // Selects a tab as a click would, running the tab change.
    void SelectRibbonTab(int tab);
    int CurrentTab() const { return currentTab_; }
    bool IsTabShown(int tab) const;
    void UpdateMainTitle();
    // The command line's statistics-editing switch: kept in the settings and written at once.
    void SetEditStats(bool on);
    void AppendAccountToTitle(std::u16string& text) const;
    void OpenManual();
    // Runs a frame command as the ribbon or a menu would.
    void RunCommand(int id);
    // The close button of the record tab.
    void OnRecordTabCloseButton();
    // Key tip of a ribbon command or tab from the shortcut table in force; empty for none.
    std::u16string KeyTipOf(uint32_t commandId) const;
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    bool IsCommandPlaced(int id) const;
    // The ribbon groups 160, 170, 185, 190, 210, 200 in that order.
    RibbonGroup* RecordGroup(uint32_t groupId) const;

    // ---- state for the views and tests --------------------------------------------------
    ProgramSettings& Settings() { return settings_; }
    RecordContext* Context() const { return context_; }
    CWorkspaceView* Workspace() const { return workspace_; }
    wxWindow* LookUpPane() const { return lookUpPane_; }
    // Puts the look-up pane's contents in place of the placeholder.
    void SetLookUpPane(wxWindow* pane);
    bool LookUpPaneShown() const;
    void SetTray(IFrameTray* tray) { tray_ = tray; }
    IFrameTray* Tray() const { return tray_; }
    ui::CXTPStatusBarEx* StatusBarEx() const { return statusBar_; }
    ui::CXTPStatusBarProgressPaneEx* DiskBar() const { return diskBar_; }
    bool DiskPanesShown() const { return diskPanesShown_; }
    std::u16string PaneText(int paneId) const;
    int PaneField(int paneId) const;
    ui::CXTPRibbonBarEx* Ribbon() const { return ribbon_; }
    kit::MessageTarget& Messages() { return messages_; }
    kit::KitMenu* FileMenu() const { return fileMenu_.get(); }
    wxWindow* FileButton() const { return fileButton_; }
    ui::CCommandToolTip* CommandTips() const { return commandTips_.get(); }
    ui::CXTPStatusBarButtonListPane* ChannelButtons() const { return buttonPane_; }
    // A channel-display button's command: the 12-lead display mode it names becomes the
    // settings' and its button shows checked. False for any other command.
    bool SetChannelDisplayMode(int command);
    // The ribbon's system button: the file menu below it; the chosen command runs.
    void ShowFileMenu();
    // The record view's print preview: tab changes wait while it is shown.
    void SetPreviewMode(bool on) { previewMode_ = on; }
    bool Destroy() override;
    // Runs once the start's first reading of the record list has ended (at once when it has):
    // what can wait for it (housekeeping) leaves it the machine meanwhile.
    void AfterStartReading(std::function<void()> then);
    // Called once the window is made and before it is shown: where the record folder is listed
    // by then and the start has nothing to import, the recoveries run and the start's reading
    // begins now, beside the window's first showing, rather than in its first turn. What the
    // recoveries have to tell waits for the window; a database that must first be made (behind
    // a box) is left to that turn.
    void BeginStartReading();
    // Whether the record folder's listing of the start has ended (tests wait for it unpumped).
    bool StartListingEndedForTesting() const;

    // Replaces the process-wide look-up factory (the look-up pane's builder installs it).
    static void SetLookUpPaneFactory(std::function<wxWindow*(wxWindow* parent)> factory);
    // The docking manager asks the whole frame to be painted again after each layout it makes
    // (the look-up pane opened or closed, the frame's size event); that refresh then takes only
    // the frame's own surface (the pane's caption and sash), not the windows on it: those that
    // moved or resized the toolkit paints again by itself, the others did not change.
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
    // The check whether a language module serves the texts (tests replace it).
    static void SetLanguageCheck(std::function<bool()> check);
    // Replaces the desktop viewer that opens the manual (tests).
    static void SetDocumentOpener(std::function<bool(const std::filesystem::path&)> opener);

private:
    bool PreCreateWindow();
    int OnCreate();
    bool CreateStatusBar();
    bool CreateRibbon();
    void CreateLookUpPane();
    // The docking manager's layout after the look-up pane opened or closed; see Refresh.
    void UpdateDockLayout();
    void RemoveDockSizeGuard();
    void SetupFileMenu();
    void RunAccountStartup();
    void OnDestroyFrame();
    intptr_t OnDeferred(uintptr_t code);
    // The start's work on the record folder: the folder is listed on a thread of its own;
    // with its names the recoveries run, then the list's first load starts on a thread of
    // its own, and the view shows its records as they come.
    void ListRecordFolderAtStart();
    // A frame that goes needs no listing: one that still runs ends at its next name.
    void EndStartListing();
    // The listing ended and forgotten: the start lists the folder again when it reads it.
    void DropStartListing();
    // Once the window is shown and the folder listed (whichever comes last).
    void StartupListed();
    // With `unshown` (BeginStartReading): nothing shows a box; see there.
    void LoadRecordsAtStart(bool unshown = false);
    // The first turn after BeginStartReading began the reading: what it left for the shown window.
    void StartupShown();
    // The main list read on a thread of its own; each batch it reads is posted to the frame.
    void LoadRecordsBeside(std::shared_ptr<const os::FolderEntries> listing);
    // What the reading calls with each batch: a take posted to the window.
    std::function<void()> ReadingReady();
    // Takes what the list's reading read since, into the list and the record view.
    void TakeLoadedRecords();
    // What deletes, backups, imports and exports that a kill cut short left in the record,
    // backup and export folders: finished or taken back before the list is first read.
    // `listing` (may be null): the record folder's names, taken once for the start's work.
    // True when something in the record folder was changed, so the listing no longer stands.
    bool RecoverInterruptedRecordJobs(const std::shared_ptr<const os::FolderEntries>& listing);
    bool OnOpenFiles(const std::string& bytes);
    bool OnGdtPath(uint32_t kind, const std::string& bytes);
    // The record database waits for another workstation that holds it: the event log hears of
    // it at once, the status bar on the window's thread.
    void TellDatabaseWait(const RecordDbWait& wait);
    std::mutex databaseWaitLock_;
    std::u16string databaseWaitText_;  // for the status bar, taken on the window's thread
    void SetPaneWidth(int paneId, int width);
    // A text pane's width for `text`: the text between its margins.
    int TextPaneWidth(const wxString& text) const;
    void ShowTab(int tab, bool show);
    void ApplyDisplayScheme();
    void OnRibbonButton(int id);
    void OnClose(wxCloseEvent& e);

    ProgramSettings settings_;
    std::u16string programFolder_;
    uint32_t startupCheckBits_ = 0xFFFFFFFFu;
    bool settingsLoaded_ = false;
    bool created_ = false;
    bool closing_ = false;
    bool destroyed_ = false;
    // The start's work on the record folder runs; a close asked meanwhile waits for its end.
    bool startupLoading_ = false;
    bool closeAfterStartup_ = false;
    // The window is shown (or BeginStartReading ran): the start's reading may begin.
    bool startupLoadDue_ = false;
    // BeginStartReading ran the recoveries: what they tell, and whether the reading was left
    // for the window's first turn (with the folder's names the recoveries left standing).
    bool startBegunUnshown_ = false;
    std::u16string startupTold_;
    bool startLoadLeft_ = false;
    std::shared_ptr<const os::FolderEntries> startNamesLeft_;
    bool startReadingEnded_ = false;
    std::function<void()> afterStartReading_;
    void StartReadingEnded();
    // The record folder's listing at the start, made on a thread of its own.
    struct StartListing;
    std::shared_ptr<StartListing> startListing_;
    std::thread startListingThread_;
    bool previewMode_ = false;
    int recordTabPosition_ = 0;
    bool recordTabFlag_ = false;
    int currentTab_ = -1;

    PeriodicJobSet jobs_;
    wxTimer jobTimer_;
    wxTimer prepareTimer_;
    bool timerRunning_ = false;

    RecordContext* context_ = nullptr;
    std::unique_ptr<RecordContext> ownedContext_;
    CWorkspaceView* workspace_ = nullptr;

    ui::CXTPRibbonBarEx* ribbon_ = nullptr;
    std::vector<wxRibbonPage*> pages_;
    std::vector<std::unique_ptr<RibbonGroup>> groups_;
    std::map<uint32_t, RibbonGroup*> groupOfCommand_;
    std::unique_ptr<ui::CCommandToolTip> commandTips_;
    void ShowChannelDisplayMode();
    ui::CXTPStatusBarEx* statusBar_ = nullptr;
    ui::CXTPStatusBarProgressPaneEx* diskBar_ = nullptr;
    ui::CXTPStatusBarButtonListPane* buttonPane_ = nullptr;
    std::vector<int> paneIds_;
    std::vector<int> paneWidths_;
    bool diskPanesShown_ = false;
    std::unique_ptr<ui::CXTPDockingPaneManagerEx> dock_;
    wxWindow* lookUpPane_ = nullptr;
    bool searchPaneShown_ = false;
    bool dockLayingOut_ = false;
    // Sees the frame's size events before the docking manager does; see Refresh.
    std::unique_ptr<wxEvtHandler> dockSizeGuard_;
    std::unique_ptr<kit::KitMenu> fileMenu_;
    wxWindow* fileButton_ = nullptr;
    IFrameTray* tray_ = nullptr;
    std::unique_ptr<IFrameTray> ownTray_;
    std::unique_ptr<IOptionsHost> optionsHost_;
    std::unique_ptr<RecordViewCards> cards_;
    bool accountBoxShown_ = false;

    kit::MessageTarget messages_{this};
    // The list's takes, one a turn of the event loop: the window paints and answers between
    // them, however fast the reading brings its batches.
    kit::StepEachTurn recordTakes_{*this, [this] { TakeLoadedRecords(); }};
};

}  // namespace shell
