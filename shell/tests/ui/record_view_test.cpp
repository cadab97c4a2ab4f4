// The record view under Xvfb over a small record folder, with a fake main frame.
#include "shell/ui/record_view.h"

#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#include <fcntl.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "held_load.h"
#include "local_time.h"
#include "kit/testing/popup_answerer.h"
#include "kit/testing/wx_test.h"
#include "kit/wx_text.h"
#include "os/clock.h"
#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/archive/archive_jobs.h"
#include "records/db/holter_record_manager.h"
#include "records/record_texts.h"
#include "records/rif_format.h"
#include "settings/settings_records.h"
#include "settings/shortcuts.h"
#include "settings/vk_keys.h"
#include "shell/ui/lookup_record_pane.h"
#include "shell/ui/record_list_rows.h"
#include "ui/app_message_box.h"
#include "ui/language.h"
#include "ui/report_control_ex.h"
#include "ui/res_string.h"

namespace {

using namespace shell::record_view_id;

class FakeFrame : public shell::IMainFrameServices {
public:
    int OpenRecordView(int index, int part) override {
        opened.emplace_back(index, part);
        return index;
    }
    void SaveCurrentRecordData(int) override {}
    void SetStatusText(const std::u16string& text) override { status = text; }
    void UpdateDiskSpacePanes() override {}
    void HideDiskSpacePanes() override {}
    void ShowLookUpPane() override { lookUpShown = true; }
    bool RunLoginDialog() override {
        ++logins;
        loginWhileHidden = window && !window->IsShown();
        return true;
    }
    void LogRecordEvent(const RecordInfo*, const std::u16string*, int32_t eventId) override { events.push_back(eventId); }
    void ShowSystemOptions() override {}
    wxWindow* FrameWindow() override { return window; }
    bool IsLookUpPaneShown() override { return lookUpShown; }
    void CloseLookUpPane() override { lookUpShown = false; }
    bool IsRecordListShown() override { return listShown; }
    bool IsRecordTabActive() override { return recordTab; }
    void CloseRecord() override { ++closed; }
    void RerunLookUpSearch() override { ++reruns; }
    bool StartRecordListLoad() override { return startLoad ? startLoad() : false; }

    wxWindow* window = nullptr;
    std::u16string status;
    std::vector<std::pair<int, int>> opened;
    std::vector<int32_t> events;
    bool lookUpShown = false, listShown = true, recordTab = false;
    int closed = 0, logins = 0, reruns = 0;
    bool loginWhileHidden = false;
    std::function<bool()> startLoad;  // the frame's reading beside the window
};

class FakeTransfer : public shell::IRecordTransferDialogs {
public:
    int RunRecordImport(wxWindow*, bool& changed, std::vector<std::u16string>& imported) override {
        changed = true;
        ++imports;
        if (import) imported = import();
        return 1;
    }
    int RunRecordBackup(wxWindow*, const std::vector<int32_t>& preselection, const std::function<void(int)>& recordDone,
                        bool& changed) override {
        backedUp = preselection;
        changed = false;
        if (move) {
            for (int32_t index : preselection) move(index);
            for (int32_t index : preselection) recordDone(index);
            changed = true;
        }
        return 1;
    }
    // What a backup with move does to the record folder, record by record.
    std::function<void(int32_t)> move;
    // What an import writes into the record folder: its records' ".rif" paths.
    std::function<std::vector<std::u16string>()> import;
    int imports = 0;
    std::vector<int32_t> backedUp;
};

// The archive jobs are the archive manager's; the view's part is which files reach them.
class TestView : public shell::CMireltaView {
public:
    using shell::CMireltaView::CMireltaView;
    int imports = 0, quitsPassedOn = 0;
    std::vector<std::u16string> importedPending;
    // What runs in the export's own loops (its chooser's), and the records it exports.
    std::function<void()> duringExport;
    std::vector<std::u16string> exported;

protected:
    void PassOnQuitRequest() override { ++quitsPassedOn; }
    bool ExportRecords(const std::vector<int32_t>& records, int) override {
        if (duringExport) duringExport();
        for (int32_t index : records) {
            const RecordInfo* r = GetRecordManager()->GetRecord(index);
            exported.push_back(r ? r->name : u"<none>");
        }
        return true;
    }
    bool ImportPendingArchives(bool* changed, std::vector<std::u16string>* restored) override {
        ++imports;
        importedPending = records::PendingArchives();
        records::ClearPendingArchives();
        *changed = false;
        if (restore) {
            *restored = restore();
            *changed = true;
        }
        return true;
    }

public:
    // What a restore writes into the record folder: its records' ".rif" paths.
    std::function<std::vector<std::u16string>()> restore;
};

int64_t Local(int y, int mo, int d, int h) { return shelltest::LocalTime(y, mo, d, h); }

class RecordViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        ui::EnsureBuiltinResources();
        LoadRecordDisplayStrings();
        InitRecordListColumns();
        now_ = Local(2026, 12, 16, 15);  // a Wednesday
        clock_.Set(now_);
        os::SetClock(&clock_);
        std::string t = ::testing::TempDir() + "recviewXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        folder_ = os::FromUtf8(t) + u"/";
        // Imported today, this week, last week and earlier; one record of two parts.
        Add(u"A00001", u"Wang", now_ - 3600, false);
        Add(u"A00002", u"Li", Local(2026, 12, 14, 9), true);
        Add(u"A00003", u"Zhao", Local(2026, 12, 9, 9), false);
        Add(u"A00004", u"Sun", Local(2026, 11, 2, 9), false);
        records_.SetFolder(folder_);
        records_.Reload();
        ASSERT_EQ(records_.GetCount(), 4u);

