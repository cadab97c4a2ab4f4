// The main frame under Xvfb in a temporary program folder, driven through its handlers and
// the message bridge; dialogs and boxes are answered by the modal-dialog hook.
#include "shell/ui/main_frame.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/ribbon/panel.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "../../../ecg/tests/synthetic_beats.h"
#include "box_texts.h"
#include "card_fixture.h"
#include "core/eventlog.h"
#include "ecg/data_reader.h"
#include "ecg/record_context.h"
#include "kit/report_control.h"
#include "kit/testing/loop_turns.h"
#include "kit/testing/popup_answerer.h"
#include "kit/testing/wx_test.h"
#include "os/format.h"
#include "os/text.h"
#include "os_testing/temp_folder.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/archive/archive_jobs.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"
#include "records/record_files.h"
#include "records/record_recovery.h"
#include "records/ui/login_dialog.h"
#include "settings/misc_settings.h"
#include "settings/settings_records.h"
#include "shell/ui/card_commands.h"
#include "shell/ui/disk_space.h"
#include "shell/ui/patient_info_view.h"
#include "shell/ui/record_view.h"
#include "ui/report_control_ex.h"
#include "os/open_files_packet.h"
#include "shell/ui/ribbon_group.h"
#include "shell/ui/workspace_view.h"
#include "ui/app_message_box.h"
#include "ui/language.h"
#include "ui/res_string.h"
#include "ui/status_bar.h"

namespace {

using namespace shell::frame_ids;
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

struct Job : ITimerEvent {
    void OnTimer(int32_t seconds) override { runs.push_back(seconds); }
    int32_t GetPeriod() const override { return period; }
    int32_t period = 2;
    std::vector<int32_t> runs;
};

// Counts the saves the frame makes of the open record.
class CountingFrame : public shell::CMainFrame {
public:
    void SaveCurrentRecordData(int index) override {
        ++saves;
        shell::CMainFrame::SaveCurrentRecordData(index);
    }
    int saves = 0;
};

struct FakePages : shell::IWorkspaceRecordList, shell::IWorkspacePatientPage {
    void ShowRecordChanges(int) override { ++fills; }
    void SelectRecordRow(int, int) override { ++selects; }
    void SaveRecordInformation(int, int) override { ++saves; }
    void LoadRecordInformation(int) override { ++loads; }
    int fills = 0, selects = 0, saves = 0, loads = 0;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = ::testing::TempDir() + "frameXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        folder_ = os::FromUtf8(t) + u"/";
        ui::EnsureBuiltinResources();
        shell::SetDiskSpaceProbe([this](const std::u16string&) { return disk_; });
    }
    void TearDown() override {
        CloseFrame();
        shell::SetDiskSpaceProbe({});
        records::ClearPendingArchives();
        CRQExtDBManager::GetInstance().Close();
        GetECGDataReader().Close();
        GetMainRecordManager().Clear();
        std::filesystem::remove_all(dir_);
    }

    template <typename Frame = shell::CMainFrame>
    Frame* MakeFrame() {
        auto* frame = new Frame();
        frame->SetProgramFolder(folder_);
        frame_ = frame;
        return frame;
    }
    void CloseFrame() {
        if (!frame_) return;
        if (shell::CMainFrame::Get() == frame_) frame_->Destroy();
        kit::wxtest::PumpUntil([] { return shell::CMainFrame::Get() == nullptr; });
        frame_ = nullptr;
    }
    void SetStdFlags(uint32_t flags) {
        ASSERT_TRUE(CRQExtDBManager::GetInstance().Open(folder_));
        CRQExtDBManager::GetInstance().Close();
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "RQExtDB.dat").c_str(), &h), SQLITE_OK);
        const std::string sql = "REPLACE INTO RQE_CONFIG (NAME,DATA1) VALUES ('Std'," + std::to_string(flags) + ")";
        EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }
    // A three-channel record of a minute in the record folder; its list index.
    int MakeRecord(const std::u16string& name, uint8_t status = 0) {
        const std::u16string folder = GetRecordFolder();
        std::filesystem::create_directories(os::ToUtf8(folder));
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.status = status;
        r.dataFileName = name + u".dat";
        r.familyName = u"Patient";
        r.signal.sampleCount = 12000;
        EXPECT_TRUE(r.SaveAs(folder + u"/" + name + u".rif"));
        const std::filesystem::path base = std::filesystem::path(os::ToUtf8(folder)) / os::ToUtf8(name);
        std::ofstream(base.string() + ".dat").close();
        std::filesystem::resize_file(base.string() + ".dat", 12000 * 3 * 2);
        SyntheticBeats beats;
        beats.Rhythm(beatcode::kN, 60, 1000.0);
        const auto bytes = beats.Bytes();
        std::ofstream(base.string() + ".ebt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        GetMainRecordManager().Reload();
        for (size_t i = 0; i < GetMainRecordManager().GetCount(); ++i)
            if (GetMainRecordManager().GetRecord(static_cast<int>(i))->name == name) return static_cast<int>(i);
        return -1;
    }
    static std::u16string Title(wxTopLevelWindow* w) { return os::FromUtf8(w->GetTitle().utf8_string()); }
    static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

    std::filesystem::path dir_;
    std::u16string folder_;
    std::optional<shell::DiskSpace> disk_ = shell::DiskSpace{50 * kGiB, 100 * kGiB, u"C:"};
    shell::CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameTest, FirstStartMakesTheSettingsAndShowsTheRecordManagement) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    EXPECT_TRUE(frame->StartupSucceeded());
    for (const char* file : {"RQConfig.xml", "RQMiscSetting.xml", "RQExtDB.dat"})
        EXPECT_TRUE(std::filesystem::exists(dir_ / file)) << file;
    EXPECT_EQ(Title(frame), u"Holter记录管理  -  Cardovex Station");
    EXPECT_EQ(frame->CurrentTab(), kTabIndexRecords);
    EXPECT_TRUE(frame->IsTabShown(kTabIndexRecords));
    EXPECT_FALSE(frame->IsTabShown(kTabIndexRecord));
    EXPECT_EQ(frame->KeyTipOf(kTabRecordManagement), u"M");
    EXPECT_TRUE(frame->IsCommandPlaced(132));
    EXPECT_FALSE(frame->IsCommandPlaced(157));  // handled, not placed
    EXPECT_EQ(frame->Workspace()->Position(), shell::kPositionRecordList);
    EXPECT_FALSE(frame->IsCommandEnabled(kCmdGoToTime));
    ASSERT_NE(frame->FileMenu(), nullptr);
    {
        kit::wxtest::PopupAnswerer menus;  // dismissed
        frame->ShowFileMenu();
        EXPECT_EQ(menus.Offered(), 1);
    }
    EXPECT_NE(frame->LookUpPane(), nullptr);
    EXPECT_TRUE(frame->DiskPanesShown());
    EXPECT_EQ(frame->PaneText(kPaneDiskText), u"50.0%  C: 50.00GB/100.00GB");

    frame->Show();
    frame->ShowLookUpPane();
    EXPECT_TRUE(frame->LookUpPaneShown());
    kit::wxtest::PumpUntil([&] { return frame->IsShownOnScreen(); });
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    std::filesystem::create_directories(HW_SCREENSHOT_DIR);
    EXPECT_TRUE(kit::wxtest::SaveWindowPng(frame, std::string(HW_SCREENSHOT_DIR) + "/main_frame.png"));
}

