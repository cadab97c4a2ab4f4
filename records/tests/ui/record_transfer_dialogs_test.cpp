// The backup and import dialogs under Xvfb over a small record folder: the real progress
// dialog runs each transfer; message boxes and the context menu are answered by the test.
#include <sqlite3.h>
#include <stdlib.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "held_load.h"
#include "kit/report_events.h"
#include "os/clock.h"
#include "kit/testing/popup_answerer.h"
#include "kit/testing/wx_test.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "records/record_texts.h"
#include "records/ui/record_backup_dialog.h"
#include "records/ui/record_import_dialog.h"
#include "records/ui/net_drive_prompt.h"
#include "settings/net_drive_connect.h"
#include "os/format.h"
#include "ui/app_message_box.h"
#include "ui/error_reason.h"
#include "ui/folder_dialog.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace {

namespace fs = std::filesystem;
using Answer = kit::wxtest::ModalAnswerer::Answer;

std::u16string U(const fs::path& p) { return os::FromUtf8(p.string()); }

// The next message box must show string `id` (its text up to the first conversion); the
// box is answered with `result`.
Answer Box(uint32_t id, int result) {
    // The id and the result are captured by value, because the answer runs later, when the box
    // comes up.
    return [id, result](wxDialog* d) {
        auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
        EXPECT_NE(box, nullptr) << "expected box " << id;
        if (box) {
            const std::u16string format = ui::LoadResStringCopy(id);
            // Without a '%' in the string, find gives npos and the whole string becomes the
            // expected beginning.
            const std::u16string head = format.substr(0, format.find(u'%'));
            EXPECT_EQ(box->Text().substr(0, head.size()), head) << "expected " << id << ", shown " << os::ToUtf8(box->Text());
        }
        return result;
    };
}
// The progress dialog runs for real.
Answer Shown() {
    return [](wxDialog* d) {
        // A message box arriving where the progress dialog is due means that the queue and the
        // program are out of step; the failed check names the spot.
        EXPECT_EQ(dynamic_cast<ui::CAppMessageBoxDlg*>(d), nullptr);
        return int(wxID_NONE);
    };
}

// Five complete records lie in "recs", with "backup" and "other" as further folders. list_ lists
// the records, db_ holds accounts and the event log, and setup_ carries the paths that the dialogs
// start with. RunDialog opens a dialog and runs the test's script inside its loop; the results are
// then read from the disk, the log and the dialog.
class TransferDialogTest : public ::testing::Test {
protected:
    // Record i starts 3600 * i seconds after this, so record 2 starts at 1700007200. The hourly
    // spacing is what the sorting and time range checks rest on.
    static constexpr int64_t kFirstStart = 1700000000;

    void SetUp() override {
        ui::EnsureBuiltinResources();
        LoadRecordDisplayStrings();
        std::string t = ::testing::TempDir() + "xferdlgXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        for (const char* sub : {"recs", "backup", "other"}) fs::create_directories(dir_ / sub);
        for (int i = 0; i < 5; ++i) MakeRecord(dir_ / "recs", Name(i), kFirstStart + 3600 * i, true);
        // The record folder is shared by the process, so the old one is kept for TearDown to put
        // back.
        oldRecordFolder_ = GetRecordFolder();
        SetRecordFolder(Folder("recs"));
        list_.SetFolder(Folder("recs"));
        list_.Reload();
        ASSERT_EQ(list_.GetCount(), 5u);
        ASSERT_TRUE(db_.Open(U(dir_) + u"/"));
        // Log entries carry the current user's account and moving records depends on that user's
        // rights, so a user is set before a dialog is made.
        db_.SetCurrentUser(&db_.GetBuiltinAdmin());
        setup_.backupPath = U(dir_ / "backup");
        setup_.programFolder = U(dir_) + u"/";
    }
    void TearDown() override {
        // A picker replacement refers to locals of its test. Removing it here also covers a test
        // that left early on a failed assertion.
        ui::SetFolderPickerSeam(nullptr);
        SetRecordFolder(oldRecordFolder_);
        db_.Close();
        fs::remove_all(dir_);
    }

