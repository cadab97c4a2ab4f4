// The frame's controls: status bar, ribbon, the docking pane of the record search and the file
// menu, and what changes them afterwards (tabs, record commands, disk panes).
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/region.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/wupdlock.h>

#include <utility>

#include "ecg/record_context.h"
#include "kit/kit_calls.h"
#include "kit/key_state.h"
#include "kit/popup_menu.h"
#include "kit/wx_text.h"
#include "records/record_files.h"
#include "settings/ribbon_groups.h"
#include "settings/settings_records.h"
#include "settings/shortcuts.h"
#include "shell/crash/crash_state.h"
#include "shell/ui/disk_space.h"
#include "shell/ui/lookup_record_pane.h"
#include "shell/ui/record_view.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/ribbon_group.h"
#include "shell/ui/workspace_view.h"
#include "ui/holter_form_view.h"
#include "card/ui/card_window_services.h"
#include "ui/command_tool_tip.h"
#include "ui/language.h"
#include "ui/res_string.h"
#include "ui/ribbon_bar.h"
#include "ui/status_bar.h"

namespace shell {

using namespace frame_ids;

namespace {

constexpr int kRibbonId = 9604;
// The system button's caption and picture.
constexpr char kSystemButtonText[] = "&File";
constexpr uint16_t kSystemButtonIcon = 300;

std::function<wxWindow*(wxWindow*)>& LookUpFactory() {
    static std::function<wxWindow*(wxWindow*)> factory;
    return factory;
}

// A command text is "description\nshort text\nlabel"; a plain text is all three.
struct CommandText {
    wxString label, help;
};
CommandText TextOfCommand(uint32_t id) {
    const std::u16string text = ui::LoadResStringCopy(id);
    std::vector<std::u16string> parts;
    size_t from = 0;
    for (;;) {
        const size_t nl = text.find(u'\n', from);
        parts.push_back(text.substr(from, nl == std::u16string::npos ? std::u16string::npos : nl - from));
        if (nl == std::u16string::npos) break;
        from = nl + 1;
    }
    CommandText out;
    out.help = kit::ToWx(parts[0]);
    out.label = kit::ToWx(parts.size() > 1 ? parts[1] : parts[0]);
    return out;
}

wxBitmap CommandImage(const wxArtID& art) { return wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(32, 32)); }

// The channel-display buttons of the status bar: 16 x 16 pictures of the traces each mode
// shows (3, 6 beside 6, 12, and a custom set); none for other commands.
wxBitmap ChannelModeImage(int command, bool disabled) {
    constexpr int kSize = 16;
    int columns = 1, rows = 0;
    switch (command) {
        case 1600: rows = 3; break;
        case 1601: columns = 2, rows = 6; break;
        case 1602: rows = 12; break;
        case 1603: rows = 4; break;
        default: return {};
    }
    wxBitmap image(kSize, kSize, 32);
    {
        wxMemoryDC dc(image);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(wxColour(0x1A, 0x5F, 0xB4)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(0, 0, kSize, kSize);
        const int width = (kSize - 2) / columns;
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) {
                const int y = 1 + (kSize - 2) * (2 * r + 1) / (2 * rows);
                const int x = 2 + c * width;
                // A beat in the middle of each trace.
                dc.DrawLine(x, y, x + width / 2 - 1, y);
                dc.DrawLine(x + width / 2 - 1, y, x + width / 2, rows > 6 ? y - 1 : y - 2);
                dc.DrawLine(x + width / 2, rows > 6 ? y - 1 : y - 2, x + width / 2 + 1, y);
                dc.DrawLine(x + width / 2 + 1, y, x + width - 2, y);
            }
        if (command == 1603) {
            dc.SetPen(wxPen(wxColour(0xC0, 0x50, 0x10)));
            dc.DrawCircle(kSize - 5, kSize - 5, 3);
        }
    }
    return disabled ? image.ConvertToDisabled() : image;
}

}  // namespace

void CMainFrame::SetLookUpPaneFactory(std::function<wxWindow*(wxWindow*)> factory) {
    LookUpFactory() = std::move(factory);
}

// ---- status bar -------------------------------------------------------------------------