// Opening the search pane moves the record list aside and paints it once, where it goes; the
// status bar, neither moved nor changed, is not painted again; closing the pane does the same.
// After each step, and after the frame was resized, the screen shows what a paint of the whole
// frame shows (the pane's keyword, where the caret blinks, left out).
TEST_F(MainFrameTest, TheSearchPanePaintsOnlyTheWindowsItMovesAndLeavesNothingStale) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    frame->SetSize(900, 600);
    frame->Show();
    wxWindow* list = frame->Workspace()->RecordView()->GetList();
    wxWindow* bar = frame->GetStatusBar();
    ASSERT_TRUE(list && bar);
    std::map<const wxWindow*, int> paints;
    for (wxWindow* w : {list, bar})
        w->Bind(wxEVT_PAINT, [&paints, w](wxPaintEvent& e) {
            ++paints[w];
            e.Skip();
        });
    // The toolkit paints at the ticks of its frame clock: the loop turns a while for late paints.
    const auto settle = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        kit::wxtest::PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, INT_MAX);
    };
    ASSERT_TRUE(kit::wxtest::PumpUntil([&] { return frame->IsShownOnScreen() && paints[list] && paints[bar]; }));
    settle();
    const auto shot = [&](const char* name) {
        const std::string path = (dir_ / name).string();
        wxImage image;
        if (kit::wxtest::SaveWindowPng(frame, path)) image.LoadFile(path, wxBITMAP_TYPE_PNG);
        if (frame->LookUpPaneShown() && image.IsOk()) {
            const wxPoint at = frame->LookUpPane()->GetScreenPosition() - frame->GetScreenPosition();
            image.SetRGB(wxRect(at, frame->LookUpPane()->GetSize()).Intersect(wxRect(image.GetSize())), 0, 0, 0);
        }
        return image;
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        int listPaints, barPaints;  // -1: as the toolkit likes
    };
    const Step steps[] = {
        {"opened", [&] { frame->ShowLookUpPane(); }, 1, 0},
        {"resized", [&] { frame->SetSize(1000, 650); }, -1, -1},
        {"closed", [&] { frame->CloseLookUpPane(); }, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        paints.clear();
        step.run();
        kit::wxtest::PumpUntil([&] { return paints[list] > 0; });
        settle();
        if (step.listPaints >= 0) {
            EXPECT_EQ(paints[list], step.listPaints);
        }
        if (step.barPaints >= 0) {
            EXPECT_EQ(paints[bar], step.barPaints);
        }
        const wxImage shown = shot("shown.png");
        frame->Refresh();
        frame->Update();
        settle();
        const wxImage whole = shot("whole.png");
        ASSERT_TRUE(shown.IsOk() && whole.IsOk());
        ASSERT_EQ(shown.GetSize(), whole.GetSize());
        EXPECT_EQ(std::memcmp(shown.GetData(), whole.GetData(), size_t(shown.GetWidth()) * shown.GetHeight() * 3), 0)
            << "a part of the frame was left unpainted";
    }
    EXPECT_FALSE(frame->LookUpPaneShown());
}

TEST_F(MainFrameTest, DiskPanesWarnAtNinetyPercentAndHideWithoutASize) {
    disk_ = shell::DiskSpace{10 * kGiB, 100 * kGiB, u"C:"};
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    EXPECT_TRUE(frame->DiskBar()->WarningLook());
    EXPECT_EQ(frame->DiskBar()->Pos(), 90);
    disk_ = shell::DiskSpace{0, 0, u"C:"};
    frame->UpdateDiskSpacePanes();
    EXPECT_FALSE(frame->DiskPanesShown());
    EXPECT_EQ(frame->PaneText(kPaneDiskText), u"");
}

TEST_F(MainFrameTest, JobTimerStartsWithTheWindowAndStopsWithTheLastJob) {
    Job early;
    shell::CMainFrame* frame = MakeFrame();
    frame->AddPeriodicJob(&early);
    EXPECT_FALSE(frame->JobTimerRunning());  // no window yet
    ASSERT_TRUE(frame->Create());
    EXPECT_TRUE(frame->JobTimerRunning());
    frame->OnJobTimer(55);  // not the job timer
    frame->OnJobTimer(88);
    EXPECT_EQ(early.runs, std::vector<int32_t>{2});

    Job zero;
    zero.period = 0;
    frame->AddPeriodicJob(&zero);
    EXPECT_EQ(frame->Jobs().Size(), 1u);

    frame->RemovePeriodicJob(&early);
    EXPECT_FALSE(frame->JobTimerRunning());
    frame->AddPeriodicJob(&early);
    EXPECT_TRUE(frame->JobTimerRunning());
    frame->RemovePeriodicJob(&early);
}

