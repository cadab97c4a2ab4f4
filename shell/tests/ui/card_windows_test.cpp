// The card commands' real windows: the confirmation and the hookup dialog run through the
// adapter on a cardgen card image, their results mapped into the commands' outcomes; and a
// GDT request that the polling hands over through the commands to the real hookup dialog.
#include "shell/ui/card_windows.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

#include "card/card_preparation.h"
#include "card/data_interface_manager.h"
#include "card/gdt_record.h"
#include "cardgen/record_card.h"
#include "card/ui/card_window_services.h"
#include "card/ui/confirm_hookup_dlg.h"
#include "card/ui/record_hookup_dlg.h"
#include "card_fixture.h"
#include "kit/property_sheet.h"
#include "kit/res_module.h"
#include "kit/testing/wx_test.h"
#include "kit/wx_text.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "resources/builtin_module.h"
#include "ui/app_message_box.h"
#include "ui/date_format_tables.h"

namespace {

using card::ui::CConfirmHookupDlg;
using card::ui::CRecordHookupDlg;
using kit::wxtest::ModalAnswerer;

// ProcessEvent runs the button's handler before Click returns, without mouse, focus or event
// queue. The handler may end the dialog, so callers make Click their last use of it.
void Click(wxWindow* dialog, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->GetEventHandler()->ProcessEvent(click);
}

// The card window services are process-wide and hold a pointer into this fixture. SetUp installs
// them for each test, and TearDown empties them while settings_ still exists, so no later test
// finds a pointer to destroyed settings.
class CardWindowsAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RegisterBuiltinModule(resources::BuiltinModuleBytes());
        // Made before the services are installed; the GDT test below writes through this pointer.
        settings_.misc = std::make_unique<MiscSettings>();
        shell::InstallCardWindowServices(&settings_, nullptr, false, nullptr, {}, {}, {});
    }
    void TearDown() override { card::ui::SetCardWindowServices({}); }

    ProgramSettings settings_;
    shell::CardWindows windows_;
};

TEST_F(CardWindowsAdapter, ConfirmationAnswersOkOnlyAfterOkIsTyped) {
    ASSERT_EQ(card::ui::GetCardWindowServices().settings, &settings_);
    // The first pass types OK and presses the button. The second leaves the field alone and closes
    // the window, which must come back as IDCANCEL.
    for (bool typed : {true, false}) {
        ModalAnswerer answers;
        answers.Then([typed](wxDialog* w) {
            // The answerer is asked before the dialog's modal loop runs, so the input is queued
            // for that loop. Returning wxID_NONE lets the real dialog open; another value would be
            // taken as its result without showing it.
            w->CallAfter([typed, w] {
                if (typed) static_cast<wxTextCtrl*>(w->FindWindow(CConfirmHookupDlg::kIdText))->SetValue("OK");
                if (typed) Click(w, CConfirmHookupDlg::IDOK);
                else w->Close();
            });
            return wxID_NONE;
        });
        EXPECT_EQ(windows_.RunConfirmHookup(nullptr), typed ? CConfirmHookupDlg::IDOK : CConfirmHookupDlg::IDCANCEL);
    }
}

