/*
 * Drives the patient form against real record files in a temporary folder and checks what the form
 * shows and what it stores. Open writes the files of one record, reloads the record list from the
 * folder and opens the record in the context; View makes the form on first use and hands it
 * settings, context and list. A test then loads the record into the form, changes controls by
 * their numeric ids, saves or deactivates the form, and compares the file, the list entry and the
 * open record. The record list, the date table and the Ctrl key source are shared by the whole
 * process, so the fixture sets or resets them around each test. A record has to be open before the
 * form loads it.
 */
#include "kit/wx_text.h"
#include "shell/ui/patient_info_view.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/propgrid/propgrid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "box_texts.h"
#include "ecg/record_context.h"
#include "kit/date_time_picker.h"
#include "kit/dialog_builder.h"
#include "kit/key_state.h"
#include "kit/res_module.h"
#include "kit/testing/wx_test.h"
#include "os/format.h"
#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/db/holter_record_manager.h"
#include "core/memfile.h"
#include "records/db/record_db_manager.h"
#include "resources/builtin_module.h"
#include "settings/program_settings.h"
#include "synthetic_beats.h"
#include "ui/date_format_tables.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using shell::CPatientInfoView;

// The form needs frame services to be constructed. These do nothing and keep no trace of the
// calls, so the tests judge the form by its controls, the record and the files.
struct FakeFrame : shell::IMainFrameServices {
    int OpenRecordView(int index, int) override { return index; }
    void SaveCurrentRecordData(int) override {}
    void SetStatusText(const std::u16string&) override {}
    void UpdateDiskSpacePanes() override {}
    void HideDiskSpacePanes() override {}
    void ShowLookUpPane() override {}
    bool RunLoginDialog() override { return true; }
    void LogRecordEvent(const RecordInfo*, const std::u16string*, int32_t) override {}
    void ShowSystemOptions() override {}
};

// Boxes that the context asks its host to show are swallowed here, so they neither stop a test nor
// count among the box texts that a test collects.
struct Host : IRecordContextHost {
    void SaveCurrentRecordData(int) override {}
    void EnableRecordCommands(bool, bool) override {}
    void SetMainWindowTitle(const std::u16string&, const std::u16string&) override {}
    void SetDocumentTitle(const std::u16string&) override {}
    void ShowFileErrorBox(uint32_t) override {}
    void ShowInformationBox(uint32_t) override {}
    bool IsRecordTabCurrent() const override { return false; }
    void HideRecordTab() override {}
    void ShowRecordOptionsSheet() override {}
    bool MainWindowExists() const override { return true; }
    void SetCompositionOff(bool) override {}
    void RefreshFrameTheme() override {}
};