        frame_ = new wxFrame(nullptr, wxID_ANY, "records", wxDefaultPosition, wxSize(1000, 500));
        fake_.window = frame_;
        view_ = new TestView(fake_);
        view_->SetRecordManager(&records_);
        ASSERT_TRUE(view_->Create(frame_));
        frame_->Show();
        view_->SetSize(frame_->GetClientSize());
    }
    void TearDown() override {
        frame_->Destroy();
        kit::wxtest::PumpUntil([] { return true; });
        os::SetClock(nullptr);
        CRQExtDBManager::GetInstance().DeleteCurrentUser();
        std::filesystem::remove_all(dir_);
    }

    void Add(const char16_t* name, const char16_t* family, int64_t imported, bool twoParts) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.name = name;
        r.familyName = family;
        r.dataFileName = std::u16string(name) + u".dat";
        r.startTime = imported - 86400;
        r.importTime = imported;
        r.signal.sampleCount = 200 * 3600;
        if (twoParts) {
            r.flags |= rif::kFlagMultiPart;
            r.parts.resize(2);
            r.parts[0].sampleCount = 200 * 1800;
            r.parts[1].sampleCount = 200 * 1800;
            r.RecomputePartOffsets();
        }
        ASSERT_TRUE(r.SaveAs(folder_ + name + u".rif"));
        std::ofstream(os::ToUtf8(folder_ + name + u".dat")) << "x";
    }
    int IndexOf(const char16_t* name) {
        for (size_t i = 0; i < records_.GetCount(); ++i)
            if (records_.GetEntry(static_cast<int>(i))->Name() == name) return static_cast<int>(i);
        return -1;
    }
    kit::ReportRow* RowOfRecord(int index, int part = -1) {
        kit::ReportRecord* r = view_->RowOf(index);
        if (r && part >= 0) r = r->GetChild(part);
        return r ? view_->GetList()->FindRow(r) : nullptr;
    }
    void Select(std::initializer_list<kit::ReportRow*> rows) {
        auto* list = view_->GetList();
        list->ClearSelection();
        for (kit::ReportRow* row : rows) list->SelectRow(row);
        list->SetFocusedRow(*rows.begin());
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (size_t i = 0; i < records_.GetCount(); ++i) names.push_back(records_.GetRecord(static_cast<int>(i))->name);
        std::sort(names.begin(), names.end());
        return names;
    }
    static void LogIn(const char16_t* account, uint32_t permission) {
        RQExtUserInfo user;
        user.ACCOUNT = account;
        user.PERMISSION = permission;
        user.permissionKnown = true;
        CRQExtDBManager::GetInstance().SetCurrentUser(&user);
    }
    static int Box(std::vector<std::u16string>& texts, wxDialog* w, int answer) {
        if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) texts.push_back(box->Text());
        return answer;
    }

    os::FixedClock clock_;
    int64_t now_ = 0;
    std::filesystem::path dir_;
    std::u16string folder_;
    CHolterRecordManager records_;
    FakeFrame fake_;
    wxFrame* frame_ = nullptr;
    TestView* view_ = nullptr;
};

TEST_F(RecordViewTest, RowsShowPartsAndDateGroups) {
    auto* list = view_->GetList();
    EXPECT_EQ(list->GetRecordCount(), 4);
    EXPECT_EQ(view_->DisplayedRecords().size(), 4u);

    const int multi = IndexOf(u"A00002");
    kit::ReportRecord* row = view_->RowOf(multi);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->IsExpanded());
    ASSERT_EQ(row->GetChildCount(), 2);
    std::vector<uint32_t> ids;
    shell::GetConfiguredColumnIds(ids);
    const int nameColumn = static_cast<int>(std::find(ids.begin(), ids.end(), 0u) - ids.begin());
    for (int p = 0; p < 2; ++p) {
        kit::ReportRecord* child = row->GetChild(p);
        EXPECT_EQ(child->GetItem(nameColumn)->GetCaption(nullptr), u"Li_" + os::FromUtf8(std::to_string(p + 1)));
        int filled = 0;
        for (int i = 0; i < child->GetItemCount(); ++i) filled += !child->GetItem(i)->GetCaption(nullptr).empty();
        EXPECT_EQ(filled, 5) << "the seven default columns hold five of the six part cells";
    }

    // Grouped by import time, newest first.
    std::vector<std::u16string> groups;
    for (int i = 0; i < list->GetRowCount(); ++i)
        if (list->GetRow(i)->IsGroupRow()) groups.push_back(list->GetRow(i)->GetGroupCaption());
    EXPECT_EQ(groups, (std::vector<std::u16string>{u"日期: 今天", u"日期: 本周", u"日期: 上周", u"日期: 更早"}));

    // Two part rows of one record are one record for the commands.
    Select({RowOfRecord(multi, 0), RowOfRecord(multi, 1)});
    EXPECT_TRUE(view_->CollectSelectedRecords());
    EXPECT_EQ(view_->SelectedRecords(), std::vector<int32_t>{multi});
    int part = -2;
    EXPECT_EQ(view_->GetSelectedRecordIndex(&part), multi);
    EXPECT_EQ(part, 0);
    view_->UpdateSelectionStatus();
    EXPECT_EQ(fake_.status, u"选择1条记录/共4条记录");

    EXPECT_NE(list->GetVerticalBar(), nullptr);
    EXPECT_NE(list->GetHorizontalBar(), nullptr);

    view_->SelectRecordRow(IndexOf(u"A00003"), -1);
    EXPECT_EQ(view_->GetSelectedRecordIndex(nullptr), IndexOf(u"A00003"));

    // People look at this one.
    auto painted = std::make_shared<bool>(false);
    list->Bind(wxEVT_PAINT, [painted](wxPaintEvent& e) {
        *painted = true;
        e.Skip();
    });
    frame_->Raise();
    list->Refresh();
    kit::wxtest::PumpUntil([&] { return *painted; });
    const std::filesystem::path shots = HW_SCREENSHOT_DIR;
    std::filesystem::create_directories(shots);
    const auto shot = shots / "record_list.png";
    if (kit::wxtest::SaveWindowPng(frame_, shot.string())) std::cout << "screenshot: " << shot.string() << "\n";
}