TEST_F(MainFrameTest, DroppedArchivesAreQueuedUnlessAJobRunsOrThePacketIsDamaged) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    const std::string packet = Bytes(os::BuildOpenFilesPacket({u"/tmp/a.rqz", u"/tmp/b.rqz"}));
    {
        records::ArchiveJobSlot busy;
        ASSERT_TRUE(busy.Acquired());
        EXPECT_FALSE(frame->OnCopyData(kCopyOpenFiles, packet));
        EXPECT_TRUE(records::PendingArchives().empty());
    }
    EXPECT_FALSE(frame->OnCopyData(kCopyOpenFiles, packet.substr(0, packet.size() - 1)));
    EXPECT_TRUE(records::PendingArchives().empty());
    EXPECT_FALSE(frame->OnCopyData(77, packet));

    EXPECT_TRUE(frame->OnCopyData(kCopyOpenFiles, packet));
    EXPECT_EQ(records::PendingArchives().size(), 2u);
    // The import itself is the archive manager's; the queue is emptied before it runs.
    records::ClearPendingArchives();
    for (int i = 0; i < 5; ++i) wxTheApp->Yield(true);
}

TEST_F(MainFrameTest, GdtPathWhileTheInterfaceIsOffReleasesTheStartsHold) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    card::CTQDataInterfaceManager& gdt = shell::GetProgramDataInterfaceManager();
    ASSERT_FALSE(gdt.Settings().flags & DataInterfaceSettings::kGdtEnabled);
    gdt.HoldPolling(true);  // what the start takes for a ".GDT" argument
    const std::u16string path = u"/tmp/REQ.GDT";
    const std::string bytes(reinterpret_cast<const char*>(path.data()), path.size() * 2);
    EXPECT_FALSE(frame->OnCopyData(kCopyGdtArgument, bytes));
    EXPECT_FALSE(gdt.IsPollingHeld());
    EXPECT_FALSE(frame->OnCopyData(kCopyGdtPath, bytes));
    EXPECT_EQ(gdt.HoldCount(), 0);

    // A second start asks the hidden or minimised window to come forward.
    frame->Show();
    frame->Iconize(true);
    EXPECT_TRUE(frame->OnCopyData(0x04DF0530u, std::string()));
    EXPECT_TRUE(frame->IsShown());
}

TEST_F(MainFrameTest, TabChangesOpenAndSaveTheRecordOnce) {
    auto* frame = MakeFrame<CountingFrame>();
    ASSERT_TRUE(frame->Create());
    const int index = MakeRecord(u"R1");
    ASSERT_GE(index, 0);
    ASSERT_EQ(frame->OpenRecordView(index, -1), index);
    EXPECT_EQ(frame->CurrentTab(), kTabIndexRecord);
    EXPECT_TRUE(frame->IsTabShown(kTabIndexRecord));
    EXPECT_EQ(frame->Workspace()->Position(), shell::kPositionPatientInfo);
    EXPECT_TRUE(frame->IsCommandChecked(kCmdPatientInfo));

    // The user types in the patient view, then goes back to the list.
    wxWindow* field = nullptr;
    for (wxWindow* c : frame->Workspace()->PatientView()->GetChildren())
        if (!field && dynamic_cast<wxTextCtrl*>(c) && c->IsShown()) field = c;
    ASSERT_NE(field, nullptr);
    field->SetFocus();
    frame->saves = 0;
    frame->Context()->SetChanged(true);
    frame->SelectRibbonTab(kTabIndexRecords);
    EXPECT_EQ(frame->saves, 1);
    EXPECT_FALSE(frame->Context()->IsChanged());
    EXPECT_EQ(frame->Workspace()->Position(), shell::kPositionRecordList);
    // The record list shown again has the keyboard: the view's shortcuts work at once.
    EXPECT_EQ(wxWindow::FindFocus(), frame->Workspace()->RecordView()->GetList());
    frame->SelectRibbonTab(kTabIndexRecords);
    EXPECT_EQ(frame->saves, 1);

    // The close button of the record tab: first tab 0, then the record is closed.
    frame->SelectRibbonTab(kTabIndexRecord);
    frame->OnRecordTabCloseButton();
    EXPECT_EQ(frame->CurrentTab(), kTabIndexRecords);
    EXPECT_EQ(frame->Context()->CurrentIndex(), -1);
    EXPECT_FALSE(frame->IsTabShown(kTabIndexRecord));
    EXPECT_EQ(frame->OpenRecordView(-5, 0), -5);
}

// The status pane's selection count and the disk panes speak of the record list: they go
// when a record's tab takes its place and come back with the list.
TEST_F(MainFrameTest, LeavingTheListTakesItsStatusAndDiskPanesAlong) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    const int index = MakeRecord(u"R1");
    ASSERT_GE(index, 0);
    shell::CMireltaView* view = frame->Workspace()->RecordView();
    view->FillRecordList(false);
    view->SelectRecordRow(index, -1);
    const std::u16string selected = os::Format(ui::LoadResStringCopy(shell::record_view_id::kStrSelection), 1,
                                                view->GetList()->GetRecordCount());
    const int statusField = frame->PaneField(kPaneStatus);
    auto statusWidth = [&] { return frame->StatusBarEx()->GetStatusWidth(statusField); };
    EXPECT_EQ(frame->PaneText(kPaneStatus), selected);
    EXPECT_EQ(statusWidth(), kStatusPaneWidth);
    EXPECT_TRUE(frame->DiskPanesShown());

    ASSERT_EQ(frame->OpenRecordView(index, -1), index);
    EXPECT_EQ(frame->PaneText(kPaneStatus), u"");
    EXPECT_EQ(statusWidth(), 0) << "hidden";
    EXPECT_FALSE(frame->DiskPanesShown());

    frame->SelectRibbonTab(kTabIndexRecords);
    EXPECT_TRUE(frame->DiskPanesShown());
    EXPECT_EQ(frame->PaneText(kPaneStatus), selected) << "the open record's row is selected again";
    EXPECT_EQ(statusWidth(), kStatusPaneWidth);
    // Nothing selected: the pane is emptied and hidden.
    view->GetList()->ClearSelection();
    view->UpdateSelectionStatus();
    EXPECT_EQ(frame->PaneText(kPaneStatus), u"");
    EXPECT_EQ(statusWidth(), 0);
}