bool CMainFrame::CreateStatusBar() {
    // The toolkit takes no window id above 32767; the bar keeps the id only as a number.
    statusBar_ = new ui::CXTPStatusBarEx(this, wxID_ANY);
    paneIds_ = {kPaneChannelMode, kPaneButtons, kPane54, kPaneSpacer, kPane60, kPane55,
                kPaneDiskBar,     kPaneDiskText, kPaneStatus, kPaneCaps, kPaneNum};
    paneWidths_ = {0, 0, 200, -1, 80, 80, 100, 0, kStatusPaneWidth, 40, 40};
    statusBar_->SetFieldsCount(static_cast<int>(paneIds_.size()), paneWidths_.data());
    SetStatusBar(statusBar_);
    // Menu prompts go to the message pane (the spacer), not to the first pane, which is
    // hidden and has no width.
    SetStatusBarPane(PaneField(kPaneSpacer));

    // Hidden at start; the text waits for the view that shows the channel mode.
    statusBar_->SetStatusText(kit::ToWx(ui::LoadResStringCopy(kStrChannelMode)), PaneField(kPaneChannelMode));

    buttonPane_ = new ui::CXTPStatusBarButtonListPane(statusBar_, ChannelModeImage);
    buttonPane_->SetName("channel-buttons");
    statusBar_->SetPaneWindow(PaneField(kPaneButtons), buttonPane_);
    ui::AddChannelDisplayButtons(*buttonPane_);
    ShowChannelDisplayMode();

    diskBar_ = new ui::CXTPStatusBarProgressPaneEx(statusBar_, kPaneDiskBar);
    diskBar_->SetName("disk-bar");
    diskBar_->SetRange(0, 100);
    diskBar_->SetPos(30);
    statusBar_->SetPaneWindow(PaneField(kPaneDiskBar), diskBar_);

    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        if (statusBar_) {
            // Every turn of the loop: asked of the toolkit, not of the display.
            const kit::LockKeys keys = kit::KitLockKeys();
            const wxString caps = keys.caps ? "CAP" : "";
            const wxString num = keys.num ? "NUM" : "";
            if (statusBar_->GetStatusText(PaneField(kPaneCaps)) != caps)
                statusBar_->SetStatusText(caps, PaneField(kPaneCaps));
            if (statusBar_->GetStatusText(PaneField(kPaneNum)) != num)
                statusBar_->SetStatusText(num, PaneField(kPaneNum));
        }
        e.Skip();
    });
    return true;
}

bool CMainFrame::SetChannelDisplayMode(int command) {
    uint32_t id = 0;
    const uint32_t mode = static_cast<uint32_t>(command - kCmdChannelDisplayFirst + 1);
    if (command < kCmdChannelDisplayFirst || !ChannelDisplayModeTextId(mode, id)) return false;
    EcgDisplaySettings& display = GetEcgDisplaySettings();
    if (display.std12ChannelMode != mode) {
        display.std12ChannelMode = mode;
        settings_.configChanged = true;
    }
    ShowChannelDisplayMode();
    return true;
}

void CMainFrame::ShowChannelDisplayMode() {
    if (!buttonPane_) return;
    const int current = kCmdChannelDisplayFirst + static_cast<int>(GetEcgDisplaySettings().std12ChannelMode) - 1;
    for (const auto& b : buttonPane_->Buttons()) buttonPane_->SetChecked(b.command, b.command == current);
}

int CMainFrame::PaneField(int paneId) const {
    for (size_t i = 0; i < paneIds_.size(); ++i)
        if (paneIds_[i] == paneId) return static_cast<int>(i);
    return -1;
}

std::u16string CMainFrame::PaneText(int paneId) const {
    const int field = PaneField(paneId);
    if (!statusBar_ || field < 0) return {};
    return kit::FromWx(statusBar_->GetStatusText(field));
}

void CMainFrame::SetPaneWidth(int paneId, int width) {
    const int field = PaneField(paneId);
    if (!statusBar_ || field < 0 || paneWidths_[static_cast<size_t>(field)] == width) return;
    paneWidths_[static_cast<size_t>(field)] = width;
    statusBar_->SetStatusWidths(static_cast<int>(paneWidths_.size()), paneWidths_.data());
    statusBar_->RecalcLayout();
}

int CMainFrame::TextPaneWidth(const wxString& text) const {
    return statusBar_ ? statusBar_->GetTextExtent(text).x + 8 + 8 : 0;
}