// A row holds no copy of its record: a cell is made from the record when the list first
// asks for it, and stays the same cell after that. Once the list is reloaded, a cell not
// made yet is missing rather than read from where the record was.
TEST_F(RecordViewTest, ARowMakesItsCellsFromItsRecordWhenAsked) {
    const int index = IndexOf(u"A00002");
    RecordInfo* info = records_.GetRecord(index);
    ASSERT_NE(info, nullptr);
    using shell::column_id::kImportTime, shell::column_id::kPatientName, shell::column_id::kStatus;
    const auto ids = std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{kPatientName, kStatus, kImportTime});
    shell::CHRInfoReportRecord row(std::make_shared<const shell::RecordRowSource>(records_, ids), index);
    info->familyName = u"Changed";
    records_.RecordChanged(index);
    const RecordListEntry& entry = *records_.GetEntry(index);
    const std::u16string& format = shell::GetRecordListTimeFormat();
    EXPECT_EQ(row.GetItemCount(), 3);
    kit::ReportRecordItem* name = row.GetItem(0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetCaption(nullptr), shell::RecordCellText(entry, kPatientName, format));
    EXPECT_NE(name->GetCaption(nullptr).find(u"Changed"), std::u16string::npos);
    EXPECT_EQ(name->GetRecord(), &row);
    EXPECT_EQ(row.GetItem(0), name);
    EXPECT_EQ(row.StatusItem(), row.GetItem(1));
    auto* date = dynamic_cast<shell::CTQRecordItemDate*>(row.GetItem(2));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->Time(), info->importTime);
    EXPECT_EQ(row.GetItem(3), nullptr);
    EXPECT_EQ(row.GetItem(-1), nullptr);
    // Part rows share the ids and refer to the same record.
    ASSERT_EQ(row.GetChildCount(), 2);
    EXPECT_EQ(row.GetChild(1)->GetItem(0)->GetCaption(nullptr), shell::PartCellText(entry, 1, kPatientName));
    EXPECT_EQ(row.GetChild(1)->GetItem(1)->GetCaption(nullptr), shell::PartCellText(entry, 1, kStatus));

    // Once the list's records moved (emptied, another folder read), a cell not made yet is
    // missing rather than read from where the record was.
    records_.Clear();
    EXPECT_EQ(row.Entry(), nullptr);
    EXPECT_EQ(row.GetItem(0), name);
    EXPECT_EQ(row.GetChild(0)->GetItem(0), nullptr);
}

// Back from the patient view that saved a record, and after a reading of the folder that
// found one record changed and one new, the view makes rows for those records alone: the rows
// of the others stay the same rows, with their selection.
TEST_F(RecordViewTest, ASavedRecordAndAReadingChangeOnlyTheirRows) {
    auto* list = view_->GetList();
    const int wang = IndexOf(u"A00001"), zhao = IndexOf(u"A00003"), sun = IndexOf(u"A00004");
    kit::ReportRow* wangRow = RowOfRecord(wang);
    kit::ReportRow* sunRow = RowOfRecord(sun);
    Select({wangRow});

    records_.GetRecord(zhao)->familyName = u"Zhao Saved";
    records_.SaveRecord(zhao);
    view_->ShowRecordChanges(zhao);
    EXPECT_EQ(RowOfRecord(wang), wangRow);
    EXPECT_EQ(RowOfRecord(sun), sunRow);
    EXPECT_TRUE(wangRow->IsSelected());
    EXPECT_EQ(list->GetFocusedRow(), wangRow);
    bool shown = false;
    for (int i = 0; i < list->GetRowCount(); ++i)
        for (int c = 0; c < list->GetColumnCount(); ++c)
            if (kit::ReportRecord* r = list->GetRow(i)->GetRecord())
                if (auto* item = r->GetItem(list->GetColumn(c)->GetItemIndex()))
                    shown = shown || item->GetCaption(list->GetColumn(c)).find(u"Zhao Saved") != std::u16string::npos;
    EXPECT_TRUE(shown) << "the saved record's row shows it as saved";

    // Another program saves Sun and adds a record; the list is read again.
    RecordInfo other;
    ASSERT_TRUE(other.Load(folder_ + u"A00004.rif"));
    other.familyName = u"Sun Elsewhere";
    ASSERT_TRUE(other.Save());
    Add(u"A00005", u"Qian", now_ - 7200, false);
    view_->RefreshRecordList();
    EXPECT_EQ(records_.GetCount(), 5u);
    EXPECT_EQ(RowOfRecord(wang), wangRow);
    EXPECT_TRUE(wangRow->IsSelected());
    ASSERT_NE(RowOfRecord(IndexOf(u"A00005")), nullptr);
    EXPECT_NE(view_->RowOf(sun), nullptr);
    EXPECT_EQ(list->GetRecordCount(), 5);
}

// A search made while the list is read again takes the records the list holds at once, and is
// made again once the reading has ended, so that it finds what came meanwhile.
TEST_F(RecordViewTest, ASearchDuringALoadTakesWhatIsListedAndRunsAgainAtItsEnd) {
    Add(u"A00005", u"Zhao Junior", now_ - 7200, false);
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false, ended = false;
    int told = 0;
    records_.StartLoad(nullptr, [&] {
        std::unique_lock lock(mutex);
        ++told;
        wake.notify_all();
        // The reading waits at its batch until the window has searched (half a second at most).
        if (told == 1) wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return released; });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(30), [&] { return told > 0; }));
    }
    view_->RunCommand(kFind);
    shell::RecordSearchCriteria c;
    c.keyword = u"zhao";
    c.name = 1;
    view_->SearchRecords(c);
    {
        std::lock_guard lock(mutex);
        ended = told > 1;
        released = true;
    }
    wake.notify_all();
    EXPECT_FALSE(ended) << "the search waited for the reading";
    EXPECT_EQ(view_->SearchResults(), std::vector<int32_t>{IndexOf(u"A00003")});
    EXPECT_EQ(fake_.reruns, 0);
    for (int i = 0; i < 100 && !records_.TakeLoaded(); ++i) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(records_.Loading());
    view_->AppendLoadedRecords();
    EXPECT_EQ(fake_.reruns, 1) << "searched again once the reading ended";
}