    // One digit for i keeps the names equally long, so order by name is order by number for 0 to
    // 9.
    static std::u16string Name(int i) { return u"H2601010000" + os::FromUtf8(std::to_string(i)); }
    std::u16string Folder(const char* sub) const { return U(dir_ / sub) + u"/"; }
    // With `dat` false the record has its ".rif" but not the sample file it names, which makes it
    // incomplete. The family name ends in the name's last character, so record 4 belongs to
    // "Patient 4".
    static void MakeRecord(const fs::path& folder, const std::u16string& name, int64_t start, bool dat) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.name = name;
        r.familyName = u"Patient " + name.substr(name.size() - 1);
        r.dataFileName = name + u".dat";
        r.startTime = start;
        ASSERT_TRUE(r.SaveAs(U(folder / os::ToUtf8(name + u".rif"))));
        if (dat) std::ofstream(folder / os::ToUtf8(name + u".dat")) << "samples of " << os::ToUtf8(name);
    }
    // The handler runs to its end before this returns, with the boxes and transfers it starts, so
    // the next line of a script already sees the outcome.
    static void Click(kit::KitDialog& dialog, int id) {
        wxWindow* w = dialog.Item(id);
        ASSERT_NE(w, nullptr) << id;
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(click);
    }
    // Setting a wxCheckBox from code sends no event, so the event is sent by hand; without it the
    // dialog would not hear of the change.
    static void Tick(kit::KitDialog& dialog, int id, bool on) {
        auto* box = dynamic_cast<wxCheckBox*>(dialog.Item(id));
        ASSERT_NE(box, nullptr) << id;
        box->SetValue(on);
        wxCommandEvent e(wxEVT_CHECKBOX, id);
        e.SetEventObject(box);
        e.SetInt(on ? 1 : 0);
        box->GetEventHandler()->ProcessEvent(e);
    }
    static void SetFolder(CRecordTransferDlg& dialog, const std::u16string& folder) { dialog.SetFolderText(folder); }
    static std::string Status(kit::KitDialog& dialog) {
        auto* s = dynamic_cast<wxStaticText*>(dialog.Item(CRecordChoiceList::kIdStatus));
        return s ? s->GetLabel().utf8_string() : "<none>";
    }
    // Names shown in the list, in row order, with their check boxes.
    static std::vector<std::pair<std::u16string, bool>> Rows(CRecordTransferDlg& dialog) {
        std::vector<std::pair<std::u16string, bool>> out;
        auto* list = dialog.ChoiceList().List();
        // Item 0 of a row's record is the name and item 6 carries the check box. The rows come as
        // displayed, after sorting and filtering.
        for (int i = 0; list && i < list->GetRowCount(); ++i) {
            kit::ReportRecord* r = list->GetRow(i)->GetRecord();
            out.emplace_back(r->GetItem(0)->GetCaption(nullptr), r->GetItem(6)->IsChecked());
        }
        return out;
    }
    // Runs `dialog` modally; `drive` runs once it is up (the answers for what it opens must
    // be queued behind the dialog's own).
    static int RunDialog(kit::KitDialog& dialog, kit::wxtest::ModalAnswerer& answers, std::function<void()> drive,
                         std::vector<Answer> then) {
        // The dialog's own answer goes first because it is the first to come up. CallAfter then
        // starts the script inside the modal loop, where it must close the dialog in the end.
        answers.Then([drive](wxDialog* w) {
            w->CallAfter(drive);
            return int(wxID_NONE);
        });
        for (auto& a : then) answers.Then(std::move(a));
        return dialog.DoModal();
    }
    // Reads the log through a second connection to the database file, so it sees what was stored
    // and not what the program holds in memory. If the file cannot be opened the result is empty.
    std::vector<std::pair<int, std::u16string>> LogRows(int eventId) {
        std::vector<std::pair<int, std::u16string>> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open(os::ToUtf8(db_.GetPath()).c_str(), &db) != SQLITE_OK) return rows;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT EVTID, ACCOUNT, DATA1 FROM RQE_LOG WHERE EVTID = ?", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, eventId);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // SQLite returns a null pointer for NULL, which is read as empty text, and its
            // pointers hold only until the next step, hence the copies made in this loop.
            const auto* account = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            EXPECT_EQ(os::FromUtf8(account ? account : ""), db_.GetCurrentAccount());
            rows.emplace_back(sqlite3_column_int(st, 0), os::FromUtf8(data ? data : ""));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }
    // Loaded again from the file, so that a flag set just in the list's copy would not pass.
    uint32_t StoredFlags(const std::u16string& rif) {
        RecordInfo r;
        EXPECT_TRUE(r.Load(rif));
        return r.flags;
    }

    fs::path dir_;
    std::u16string oldRecordFolder_;
    CHolterRecordManager list_;
    CRQExtDBManager db_;
    RecordTransferSetup setup_;
};