// The patient view of a record opened in the frame: laid out for the frame's settings (given
// after the views were made) and showing the record's report status.
TEST_F(MainFrameTest, ThePatientViewFollowsTheFramesSettingsAndShowsTheReportStatus) {
    {
        // Settings that keep the name parts apart, as a Western first start makes them.
        ProgramSettings stored;
        stored.folder = folder_;
        LoadAllSettings(stored);
        stored.misc->displayFlag |= 0x80;
        ASSERT_TRUE(WriteMiscSettingsXml(*stored.misc));
    }
    auto* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    ASSERT_NE(frame->Settings().misc->displayFlag & 0x80, 0u);
    auto* view = frame->Workspace()->PatientView();
    const int index = MakeRecord(u"R1");
    ASSERT_EQ(frame->OpenRecordView(index, -1), index);
    EXPECT_TRUE(view->NamesApart());
    auto* status = dynamic_cast<wxTextCtrl*>(view->FindWindow(1047));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(os::FromUtf8(status->GetValue().utf8_string()), ui::LoadResStringCopy(2122));
}

// The frame's own controls: the system button, and the channel-display buttons, all four of
// which fit their pane and choose the 12-lead display mode.
TEST_F(MainFrameTest, SystemButtonAndChannelDisplayButtons) {
    auto* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    auto* file = dynamic_cast<wxButton*>(frame->FileButton());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLabel(), "&File");
    EXPECT_TRUE(file->GetBitmap().IsOk()) << "the button's picture";
    EXPECT_NE(frame->CommandTips(), nullptr);

    ui::CXTPStatusBarButtonListPane* pane = frame->ChannelButtons();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->Buttons().size(), 4u);
    EXPECT_GE(pane->GetClientSize().x, pane->PaneWidth());

    GetEcgDisplaySettings().std12ChannelMode = 3;
    frame->Settings().configChanged = false;
    wxCommandEvent custom(wxEVT_MENU, 1603);
    frame->GetEventHandler()->ProcessEvent(custom);
    EXPECT_EQ(GetEcgDisplaySettings().std12ChannelMode, 4u);
    EXPECT_TRUE(frame->Settings().configChanged) << "kept at the end";
    for (const auto& b : pane->Buttons()) EXPECT_EQ(b.checked, b.command == 1603) << b.command;
    GetEcgDisplaySettings().std12ChannelMode = 3;
}

TEST_F(MainFrameTest, WorkspaceRefusesUnknownPositionsAndSavesOnlyACurrentRecord) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    shell::CWorkspaceView* ws = frame->Workspace();
    FakePages pages;
    ws->SetPages(&pages, &pages);
    EXPECT_FALSE(ws->ShowPosition(0));
    EXPECT_FALSE(ws->ShowPosition(4));
    EXPECT_TRUE(ws->ShowPosition(3));
    EXPECT_TRUE(ws->ShowPosition(3));
    EXPECT_EQ(pages.loads, 0);  // no record current
    EXPECT_TRUE(ws->ShowPosition(2));
    EXPECT_EQ(pages.saves, 0);
    EXPECT_EQ(pages.selects, 0);
    EXPECT_EQ(pages.fills, 1);
}

// Leaving a record saves what changed in it. Where nothing can be saved (its folder gone, a
// share that went away), a record left as it was opened is not written at all, so there is no
// loss to tell, on closing it or at the program's end; a changed one (its first analysis) is
// told with its reason and kept in the event log.
TEST_F(MainFrameTest, LeavingARecordTellsOfARefusedSaveOnlyWhenItChanged) {
    EvtLogger.Open(dir_ / "EvtLog.log");
    auto logged = [&](const std::u16string& name) {
        const std::string bytes = os_testing::ReadWholeFile(dir_ / "EvtLog.log");
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text.find(os::Format(ui::LoadResStringCopy(shell::CPatientInfoView::kStrSaveRefused), name)) !=
               std::u16string::npos;
    };
    std::string folderText = os::ToUtf8(GetRecordFolder());
    while (folderText.size() > 1 && folderText.back() == '/') folderText.pop_back();
    const std::filesystem::path folder = folderText;
    const std::filesystem::path away = dir_ / "away";
    shelltest::BoxTexts boxTexts(4);
    const auto& boxes = boxTexts.Texts();

    struct Case {
        const char16_t* name;
        uint8_t status;  // 1: opened for its first analysis, which marks it analysed
        bool programEnds;
        bool told;
        bool folderStays = false;  // the folder is there when the record is left
    } cases[] = {{u"H4", 2, false, false, true}, {u"H1", 2, false, false}, {u"H2", 1, false, true}, {u"H3", 2, true, false}};
    // Each file of the record: which file it is, its size and its last change.
    const auto filesOf = [&](const std::u16string& name) {
        std::map<std::string, std::tuple<ino_t, off_t, int64_t, int64_t>> files;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string file = e.path().filename().string();
            struct stat st {};
            if (records::BelongsToRecord(os::FromUtf8(file), name) && ::lstat(e.path().c_str(), &st) == 0)
                files[file] = {st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        }
        return files;
    };
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.name));
        boxTexts.Clear();
        const int index = MakeRecord(c.name, c.status);
        ASSERT_GE(index, 0);
        if (c.folderStays) {
            // What an open derives of the user's own record is stored once; opened again as it
            // is then, the record is left as it was.
            ASSERT_EQ(frame->OpenRecordView(index, -1), index);
            frame->OnRecordTabCloseButton();
        }
        ASSERT_EQ(frame->OpenRecordView(index, -1), index);
        const auto before = filesOf(c.name);
        if (!c.folderStays) std::filesystem::rename(folder, away);
        if (c.programEnds) CloseFrame();
        else frame->OnRecordTabCloseButton();
        if (!c.folderStays) std::filesystem::rename(away, folder);
        // A record left as it was opened is not written at all, not only not told of.
        if (!c.told) {
            EXPECT_EQ(filesOf(c.name), before);
        }
        EXPECT_EQ(logged(c.name), c.told);
        if (c.programEnds) continue;  // a box at the end is refused
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u);
        if (!c.told) continue;
        EXPECT_EQ(boxes[0].rfind(os::Format(ui::LoadResStringCopy(shell::CPatientInfoView::kStrSaveRefused), c.name), 0), 0u)
            << os::ToUtf8(boxes[0]);
        EXPECT_NE(boxes[0].find(os::FromUtf8(folder.string())), std::u16string::npos) << os::ToUtf8(boxes[0]);
    }
    EvtLogger.Close();
}