void CMainFrame::SetStatusText(const std::u16string& text) {
    if (!statusBar_) return;
    const wxString shown = kit::ToWx(text);
    statusBar_->SetStatusText(shown, PaneField(kPaneStatus));
    // The pane comes back at its width, or as wide as a longer text needs.
    SetPaneWidth(kPaneStatus, std::max(kStatusPaneWidth, TextPaneWidth(shown)));
}

void CMainFrame::ClearStatusText() {
    if (!statusBar_) return;
    statusBar_->SetStatusText(wxString(), PaneField(kPaneStatus));
    SetPaneWidth(kPaneStatus, 0);
}

void CMainFrame::UpdateDiskSpacePanes() {
    if (!statusBar_ || !diskBar_) return;
    const DiskPaneState state = ComputeDiskPanes(ProbeDiskSpace(GetRecordFolder()));
    if (!state.shown) {
        HideDiskSpacePanes();
        return;
    }
    diskBar_->SetPos(state.position);
    diskBar_->SetWarningLook(state.warning);
    diskBar_->SetProgressVisible(true);
    diskBar_->Show();
    const wxString text = kit::ToWx(state.text);
    statusBar_->SetStatusText(text, PaneField(kPaneDiskText));
    SetPaneWidth(kPaneDiskBar, 100);
    SetPaneWidth(kPaneDiskText, TextPaneWidth(text));
    diskPanesShown_ = true;
}

void CMainFrame::HideDiskSpacePanes() {
    if (!statusBar_ || !diskBar_) return;
    diskBar_->Hide();
    statusBar_->SetStatusText(wxString(), PaneField(kPaneDiskText));
    SetPaneWidth(kPaneDiskBar, 0);
    SetPaneWidth(kPaneDiskText, 0);
    diskPanesShown_ = false;
}

// ---- ribbon -----------------------------------------------------------------------------