// Three starts in one session: nothing ticked gives box 324, the record folder as destination
// gives 343, and the third runs and closes with 327. The first two must leave the dialog open for
// the next step.
TEST_F(TransferDialogTest, BackupOfThreeSelectedRecordsMarksLogsAndRefusesTheRecordFolder) {
    CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
    std::vector<int> refreshed;
    // The callback gets indexes into list_, not row positions: the three rows report 1, 3 and 4.
    dialog.updateRecordRow = [&](int index) { refreshed.push_back(index); };
    // The candidates limit what the dialog offers and must be set before ApplyPreselection, which
    // ticks them here.
    dialog.Candidates() = {1, 3, 4};
    dialog.ApplyPreselection(true);
    kit::wxtest::ModalAnswerer answers;
    const int result = RunDialog(
        dialog, answers,
        [&] {
            EXPECT_EQ(dialog.FolderText(), U(dir_ / "backup"));
            EXPECT_EQ(Rows(dialog), (std::vector<std::pair<std::u16string, bool>>{{Name(1), true}, {Name(3), true}, {Name(4), true}}));
            EXPECT_EQ(Status(dialog), "当前显示记录 3 条,选择记录 3 条");
            Click(dialog, CRecordChoiceList::kIdUncheckAll);
            Click(dialog, CRecordBackupDlg::kIdStart);  // 324
            Click(dialog, CRecordChoiceList::kIdCheckAll);
            // The record folder by another spelling.
            SetFolder(dialog, U(dir_ / "other" / ".." / "recs") + u"/");
            // The path goes through "other/..", so comparing the two texts would not notice that
            // both name the same folder.
            Click(dialog, CRecordBackupDlg::kIdStart);  // 343
            SetFolder(dialog, U(dir_ / "backup"));
            Click(dialog, CRecordBackupDlg::kIdStart);  // runs, 327, closes
        },
        {Box(324, ui::IDOK), Box(343, ui::IDOK), Shown(), Box(327, ui::IDOK)});
    EXPECT_EQ(result, kit::KitDialog::IDOK);
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_FALSE(dialog.RecordsMoved());
    EXPECT_EQ(refreshed, (std::vector<int>{1, 3, 4}));

    for (int i : {1, 3, 4}) {
        EXPECT_TRUE(fs::exists(dir_ / "backup" / os::ToUtf8(Name(i) + u".dat"))) << i;
        // The flag is looked for in the original in the record folder, and masked because other
        // flags may be set as well.
        EXPECT_EQ(StoredFlags(Folder("recs") + Name(i) + u".rif") & rif::kFlagBackedUp, rif::kFlagBackedUp) << i;
    }
    EXPECT_FALSE(fs::exists(dir_ / "backup" / os::ToUtf8(Name(0) + u".rif")));
    EXPECT_EQ(StoredFlags(Folder("recs") + Name(0) + u".rif") & rif::kFlagBackedUp, 0u);
    // Collected in a set, since the order of the log rows is not part of what is checked.
    std::set<std::u16string> logged;
    for (const auto& [event, data] : LogRows(CRecordBackupDlg::kEventRecordBackedUp)) logged.insert(data);
    EXPECT_EQ(logged.size(), 3u);
    for (int i : {1, 3, 4}) {
        const RecordInfo* r = list_.GetRecord(i);
        // An entry's text is the patient's name, a comma and the record's name.
        EXPECT_TRUE(logged.count(r->GetReportPatientName() + u"," + Name(i))) << i;
    }
}

// A record of the same name in the backup folder makes the running transfer ask with box 323.
// Cancel there ends the transfer but not the dialog, which comes back with its row and leaves the
// record unflagged and unlogged.
TEST_F(TransferDialogTest, CancelOnTheReplaceQuestionShowsTheDialogAgain) {
    MakeRecord(dir_ / "backup", Name(2), kFirstStart, true);
    const auto before = fs::file_size(dir_ / "backup" / os::ToUtf8(Name(2) + u".dat"));
    CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
    dialog.Candidates() = {2};
    dialog.ApplyPreselection(true);
    kit::wxtest::ModalAnswerer answers;
    bool stillThere = false;
    const int result = RunDialog(
        dialog, answers,
        [&] {
            Click(dialog, CRecordBackupDlg::kIdStart);
            // Noted inside the script, because the window is gone once DoModal has returned.
            stillThere = dialog.Window() && dialog.Window()->IsShown();
            EXPECT_EQ(Rows(dialog).size(), 1u);
            // After the cancel nothing else would close the dialog, so the script has to.
            dialog.EndDialog(kit::KitDialog::IDCANCEL);
        },
        {Shown(), Box(323, ui::IDCANCEL)});
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(result, kit::KitDialog::IDCANCEL);
    EXPECT_EQ(fs::file_size(dir_ / "backup" / os::ToUtf8(Name(2) + u".dat")), before);
    EXPECT_EQ(StoredFlags(Folder("recs") + Name(2) + u".rif") & rif::kFlagBackedUp, 0u);
    EXPECT_TRUE(LogRows(CRecordBackupDlg::kEventRecordBackedUp).empty());
}