// Rows chosen for an export while the list is read again: the status bar says the choice is
// made among the records listed so far, and the records chosen are the ones exported though the
// reading ends (taking out a record gone meanwhile) while the export's chooser runs.
TEST_F(RecordViewTest, AnExportChosenDuringAReadingExportsTheRecordsChosen) {
    for (const char* ext : {".rif", ".dat"}) std::filesystem::remove(dir_ / (std::string("A00002") + ext));
    dbtest::HeldLoad load;
    ASSERT_TRUE(load.Start(records_));
    Select({RowOfRecord(IndexOf(u"A00003")), RowOfRecord(IndexOf(u"A00004"))});
    view_->AppendLoadedRecords();
    const std::u16string stillRead = ui::LoadResStringCopy(kStrListStillRead);
    ASSERT_FALSE(stillRead.empty());
    EXPECT_NE(fake_.status.find(stillRead), std::u16string::npos) << os::ToUtf8(fake_.status);
    load.Release();
    view_->duringExport = [this] { records_.FinishLoad(); };
    view_->RunCommand(kExportChosen);
    EXPECT_EQ(view_->exported, (std::vector<std::u16string>{u"A00003", u"A00004"}));
    // Its end came once the export let go of the list.
    EXPECT_TRUE(records_.TakeLoaded());
    EXPECT_EQ(IndexOf(u"A00002"), -1);
    view_->AppendLoadedRecords();
    Select({RowOfRecord(IndexOf(u"A00003"))});
    view_->AppendLoadedRecords();
    EXPECT_EQ(fake_.status.find(stillRead), std::u16string::npos) << os::ToUtf8(fake_.status);
}

// A reading of the record folder held at each batch until the test lets it go on, as a share
// far away holds it. The reading's thread waits in `ready`; the test's own never does.
class HeldReading {
public:
    std::function<void()> Ready() {
        return [self = self_] {
            std::unique_lock lock(self->mutex);
            ++self->told;
            self->wake.notify_all();
            if (std::this_thread::get_id() == self->test) return;
            self->wake.wait(lock, [&] { return self->open || self->passes > 0; });
            if (!self->open) --self->passes;
        };
    }
    // Waits for news of the reading; false when none came within 30 s.
    bool WaitTold() {
        std::unique_lock lock(self_->mutex);
        const bool came = self_->wake.wait_for(lock, std::chrono::seconds(30), [&] { return self_->told > seen_; });
        seen_ = self_->told;
        return came;
    }
    // One more batch goes through.
    void Pass() {
        std::lock_guard lock(self_->mutex);
        ++self_->passes;
        self_->wake.notify_all();
    }
    // Every batch goes through from now on (also before a reading is stopped, which waits for it).
    void Open() {
        std::lock_guard lock(self_->mutex);
        self_->open = true;
        self_->wake.notify_all();
    }
    ~HeldReading() { Open(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        int told = 0, passes = 0;
        bool open = false;
        std::thread::id test = std::this_thread::get_id();
    };
    std::shared_ptr<State> self_ = std::make_shared<State>();
    int seen_ = 0;
};

// An acquisition, an import or a restore that ends while the window reads a folder of 20,000
// records lists its record at once: the list shows its row and a search finds it before the
// reading ends, and the reading that follows lists it once. A delete and a backup with move
// take their record out at once, and the reading does not bring it back.
TEST_F(RecordViewTest, AJobListsItsChangeAtOnceDuringAReadingAndTheReadingListsItOnce) {
    constexpr int kFolderRecords = 20000;
    // The folder lies in the shared-memory file system where there is one: 20,000 saves there
    // wait for no disk.
    char shm[] = "/dev/shm/recviewXXXXXX";
    if (::mkdtemp(shm)) {
        for (const char16_t* name : {u"A00001", u"A00002", u"A00003", u"A00004"}) {
            RecordInfo r;
            ASSERT_TRUE(r.Load(folder_ + name + u".rif"));
            ASSERT_TRUE(r.SaveAs(os::FromUtf8(shm) + u"/" + name + u".rif"));
            std::ofstream(std::filesystem::path(shm) / (os::ToUtf8(name) + ".dat")) << "x";
        }
        std::filesystem::remove_all(dir_);
        dir_ = shm;
        folder_ = os::FromUtf8(shm) + u"/";
        records_.SetFolder(folder_);
    }
    for (int i = 0; i < kFolderRecords; ++i) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.familyName = u"Listed";
        r.importTime = now_ - 86400 * (i % 40);
        char name[32];
        std::snprintf(name, sizeof name, "B%05d.rif", i);
        ASSERT_TRUE(r.SaveAs(folder_ + os::FromUtf8(name)));
    }
    FakeTransfer transfer;
    view_->SetTransferDialogs(&transfer);
    enum class Job { kAcquire, kImport, kRestore, kDelete, kBackupMove };
    struct Case {
        const char* what;
        Job job;
        const char16_t* name;  // the record the job writes or takes out
        const char16_t* family;
        int added;  // to the records listed
    };
    const Case cases[] = {
        {"acquisition", Job::kAcquire, u"C00001", u"Acquired", 1},
        {"import", Job::kImport, u"C00002", u"Imported", 1},
        {"import over a record of two parts", Job::kImport, u"A00002", u"Reimported", 0},
        {"restore", Job::kRestore, u"C00003", u"Restored", 1},
        {"delete", Job::kDelete, u"A00003", u"Zhao", -1},
        {"backup with move", Job::kBackupMove, u"A00004", u"Sun", -1},
    };
    int expected = static_cast<int>(records_.GetCount()) + kFolderRecords;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_->RunCommand(kBrowse);
        HeldReading reading;
        fake_.startLoad = [&] {
            records_.StartLoad(nullptr, reading.Ready());
            return true;
        };
        const auto take = [&] {
            ASSERT_TRUE(reading.WaitTold());
            records_.TakeLoaded();
            view_->AppendLoadedRecords();
        };
        view_->RefreshRecordList();
        for (int batch = 0; batch < 2; ++batch) {
            take();
            reading.Pass();
        }
        ASSERT_TRUE(records_.Loading());
        const std::u16string rif = folder_ + c.name + u".rif";
        const auto write = [&] {
            Add(c.name, c.family, now_ - 600, false);
            return std::vector<std::u16string>{rif};
        };
        // Whatever stops the reading may wait for its batch.
        reading.Open();
        switch (c.job) {
            case Job::kAcquire:
                write();
                view_->ListWrittenRecords({rif});  // as the acquisition's box comes
                break;
            case Job::kImport:
                transfer.import = write;
                view_->RunCommand(kImport);
                break;
            case Job::kRestore:
                view_->restore = write;
                view_->OnDropFiles({u"/tmp/restored.rqz"});
                break;
            case Job::kDelete: {
                kit::wxtest::ModalAnswerer answers;
                answers.Then([&](wxDialog*) { return int(ui::IDYES); });
                Select({RowOfRecord(IndexOf(c.name))});
                view_->RunCommand(kDelete);
                break;
            }
            case Job::kBackupMove:
                transfer.move = [&](int32_t index) {
                    const std::u16string name = records_.GetRecord(index)->name;
                    for (const char16_t* ext : {u".rif", u".dat"}) std::filesystem::remove(dir_ / os::ToUtf8(name + ext));
                };
                Select({RowOfRecord(IndexOf(c.name))});
                view_->RunCommand(kBackup);
                transfer.move = nullptr;
                break;
        }
        const bool listed = c.added >= 0;
        expected += c.added;
        const auto shown = [&] {
            int rows = 0;
            for (int i = 0; i < view_->GetList()->GetRecordCount(); ++i) {
                const auto* row = dynamic_cast<shell::CHRInfoReportRecord*>(view_->GetList()->GetRecord(i));
                rows += row && row->Entry() && row->Entry()->Name() == c.name;
            }
            return rows;
        };
        EXPECT_EQ(shown(), listed ? 1 : 0) << "at once";
        EXPECT_EQ(view_->GetList()->GetRecordCount(), static_cast<int>(records_.GetCount()));
        view_->RunCommand(kFind);
        shell::RecordSearchCriteria criteria;
        criteria.keyword = c.family;
        criteria.name = 1;
        view_->SearchRecords(criteria);
        EXPECT_EQ(view_->SearchResults().size(), listed ? 1u : 0u) << "found at once";
        view_->RunCommand(kBrowse);
        if (c.job == Job::kAcquire) view_->RefreshRecordList();  // once the box's OK comes
        for (int i = 0; i < 1000 && records_.Loading(); ++i) take();
        ASSERT_FALSE(records_.Loading());
        EXPECT_EQ(records_.GetCount(), static_cast<size_t>(expected)) << "the reading ended";
        EXPECT_EQ(shown(), listed ? 1 : 0) << "the reading ended";
        EXPECT_EQ(view_->GetList()->GetRecordCount(), expected);
        fake_.startLoad = nullptr;
    }
}