class PatientView : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RegisterBuiltinModule(resources::BuiltinModuleBytes());
        ui::SelectDateFormatTable(1);
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // finished name is read back from the same string. Each test gets a folder of its own.
        std::string tmpl = (fs::path(::testing::TempDir()) / "patientview.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // The slash belongs to the folder string, because file names are appended to it directly,
        // as in folder_ + u"R1.rif".
        folder_ = os::FromUtf8(dir_.string()) + u"/";
        // The list is one object for the whole process. It is emptied and pointed at the new
        // folder before the context is built on it, so no entry of an earlier test can be opened
        // by index.
        List().Clear();
        List().SetFolder(folder_);
        settings_.misc->displayFlag = 0x2110;  // birth date on
        context_ = std::make_unique<RecordContext>(settings_, host_, List(), accounts_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "patient view", wxDefaultPosition, wxSize(1100, 720));
    }
    void TearDown() override {
        frame_->Destroy();
        // A test may have installed a lambda that refers to its own local variables. They are gone
        // by now, so the source is replaced before anything can ask for the key again.
        kit::SetCtrlKeySource({});
        context_.reset();
        // The data reader is shared by the process as well. It is closed before the folder with
        // the record's data file is removed.
        GetECGDataReader().Close();
        List().Clear();
        // With an error code remove_all reports a failure instead of throwing, so a folder that is
        // already gone does not end the clean-up with an exception.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static CHolterRecordManager& List() { return GetMainRecordManager(); }

    // A record of 3725 s with its files; opened in the context.
    int Open(const std::function<void(RecordInfo&)>& edit = {}, const std::string& ini = {}) {
        const std::u16string name = u"R1";
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = name + u".dat";
        r.familyName = u"Wang Fang";
        // 200 samples a second over 3725 s make 745000 samples, and 3725 s is 1 h 2 min 5 s, the
        // duration the form is expected to show.
        r.signal.sampleCount = 3725 * 200;
        r.startTime = 1600000000;  // 2020-09-13 12:26:40 UTC
        r.importTime = 1600100000;
        r.texts[0] = u"40";
        if (edit) edit(r);
        EXPECT_TRUE(r.SaveAs(folder_ + name + u".rif"));
        std::ofstream(dir_ / "R1.dat").close();
        // The data file must have the size the record claims: 745000 samples, 3 channels and 2
        // bytes each make 4470000 bytes. Resizing the empty file gives that length without writing
        // samples; the added bytes read as zero.
        fs::resize_file(dir_ / "R1.dat", uint64_t{r.signal.sampleCount} * 3 * 2);
        SyntheticBeats beats;
        beats.Rhythm(beatcode::kN, 20, 800);
        std::ofstream(dir_ / "R1.ebt", std::ios::binary).write(reinterpret_cast<const char*>(beats.Bytes().data()),
                                                               static_cast<std::streamsize>(beats.Bytes().size()));
        // An ini file left by an earlier call would give the next record card facts it should not
        // have, so it is removed even when no new one follows.
        fs::remove(dir_ / "R1.ini");
        if (!ini.empty()) std::ofstream(dir_ / "R1.ini") << ini;
        // The list learns of the record only by reading the folder. The folder holds exactly one
        // record, which is why index 0 can be opened without searching.
        List().Reload();
        EXPECT_EQ(List().GetCount(), 1u);
        EXPECT_TRUE(context_->OpenRecord(0, -1));
        return 0;
    }
    // The form is made once and then reused, and it has its settings, context and list before
    // Create builds the controls. The frame is its parent and owns it; a test that destroys the
    // form itself has to clear view_ so that the next call makes a new one.
    CPatientInfoView& View() {
        if (!view_) {
            view_ = new CPatientInfoView(services_);
            view_->SetServices(&settings_, context_.get(), &List());
            EXPECT_TRUE(view_->Create(frame_));
        }
        return *view_;
    }
    wxWindow* Control(int id) { return kit::FindControl(View(), id); }
    // The value sits in a different place for each kind of control: text boxes and combo boxes
    // have a value, anything else is read by its label.
    std::u16string Text(int id) {
        wxWindow* w = Control(id);
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return kit::FromWx(t->GetValue());
        if (auto* c = dynamic_cast<wxComboBox*>(w)) return kit::FromWx(c->GetValue());
        return kit::FromWx(w->GetLabel());
    }
    void SetText(int id, const std::u16string& text) {
        // SetValue sends a text event, as typing does, where ChangeValue would not. The form can
        // therefore mark the record as changed.
        dynamic_cast<wxTextCtrl*>(Control(id))->SetValue(kit::ToWx(text));
    }

    fs::path dir_;
    std::u16string folder_;
    ProgramSettings settings_;
    CRQExtDBManager accounts_;
    Host host_;
    FakeFrame services_;
    std::unique_ptr<RecordContext> context_;
    wxFrame* frame_ = nullptr;
    CPatientInfoView* view_ = nullptr;
};

// The two message lines show up in the grid as one entry reading "2 Lines" with two children, and
// the LogRecorderSN value appears unchanged in an entry of its own.
const char* kCardIni =
    "[BuiltIn]\r\nHasMisc=1\r\nLogRecorderSN=0x12345678\r\nMsgLineCount=2\r\nMsgLine1=Recorder SN: R-17\r\n"
    "MsgLine2=SD Card SN: 99\r\nMsgRecorderSN=R-17\r\n";

// Each entry is an error code and a position in milliseconds from the start of the record. 120000
// is two minutes in and 3600000 one hour in; -1 means that no position is known.
void WithErrors(RecordInfo& r) {
    shell::SetCardErrorEntries(r, {{1, 120000}, {5, -1}, {3, 3600000}});
}