TEST_F(TransferDialogTest, MovedRecordsLeaveTheRecordFolderUnflaggedButLogged) {
    // The list's database hears of the moved record as of a deleted one.
    struct Listener : IHolterRecInfoEvent {
        std::vector<std::u16string> deleted;
        void OnSaved(const RecordInfo&, const std::vector<uint8_t>&) override {}
        void OnDeleted(const RecordInfo& r) override { deleted.push_back(r.name); }
        bool OnSaving(const std::u16string&, std::u16string&) override { return true; }
    } listener;
    // The listener is shared by the process and the one installed next is a local object, so the
    // old one is kept and put back before the test ends.
    IHolterRecInfoEvent* const before = GetRecInfoListener();
    SetRecInfoListener(&listener);
    CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
    std::vector<int> refreshed;
    dialog.updateRecordRow = [&](int index) { refreshed.push_back(index); };
    dialog.Candidates() = {0};
    dialog.ApplyPreselection(true);
    kit::wxtest::ModalAnswerer answers;
    const int result = RunDialog(
        dialog, answers,
        [&] {
            Tick(dialog, CRecordBackupDlg::kIdMove, true);
            Click(dialog, CRecordBackupDlg::kIdStart);
        },
        {Shown(), Box(327, ui::IDOK)});
    EXPECT_EQ(result, kit::KitDialog::IDOK);
    EXPECT_TRUE(dialog.RecordsMoved());
    EXPECT_EQ(refreshed, std::vector<int>{0}) << "the view takes the moved record's row out";
    EXPECT_FALSE(fs::exists(dir_ / "recs" / os::ToUtf8(Name(0) + u".rif")));
    EXPECT_FALSE(fs::exists(dir_ / "recs" / os::ToUtf8(Name(0) + u".dat")));
    // The moved record carries no backed-up flag in its new place, although the move is logged as
    // a backup.
    EXPECT_EQ(StoredFlags(Folder("backup") + Name(0) + u".rif") & rif::kFlagBackedUp, 0u);
    EXPECT_EQ(LogRows(CRecordBackupDlg::kEventRecordBackedUp).size(), 1u);
    SetRecInfoListener(before);
    EXPECT_EQ(listener.deleted, std::vector<std::u16string>{Name(0)});
}

// Moving records into the backup takes them out of the list, so it needs the right to
// delete records; a plain backup does not.
TEST_F(TransferDialogTest, MovingRecordsOutNeedsTheDeleteRight) {
    RQExtUserInfo clerk;
    clerk.ACCOUNT = u"clerk";
    // These rights do not include deleting records, which is the one the move asks for.
    clerk.PERMISSION = kRightListedAtLogin | kRightCardHookup;
    clerk.permissionKnown = true;
    db_.SetCurrentUser(&clerk);
    CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
    dialog.Candidates() = {0, 1};
    dialog.ApplyPreselection(true);
    kit::wxtest::ModalAnswerer answers;
    const int result = RunDialog(
        dialog, answers,
        [&] {
            Tick(dialog, CRecordBackupDlg::kIdMove, true);
            // The refusal leaves the dialog open and the files in place, so the same session can
            // go on with a plain copy.
            Click(dialog, CRecordBackupDlg::kIdStart);  // 2569, nothing moved
            Tick(dialog, CRecordBackupDlg::kIdMove, false);
            Click(dialog, CRecordBackupDlg::kIdStart);  // copies
        },
        {Box(2569, ui::IDOK), Shown(), Box(327, ui::IDOK)});
    EXPECT_EQ(result, kit::KitDialog::IDOK);
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_FALSE(dialog.RecordsMoved());
    for (int i : {0, 1}) {
        EXPECT_TRUE(fs::exists(dir_ / "recs" / os::ToUtf8(Name(i) + u".dat"))) << i;
        EXPECT_TRUE(fs::exists(dir_ / "backup" / os::ToUtf8(Name(i) + u".dat"))) << i;
    }
}