bool CMainFrame::CreateRibbon() {
    ribbon_ = new ui::CXTPRibbonBarEx(this, kRibbonId,
                                      wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS |
                                          wxRIBBON_BAR_SHOW_PANEL_EXT_BUTTONS);
    auto keyTipped = [this](uint32_t id, const wxString& text) {
        const std::u16string tip = KeyTipOf(id);
        return tip.empty() ? text : text + " (" + kit::ToWx(tip) + ")";
    };
    auto addPage = [&](uint32_t textId) {
        auto* page = new wxRibbonPage(ribbon_, wxID_ANY, kit::ToWx(ui::LoadResStringCopy(textId)));
        pages_.push_back(page);
        return page;
    };
    auto addGroup = [&](wxRibbonPage* page, uint32_t groupId, bool captioned, bool optionButton = false) {
        const wxString caption = captioned ? kit::ToWx(ui::LoadResStringCopy(groupId)) : wxString();
        groups_.push_back(std::make_unique<RibbonGroup>(page, groupId, caption, optionButton));
        return groups_.back().get();
    };
    auto addControl = [&](RibbonGroup* group, uint32_t id, const wxArtID& art) {
        const CommandText text = TextOfCommand(id);
        group->AddControl(id, text.label, text.help == text.label ? wxString() : text.help, CommandImage(art));
        groupOfCommand_[id] = group;
    };

    wxRibbonPage* records = addPage(kTabRecordManagement);
    RibbonGroup* view = addGroup(records, 131, true);
    addControl(view, 132, wxART_LIST_VIEW);
    addControl(view, 133, wxART_FIND);
    addControl(view, 135, wxART_REPORT_VIEW);
    RibbonGroup* card = addGroup(records, 145, true);
    addControl(card, 147, wxART_HARDDISK);
    addControl(card, 146, wxART_EXECUTABLE_FILE);
    RibbonGroup* data = addGroup(records, 140, true);
    addControl(data, 141, wxART_FILE_OPEN);
    addControl(data, 142, wxART_FILE_SAVE_AS);
    addControl(data, 143, wxART_DELETE);
    if (IsSystemFlagModeOfStart()) addControl(data, 144, wxART_REDO);
    RibbonGroup* acquire = addGroup(records, 150, true);
    addControl(acquire, 151, wxART_GO_DOWN);
    RibbonGroup* system = addGroup(records, 155, true);
    addControl(system, kCmdOptions, wxART_EXECUTABLE_FILE);
    addControl(system, kCmdAbout, wxART_INFORMATION);

    wxRibbonPage* record = addPage(kTabViewRecord);
    RibbonGroupSettings& states = RibbonGroupSettings::Instance();
    for (int i = 0; i < RibbonGroupSettings::kGroupCount; ++i) {
        const uint32_t groupId = RibbonGroupSettings::kGroupIds[static_cast<size_t>(i)];
        RibbonGroup* group = addGroup(record, groupId, false, groupId == 200);
        if (groupId == 160) addControl(group, kCmdPatientInfo, wxART_HELP_BOOK);
        states.SetGroup(i, group);
    }

    // The command tips: picture, title with its key tip, and description. A tab's tip is its
    // label with its key tip, shown by the same window over the tab alone: a tip given to the
    // page would show over every command of it, beside the command's own.
    commandTips_ = std::make_unique<ui::CCommandToolTip>();
    commandTips_->Attach(
        ribbon_,
        [this](const wxPoint& at) {
            const int tab = ribbon_->TabAt(at);
            return tab < 0 ? int(wxID_NONE) : tab;
        },
        [this, keyTipped](int tab) {
            ui::CommandTipContent tip;
            if (tab == kTabIndexRecords || tab == kTabIndexRecord)
                tip.title = keyTipped(tab == kTabIndexRecords ? kTabRecordManagement : kTabViewRecord,
                                      pages_[static_cast<size_t>(tab)]->GetLabel());
            return tip;
        });
    for (const auto& group : groups_)
        commandTips_->Attach(group->ButtonBar(), [g = group.get(), keyTipped](int id) {
            ui::CommandTipContent tip;
            wxString label;
            g->GetControlTexts(static_cast<uint32_t>(id), label, tip.description, tip.image);
            tip.title = keyTipped(static_cast<uint32_t>(id), label);
            return tip;
        });

    ribbon_->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [this](wxRibbonButtonBarEvent& e) {
        wxRibbonButtonBar* bar = e.GetBar();
        RunCommand(e.GetId());
        // A dialog the command showed took the pointer's leaving of the button with it; left
        // alone the button would stay lit until the pointer came back over it.
        if (bar && !bar->GetScreenRect().Contains(wxGetMousePosition())) {
            wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
            leave.SetEventObject(bar);
            bar->GetEventHandler()->ProcessEvent(leave);
        }
    });
    // The buttons show the state the view in front gives its commands, as its update
    // handlers would in a command route; the frame's own commands keep their group's state.
    ribbon_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
        const int id = e.GetId();
        const auto it = groupOfCommand_.find(static_cast<uint32_t>(id));
        if (it == groupOfCommand_.end()) {
            e.Skip();
            return;
        }
        bool enabled = it->second->IsControlEnabled(static_cast<uint32_t>(id));
        auto* records = dynamic_cast<CMireltaView*>(workspace_ ? workspace_->CurrentView() : nullptr);
        if (records && CMireltaView::HandlesCommand(id)) {
            enabled = enabled && records->IsCommandEnabled(id);
            if (id == 132 || id == 133) e.Check(records->IsCommandChecked(id));
        } else if (id == kCmdPatientInfo) {
            e.Check(IsCommandChecked(id));
        }
        e.Enable(enabled);
    });
    // A command sent to the frame from elsewhere (another window, the status bar's buttons,
    // the notification icon's menu) takes the ribbon buttons' way to the view in front. The
    // about command is the application's and goes on to it, as does a command the view in
    // front was given by the frame and left to its parents.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        if (e.GetId() == kCmdAppAbout || e.GetClientData() == this) {
            e.Skip();
            return;
        }
        if (SetChannelDisplayMode(e.GetId())) return;
        RunCommand(e.GetId());
    });
    // A click on the ribbon does not keep the keyboard: the record list in front takes it back,
    // so the record view's shortcuts work right after a tab or a command was clicked. A window
    // the click opened (a dialog, the look-up pane) keeps what it took.
    ribbon_->Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& e) {
        e.Skip();
        CallAfter([this] {
            bool inRibbon = false;
            for (wxWindow* w = wxWindow::FindFocus(); w && !inRibbon; w = w->IsTopLevel() ? nullptr : w->GetParent())
                inRibbon = w == ribbon_;
            auto* records = dynamic_cast<CMireltaView*>(workspace_ ? workspace_->CurrentView() : nullptr);
            if (inRibbon && records) records->OnActivateView(true, false);
        });
    });
    ribbon_->Bind(wxEVT_RIBBONBAR_PAGE_CHANGED, [this](wxRibbonBarEvent& e) {
        if (ribbon_) OnRibbonTabChanged(ribbon_->GetActivePage());
        e.Skip();
    });
    Bind(ui::EVT_RIBBON_TAB_NOTIFY, [this](wxCommandEvent& e) {
        if (e.GetInt() == ui::kTabNavigateNotify && e.GetExtraLong() == kTabIndexRecord) OnRecordTabCloseButton();
    });
    ribbon_->ShowTabCloseButton(kTabIndexRecord, true);
    ribbon_->HidePage(kTabIndexRecord);
    ribbon_->Realize();
    ribbon_->SetActivePage(static_cast<size_t>(kTabIndexRecords));
    ribbon_->SetSetupRunning(false);
    ui::EnableRibbonFrameTheme(*ribbon_);
    ApplyRibbonGroupStates(states, false);
    return true;
}