TEST_F(RecordViewTest, DeleteAsksChecksRightsAndLocks) {
    // No right: box 2569 and nothing else.
    LogIn(u"u1", 0x01);
    std::vector<std::u16string> boxes;
    {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([&](wxDialog* w) { return Box(boxes, w, ui::IDOK); });
        Select({RowOfRecord(0)});
        view_->RunCommand(kDelete);
    }
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"您没有执行此操作的权限!"});
    EXPECT_EQ(records_.GetCount(), 4u);
    CRQExtDBManager::GetInstance().DeleteCurrentUser();

    // A locked record: Yes skips it and the others go. The frame gives no settings, so the
    // system-flag mode is off: the lock is checked in every mode.
    const int locked = IndexOf(u"A00001");
    const std::string lck = os::ToUtf8(folder_ + u"A00001.lck");
    const int fd = ::open(lck.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    boxes.clear();
    {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([&](wxDialog* w) { return Box(boxes, w, ui::IDYES); });  // delete?
        answers.Then([&](wxDialog* w) { return Box(boxes, w, ui::IDYES); });  // locked: go on
        Select({RowOfRecord(locked), RowOfRecord(IndexOf(u"A00003"))});
        view_->RunCommand(kDelete);
        EXPECT_EQ(answers.Pending(), 0u);
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], u"无法删除记录A00001,该记录文件可能正在被使用,是否继续?");
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A00001", u"A00002", u"A00004"}));
    EXPECT_EQ(fake_.events, std::vector<int32_t>{kEventRecordDeleted});
    EXPECT_EQ(view_->GetList()->GetRecordCount(), 3) << "the list was refreshed";

    // No at a lock stops at once; what was deleted before it still refreshes the list.
    ::close(fd);
    const int fd2 = ::open(os::ToUtf8(folder_ + u"A00004.lck").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(::flock(fd2, LOCK_EX | LOCK_NB), 0);
    {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([&](wxDialog*) { return int(ui::IDYES); });
        answers.Then([&](wxDialog*) { return int(ui::IDNO); });
        // Rows run newest import first: A00001, A00002, then the locked A00004.
        Select({RowOfRecord(IndexOf(u"A00004")), RowOfRecord(IndexOf(u"A00001")), RowOfRecord(IndexOf(u"A00002"))});
        view_->RunCommand(kDelete);
        EXPECT_EQ(answers.Pending(), 0u);
    }
    ::close(fd2);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"A00004"}));
    EXPECT_EQ(view_->GetList()->GetRecordCount(), 1);

    // "No" to the question deletes nothing.
    {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([&](wxDialog*) { return int(ui::IDNO); });
        Select({RowOfRecord(0)});
        view_->RunCommand(kDelete);
    }
    EXPECT_EQ(records_.GetCount(), 1u);
}

// A delete that could not remove every file of a record is refused before anything of it
// goes, and the box says which file and why.
TEST_F(RecordViewTest, ADeletionThatCannotRemoveEveryFileIsRefusedWhole) {
    // A sample "file" that cannot be removed: a folder with something in it.
    std::filesystem::remove(dir_ / "A00004.dat");
    std::filesystem::create_directories(dir_ / "A00004.dat" / "inner");
    std::vector<std::u16string> boxes;
    {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([&](wxDialog* w) { return Box(boxes, w, ui::IDYES); });
        answers.Then([&](wxDialog* w) { return Box(boxes, w, ui::IDOK); });
        Select({RowOfRecord(IndexOf(u"A00004"))});
        view_->RunCommand(kDelete);
        EXPECT_EQ(answers.Pending(), 0u);
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rfind(ui::LoadResStringCopy(kStrDeleteRefused), 0), 0u) << os::ToUtf8(boxes[1]);
    EXPECT_NE(boxes[1].find(folder_ + u"A00004.dat: "), std::u16string::npos) << os::ToUtf8(boxes[1]);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "A00004.rif")) << "the record is whole";
    EXPECT_TRUE(fake_.events.empty());
    EXPECT_EQ(view_->GetList()->GetRecordCount(), 4) << "nothing deleted, nothing refreshed";
}