TEST_F(PatientView, CardFactsShowOnlyWithCtrlAndTheGridOnlyWithSomethingInIt) {
    struct Case {
        const char* what;
        bool ctrl;
        bool errors;
        std::string ini;
        std::u16string paceMode, customLabel;
        bool errorLogShown, builtinShown, miscShown, customShown, gridShown;
    } cases[] = {
        {"no Ctrl: log and card facts stay hidden", false, true, kCardIni, u"", u"", false, false, false, false, false},
        {"Ctrl: both come up", true, true, kCardIni, u"", u"", true, true, false, false, true},
        {"Ctrl without card keys", true, false, "", u"", u"", false, false, false, false, false},
        {"pacemaker mode alone keeps the grid hidden", false, false, "", u"DDD", u"", false, false, true, false, false},
        {"a labelled custom field shows the grid", false, false, "", u"", u"Ward", false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The source is asked when the form loads the record, so it has to be in place before
        // LoadRecord. It refers to the current row of the table, which outlives the loop pass.
        kit::SetCtrlKeySource([&c] { return c.ctrl; });
        settings_.custom.recFields[5] = c.customLabel;
        // Open rewrites the files under the same name, so the record of the previous case is
        // closed first.
        context_->CloseRecord();
        Open(
            [&](RecordInfo& r) {
                if (c.errors) WithErrors(r);
                if (!c.paceMode.empty()) r.SetCustomValue(14, c.paceMode);
                // Every case stores a value in this field, so whether the custom category appears
                // depends on the label in the settings alone; only the last case has one.
                r.SetCustomValue(5, u"3B");
            },
            c.ini);
        View().LoadRecord(-1);
        EXPECT_EQ(Control(1038)->IsShown(), c.errorLogShown);
        EXPECT_EQ(Control(1042)->IsShown(), c.errorLogShown);
        EXPECT_EQ(View().IsCategoryShown(CPatientInfoView::kCatBuiltin), c.builtinShown);
        EXPECT_EQ(View().IsCategoryShown(CPatientInfoView::kCatMisc), c.miscShown);
        EXPECT_EQ(View().IsCategoryShown(CPatientInfoView::kCatCustom), c.customShown);
        // The grid follows the built-in and custom categories. In the pacemaker case the misc
        // category counts as shown while the grid itself stays hidden.
        EXPECT_EQ(View().Grid()->IsShown(), c.gridShown);
        if (c.builtinShown) {
            auto* lines = View().Grid()->GetProperty("Item2000");
            EXPECT_EQ(lines->GetValueAsString(), "2 Lines");
            EXPECT_EQ(lines->GetChildCount(), 2u);
            EXPECT_EQ(View().Grid()->GetProperty("Item11")->GetValueAsString(), "0x12345678");
        }
        if (c.customShown) {
            EXPECT_EQ(View().Grid()->GetProperty("Item3000")->GetValueAsString(), "3B");
        }
    }
}

TEST_F(PatientView, ErrorLogLinesFollowTheRecordTime) {
    kit::SetCtrlKeySource([] { return true; });
    Open(WithErrors);
    View().LoadRecord(-1);
    const std::u16string unknown = ui::LoadResStringCopy(4920);
    EXPECT_EQ(unknown, u"未知错误");
    const std::u16string before = Text(1038);
    EXPECT_NE(before.find(u"02: " + unknown + u"\r\n03: "), std::u16string::npos) << "no time line without a position";

    // One hour later: every timed line moves by the same hour.
    RecordInfo later = context_->Record();
    // The shift is made on a copy, so the open record keeps its start. The later call takes that
    // unshifted record and passes the new start separately, which has to give the same text.
    later.startTime += 3600;
    View().FillCardErrorLog(later);
    const std::u16string after = Text(1038);
    EXPECT_NE(before, after);
    RecordInfo same = context_->Record();
    View().FillCardErrorLog(same, same.startTime + 3600);
    EXPECT_EQ(Text(1038), after);
    // The record starts at 12:26:40, so the error at two minutes reads 12:28. An hour later it
    // reads 13:28, and the error at one hour moves from 13:26 to 14:26.
    EXPECT_NE(before.find(os::FromUtf8("12:28")), std::u16string::npos) << os::ToUtf8(before);
    EXPECT_NE(after.find(os::FromUtf8("13:28")), std::u16string::npos) << os::ToUtf8(after);
    EXPECT_NE(after.find(os::FromUtf8("14:26")), std::u16string::npos) << os::ToUtf8(after);
}

TEST_F(PatientView, DurationChannelsAndReportOnly) {
    Open();
    View().LoadRecord(-1);
    EXPECT_EQ(Text(1037), u"01 : 02 : 05");
    EXPECT_EQ(Text(1040), u"3");
    EXPECT_TRUE(View().IsEnabled());
    SetText(1029, u"unsaved");
    View().SaveRecord(7, -1);  // no such list entry: nothing is written
    RecordInfo untouched;
    ASSERT_TRUE(untouched.Load(folder_ + u"R1.rif"));
    EXPECT_EQ(untouched.texts[3], u"");

    context_->CloseRecord();
    Open([](RecordInfo& r) { r.status = 4; });
    View().LoadRecord(-1);
    EXPECT_FALSE(View().IsEnabled());
    // Setting the text from code works on a disabled form too. SaveRecord itself therefore has to
    // refuse the report-only record, and the stored file shows whether it did.
    SetText(1029, u"changed");
    View().SaveRecord(0, -1);
    RecordInfo stored;
    ASSERT_TRUE(stored.Load(folder_ + u"R1.rif"));
    EXPECT_EQ(stored.texts[3], u"") << "a report-only record is not saved";
}

// The record's dates show in the formats of the language's date table.
TEST_F(PatientView, DatesShowInTheFormatsOfTheLanguagesTable) {
    struct Case {
        int table;
        const char16_t* date;
    } cases[] = {{1, u"2020-09-13"}, {2, u"09/13/2020"}};
    for (const Case& c : cases) {
        ui::SelectDateFormatTable(c.table);
        // A form made under the previous table is dropped, so that each case looks at a form built
        // after the table was switched.
        if (view_) {
            view_->Destroy();
            view_ = nullptr;
        }
        Open();
        View().LoadRecord(-1);
        auto text = [this](int id) { return dynamic_cast<kit::DateTimePicker*>(Control(id))->DisplayText(); };
        EXPECT_EQ(text(1030), c.date) << c.table;
        // The time part is the same under both tables, its two leading blanks included; only the
        // date changes its form.
        EXPECT_EQ(text(1031), u"  12:26:40") << c.table;
    }
    ui::SelectDateFormatTable(1);
}

TEST_F(PatientView, BirthDateAndAge) {
    // No birth date: the age gives one to show, but nothing enters the record on save.
    Open();
    View().LoadRecord(-1);
    // The record holds the age 40 and no birth date. The form fills the picker from the age, so
    // the picker is not blank, but a date worked out that way must not be stored as if someone had
    // entered it.
    EXPECT_FALSE(View().BirthDateBlank());
    View().SaveRecord(0, -1);
    OleDate birth;
    RecordInfo stored;
    ASSERT_TRUE(stored.Load(folder_ + u"R1.rif"));
    EXPECT_FALSE(stored.GetBirthDate(birth));

    // Choosing a date sets age and unit, and the date is stored.
    auto* picker = dynamic_cast<kit::DateTimePicker*>(Control(1051));
    // Setting the picker from code does not count as the user's choice, so the change event is
    // sent by hand afterwards. The form's handler then works out the age.
    picker->SetValue(wxDateTime(1, wxDateTime::Jan, 1990));
    wxCommandEvent chosen(kit::EVT_KIT_DATETIME_CHANGED, 1051);  // as the user's choice sends it
    chosen.SetEventObject(picker);
    picker->ProcessWindowEvent(chosen);
    // From 1 January 1990 to the record's start in September 2020 is 30 full years. The age is
    // tied to the time of the record, so the expected number does not drift with the day the test
    // runs.
    EXPECT_EQ(Text(1008), u"30");
    EXPECT_EQ(dynamic_cast<wxItemContainerImmutable*>(Control(1205))->GetSelection(), 0) << "years";
    View().SaveRecord(0, -1);
    ASSERT_TRUE(stored.Load(folder_ + u"R1.rif"));
    ASSERT_TRUE(stored.GetBirthDate(birth));
    EXPECT_EQ(birth, OleDate::FromParts(1990, 1, 1));
}

// The record as the record database holds it.
RecordInfo FromDatabase() {
    CRQRecordDBManager* db = GetMainRecordManager().GetDatabaseManager();
    RecordInfo r;
    if (!db) return r;
    auto rows = db->QueryAll();
    std::u16string name;
    int32_t counter = 0;
    std::vector<uint8_t> bytes;
    if (!rows || !db->NextRow(*rows, name, counter, bytes)) return r;
    // Name and bytes are already in local variables, so the query is ended before the bytes are
    // parsed. The row holds the record in the same form as a .rif file, so the normal stream
    // parser can read it from memory.
    rows.reset();
    CMemFileExt mem(4096);
    if (mem.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), name + u".rif", {})) r.ParseStream(mem);
    return r;
}