TEST_F(MainFrameTest, RecordEventsAreLoggedOnlyForALoggedInAccountAndTheExitRowFollows) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    CRQExtDBManager& db = CRQExtDBManager::GetInstance();
    const std::u16string text = u"hooked up";
    const int before = db.GetEventLogCount();
    frame->LogRecordEvent(nullptr, &text, 12);
    EXPECT_EQ(db.GetEventLogCount(), before);
    EXPECT_EQ(Title(frame), u"Holter记录管理  -  Cardovex Station");

    RQExtUserInfo admin = db.GetBuiltinAdmin();
    db.SetCurrentUser(&admin);
    frame->UpdateMainTitle();
    EXPECT_EQ(Title(frame), u"Holter记录管理  -  Cardovex Station , admin");
    frame->LogRecordEvent(nullptr, &text, 12);
    frame->LogRecordEvent(nullptr, nullptr, 12);  // nothing to write
    EXPECT_EQ(db.GetEventLogCount(), before + 1);
    CloseFrame();
    EXPECT_EQ(db.GetEventLogCount(), before + 2);  // the exit row
    EXPECT_EQ(db.GetCurrentUser(), nullptr);
}

TEST_F(MainFrameTest, LoginRequiredTakesTheRightPasswordAndACancelEndsTheProgram) {
    SetStdFlags(1);
    kit::wxtest::ModalAnswerer answers;
    std::vector<std::u16string> boxes;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([w] {
            static_cast<wxComboBox*>(w->FindWindow(CLoginDialog::kIdAccount))->SetValue("admin");
            static_cast<wxTextCtrl*>(w->FindWindow(CLoginDialog::kIdPassword))->SetValue("wrong");
            wxCommandEvent ok(wxEVT_BUTTON, CLoginDialog::IDOK);
            w->GetEventHandler()->ProcessEvent(ok);  // refused; the dialog stays
            static_cast<wxTextCtrl*>(w->FindWindow(CLoginDialog::kIdPassword))->SetValue("");
            w->GetEventHandler()->ProcessEvent(ok);
        });
        return wxID_NONE;
    });
    answers.Then([&](wxDialog* w) {
        if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) boxes.push_back(box->Text());
        return int(wxID_OK);
    });
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(frame->StartupSucceeded());
    EXPECT_EQ(Title(frame), u"Holter记录管理  -  Cardovex Station , admin");
    EXPECT_EQ(CRQExtDBManager::GetInstance().GetCurrentRights(), kAllRights);
    CloseFrame();

    // Cancelled: nobody gets rights, and the frame closes through its normal end.
    std::filesystem::remove(dir_ / "RQConfig.xml");
    answers.Then([](wxDialog*) { return int(wxID_CANCEL); });
    frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    EXPECT_FALSE(frame->StartupSucceeded());
    EXPECT_EQ(shell::GetRequestedExitCode(), -1);
    EXPECT_EQ(CRQExtDBManager::GetInstance().GetCurrentRights(), 0);
    kit::wxtest::PumpUntil([] { return shell::CMainFrame::Get() == nullptr; });
    frame_ = nullptr;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "RQConfig.xml"));  // the settings were saved
}

// The record folder is listed while the window is made; where a login waits for the user first,
// what came into the folder meanwhile (another workstation's record) is in the list all the same.
TEST_F(MainFrameTest, ARecordThatCameWhileTheLoginWaitedIsListed) {
    const std::filesystem::path records = dir_ / "records";
    std::filesystem::create_directories(records);
    {
        ProgramSettings settings;
        settings.folder = folder_;
        LoadAllSettings(settings);
        settings.recordPath = os::FromUtf8(records.string()) + u"/";
        ASSERT_TRUE(WriteConfigXml(settings));
    }
    SetStdFlags(1);
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.familyName = u"Patient";
        EXPECT_TRUE(r.SaveAs(os::FromUtf8((records / "R00001.rif").string())));
        w->CallAfter([w] {
            static_cast<wxComboBox*>(w->FindWindow(CLoginDialog::kIdAccount))->SetValue("admin");
            static_cast<wxTextCtrl*>(w->FindWindow(CLoginDialog::kIdPassword))->SetValue("");
            wxCommandEvent ok(wxEVT_BUTTON, CLoginDialog::IDOK);
            w->GetEventHandler()->ProcessEvent(ok);
        });
        return wxID_NONE;
    });
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    EXPECT_EQ(answers.Pending(), 0u);
    ASSERT_TRUE(frame->StartupSucceeded());
    frame->Show();
    CHolterRecordManager& list = GetMainRecordManager();
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return !list.Loading() && list.GetCount() > 0; }))
        << "the list read the folder as it was listed before the login";
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetRecord(0)->name, u"R00001");
}