// No preselection is made, so all five records are offered unticked. The script then ticks rows by
// menu and by check box, and narrows the list by time.
TEST_F(TransferDialogTest, ChoiceListCommandsFollowTheRowsRecordAndTheTimeRange) {
    CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
    kit::wxtest::ModalAnswerer answers;
    kit::wxtest::PopupAnswerer menus;
    RunDialog(
        dialog, answers,
        [&] {
            auto* list = dialog.ChoiceList().List();
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(Rows(dialog).size(), 5u);
            for (const auto& row : Rows(dialog)) EXPECT_FALSE(row.second);
            ASSERT_NE(dialog.ChoiceList().Images(), nullptr);
            EXPECT_EQ(dialog.ChoiceList().Images()->GetImageCount(), 3);

            // Newest first; "choose" from the context menu on the first row.
            list->SetSortColumn(list->GetColumn(3), false);
            // Populate must follow the change of sort column before the rows are read. Descending
            // by start time, row 0 is now record 4.
            list->Populate();
            EXPECT_EQ(Rows(dialog).front().first, Name(4));
            list->SelectRow(list->GetRow(0));
            // The menu opens inside the right-click event below, so its command must be queued
            // first.
            menus.ThenCommand(CRecordChoiceList::kCmdCheckSelected);
            kit::ReportEvent click(kit::EVT_REPORT_ROW_RCLICK, list->GetId());
            click.row = list->GetRow(0);
            click.point = wxPoint(20, 30);
            list->ProcessWindowEvent(click);
            EXPECT_EQ(menus.Offered(), 1);
            // The user ticks the third row's box.
            kit::ReportRow* third = list->GetRow(2);
            kit::ReportRecordItem* box = third->GetRecord()->GetItem(6);
            // SetChecked changes just the item. The event sent after it, with row, column and item
            // filled in as for a real click, is what tells the dialog.
            box->SetChecked(true);
            kit::ReportEvent tick(kit::EVT_REPORT_CHECKED, list->GetId());
            tick.row = third;
            tick.column = dialog.ChoiceList().CheckColumn();
            tick.item = box;
            list->ProcessWindowEvent(tick);
            // The chosen records are reported as ascending list indexes and not in row order: the
            // first row is record 4 and the third is record 2.
            EXPECT_EQ(dialog.Choice().ChosenIndexes(), (std::vector<int32_t>{2, 4}));
            EXPECT_EQ(Status(dialog), "当前显示记录 5 条,选择记录 2 条");
            // The picture goes to a "screenshots" folder beside the folder that holds the test
            // program, found through the link to the running executable.
            const auto shots = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
            fs::create_directories(shots);
            list->Refresh();
            // Events are handled once after the refresh, so the window is painted before it is
            // saved.
            kit::wxtest::PumpUntil([] { return true; });
            kit::wxtest::SaveWindowPng(dialog.Window(), (shots / "record_backup_dialog.png").string());

            // A range ending before it starts empties the list; off again shows every record.
            Tick(dialog, CRecordChoiceList::kIdTimeRange, true);
            EXPECT_TRUE(dialog.Item(CRecordChoiceList::kIdApplyRange)->IsEnabled());
            SetDateTimeFieldValue(dialog.Item(CRecordChoiceList::kIdFrom), kFirstStart + 7200);
            SetDateTimeFieldValue(dialog.Item(CRecordChoiceList::kIdTo), kFirstStart);
            // Changing the two fields does not filter by itself; the range takes effect with this
            // button.
            Click(dialog, CRecordChoiceList::kIdApplyRange);
            EXPECT_TRUE(Rows(dialog).empty());
            // A start on a bound is out: only the record an hour later remains.
            SetDateTimeFieldValue(dialog.Item(CRecordChoiceList::kIdFrom), kFirstStart);
            SetDateTimeFieldValue(dialog.Item(CRecordChoiceList::kIdTo), kFirstStart + 7200);
            // Records start at +0, +3600, +7200 and later. With the bounds +0 and +7200 left out
            // themselves, just the one at +3600 fits.
            Click(dialog, CRecordChoiceList::kIdApplyRange);
            ASSERT_EQ(Rows(dialog).size(), 1u);
            EXPECT_EQ(Rows(dialog).front().first, Name(1));
            Tick(dialog, CRecordChoiceList::kIdTimeRange, false);
            EXPECT_FALSE(dialog.Item(CRecordChoiceList::kIdApplyRange)->IsEnabled());
            EXPECT_EQ(Rows(dialog).size(), 5u);
            // All rows are back but the two earlier choices are not: rows that were filtered out
            // lose their ticks.
            EXPECT_EQ(Status(dialog), "当前显示记录 5 条,选择记录 0 条");
            dialog.EndDialog(kit::KitDialog::IDCANCEL);
        },
        {});
    EXPECT_EQ(answers.Pending(), 0u);
}