TEST_F(CardWindowsAdapter, HookupWritesTheCardAndReportsItsSummaryAndPatient) {
    cardtest::CardDrives drives;
    // An empty path means that the image could not be made. The letter must be the one in the
    // injected drive table, or DetectCard has no card to find.
    ASSERT_FALSE(drives.AddFileCard('E', {}).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    card::CardSession session;
    ASSERT_TRUE(session.DetectCard());
    bool announced = false;
    ModalAnswerer answers;
    answers.Then([](wxDialog* w) {
        w->CallAfter([w] {
            static_cast<wxRadioButton*>(w->FindWindow(CRecordHookupDlg::kKind3x48))->SetValue(true);
            static_cast<wxTextCtrl*>(w->FindWindow(CRecordHookupDlg::kName))->SetValue("Qian Yu");
            Click(w, CRecordHookupDlg::kOk);
        });
        return wxID_NONE;
    });
    // The callback stores whether the window was alive when it was announced. A callback that
    // never runs leaves the flag false, so one check covers both failures.
    const shell::HookupOutcome out = windows_.RunHookupDialog(
        nullptr, session, nullptr, [&](const kit::WindowRef& ref) { announced = ref.Alive(); });
    EXPECT_TRUE(announced);
    EXPECT_TRUE(out.endedWithOk);
    // Asserted, because the summary and the reading back mean nothing after a failed write; the
    // error code is printed to tell why.
    ASSERT_TRUE(out.success) << out.errorCode;
    EXPECT_EQ(out.errorCode, 0u);
    EXPECT_EQ(out.patientName, u"Qian Yu");
    EXPECT_NE(out.summary.find(u"Qian Yu"), std::u16string::npos);
    // Closed before a second session opens the same card. The values checked below are then read
    // from the image, not from what the first session held in memory.
    session.Close();

    card::CardSession back;
    ASSERT_TRUE(back.DetectCard());
    ASSERT_TRUE(card::ReadAllCardFile(back));
    EXPECT_EQ(back.hookup.settings.kind, card::kKindThreeChannel48h);
    EXPECT_EQ(back.hookup.patient.texts[card::kTextName], u"Qian Yu");
}

TEST_F(CardWindowsAdapter, ACancelledHookupReportsNeitherOkNorASummary) {
    cardtest::CardDrives drives;
    ASSERT_FALSE(drives.AddFileCard('E', {}).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    card::CardSession session;
    ASSERT_TRUE(session.DetectCard());
    ModalAnswerer answers;
    answers.Then([](wxDialog* w) {
        w->CallAfter([w] { Click(w, CRecordHookupDlg::kCancel); });
        return wxID_NONE;
    });
    // The announcement callback is left empty here, so this call also requires that the dialog
    // runs without one.
    const shell::HookupOutcome out = windows_.RunHookupDialog(nullptr, session, nullptr, {});
    EXPECT_FALSE(out.endedWithOk);
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(out.summary.empty());
}

TEST_F(CardWindowsAdapter, AcquisitionReportsTheCompletedReadingAndItsEndCode) {
    ::ui::SelectDateFormatTable(1);
    cardtest::CardDrives drives;
    cardgen::FileCardSpec spec;
    spec.sampleBytes = 256 * 1024;
    const std::filesystem::path image = drives.AddFileCard('E', spec);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    {
        // The card has to be prepared before a recording can be put on it. The block ends this
        // session before the image file is written directly through its path.
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        ASSERT_TRUE(card::PrepareCardInit(s, 2));
    }
    ASSERT_TRUE(cardgen::RecordFileCard(image, cardgen::RegularRhythm(30000, 200, 800, 4, false)));
    const std::filesystem::path records = drives.dir() / "records";
    std::filesystem::create_directories(records);
    SetRecordFolder(os::FromUtf8(records.string()) + u"/");
    settings_.other.mainFreq = 0;
    CHolterRecordManager list;
    int refreshed = 0;
    std::vector<int> events;
    // Replaces the services from SetUp, now with the record list and two callbacks. These capture
    // locals by reference, so they may be called only while the test body runs.
    shell::InstallCardWindowServices(&settings_, nullptr, false, &list, {}, [&] { ++refreshed; },
                                     [&](int id, const RecordInfo*, const std::u16string&) { events.push_back(id); });

    card::CardSession session;
    ASSERT_TRUE(session.DetectCard());
    bool announced = false;
    ModalAnswerer answers;
    answers.Then([](wxDialog* w) {
        w->CallAfter([w] { Click(w, kit::ID_WIZNEXT); });
        return wxID_NONE;
    });
    // Answers are used in the order they were queued: the sheet takes the first, the box this one.
    // Here the returned value is the box's result, so the box is not shown.
    answers.Then([](wxDialog*) { return ::ui::IDOK; });  // the success box
    const shell::AcquisitionOutcome out = windows_.RunAcquisitionSheet(
        nullptr, session, nullptr, [&](const kit::WindowRef& ref) { announced = ref.Alive(); });
    EXPECT_TRUE(announced);
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(refreshed, 1);
    // The braces make a list holding the single value 14, not fourteen zeros, so a second event
    // fails the comparison just as a different id does.
    EXPECT_EQ(events, std::vector<int>{14});
    // Nothing pending proves that the success box really came; without it the second answer would
    // be left over.
    EXPECT_EQ(answers.Pending(), 0u);
}

// The record view's side as far as the card commands need it: every right, no boxes' owner.
struct CommandHost : shell::ICardCommandHost {
    wxWindow* BoxOwner() override { return nullptr; }
    bool HasCardCommandRight() override { return true; }
    uint32_t MiscFlag() override { return 0; }
    void LogRecordEvent(const std::u16string&, int32_t) override {}
    void SendFrameCommand(int) override {}
    bool IsMainWindowEnabled() override { return true; }
};

// Fixed answers, so the window's state stays the same from one polling step to the next and only
// the request file changes.
struct ShownRecordView : card::IGdtWindowState {
    bool IsRecordViewShown() const override { return true; }
    bool IsMainWindowEnabled() const override { return true; }
    bool IsMainWindowMinimised() const override { return false; }
};

// Looks for the dialog by its window name among the top-level windows, so it is true once the
// dialog object exists, even before it is shown. The read hook uses this to tell the dialog's read
// from the earlier ones of the polling.
bool HookupDialogBuilt() {
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == wxString::Format("dialog-%u", CRecordHookupDlg::kTemplate)) return true;
    return false;
}

// The practice software writes the request's last line while the hookup dialog reads it: the
// dialog does not open with fields the read could not fill; the polling's next look hands the
// request over whole, and one dialog shows the whole patient.
TEST_F(CardWindowsAdapter, ARequestThatGrowsWhileTheDialogReadsItShowsOneDialogWithTheWholePatient) {
    cardtest::CardDrives drives;
    ASSERT_FALSE(drives.AddFileCard('E', {}).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    {
        card::CardSession blank;
        ASSERT_TRUE(blank.DetectCard());
        ASSERT_TRUE(card::PrepareCardInit(blank, 2));
    }
    const std::filesystem::path folder = drives.dir() / "gdt";
    std::filesystem::create_directories(folder);
    DataInterfaceSettings dataInterface;
    card::CTQDataInterfaceManager manager(dataInterface);
    dataInterface.gdt.path = os::FromUtf8(folder.string());
    dataInterface.gdt.flag = 5;
    dataInterface.flags |= DataInterfaceSettings::kGdtEnabled;
    std::u16string name;
    // Fills name from the GDT settings, so the path and flag must be set before this call.
    card::GdtFilePath(dataInterface.gdt, name);
    const std::filesystem::path request = os::ToUtf8(name);
    // No length line: the polling takes the request once it kept its size for one step.
    std::ofstream(request, std::ios::binary) << "01380006302\r\n0133000P-77\r\n0143101Meier\r\n";
    settings_.misc->displayFlag &= ~0x180u;  // one name field, no birth date
    shell::InstallCardWindowServices(&settings_, &dataInterface.gdt, true, nullptr, {}, {}, {});

    bool grown = false;
    // The hook runs during reads of the request. It does nothing until the dialog exists, then
    // grows the file once; without the grown flag each later read would append the line again.
    card::SetGdtReadHookForTesting([&] {
        if (grown || !HookupDialogBuilt()) return;
        // Appending keeps the three lines already there. A GDT line starts with its own length,
        // line end included: 0133102Anna has 11 characters, plus CR and LF makes 13, hence 013.
        // Field 3102 carries the first name.
        std::ofstream(request, std::ios::binary | std::ios::app) << "0133102Anna\r\n";
        grown = true;
    });
    std::vector<std::u16string> shownNames;
    ModalAnswerer answers;
    // One dialog is expected, but three answers are queued: a surplus dialog is then cancelled and
    // its name recorded, so the test fails on the comparison instead of waiting for input.
    for (int i = 0; i < 3; ++i)
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&, w] {
                shownNames.push_back(kit::FromWx(static_cast<wxTextCtrl*>(w->FindWindow(CRecordHookupDlg::kName))->GetValue()));
                Click(w, CRecordHookupDlg::kCancel);
            });
            return wxID_NONE;
        });
    CommandHost host;
    shell::CCardCommands commands(host, windows_);
    ShownRecordView view;
    manager.SetServices(nullptr, &view, &commands);
    // The timer gets 2, 4 and so on up to 12. One step cannot be enough, since a request is taken
    // only after keeping its size for a step, and this one grows in between.
    for (int step = 1; step <= 6; ++step) manager.OnTimer(2 * step);
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    card::SetGdtReadHookForTesting({});

    EXPECT_TRUE(grown);
    // Checks number and content together: a dialog opened on the half-read request would have
    // added an entry without Anna.
    EXPECT_EQ(shownNames, std::vector<std::u16string>{u"Anna Meier"});
    EXPECT_FALSE(std::filesystem::exists(request)) << "the dialog took the request";
}

}  // namespace