// Records read from the list's database name no data file; their samples go with the rest.
TEST_F(RecordViewTest, ARecordWithoutADataFileNameIsDeletedAndCounted) {
    const int index = IndexOf(u"A00003");
    records_.GetRecord(index)->dataFileName.clear();
    {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([&](wxDialog*) { return int(ui::IDYES); });
        answers.Then([&](wxDialog*) { return int(ui::IDOK); });  // a failure box, were there one
        Select({RowOfRecord(index)});
        view_->RunCommand(kDelete);
        EXPECT_EQ(answers.Pending(), 1u) << "no failure box";
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "A00003.dat"));
    EXPECT_EQ(fake_.events, std::vector<int32_t>{kEventRecordDeleted});
    EXPECT_EQ(view_->GetList()->GetRecordCount(), 3);
}

TEST_F(RecordViewTest, DroppedArchivesAreImportedAndOtherFilesIgnored) {
    records::ClearPendingArchives();
    auto* target = dynamic_cast<wxFileDropTarget*>(view_->GetDropTarget());
    ASSERT_NE(target, nullptr);
    const std::string longName = "/tmp/" + std::string(300, 'x') + ".RQZ";
    wxArrayString names;
    names.Add("/tmp/a.rqz");
    names.Add("/tmp/notes.txt");
    names.Add("/tmp/noextension");
    names.Add(wxString::FromUTF8(longName));
    target->OnDropFiles(0, 0, names);
    EXPECT_EQ(view_->imports, 1);
    EXPECT_EQ(view_->importedPending,
              (std::vector<std::u16string>{u"/tmp/a.rqz", os::FromUtf8(longName)}));

    wxArrayString others;
    others.Add("/tmp/notes.txt");
    target->OnDropFiles(0, 0, others);
    EXPECT_EQ(view_->imports, 1) << "nothing pending, nothing run";
}

// The view's update pass sets its commands' states and leaves its own windows alone: a list
// made insensitive by it takes no click, double click or key.
TEST_F(RecordViewTest, TheUpdatePassLeavesTheListAndItsScrollBarsEnabled) {
    frame_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(view_->GetList()->IsEnabled());
    for (wxWindow* child : view_->GetChildren()) EXPECT_TRUE(child->IsEnabled()) << child->GetId();
    // A command id is still the view's: View is disabled without a selection.
    wxUpdateUIEvent view(kView);
    view.SetEventObject(view_);
    view_->ProcessWindowEvent(view);
    EXPECT_TRUE(view.GetSetEnabled());
    EXPECT_FALSE(view.GetEnabled());
}

TEST_F(RecordViewTest, CommandStatesFollowTheWorkspace) {
    for (int id : {kImportArchive, kImportArchiveMenu, kUserChange}) EXPECT_TRUE(view_->IsCommandEnabled(id)) << id;
    fake_.recordTab = true;
    for (int id : {kImportArchive, kImportArchiveMenu, kUserChange}) EXPECT_FALSE(view_->IsCommandEnabled(id)) << id;
    fake_.recordTab = false;
    fake_.listShown = false;  // the patient view
    for (int id : {kImportArchive, kImportArchiveMenu, kUserChange}) EXPECT_FALSE(view_->IsCommandEnabled(id)) << id;

    // View needs one analysed row.
    Select({RowOfRecord(0)});
    EXPECT_FALSE(view_->IsCommandEnabled(kView));
    records_.GetRecord(0)->status = 2;
    EXPECT_TRUE(view_->IsCommandEnabled(kView));
    view_->RunCommand(kView);
    EXPECT_EQ(fake_.opened, (std::vector<std::pair<int, int>>{{0, -1}}));

    // Find empties the list until a search runs; browse shows everything again.
    view_->RunCommand(kFind);
    EXPECT_TRUE(fake_.lookUpShown);
    EXPECT_EQ(view_->GetList()->GetRecordCount(), 0);
    EXPECT_TRUE(view_->IsCommandChecked(kFind));
    view_->RunCommand(kBrowse);
    EXPECT_FALSE(fake_.lookUpShown);
    EXPECT_EQ(view_->GetList()->GetRecordCount(), 4);
}