TEST_F(PatientView, SaveRoundTripReachesListFileDatabaseAndContext) {
    ApplyRecordDatabaseSwitch(true);
    List().Reload();  // opens the folder's database, which then mirrors every save
    // The record starts with an age unit, so that the blank unit chosen below has a value to take
    // away.
    Open([](RecordInfo& r) { r.SetCustomInt(11, 0); });
    settings_.custom.recFields[0] = u"Ward";
    View().LoadRecord(-1);
    SetText(1026, u"Li Lei");
    SetText(1029, u"P-77");
    SetText(1043, u"East");
    // Entry 4 of the unit list is the blank one and entry 0 is years. Entry 1 of the other list is
    // stored as sex 1.
    dynamic_cast<wxItemContainerImmutable*>(Control(1205))->SetSelection(4);
    dynamic_cast<wxItemContainerImmutable*>(Control(1027))->SetSelection(1);
    // One hour later: the record and the open context start then.
    dynamic_cast<kit::DateTimePicker*>(Control(1031))->SetValue(wxDateTime(static_cast<time_t>(1600000000 + 3600)));
    View().SaveRecord(0, -1);

    RecordInfo file;
    ASSERT_TRUE(file.Load(folder_ + u"R1.rif"));
    const RecordInfo db = FromDatabase();
    // One save has to reach four copies: the file, the list entry, the open record and the
    // database row. Checking the same fields in each shows that none of them lags behind.
    for (const RecordInfo* r : std::vector<const RecordInfo*>{&file, List().GetRecord(0), &context_->Record(), &db}) {
        EXPECT_EQ(r->familyName, u"Li Lei");
        EXPECT_EQ(r->texts[3], u"P-77");
        EXPECT_EQ(r->texts[9], u"East");
        EXPECT_EQ(r->sex, 1);
        std::u16string unit;
        EXPECT_FALSE(r->GetCustomValue(11, unit)) << "the blank age unit removes the value";
        EXPECT_EQ(r->startTime, 1600000000 + 3600);
    }
    EXPECT_TRUE(context_->IsChanged()) << "statistics follow the new start";
    // The switch holds for the whole process, so it is turned off again; otherwise the folders of
    // later tests would get a database too.
    ApplyRecordDatabaseSwitch(false);
}