TEST_F(MainFrameTest, AnAccountDatabaseThatCannotBeOpenedIsReportedOnceAndGrantsNothing) {
    std::ofstream(dir_ / "RQExtDB.dat") << "this is no database, but it is not empty either....";
    kit::wxtest::ModalAnswerer answers;
    std::vector<std::u16string> boxes;
    for (int i = 0; i < 3; ++i)
        answers.Then([&](wxDialog* w) {
            if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) boxes.push_back(box->Text());
            return int(wxID_OK);
        });
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], ui::LoadResStringCopy(kStrAccountDbFailed));
    // Without rights the options are refused with a box.
    frame->ShowSystemOptions();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], u"您没有执行此操作的权限!");
}

// The language libraries of the build in the program folder, English chosen for the user;
// false when they were not built.
bool UseEnglish(const std::filesystem::path& programFolder) {
    const std::filesystem::path lang = std::filesystem::path(HW_SCREENSHOT_DIR).parent_path() / "bin" / "Lang";
    if (!std::filesystem::exists(lang / "English.dll")) return false;
    std::filesystem::create_directories(programFolder / "Lang");
    for (const auto& e : std::filesystem::directory_iterator(lang))
        std::filesystem::copy_file(e.path(), programFolder / "Lang" / e.path().filename());
    ui::LanguageEnvironment env;
    env.appFolder = [programFolder] { return programFolder; };
    env.userUILanguage = [] { return uint16_t{1033}; };
    ui::SetLanguageEnvironment(env);
    EXPECT_TRUE(ui::ScanLanguageDlls());
    ui::SelectLanguageForUser(false);
    return true;
}

TEST_F(MainFrameTest, TheTitleAndRibbonFollowTheLanguageOfTheUser) {
    if (!UseEnglish(dir_)) GTEST_SKIP() << "language libraries not built";
    shell::CMainFrame* frame = MakeFrame();
    const bool created = frame->Create();
    EXPECT_TRUE(created);
    if (created) {
        EXPECT_EQ(Title(frame), u"Holter Record Manager  -  Cardovex Station");
        EXPECT_EQ(frame->PaneText(kPaneChannelMode), ui::LoadResStringCopy(kStrChannelMode));
        CloseFrame();
    }
    ui::ResetLanguageState();
    ui::SetLanguageEnvironment({});
}

// A record whose data file is empty, or whose analysis is missing, is reported in the
// language of the user, caption included.
TEST_F(MainFrameTest, RecordOpenErrorsAreShownInTheLanguageOfTheUser) {
    if (!UseEnglish(dir_)) GTEST_SKIP() << "language libraries not built";
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    const int empty = MakeRecord(u"R1");
    const int unanalysed = MakeRecord(u"R2");
    ASSERT_GE(empty, 0);
    ASSERT_GE(unanalysed, 0);
    const std::filesystem::path records = os::ToUtf8(GetRecordFolder());
    std::filesystem::resize_file(records / "R1.dat", 0);
    // A table that is there and cannot be read (a record read from its card and never
    // analysed has none, and opens without beats).
    std::filesystem::remove(records / "R2.ebt");
    std::filesystem::create_directory(records / "R2.ebt");
    struct Case {
        int index;
        std::u16string text;
    } cases[] = {
        {empty, u"Failed to read the data file!"},
        {unanalysed, u"Failed to read the analysis file. Please analyze the current record again!"},
    };
    for (const Case& c : cases) {
        kit::wxtest::ModalAnswerer answers;
        std::u16string text, caption;
        answers.Then([&](wxDialog* d) {
            if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d)) {
                text = box->Text();
                caption = os::FromUtf8(box->GetTitle().utf8_string());
            }
            return int(ui::IDOK);
        });
        EXPECT_FALSE(frame->Context()->OpenRecord(c.index, -1));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caption, u"File Read Error");
    }
    CloseFrame();
    ui::ResetLanguageState();
    ui::SetLanguageEnvironment({});
}

TEST_F(MainFrameTest, RecordGroupsAreDisabledForMergedOrReportOnlyRecords) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    struct Case {
        bool merged, reportOnly, enabled;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
        frame->EnableRecordCommands(c.merged, c.reportOnly);
        for (uint32_t id : {170u, 185u, 190u, 210u}) EXPECT_EQ(frame->RecordGroup(id)->Enabled(), c.enabled) << id;
        EXPECT_EQ(frame->RecordGroup(200)->OptionButtonShown(), c.enabled);
        EXPECT_TRUE(frame->RecordGroup(160)->Enabled());
        EXPECT_TRUE(frame->IsCommandEnabled(kCmdPatientInfo));
    }
}

// The record tab draws a frame only for a group that holds a command to show: the patient
// information's group, and a group again once stored states have hidden all it held.
TEST_F(MainFrameTest, TheRecordTabDrawsOnlyGroupsThatHoldCommands) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    shell::RibbonGroup* info = frame->RecordGroup(160);
    EXPECT_TRUE(info->Panel()->IsShown());
    for (uint32_t id : {170u, 185u, 190u, 210u, 200u}) EXPECT_FALSE(frame->RecordGroup(id)->Panel()->IsShown()) << id;
    info->SetControlVisible(0, false);
    EXPECT_FALSE(info->Panel()->IsShown());
    info->SetControlVisible(0, true);
    EXPECT_TRUE(info->Panel()->IsShown());
    EXPECT_TRUE(frame->IsCommandEnabled(kCmdPatientInfo));
}