TEST_F(RecordViewTest, ContextMenuRoutesItsItemsToTheRecordCommands) {
    kit::wxtest::PopupAnswerer menus;
    std::vector<bool> had;
    bool viewEnabled = false, endsWithRule = true;
    auto look = [&](bool choose) {
        return [&, choose](wxMenu& m) {
            auto* km = dynamic_cast<kit::KitMenu*>(&m);
            auto has = [&](int id) { return m.FindItem(km->ToolkitId(static_cast<uint32_t>(id))) != nullptr; };
            had = {has(kCtxAnalyse), has(kExportUpload), has(kSendHl7), has(kCtxView)};
            viewEnabled = m.IsEnabled(km->ToolkitId(kCtxView));
            const size_t n = m.GetMenuItemCount();
            endsWithRule = n > 0 && m.FindItemByPosition(n - 1)->IsSeparator();
            return choose ? km->ToolkitId(kCtxView) : int(wxID_NONE);
        };
    };
    menus.Then(look(true));
    records_.GetRecord(1)->status = 2;
    kit::ReportRow* row = RowOfRecord(1);
    Select({row});
    view_->ShowContextMenu(row, wxPoint(5, 5));
    EXPECT_EQ(had, (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(viewEnabled);
    EXPECT_FALSE(endsWithRule);
    EXPECT_EQ(fake_.opened, (std::vector<std::pair<int, int>>{{1, -1}}));
    // A record never analysed: the item is greyed as the ribbon's button is.
    menus.Then(look(false));
    records_.GetRecord(1)->status = 0;
    view_->ShowContextMenu(row, wxPoint(5, 5));
    EXPECT_FALSE(viewEnabled);
}

TEST_F(RecordViewTest, LookUpPaneSearchesOnEnterAndKeepsTheTimes) {
    std::vector<shell::RecordSearchCriteria> asked;
    auto* pane = new shell::CLookUpRecordPane([&](const shell::RecordSearchCriteria& c) {
        asked.push_back(c);
        view_->SearchRecords(c);
    });
    ASSERT_TRUE(pane->Create(frame_));
    auto* keyword = dynamic_cast<wxTextCtrl*>(pane->FindWindow(shell::lookup_id::kKeyword));
    ASSERT_NE(keyword, nullptr);
    keyword->SetValue("A0000?");
    EXPECT_TRUE(pane->HandleKey(WXK_RETURN, false, false, false));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(view_->SearchResults().size(), 4u);
    EXPECT_TRUE(pane->HandleKey(WXK_ESCAPE, false, false, false));
    EXPECT_TRUE(pane->IsShown());
    int browse = 0;
    frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { browse += e.GetId() == kBrowse; }, kBrowse);
    pane->SetFrameWindow(frame_);
    const ShortcutEntry f2 = GetShortcutEntry(ActiveShortcutTable(), 11);
    EXPECT_TRUE(pane->HandleKey(vk::ToKitKeyCode(f2.key), f2.ctrl, f2.alt, f2.shift));
    kit::wxtest::PumpUntil([&] { return browse == 1; });

    auto* range = dynamic_cast<wxCheckBox*>(pane->FindWindow(shell::lookup_id::kTimeRange));
    ASSERT_NE(range, nullptr);
    EXPECT_FALSE(pane->FromPicker()->IsShown());
    range->SetValue(true);
    pane->OnTimeRange();
    EXPECT_TRUE(pane->FromPicker()->IsShown());
    range->SetValue(false);
    pane->OnTimeRange();
    EXPECT_FALSE(pane->FromPicker()->IsShown());
    pane->FromPicker()->SetTime(now_ - 7200);
    pane->RunSearch();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].timeRange, 0);
    EXPECT_EQ(asked[1].from, now_ - 7200);
    EXPECT_EQ(asked[0].from, now_ - 2592000);
    // The end of the range is the end of the day of each search until the user picks one.
    const auto endOfDay = [](int64_t t) {
        std::tm local = os::LocalTime(t);
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 59;
        return os::FromLocalTime(local);
    };
    EXPECT_EQ(asked[0].to, endOfDay(now_));
    clock_.Set(now_ + 86400);
    pane->RunSearch();
    EXPECT_EQ(asked.back().to, endOfDay(now_ + 86400));
    // The user types an end two days back.
    pane->ToPicker()->SetTime(now_ - 2 * 86400);
    const std::u16string typed = pane->ToPicker()->DisplayText();
    pane->ToPicker()->SetTime(now_);
    ASSERT_TRUE(pane->ToPicker()->CommitText(typed));
    const int64_t picked = pane->ToPicker()->GetTime();
    clock_.Set(now_ + 2 * 86400);
    pane->RunSearch();
    EXPECT_EQ(asked.back().to, picked);
    clock_.Set(now_);

    pane->OnCheckNone();
    pane->RunSearch();
    EXPECT_EQ(asked.back().name + asked.back().recordNumber + asked.back().otherInfo, 0);
    EXPECT_TRUE(view_->SearchResults().empty());
}

TEST_F(RecordViewTest, SearchModeKeepsRowsInStepWithTheirRecords) {
    view_->RunCommand(kFind);
    shell::RecordSearchCriteria c;
    c.keyword = u"zhao";
    c.name = 1;
    view_->SearchRecords(c);
    const int zhao = IndexOf(u"A00003");
    ASSERT_EQ(view_->SearchResults(), std::vector<int32_t>{zhao});
    ASSERT_EQ(view_->DisplayedRecords(), std::vector<int32_t>{zhao});

    records_.GetRecord(zhao)->status = 2;
    view_->UpdateRecordRow(zhao);
    auto* row = dynamic_cast<shell::CHRInfoReportRecord*>(view_->GetList()->GetRecord(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->StatusItem()->GetValue(), ListStatusText(*records_.GetRecord(zhao), -1));
    // A status grown longer (backed up, uploaded) widens its column at once.
    records_.GetRecord(zhao)->flags |= rif::kFlagBackedUp | rif::kFlagReportUploaded | rif::kFlagHl7;
    view_->UpdateRecordRow(zhao);
    const std::u16string status = row->StatusItem()->GetValue();
    ASSERT_EQ(status, ListStatusText(*records_.GetRecord(zhao), -1));
    {
        wxClientDC dc(view_->GetList());
        dc.SetFont(view_->GetList()->GetPaintManager()->GetTextFont());
        EXPECT_GE(view_->GetList()->FindColumn(6)->GetNeededWidth(), dc.GetTextExtent(kit::ToWx(status)).x)
            << os::ToUtf8(status);
    }
    view_->UpdateRecordRow(IndexOf(u"A00001"));  // not shown: nothing happens

    view_->GetList()->ClearSelection();
    view_->SelectRecordRow(zhao, -1);
    EXPECT_EQ(view_->GetSelectedRecordIndex(nullptr), zhao);
    const int multi = IndexOf(u"A00002");
    view_->SelectRecordRow(multi, 0);
    EXPECT_EQ(view_->GetSelectedRecordIndex(nullptr), zhao) << "a record not shown is not selected";
}

// The rows as the list shows them: each row's texts, depth, state, and the columns' widths.
std::vector<std::string> ShownRows(const kit::ReportControl& list) {
    std::vector<std::string> shown;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        const kit::ReportRow* row = list.GetRow(i);
        std::u16string line = row->IsGroupRow() ? u"group " + row->GetGroupCaption() : u"";
        for (int c = 0; !row->IsGroupRow() && c < list.GetColumnCount(); ++c) {
            const kit::ReportColumn* column = list.GetColumn(c);
            std::u16string text;
            bool check = false;
            if (column->IsVisible() && row->GetRecord()->DescribeItem(column->GetItemIndex(), column, text, check))
                line += text + u"|";
        }
        shown.push_back(os::ToUtf8(line) + " depth " + std::to_string(row->GetTreeDepth()) +
                        (row->IsExpanded() ? " open" : "") + (row->IsSelected() ? " selected" : ""));
    }
    for (int c = 0; c < list.GetColumnCount(); ++c)
        shown.push_back("width " + std::to_string(list.GetColumn(c)->GetNeededWidth()));
    shown.push_back("top " + std::to_string(list.GetTopRowIndex()));
    shown.push_back(list.GetFocusedRow() ? "focused" : "no focus");
    return shown;
}