TEST_F(PatientView, EditsMarkTheRecordChangedAndActivationHandsTextsOver) {
    Open();
    View().LoadRecord(-1);
    EXPECT_FALSE(context_->IsChanged()) << "loading marks nothing";
    SetText(1029, u"P-1");
    EXPECT_TRUE(context_->IsChanged());

    // Activating the form brings in the analyst and conclusion texts, and deactivating it writes
    // them to the open record. No SaveRecord is called here, so the values found below can only
    // have come by that path.
    View().OnActivateView(true);
    EXPECT_EQ(Text(1034), u"");
    dynamic_cast<wxComboBox*>(Control(1039))->SetValue("Dr. Zhao");
    SetText(1034, u"Normal");
    View().OnActivateView(false);
    EXPECT_EQ(context_->Record().texts[4], u"Dr. Zhao");
    EXPECT_EQ(context_->Record().texts[7], u"Normal");
}

// A form shown and left as it was saves nothing, though read back it is not the record to the
// byte (the record has no age unit, which the form shows as years): the ".rif" stays the file
// it was, in a colleague's record the colleague's.
TEST_F(PatientView, AFormLeftAsItWasWritesNothing) {
    Open();
    // Saving puts a new file in place of the old one, which gives the name a new inode. An equal
    // inode therefore shows that nothing was written, even where a rewrite would have left the
    // same content.
    auto inode = [&] {
        struct stat st {};
        return ::stat((dir_ / "R1.rif").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // What the open itself derived (the record's own, which it stores) is saved first.
    context_->SaveOnLeaving();
    const ino_t before = inode();
    View().LoadRecord(-1);
    View().OnActivateView(true);
    View().SaveRecord(0, -1);
    View().OnActivateView(false);
    // Then the record is left: what the form did not change is not written either.
    EXPECT_EQ(context_->SaveOnLeaving(), RecordContext::EntrySave::kUnchanged);
    EXPECT_EQ(inode(), before);
    // A real edit has to change the inode. This also shows that the comparison above can tell a
    // save from no save.
    SetText(1028, u"typed");
    View().SaveRecord(0, -1);
    EXPECT_NE(inode(), before);
}

// An edit that cannot be saved (the record's folder gone) is told once and dropped whole:
// every field it held shows what the record holds again, the open record and the list keep no
// part of it, and leaving the form once more has nothing to tell.
TEST_F(PatientView, ARefusedEditIsDroppedWhole) {
    Open([](RecordInfo& r) { r.texts[6] = u"stored remarks"; });
    View().LoadRecord(-1);
    View().OnActivateView(true);
    // The three edits take two different paths: the remarks go through SaveRecord, while the
    // conclusion and the analyst are handed over when the form is deactivated. Refusing the save
    // has to drop the last two as well.
    SetText(1028, u"typed remarks");
    SetText(1034, u"typed conclusion");
    dynamic_cast<wxComboBox*>(Control(1039))->SetValue("Dr. Typed");
    const fs::path away = dir_.string() + ".away";
    // Moving the folder away makes the save fail without touching the record in it. It is moved
    // back before the first assertion that can end the test, so that TearDown finds it under its
    // own name.
    fs::rename(dir_, away);
    shelltest::BoxTexts boxTexts(3);
    const auto& boxes = boxTexts.Texts();
    // Leaving the form: its save, then its texts handed to the open record.
    View().SaveRecord(0, -1);
    View().OnActivateView(false);
    fs::rename(away, dir_);
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // text begins. The box may say more after the message that names the record.
    EXPECT_EQ(boxes[0].rfind(os::Format(ui::LoadResStringCopy(CPatientInfoView::kStrSaveRefused), u"R1"), 0), 0u)
        << os::ToUtf8(boxes[0]);

    View().LoadRecord(-1);
    View().OnActivateView(true);
    EXPECT_EQ(Text(1028), u"stored remarks");
    EXPECT_EQ(Text(1034), u"");
    EXPECT_EQ(Text(1039), u"");
    for (const RecordInfo* r : {&context_->Record(), static_cast<const RecordInfo*>(List().GetRecord(0))}) {
        EXPECT_EQ(r->texts[6], u"stored remarks");
        EXPECT_EQ(r->texts[7], u"");
        EXPECT_EQ(r->texts[4], u"");
    }
    // The folder is back, so a save could succeed now. The box count staying at 1 shows that the
    // form kept no remainder of the refused edit to report.
    View().SaveRecord(0, -1);
    View().OnActivateView(false);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(PatientView, SettingsChangeRefillsListsAndKeepsTheTexts) {
    settings_.doctorNames = {u"Dr. Li"};
    Open([](RecordInfo& r) { r.texts[4] = u"Dr. Li"; });
    View().LoadRecord(-1);
    auto* analyst = dynamic_cast<wxComboBox*>(Control(1039));
    EXPECT_EQ(analyst->GetCount(), 2u) << "the empty entry and the one analyst";
    analyst->SetValue("typed");
    // The form holds a pointer to these settings, so it sees the new names at once but refills its
    // lists only when told. The text "typed" is in neither list and has to survive the refill.
    settings_.doctorNames = {u"Dr. Li", u"Dr. Wu"};
    View().OnSettingsChanged(0);
    EXPECT_EQ(analyst->GetCount(), 3u);
    EXPECT_EQ(Text(1039), u"typed");
    View().OnSettingsChanged(11);
    EXPECT_FALSE(Control(5105)->IsShown());
}

TEST_F(PatientView, NamesKeptApart) {
    // Bit 0x80 keeps the names apart and is added to the fixture's 0x2110, giving 0x2190. It is
    // set before the form is made.
    settings_.misc->displayFlag |= 0x80;
    Open([](RecordInfo& r) {
        r.familyName = u"Fang";
        r.givenName = u"Wang";
    });
    View().LoadRecord(-1);
    EXPECT_FALSE(Control(1026)->IsShown());
    EXPECT_TRUE(Control(1050)->IsShown());
    EXPECT_TRUE(Control(1049)->IsShown());
    EXPECT_EQ(Control(45942)->GetRect().x, Control(1050)->GetRect().x);
    EXPECT_EQ(Control(45941)->GetRect().width, Control(1049)->GetRect().width);
    SetText(1049, u"Wu");
    View().SaveRecord(0, -1);
    RecordInfo file;
    ASSERT_TRUE(file.Load(folder_ + u"R1.rif"));
    // Only the second box was edited. The first name part must come back as it was and not be
    // joined with the other.
    EXPECT_EQ(file.familyName, u"Fang");
    EXPECT_EQ(file.givenName, u"Wu");
}

// The frame makes its views before it hands them the settings: the form follows the name
// mode it is given then, and saves the boxes it shows.
TEST_F(PatientView, NameModeGivenAfterCreationDecidesTheBoxesAndTheSave) {
    struct Mode {
        bool apart;
        int typedInto;
        std::u16string wantFirst, wantSecond;
    } modes[] = {{false, 1026, u"Typed Whole", u"Wang"}, {true, 1049, u"Fang", u"Typed Part"}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.apart ? "two boxes" : "one box");
        // 0x2190 and 0x2010 differ in two bits: 0x80 for two name boxes and 0x100 for the birth
        // date. The birth date control is therefore enabled in the same case that shows two boxes.
        settings_.misc->displayFlag = m.apart ? 0x2190 : 0x2010;
        context_->CloseRecord();
        Open([](RecordInfo& r) {
            r.familyName = u"Fang";
            r.givenName = u"Wang";
        });
        auto* view = new CPatientInfoView(services_);
        ASSERT_TRUE(view->Create(frame_));
        // The settings arrive after Create, the reverse of the order in View(), so the boxes
        // already exist and have to be switched to the right mode now.
        view->SetServices(&settings_, context_.get(), &List());
        view->LoadRecord(-1);
        auto shown = [view](int id) { return kit::FindControl(*view, id)->IsShown(); };
        EXPECT_EQ(shown(1026), !m.apart);
        EXPECT_EQ(shown(45920), !m.apart);
        for (int id : {1050, 1049, 45942, 45941}) EXPECT_EQ(shown(id), m.apart) << id;
        EXPECT_EQ(kit::FindControl(*view, 1051)->IsEnabled(), m.apart) << "the birth date follows its own bit";
        dynamic_cast<wxTextCtrl*>(kit::FindControl(*view, m.typedInto))->SetValue(kit::ToWx(m.apart ? u"Typed Part" : u"Typed Whole"));
        view->SaveRecord(0, -1);
        RecordInfo file;
        ASSERT_TRUE(file.Load(folder_ + u"R1.rif"));
        // With one box the whole text goes into the family name and the stored given name stays
        // Wang. With two boxes the typed part replaces the given name and Fang stays.
        EXPECT_EQ(file.familyName, m.wantFirst);
        EXPECT_EQ(file.givenName, m.wantSecond);
        // This form is not kept in view_, so it is destroyed here, before the next pass makes
        // another one in the same frame.
        view->Destroy();
    }
}

TEST_F(PatientView, UIFontOnTheFirstPaint) {
    Open();
    View().SetUIFont(true, 4);
    const int before = Control(1029)->GetFont().GetPixelSize().y;
    wxClientDC dc(&View());
    // The font is not applied when it is set but when the background is first erased, so the
    // handler is called directly instead of waiting for a real paint. The second call must not
    // enlarge the font again.
    View().OnEraseBackground(dc);
    const int after = Control(1029)->GetFont().GetPixelSize().y;
    EXPECT_GT(after, before);
    View().OnEraseBackground(dc);
    EXPECT_EQ(Control(1029)->GetFont().GetPixelSize().y, after) << "once only";
}

TEST_F(PatientView, Screenshot) {
    kit::SetCtrlKeySource([] { return true; });
    settings_.custom.recFields[5] = u"Ward";
    Open(
        [](RecordInfo& r) {
            WithErrors(r);
            r.texts[3] = u"P-2020-0913";
            r.texts[7] = u"Sinus rhythm, occasional ventricular premature beats.";
            r.SetCustomValue(14, u"DDD");
        },
        kCardIni);
    ui::SetDefaultThemeColors();
    ui::SetDisplayColorScheme(2);
    View().LoadRecord(-1);
    View().OnActivateView(true);
    frame_->Show();
    frame_->Raise();
    frame_->Refresh();
    // Handling events for 400 ms gives the shown window time to be laid out and painted before it
    // is captured.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    kit::wxtest::PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 100000000);
    frame_->Update();
    fs::create_directories(HW_SCREENSHOT_DIR);
    // The check covers the writing of the picture, not its content; the image is there for a
    // person to look at.
    EXPECT_TRUE(kit::wxtest::SaveWindowPng(frame_, HW_SCREENSHOT_DIR "/patient_info_view.png"));
}

}  // namespace