std::u16string CMainFrame::KeyTipOf(uint32_t commandId) const {
    const int slot = GetShortcutSlot(commandId);
    if (slot < 0) return {};
    return GetShortcutEntry(ActiveShortcutTable(), static_cast<uint32_t>(slot)).keyTip;
}

RibbonGroup* CMainFrame::RecordGroup(uint32_t groupId) const {
    for (const auto& g : groups_)
        if (g->GroupId() == groupId) return g.get();
    return nullptr;
}

bool CMainFrame::IsCommandPlaced(int id) const { return groupOfCommand_.count(static_cast<uint32_t>(id)) != 0; }

bool CMainFrame::IsCommandEnabled(int id) const {
    if (id == kCmdGoToTime) return workspace_ && workspace_->GoToTimeEnabled();
    const auto it = groupOfCommand_.find(static_cast<uint32_t>(id));
    return it != groupOfCommand_.end() && it->second->IsControlEnabled(static_cast<uint32_t>(id));
}

void CMainFrame::EnableRecordCommands(bool merged, bool reportOnly) {
    const bool disabled = merged || reportOnly;
    for (uint32_t id : {170u, 185u, 190u, 210u})
        if (RibbonGroup* g = RecordGroup(id)) g->EnableAll(!disabled);
    if (RibbonGroup* report = RecordGroup(200)) {
        report->EnableControl(kCmdReportPreview, !disabled);
        report->SetOptionButtonShown(!disabled);
    }
}

bool CMainFrame::IsTabShown(int tab) const {
    return ribbon_ && tab >= 0 && static_cast<size_t>(tab) < ribbon_->GetPageCount() &&
           ribbon_->IsPageShown(static_cast<size_t>(tab));
}

void CMainFrame::ShowTab(int tab, bool show) {
    if (!ribbon_ || tab < 0 || static_cast<size_t>(tab) >= ribbon_->GetPageCount()) return;
    if (ribbon_->IsPageShown(static_cast<size_t>(tab)) == show) return;
    ribbon_->ShowPage(static_cast<size_t>(tab), show);
    ribbon_->Realize();
}

void CMainFrame::SelectRibbonTab(int tab) {
    if (ribbon_) ribbon_->SetActivePage(static_cast<size_t>(tab));
    OnRibbonTabChanged(tab);
}

void CMainFrame::OnRibbonTabChanged(int tab) {
    if (previewMode_) return;
    const int previous = currentTab_;
    currentTab_ = tab;
    crash::GetCrashState().currentTab.store(tab);
    if (tab == kTabIndexRecords) {
        if (workspace_) workspace_->ShowPosition(kPositionRecordList);
        recordTabFlag_ = false;
        UpdateMainTitle();
        if (previous == kTabIndexRecord && context_ && context_->IsChanged()) {
            if (context_->CurrentIndex() >= 0) SaveCurrentRecordData(context_->CurrentIndex());
            context_->SetChanged(false);
        }
    } else if (tab == kTabIndexRecord && context_) {
        context_->OpenRecord(context_->CurrentIndex(), context_->CurrentPart());
        recordTabPosition_ = context_->ViewPosition();
        if (workspace_)
            workspace_->ShowPosition(recordTabPosition_ == kPositionNone ? kPositionPatientInfo : recordTabPosition_);
    }
}