// Opened while the list is read again, the backup dialog offers what the list holds at once,
// says in its status line that the list is still being read, and takes the records the reading
// brings as it brings them (unchosen, beside the rows and choices there are) until it has
// brought them all; a record it brought is backed up as any other.
TEST_F(TransferDialogTest, TheBackupOpenedDuringAReadingTakesTheRecordsTheReadingBrings) {
    // These two are written after SetUp has read the list, so just the held reading can bring
    // them.
    for (int i : {5, 6}) MakeRecord(dir_ / "recs", Name(i), kFirstStart + 3600 * i, true);
    // HeldLoad keeps the reading from finishing until Release, so the script can look at the
    // dialog in the middle of it.
    dbtest::HeldLoad load;
    ASSERT_TRUE(load.Start(list_));
    const std::string stillRead = " " + os::ToUtf8(ui::LoadResStringCopy(kStrListStillRead));
    CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
    kit::wxtest::ModalAnswerer answers;
    const int result = RunDialog(
        dialog, answers,
        [&] {
            EXPECT_EQ(Rows(dialog).size(), 5u);
            EXPECT_EQ(Status(dialog), "当前显示记录 5 条,选择记录 0 条" + stillRead);
            Click(dialog, CRecordChoiceList::kIdCheckAll);
            // The reading's batch is taken into the list, as the main window takes it.
            list_.TakeLoaded();
            ASSERT_EQ(list_.GetCount(), 7u);
            // Taking the batch changes list_ alone; the dialog adds the new rows when it is told
            // here.
            dialog.TakeListedRecords();
            const auto rows = Rows(dialog);
            ASSERT_EQ(rows.size(), 7u);
            for (int i = 0; i < 7; ++i) {
                EXPECT_EQ(rows[static_cast<size_t>(i)].first, Name(i));
                // The five rows ticked before keep their ticks, and rows 5 and 6 arrive unticked.
                EXPECT_EQ(rows[static_cast<size_t>(i)].second, i < 5) << i;
            }
            EXPECT_EQ(Status(dialog), "当前显示记录 7 条,选择记录 5 条" + stillRead);
            // Read to its end (told as a batch is): the status line says so no more.
            load.Release();
            // The reading ends on its own time, so the test waits for its second notice before
            // asking whether it is still going on.
            ASSERT_TRUE(load.WaitTold(2));
            ASSERT_FALSE(list_.StillReading());
            dialog.TakeListedRecords();
            EXPECT_EQ(Status(dialog), "当前显示记录 7 条,选择记录 5 条");
            Click(dialog, CRecordChoiceList::kIdCheckAll);
            Click(dialog, CRecordBackupDlg::kIdStart);
        },
        {Shown(), Box(327, ui::IDOK)});
    EXPECT_EQ(result, kit::KitDialog::IDOK);
    EXPECT_EQ(answers.Pending(), 0u);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(fs::exists(dir_ / "backup" / os::ToUtf8(Name(i) + u".dat"))) << i;
}

// The threads that read a record whole, one entry a read.
std::mutex g_readersMutex;
std::vector<std::thread::id> g_readers;
// Called on whichever thread reads a record, so the lock guards the shared vector.
void NoteReader(const RecordSource&) {
    std::lock_guard lock(g_readersMutex);
    g_readers.push_back(std::this_thread::get_id());
}