TEST_F(MainFrameTest, TheManualOfTheLanguageIsOpenedWhenThereIsOne) {
    std::vector<std::filesystem::path> opened;
    shell::CMainFrame::SetDocumentOpener([&](const std::filesystem::path& p) {
        opened.push_back(p);
        return true;
    });
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    frame->RunCommand(kCmdHelp);
    EXPECT_TRUE(opened.empty());  // no manual: nothing happens
    std::filesystem::create_directories(dir_ / "Manual");
    const std::string abbr = os::ToUtf8(ui::GetCurrentLanguageAbbr());
    std::ofstream(dir_ / "Manual" / "notes.txt").close();
    std::ofstream(dir_ / "Manual" / ("Z_Guide_" + abbr + ".PDF")).close();
    frame->RunCommand(kCmdHelp);
    shell::CMainFrame::SetDocumentOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].filename().string(), "Z_Guide_" + abbr + ".PDF");
}

TEST_F(MainFrameTest, StatisticsEditingSwitchesAreWrittenToTheConfigurationAtOnce) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    for (bool on : {true, false}) {
        frame->SetEditStats(on);
        ProgramSettings back;
        back.folder = folder_;
        ASSERT_TRUE(ReadConfigXml(back, GetConfigXmlPath(back)));
        EXPECT_EQ(back.other.editStats, on);
    }
}

TEST_F(MainFrameTest, WithoutLanguageTextsTheFrameSaysSoOnceAndClosesUnshown) {
    kit::wxtest::ModalAnswerer answers;
    std::vector<std::u16string> boxes;
    for (int i = 0; i < 2; ++i)
        answers.Then([&](wxDialog* w) {
            if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) boxes.push_back(box->Text());
            return int(wxID_OK);
        });
    shell::CMainFrame::SetLanguageCheck([] { return false; });
    shell::CMainFrame* frame = MakeFrame();
    const bool created = frame->Create();
    shell::CMainFrame::SetLanguageCheck({});
    ASSERT_TRUE(created);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"语言资源读取失败!"});
    EXPECT_EQ(frame->StartupCheckBits(), 0xFFFFFFFEu);
    EXPECT_FALSE(frame->StartupSucceeded());
    EXPECT_FALSE(frame->IsShown());
    kit::wxtest::PumpUntil([] { return shell::CMainFrame::Get() == nullptr; });
    frame_ = nullptr;
}

// What the card commands send the frame after an acquisition (the hookup of the same card)
// comes back to the record view: here it finds no card and says so.
TEST_F(MainFrameTest, ACardCommandSentToTheFrameReachesTheRecordView) {
    cardtest::InjectedDrives noCard({});
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    ProgramSettings settings;
    shell::RecordViewCardHost host(nullptr, *frame, settings);
    kit::wxtest::ModalAnswerer answers;
    std::vector<std::u16string> boxes;
    answers.Then([&](wxDialog* w) {
        if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) boxes.push_back(box->Text());
        return int(wxID_OK);
    });
    host.SendFrameCommand(shell::kCmdHookupCard);
    EXPECT_EQ(boxes, std::vector<std::u16string>{ui::LoadResStringCopy(2081)});
}

// A command no view takes, sent while a view other than the record list is in front, is
// passed to that view once and ends there instead of going round between frame and view.
TEST_F(MainFrameTest, ACommandNoViewTakesEndsAtTheViewInFront) {
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    auto send = [frame](int id) {
        wxCommandEvent e(wxEVT_MENU, id);
        frame->GetEventHandler()->ProcessEvent(e);
    };
    send(shell::frame_ids::kCmdPatientInfo);
    ASSERT_TRUE(frame->IsCommandChecked(shell::frame_ids::kCmdPatientInfo));
    send(40999);
    EXPECT_TRUE(frame->IsCommandChecked(shell::frame_ids::kCmdPatientInfo));
}

// The start's reading of a folder larger than a take, from the database: the window takes what
// the reading brought a take a turn of its event loop, never two back to back in one turn (the
// database's batches are twice a take), and the list is painted while it grows.
TEST_F(MainFrameTest, TheStartsReadingTakesOnceATurnAndPaintsTheListAsItGrows) {
    constexpr size_t kRecords = 2100, kTakeMost = 1024;
    // In the shared-memory file system where there is one: 2,100 saves there wait for no disk.
    char shm[] = "/dev/shm/framereadXXXXXX";
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } const held{::mkdtemp(shm) ? std::filesystem::path(shm) : dir_ / "records"};
    const std::filesystem::path& records = held.path;
    std::filesystem::create_directories(records);
    const std::u16string folder = os::FromUtf8(records.string()) + u"/";
    {
        ProgramSettings settings;
        settings.folder = folder_;
        LoadAllSettings(settings);  // the first start makes them: false, as nothing was read
        settings.systemFlags |= 0x1;
        settings.recordPath = folder;
        ASSERT_TRUE(WriteConfigXml(settings));
    }
    for (size_t i = 0; i < kRecords; ++i) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.familyName = u"Patient";
        ASSERT_TRUE(r.SaveAs(os::Format(u"%sR%05d.rif", folder, int(i))));
    }
    ASSERT_EQ(RunRecordDbTask(kRecordDbRebuild, folder, nullptr), int(kRecords));

    // The database switch is the process's: the next tests find it off again.
    struct DatabaseOff {
        ~DatabaseOff() { ApplyRecordDatabaseSwitch(false); }
    } databaseOff;
    shell::CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(frame->Create());
    frame->Show();
    CHolterRecordManager& list = GetMainRecordManager();
    const kit::ReportControl* rows = frame->Workspace()->RecordView()->GetList();
    // Paints of the list asked for while it held some of the records (the toolkit's own paint
    // of a window just shown does not count).
    int paintedPart = 0;
    uint64_t asked = rows->PaintsAsked();
    // The records the list took in each turn, and the loop run until it has them all (a minute
    // at most).
    std::vector<size_t> took;
    size_t before = 0;
    wxGUIEventLoop loop;
    wxTimer limit;
    bool timedOut = false;
    limit.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        timedOut = true;
        loop.Exit();
    });
    limit.StartOnce(60000);
    kit::wxtest::LoopTurns::Watch(
        [&] {
            const size_t now = list.GetCount();
            if (now != before) took.push_back(now - before);
            before = now;
            paintedPart += now > 0 && now < kRecords && rows->PaintsAsked() != asked;
            asked = rows->PaintsAsked();
            if (now == kRecords && !list.Loading() && loop.IsRunning()) loop.ScheduleExit();
        },
        nullptr);
    loop.Run();
    kit::wxtest::LoopTurns::Stop();
    limit.Stop();
    ASSERT_FALSE(timedOut) << "the list held " << list.GetCount() << " records after a minute";
    EXPECT_EQ(list.GetCount(), kRecords);
    EXPECT_GE(took.size(), kRecords / kTakeMost);
    EXPECT_LE(*std::max_element(took.begin(), took.end()), kTakeMost) << "two takes ran in one turn";
    EXPECT_GT(paintedPart, 0) << "the list was painted only once it was whole";

    // Once the reading is over the search pane is made ready for its first F3, unshown.
    wxWindow* pane = frame->LookUpPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] {
        const kit::wxtest::WidgetCounts counts = kit::wxtest::CountWidgets(*pane);
        return counts.realized == counts.widgets;
    })) << "the search pane was left to be built on its first showing";
    EXPECT_EQ(kit::wxtest::CountWidgets(*pane).mapped, 0);
    EXPECT_FALSE(frame->LookUpPaneShown());
}