TEST_F(RecordViewTest, TheReturnFromASearchShowsTheWholeListAsAFillWouldWithItsRowsKept) {
    auto* list = view_->GetList();
    const int multi = IndexOf(u"A00002"), zhao = IndexOf(u"A00003"), sun = IndexOf(u"A00004");
    struct Case {
        const char* what;
        bool change;   // records changed while the results show, one among them and one not
        bool reorder;  // the results sorted by another column meanwhile
    };
    for (const Case& k : {Case{"records changed meanwhile", true, false}, Case{"the results sorted meanwhile", false, true}}) {
        SCOPED_TRACE(k.what);
        view_->FillRecordList(false);
        const kit::ReportRecord* rowOfSun = view_->RowOf(sun);
        // What the user did to the whole list before the search: a row chosen, one folded.
        Select({RowOfRecord(zhao)});
        list->SetRowExpanded(RowOfRecord(multi), false);

        view_->RunCommand(kFind);
        shell::RecordSearchCriteria c;
        c.keyword = u"zhao";
        c.name = 1;
        view_->SearchRecords(c);
        ASSERT_EQ(view_->DisplayedRecords(), std::vector<int32_t>{zhao});
        for (int index : k.change ? std::vector<int>{zhao, sun} : std::vector<int>{}) {
            records_.GetRecord(index)->flags |= rif::kFlagBackedUp | rif::kFlagReportUploaded | rif::kFlagHl7;
            view_->UpdateRecordRow(index);
        }
        if (k.reorder) {
            list->ClearGroupOrder();
            list->SetSortColumn(list->GetColumn(0) == list->GetSortOrder().front() ? list->GetColumn(1)
                                                                                  : list->GetColumn(0),
                                false);
            list->Populate();
        }

        view_->RunCommand(kBrowse);
        EXPECT_EQ(view_->RowOf(sun), rowOfSun) << "the whole list's rows come back, not made anew";
        EXPECT_EQ(view_->DisplayedRecords(), (std::vector<int32_t>{0, 1, 2, 3}));
        const std::vector<std::string> back = ShownRows(*list);
        const std::u16string status = fake_.status;
        view_->FillRecordList(false);
        EXPECT_EQ(back, ShownRows(*list));
        EXPECT_EQ(status, fake_.status);
    }
}

TEST_F(RecordViewTest, BackupAndImportGoThroughTheirDialogs) {
    FakeTransfer transfer;
    view_->SetTransferDialogs(&transfer);
    const int multi = IndexOf(u"A00002");
    Select({RowOfRecord(multi, 0), RowOfRecord(multi, 1), RowOfRecord(IndexOf(u"A00004"))});
    view_->RunCommand(kBackup);
    EXPECT_EQ(transfer.backedUp, (std::vector<int32_t>{multi, IndexOf(u"A00004")}));
    EXPECT_EQ(fake_.closed, 1);

    view_->RunCommand(kImport);
    EXPECT_EQ(transfer.imports, 1);
    fake_.lookUpShown = true;
    view_->RunCommand(kImport);
    EXPECT_EQ(transfer.imports, 1) << "no import while the search pane is shown";
}

TEST_F(RecordViewTest, ShortcutsSelectAllAndPostCommands) {
    ShortcutTable& table = ActiveShortcutTable();
    const ShortcutEntry all = GetShortcutEntry(table, 63);
    const ShortcutEntry find = GetShortcutEntry(table, 12);
    ASSERT_NE(all.key, 0u);
    ASSERT_NE(find.key, 0u);
    ASSERT_FALSE(view_->IsCommandEnabled(kDelete)) << "nothing chosen yet";
    EXPECT_TRUE(view_->TranslateShortcut(static_cast<int>(all.key), all.ctrl, all.alt, all.shift));
    EXPECT_EQ(fake_.status, u"选择4条记录/共4条记录");
    EXPECT_TRUE(view_->IsCommandEnabled(kDelete)) << "Delete acts on what Ctrl+A chose";
    EXPECT_TRUE(view_->TranslateShortcut(static_cast<int>(find.key), find.ctrl, find.alt, find.shift));
    kit::wxtest::PumpUntil([&] { return view_->RecordListMode() == 1; });
    EXPECT_TRUE(fake_.lookUpShown);
    EXPECT_FALSE(view_->TranslateShortcut('Q', true, true, true));
}

TEST_F(RecordViewTest, UploadSettingsWaitForTheUtilityWithTheFrameDisabled) {
    std::filesystem::create_directories(dir_ / "prog" / "Utility");
    const auto tool = dir_ / "prog" / "Utility" / "Skiffer.exe";
    std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    view_->SetProgramFolder(os::FromUtf8((dir_ / "prog").string()) + u"/");
    bool disabledMeanwhile = false;
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { disabledMeanwhile = disabledMeanwhile || !frame_->IsEnabled(); });
    probe.Start(5);
    EXPECT_TRUE(view_->RunCommand(kUploadSettings));
    probe.Stop();
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(frame_->IsEnabled());

    EXPECT_EQ(view_->quitsPassedOn, 0);

    // A quit asked for meanwhile ends the wait and is passed on, not swallowed.
    std::ofstream(tool) << "#!/bin/sh\nexec sleep 2\n";
    frame_->CallAfter([] {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit(0);
    });
    EXPECT_TRUE(view_->RunCommand(kUploadSettings));
    EXPECT_EQ(view_->quitsPassedOn, 1);
    EXPECT_TRUE(frame_->IsEnabled());

    std::filesystem::remove(tool);  // cannot start: the frame comes back at once
    EXPECT_TRUE(view_->RunCommand(kUploadSettings));
    EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(RecordViewTest, UserChangeLogsOutAndRunsTheLoginHidden) {
    LogIn(u"u2", 0xFF);
    view_->RunCommand(kUserChange);
    EXPECT_EQ(CRQExtDBManager::GetInstance().GetCurrentUser(), nullptr);
    EXPECT_EQ(fake_.logins, 1);
    EXPECT_TRUE(fake_.loginWhileHidden);
    EXPECT_TRUE(frame_->IsShown());
}

}  // namespace