// A chosen record whose ".rif" went or was damaged after the listing: the backup reads the
// chosen records on its worker, never on the window's thread, tells that one by its name and
// why (with the database on its row is read, and the missing file is asked about as any), and
// backs up the others.
TEST_F(TransferDialogTest, AChosenRecordThatCannotBeReadIsToldByNameAndTheOthersAreBackedUp) {
    struct Case {
        const char* label;
        bool database;
        const char* rif;  // what the record's ".rif" becomes after the listing; null: removed
        std::function<std::u16string()> told;  // the box about it
        std::vector<Answer> after;              // what follows it
    };
    const std::u16string name = Name(2);
    // Captures the name by value and builds the text the box must show: the record's name, then
    // the reason.
    const auto unreadable = [name](std::u16string reason) {
        return os::Format(ui::LoadResStringCopy(kStrRecordUnreadable), name, reason);
    };
    // In the first two cases the reading fails and no closing message follows the answer. In the
    // third the database supplies the record's row, so the missing file is asked about in other
    // words and box 327 closes the run.
    const Case cases[] = {
        {"removed", false, nullptr, [&] { return unreadable(ui::ErrorReason(ENOENT)); }, {}},
        {"damaged", false, "no record", [&] { return unreadable(ui::LoadResStringCopy(kStrNotARecord)); }, {}},
        {"removed, its row read", true, nullptr,
         [&] { return os::Format(ui::LoadResStringCopy(kStrRecordIncomplete), name); }, {Box(327, ui::IDOK)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is emptied for each case; copies left by the case before would bring up the
        // replace question, which no answer is queued for.
        fs::remove_all(dir_ / "backup");
        fs::create_directories(dir_ / "backup");
        // The case before removed or spoiled the ".rif", so the record is written anew before the
        // list is read.
        MakeRecord(dir_ / "recs", name, kFirstStart + 7200, true);
        list_.Clear();
        list_.SetUseDatabase(c.database);
        list_.Reload();
        ASSERT_EQ(list_.GetCount(), 5u);
        const fs::path rif = dir_ / "recs" / os::ToUtf8(name + u".rif");
        // The file is changed only after Reload, so the list still offers the record and the
        // backup is the first to meet the damage.
        if (c.rif) std::ofstream(rif, std::ios::trunc) << c.rif;
        else fs::remove(rif);
        g_readers.clear();
        // Installed after the listing, so reads made by Reload are not counted as the backup's.
        SetWholeReadSeam(NoteReader);
        CRecordBackupDlg dialog(list_, setup_, nullptr, db_);
        dialog.Candidates() = {1, 2, 3};
        dialog.ApplyPreselection(true);
        kit::wxtest::ModalAnswerer answers;
        std::vector<Answer> then{Shown(), [&](wxDialog* d) {
                                     auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
                                     EXPECT_EQ(box ? os::ToUtf8(box->Text()) : "<no box>", os::ToUtf8(c.told()));
                                     // Yes goes on with the other records.
                                     return int(ui::IDYES);
                                 }};
        for (const auto& a : c.after) then.push_back(a);
        const int result = RunDialog(dialog, answers, [&] { Click(dialog, CRecordBackupDlg::kIdStart); }, then);
        SetWholeReadSeam(nullptr);
        EXPECT_EQ(result, kit::KitDialog::IDOK);
        EXPECT_EQ(answers.Pending(), 0u);
        for (int i : {1, 3}) {
            EXPECT_TRUE(fs::exists(dir_ / "backup" / os::ToUtf8(Name(i) + u".dat"))) << i;
            EXPECT_EQ(StoredFlags(Folder("recs") + Name(i) + u".rif") & rif::kFlagBackedUp, rif::kFlagBackedUp) << i;
        }
        EXPECT_FALSE(fs::exists(dir_ / "backup" / os::ToUtf8(name + u".rif")));
        // The sample file is still in the record folder in each case, yet it must not be copied
        // without its ".rif".
        EXPECT_FALSE(fs::exists(dir_ / "backup" / os::ToUtf8(name + u".dat")));
        // At least one read for each of the three chosen records; a record may be read more than
        // once.
        EXPECT_GE(g_readers.size(), 3u);
        // DoModal ran on this thread, so a matching id would mean that the window's thread did the
        // reading.
        for (const std::thread::id reader : g_readers) EXPECT_NE(reader, std::this_thread::get_id());
    }
}

TEST_F(TransferDialogTest, ImportListsCompleteRecordsOnlyAndAnotherFolderEmptiesTheList) {
    MakeRecord(dir_ / "backup", u"H260202000001", kFirstStart, true);
    MakeRecord(dir_ / "backup", u"H260202000002", kFirstStart, false);  // no ".dat": not offered
    // With the record database on, the imported record's row is stored with it.
    list_.SetUseDatabase(true);
    list_.Reload();
    setup_.useRecordDb = true;
    // The source folder gets a list of its own, so reading it does not replace what list_ shows of
    // the record folder.
    CHolterRecordManager importList;
    CRecordImportDlg dialog(list_, importList, setup_);
    // Takes the place of the folder picker: it fills in the path and reports OK, so no real dialog
    // waits for a user.
    ui::SetFolderPickerSeam([&](ui::CTQFolderDialog&, std::u16string& path) {
        path = U(dir_ / "other");
        return ui::CTQFolderDialog::IDOK;
    });
    kit::wxtest::ModalAnswerer answers;
    const int result = RunDialog(
        dialog, answers,
        [&] {
            // The dialog opens with the backup path but lists nothing until the read button is
            // clicked.
            EXPECT_TRUE(Rows(dialog).empty());
            Click(dialog, CRecordImportDlg::kIdRead);
            EXPECT_EQ(Rows(dialog), (std::vector<std::pair<std::u16string, bool>>{{u"H260202000001", false}}));
            Click(dialog, CRecordImportDlg::kIdBrowse);
            EXPECT_EQ(dialog.FolderText(), U(dir_ / "other"));
            // The rows belonged to the folder left behind. With the list empty, checking all
            // chooses nothing, which is why the next start gives box 324.
            EXPECT_TRUE(Rows(dialog).empty());
            Click(dialog, CRecordChoiceList::kIdCheckAll);
            Click(dialog, CRecordImportDlg::kIdStart);  // 324
            SetFolder(dialog, U(dir_ / "backup"));
            Click(dialog, CRecordImportDlg::kIdRead);
            Click(dialog, CRecordChoiceList::kIdCheckAll);
            Click(dialog, CRecordImportDlg::kIdStart);  // runs, 340, closes
        },
        {Box(324, ui::IDOK), Shown(), Box(340, ui::IDOK)});
    EXPECT_EQ(result, kit::KitDialog::IDOK);
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_TRUE(dialog.FilesImported());
    // The record view lists what came in at once.
    EXPECT_EQ(dialog.ImportedRecords(), std::vector<std::u16string>{Folder("recs") + u"H260202000001.rif"});
    EXPECT_TRUE(fs::exists(dir_ / "recs" / "H260202000001.rif"));
    EXPECT_TRUE(fs::exists(dir_ / "recs" / "H260202000001.dat"));
    EXPECT_FALSE(fs::exists(dir_ / "recs" / "H260202000002.rif"));
    EXPECT_TRUE(fs::exists(dir_ / "backup" / "H260202000001.rif"));  // copied, not moved
    sqlite3* db = nullptr;
    // The record database lies in the record folder itself. It is read with a separate connection,
    // and a count of 1 shows that the row was stored once.
    ASSERT_EQ(sqlite3_open((dir_ / "recs" / "RecInfo.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM RQ_RECORD WHERE RecID = 'H260202000001'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace

namespace {

// The date-time fields read and write the picker formats of the date-format tables.
TEST(DateTimeField, PickerFormatsReadBackWhatTheyShowAndRefuseOtherText) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so the date is 3 February 2026. The single-digit
    // fields show whether a format pads with zeros.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    // -1 lets the library decide about daylight saving time. The value is made from local time, so
    // the expected texts hold in any time zone.
    t.tm_isdst = -1;
    const int64_t when = os::FromLocalTime(t);
    struct Case {
        const char16_t* format;
        const char16_t* shown;
    };
    // "yyy" shows the year as 2026 and "yy" as 26; "MM" gives 02 where "M" gives 2. The two spaces
    // between date and time are part of the format.
    for (const Case& c : {Case{u"yyy-MM-dd  HH:mm:ss", u"2026-02-03  07:05:09"}, Case{u"MM/dd/yyy  HH:mm:ss", u"02/03/2026  07:05:09"},
                          Case{u"dd.MM.yy  HH:mm:ss", u"03.02.26  07:05:09"}, Case{u"d-M-yyy H:m:s", u"3-2-2026 7:5:9"}}) {
        EXPECT_EQ(FormatPickerTime(c.format, when), c.shown);
        int64_t back = 0;
        EXPECT_TRUE(ParsePickerTime(c.format, c.shown, back)) << os::ToUtf8(c.shown);
        // This holds for the two-digit year as well: 26 must be read back as 2026.
        EXPECT_EQ(back, when) << os::ToUtf8(c.shown);
    }
    // A value no parse would leave by chance, to show that a refused text does not touch the
    // output.
    int64_t untouched = 42;
    // In turn: a day February does not have, a month past 12, a missing time, a character after
    // the end, and no date at all.
    for (const char16_t* bad : {u"2026-02-31  00:00:00", u"2026-13-01  00:00:00", u"2026-02-03", u"2026-02-03  07:05:09x", u"x"})
        EXPECT_FALSE(ParsePickerTime(u"yyy-MM-dd  HH:mm:ss", bad, untouched)) << os::ToUtf8(bad);
    EXPECT_EQ(untouched, 42);
}

}  // namespace

namespace {

class NoNetDrives : public os::INetDrives {
public:
    bool ReadValue(os::NetValue, uint32_t& out) override {
        out = 1;
        return true;
    }
    bool WriteValue(os::NetValue, uint32_t) override { return true; }
    bool StartHidden(const std::vector<std::u16string>&) override { return true; }
    uint32_t AddConnection(char16_t, std::u16string_view, const std::u16string*, const std::u16string*) override {
        return os::kNetErrorNotSupported;
    }
};

// A failed connection shows the reason in a box captioned "Error" only when the setting asks.
TEST(NetDrivePrompt, ShowsTheFailureOnlyWithFailMsg) {
    ui::EnsureBuiltinResources();
    NoNetDrives drives;
    NetDriveSetting setting;
    setting.enable = true;
    setting.locDrive = u'X';
    setting.rmtPath = u"//server/share";
    kit::wxtest::ModalAnswerer answers;
    EXPECT_FALSE(ConnectNetDriveShowingFailure(6, setting, drives));
    // With failMsg off the call returns false and no dialog has come up.
    EXPECT_EQ(answers.Answered(), 0);
    setting.failMsg = true;
    // The second round has an empty share and expects the invalid-parameter text. The drives
    // object never returns that code, so the empty path must be refused without relying on its
    // answer.
    for (const std::u16string& share : {std::u16string(u"//server/share"), std::u16string()}) {
        setting.rmtPath = share;
        const std::u16string expected = FormatSystemError(share.empty() ? os::kNetErrorInvalidParameter : os::kNetErrorNotSupported);
        // The expected text is captured by reference, which holds because the box comes up within
        // the same round.
        answers.Then([&](wxDialog* d) {
            auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
            EXPECT_NE(box, nullptr);
            if (box) {
                EXPECT_EQ(box->Text(), expected);
                EXPECT_EQ(box->GetTitle().utf8_string(), "Error");
            }
            return ui::IDOK;
        });
        EXPECT_FALSE(ConnectNetDriveShowingFailure(6, setting, drives));
    }
    EXPECT_EQ(answers.Answered(), 2);
}

}  // namespace