void CMainFrame::OnRecordTabCloseButton() {
    SelectRibbonTab(kTabIndexRecords);
    if (context_) context_->CloseRecord();
}

// ---- look-up pane and file menu ---------------------------------------------------------

namespace {

// Pushed on the frame above the docking manager: the manager's layout for a size event runs
// with the frame's refresh narrowed to its own surface.
class DockSizeGuard : public wxEvtHandler {
public:
    explicit DockSizeGuard(bool& layingOut) : layingOut_(layingOut) {}
    bool ProcessEvent(wxEvent& e) override {
        if (e.GetEventType() != wxEVT_SIZE) return wxEvtHandler::ProcessEvent(e);
        const bool was = std::exchange(layingOut_, true);
        const bool done = wxEvtHandler::ProcessEvent(e);
        layingOut_ = was;
        return done;
    }

private:
    bool& layingOut_;
};

}  // namespace

void CMainFrame::CreateLookUpPane() {
    if (dock_) return;
    dock_ = std::make_unique<ui::CXTPDockingPaneManagerEx>(this);
    dockSizeGuard_ = std::make_unique<DockSizeGuard>(dockLayingOut_);
    PushEventHandler(dockSizeGuard_.get());
    dock_->AddPane(ribbon_, wxAuiPaneInfo()
                                .Name("ribbon")
                                .Top()
                                .Layer(10)
                                .CaptionVisible(false)
                                .PaneBorder(false)
                                .Floatable(false)
                                .Movable(false)
                                .Gripper(false)
                                .CloseButton(false)
                                .MinSize(-1, ribbon_->GetBestSize().y));
    dock_->AddPane(workspace_, wxAuiPaneInfo().Name("workspace").CenterPane().PaneBorder(false));
    wxWindow* pane = LookUpFactory() ? LookUpFactory()(this) : nullptr;
    if (!pane) {
        auto* lookUp = new CLookUpRecordPane([this](const RecordSearchCriteria& criteria) {
            if (CMireltaView* view = workspace_ ? workspace_->RecordView() : nullptr) view->SearchRecords(criteria);
        });
        if (lookUp->Create(this)) {
            lookUp->SetFrameWindow(this);
            pane = lookUp;
        } else {
            delete lookUp;
            pane = new wxPanel(this, kLookUpPane);
        }
    }
    lookUpPane_ = pane;
    // A pane that scrolls up and down on a low frame keeps its bar beside its controls.
    wxSize size = pane->GetBestSize();
    if (dynamic_cast<wxScrollHelperBase*>(pane)) size.x += std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, pane), 0);
    // Closed until the find command opens it: the list starts browsing all records.
    dock_->AddPane(pane, wxAuiPaneInfo()
                             .Name("300")
                             .Caption(kit::ToWx(ui::LoadResStringCopy(kStrFindRecord)))
                             .Left()
                             .BestSize(wxSize(std::max(200, size.x), std::max(120, size.y)))
                             .MinSize(wxSize(std::max(200, size.x), -1))
                             .Floatable(false)
                             .CloseButton(true)
                             .Hide());
    dock_->Update();
}

void CMainFrame::SetLookUpPane(wxWindow* pane) {
    if (!dock_ || !pane || pane == lookUpPane_) return;
    wxAuiPaneInfo info = dock_->GetPane("300");
    const bool shown = info.IsShown();
    if (lookUpPane_) {
        dock_->DetachPane(lookUpPane_);
        lookUpPane_->Destroy();
    }
    lookUpPane_ = pane;
    dock_->AddPane(pane, info.Window(pane).Show(shown));
    dock_->Update();
}

bool CMainFrame::LookUpPaneShown() const { return dock_ && dock_->GetPane("300").IsShown(); }

void CMainFrame::CloseLookUpPane() {
    if (!dock_) return;
    searchPaneShown_ = false;
    dock_->GetPane("300").Show(false);
    UpdateDockLayout();
    crash::GetCrashState().viewState.store(0);
}