// The program begins the start's reading before its window is first shown, where nothing of it
// must show a box first: the recoveries' news waits for the window, and an archive to import or a
// database to be made leave the reading to the window's first turn.
TEST_F(MainFrameTest, TheStartsReadingBeginsBeforeTheWindowIsShownUnlessABoxMustComeFirst) {
    enum class Case { kPlain, kDeleteCutShort, kArchiveQueued, kDatabaseMissing };
    for (const Case c : {Case::kPlain, Case::kDeleteCutShort, Case::kArchiveQueued, Case::kDatabaseMissing}) {
        SCOPED_TRACE(static_cast<int>(c));
        const std::filesystem::path records = dir_ / "records";
        std::filesystem::remove_all(records);
        std::filesystem::create_directories(records);
        const std::u16string folder = os::FromUtf8(records.string()) + u"/";
        {
            ProgramSettings settings;
            settings.folder = folder_;
            LoadAllSettings(settings);
            settings.systemFlags |= 0x1;
            settings.recordPath = folder;
            ASSERT_TRUE(WriteConfigXml(settings));
        }
        for (int i = 0; i < 3; ++i) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            r.familyName = u"Patient";
            ASSERT_TRUE(r.SaveAs(os::Format(u"%sR%05d.rif", folder, i)));
        }
        if (c != Case::kDatabaseMissing) ASSERT_EQ(RunRecordDbTask(kRecordDbRebuild, folder, nullptr), 3);
        if (c == Case::kDeleteCutShort) {
            // A delete an earlier version cut short: its record goes back, and the user hears so.
            std::filesystem::create_directories(records / ".deleting");
            std::filesystem::rename(records / "R00002.rif", records / ".deleting" / "R00002.rif");
        }
        if (c == Case::kArchiveQueued) records::AddPendingArchives({folder + u"given.zip"});
        struct DatabaseOff {
            ~DatabaseOff() { ApplyRecordDatabaseSwitch(false); }
        } databaseOff;

        kit::wxtest::ModalAnswerer answers;
        std::vector<std::u16string> boxes;
        for (int i = 0; i < 4; ++i)
            answers.Then([&](wxDialog* w) {
                boxes.push_back(u"?");
                if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) boxes.back() = box->Text();
                return int(wxID_OK);
            });
        shell::CMainFrame* frame = MakeFrame();
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(frame->StartupSucceeded());
        const auto listed = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!frame->StartListingEndedForTesting() && std::chrono::steady_clock::now() < listed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(frame->StartListingEndedForTesting());

        frame->BeginStartReading();
        CHolterRecordManager& list = GetMainRecordManager();
        const bool early = c == Case::kPlain || c == Case::kDeleteCutShort;
        EXPECT_EQ(list.Loading(), early);
        EXPECT_TRUE(boxes.empty()) << "a box came before the window";
        if (c == Case::kDatabaseMissing)
            EXPECT_FALSE(std::filesystem::exists(records / "RecInfo.db")) << "the database was made unshown";
        if (c == Case::kDeleteCutShort)
            EXPECT_TRUE(std::filesystem::exists(records / "R00002.rif")) << "the reading began before the recovery";
        if (!early) {
            CloseFrame();
            records::ClearPendingArchives();
            GetMainRecordManager().Clear();
            continue;
        }
        frame->Show();
        EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return !list.Loading() && list.GetCount() == 3; }));
        EXPECT_EQ(list.GetCount(), 3u);
        if (c == Case::kDeleteCutShort) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(u"R00002"), std::u16string::npos) << os::ToUtf8(boxes[0]);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        CloseFrame();
        GetMainRecordManager().Clear();
    }
}

TEST(MainFrameManual, ManualNamesMatchTheLanguageWithoutCase) {
    EXPECT_TRUE(shell::ManualNameMatches(u"Manual_ENU.PDF", u"Enu"));
    EXPECT_TRUE(shell::ManualNameMatches(u"x.pdf", u""));
    EXPECT_FALSE(shell::ManualNameMatches(u"Manual_Chs.pdf", u"Enu"));
    EXPECT_FALSE(shell::ManualNameMatches(u"Enu.txt", u"Enu"));
}

}  // namespace

TEST(MainFrame, IsTheProcessMainFrameWhileItLives) {
    EXPECT_EQ(shell::CMainFrame::Get(), nullptr);
    {
        shell::CMainFrame frame;
        EXPECT_EQ(shell::CMainFrame::Get(), &frame);
    }
    EXPECT_EQ(shell::CMainFrame::Get(), nullptr);
}