void CMainFrame::RerunLookUpSearch() {
    if (auto* lookUp = dynamic_cast<CLookUpRecordPane*>(lookUpPane_)) lookUp->RunSearch();
}

void CMainFrame::UpdateDockLayout() {
    dockLayingOut_ = true;
    {
        // The manager paints each pane it moved at once, before the toolkit has placed it: the
        // workspace held, the list is painted once, where it goes.
        wxWindowUpdateLocker holdWorkspace;
        if (workspace_) holdWorkspace.Lock(workspace_);
        dock_->Update();
    }
    dockLayingOut_ = false;
}

void CMainFrame::RemoveDockSizeGuard() {
    if (!dockSizeGuard_) return;
    RemoveEventHandler(dockSizeGuard_.get());
    dockSizeGuard_.reset();
}

void CMainFrame::Refresh(bool eraseBackground, const wxRect* rect) {
    if (!dockLayingOut_ || rect || IsBeingDeleted()) {
        wxFrame::Refresh(eraseBackground, rect);
        return;
    }
    // The toolkit invalidates the windows under a refreshed rectangle too: the rectangles
    // refreshed are those of the client area that no window covers. A top-level window's own
    // refresh takes no rectangle (it invalidates everything): the client area's is asked.
    wxRegion bare(wxRect(wxPoint(), GetClientSize()));
    for (const wxWindow* child : GetChildren())
        if (child->IsShown() && !child->IsTopLevel()) bare.Subtract(child->GetRect());
    for (wxRegionIterator part(bare); part; ++part) {
        const wxRect r = part.GetRect();
        wxWindow::Refresh(eraseBackground, &r);
    }
}

void CMainFrame::ShowLookUpPane() {
    if (!dock_) return;
    searchPaneShown_ = true;
    dock_->GetPane("300").Show(true);
    UpdateDockLayout();
    // The keyword takes the focus: what the user types next is the search.
    if (auto* lookUp = dynamic_cast<CLookUpRecordPane*>(lookUpPane_)) lookUp->FocusKeyword();
    else if (lookUpPane_) lookUpPane_->SetFocus();
    crash::GetCrashState().viewState.store(1);
}

void CMainFrame::SetupFileMenu() {
    const kit::ResName name(static_cast<uint16_t>(kMenuFile));
    std::unique_ptr<kit::KitMenu> menu = kit::LoadPopupMenu(ui::GetCurrentLanguageModule(), name, 0);
    if (!menu) menu = kit::LoadPopupMenu(kit::ModuleHandle{}, name, 0);
    fileMenu_ = std::move(menu);
    if (!fileMenu_ || !ribbon_ || fileButton_) return;
    // The toolkit's ribbon has no system button: a button left of the tabs opens the menu.
    auto* button = new wxButton(ribbon_, kCmdFileMenu, kSystemButtonText, wxPoint(2, 1), wxDefaultSize,
                                wxBU_EXACTFIT | wxBORDER_NONE);
    const wxBitmap icon = card::ui::IconBitmap(kSystemButtonIcon, 16);
    if (icon.IsOk()) {
        button->SetBitmap(icon);
        button->SetBitmapMargins(2, 0);
    }
    fileButton_ = button;
    const wxSize size = fileButton_->GetBestSize();
    const int tabHeight = std::max(size.y, 22);
    fileButton_->SetSize(2, 1, size.x + 8, tabHeight - 2);
    ribbon_->SetTabCtrlMargins(size.x + 14, 0);
    ribbon_->Realize();
    fileButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowFileMenu(); });
}

void CMainFrame::ShowFileMenu() {
    if (!fileMenu_ || !fileButton_) return;
    const wxPoint at = fileButton_->ClientToScreen(wxPoint(0, fileButton_->GetSize().y));
    const uint32_t chosen = kit::TrackKitPopupMenu(*fileMenu_, kit::TPM_RETURNCMD, at.x, at.y, this);
    if (chosen != 0) RunCommand(static_cast<int>(chosen));
}

void CMainFrame::ApplyDisplayScheme() {
    ui::SetDisplayColorScheme(static_cast<int32_t>(GetEcgDisplaySettings().colorScheme));
}

}  // namespace shell
