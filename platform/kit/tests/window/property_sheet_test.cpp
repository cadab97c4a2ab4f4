// Wizard sheets of template pages, the date-time picker and the animation of templates, and
// the filtered edit.
#include "kit/property_sheet.h"

#include <gtest/gtest.h>
#include <wx/animate.h>

#include <filesystem>
#include <fstream>

#include "kit/bitmap_resource.h"
#include "kit/date_time_picker.h"
#include "kit/filtered_edit.h"
#include "kit/kit_calls.h"
#include "kit/testing/wx_test.h"
#include "os/text.h"
#include "rescomp/rc_compiler.h"

namespace {

using namespace kit;
namespace fs = std::filesystem;

// Pages 400 and 401 differ in size on purpose, for the check that both fill the same page area.
// Picker 1010 has the style bit 0x2 that 1011 lacks, and only 1010 can show that it holds no date.
constexpr char kScript[] = R"(#pragma code_page(65001)
LANGUAGE 0x04, 0x02
400 DIALOGEX 0, 0, 200, 80
STYLE DS_SETFONT | WS_CHILD | WS_CAPTION
CAPTION "向导"
FONT 9, "MS Shell Dlg", 400, 0, 0x86
BEGIN
    EDITTEXT        1001, 7, 7, 100, 14, ES_AUTOHSCROLL
END
401 DIALOGEX 0, 0, 220, 90
STYLE DS_SETFONT | WS_CHILD | WS_CAPTION
CAPTION "向导"
FONT 9, "MS Shell Dlg", 400, 0, 0x86
BEGIN
    LTEXT           "二", 1002, 7, 7, 100, 8
END
402 DIALOGEX 0, 0, 200, 80
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
FONT 9, "MS Shell Dlg", 400, 0, 0x86
BEGIN
    CONTROL         "", 1010, "SysDateTimePick32", 0x2 | WS_TABSTOP, 7, 7, 100, 12
    CONTROL         "", 1011, "SysDateTimePick32", WS_TABSTOP, 7, 24, 100, 12
    CONTROL         "", 1012, "SysAnimate32", 0x2, 7, 40, 40, 20
END
129 GIF "anim.gif"
)";

// Two frames of 2 x 2 pixels.
const uint8_t kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0xF1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xFF, 0x0B, 0x4E, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2E,
    0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x44, 0x18, 0x14, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x0C, 0x88, 0x14, 0x00, 0x3B};

class KitTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path dir = fs::path(::testing::TempDir()) / "kit_sheet";
        fs::create_directories(dir);
        // The script names anim.gif, so the file must exist before the script is compiled with
        // this directory. The stream is a temporary: it is flushed and closed at the end of this
        // statement.
        std::ofstream(dir / "anim.gif", std::ios::binary).write(reinterpret_cast<const char*>(kGif), sizeof kGif);
        const auto out = rescomp::CompileRcText(kScript, dir.string());
        ASSERT_TRUE(RegisterBuiltinModule(out.module));
    }
};

// A page that says which buttons work, refuses Next while told to, and answers Cancel.
class Page : public KitPropertyPage {
public:
    Page(uint32_t id, uint32_t buttons) : KitPropertyPage(id), buttons_(buttons) {}
    bool OnInitDialog() override {
        ++inits;
        return true;
    }
    // The button mask is posted, not set at once, so it takes effect only when the sheet's loop
    // handles the message. A test has to pump until the mask changes before it reads the buttons.
    bool OnSetActive() override {
        Sheet()->Ref().Post(PSM_SETWIZBUTTONS, 0, buttons_);
        return true;
    }
    // -1 keeps the sheet on this page; 0 lets it go on to the next one.
    intptr_t OnWizardNext() override { return stay ? -1 : 0; }
    bool OnQueryCancel() override {
        ++cancelAsked;
        return allowCancel;
    }
    int inits = 0, cancelAsked = 0;
    // By default a page lets Next through and refuses Cancel.
    bool stay = false, allowCancel = false;

private:
    uint32_t buttons_;
};

struct Buttons {
    bool back, next, finishShown, finish;
};
// Next counts as working only when it is both shown and enabled. Finish has a field for each,
// because PSWIZB_DISABLEDFINISH shows the button but leaves it disabled.
Buttons Read(KitPropertySheet& s) {
    return {s.Button(ID_WIZBACK)->IsEnabled(), s.Button(ID_WIZNEXT)->IsShown() && s.Button(ID_WIZNEXT)->IsEnabled(),
            s.Button(ID_WIZFINISH)->IsShown(), s.Button(ID_WIZFINISH)->IsEnabled()};
}

TEST_F(KitTemplates, WizardButtonsFollowThePagesAndEveryWayOutAsksThePage) {
    // The sheet is given pointers to the pages, so they are declared before it and outlive it.
    Page one(400, PSWIZB_NEXT), two(401, PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
    KitPropertySheet sheet;
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    sheet.SetWizardMode();
    wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        // The steps are queued to run inside the sheet's modal loop, where posted messages are
        // handled. The dialog pointer is captured by value because it is a parameter of the outer
        // callback, which has returned by then; the locals taken by reference live until DoModal
        // returns.
        w->CallAfter([&, w] {
            wxtest::PumpUntil([&] { return sheet.WizardButtons() == PSWIZB_NEXT; });
            EXPECT_EQ(w->GetTitle(), wxString::FromUTF8("向导"));
            EXPECT_EQ(two.inits, 0) << "pages are built when first shown";
            Buttons b = Read(sheet);
            EXPECT_TRUE(!b.back && b.next && !b.finishShown);
            one.stay = true;
            sheet.PressButton(ID_WIZNEXT);
            EXPECT_EQ(sheet.GetActiveIndex(), 0);
            one.stay = false;
            sheet.PressButton(ID_WIZNEXT);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
            EXPECT_EQ(two.inits, 1);
            // The smaller page fills the page area as the larger one does, down to the buttons.
            EXPECT_EQ(one.Window()->GetSize(), two.Window()->GetSize());
            // Page two posts its own mask when it becomes active; until that arrives the sheet
            // still has page one's.
            wxtest::PumpUntil([&] { return sheet.WizardButtons() != PSWIZB_NEXT; });
            b = Read(sheet);
            EXPECT_TRUE(b.back && !b.next && b.finishShown && !b.finish);

            // Cancel, Escape and the close box all ask the page; it refuses here.
            sheet.PressButton(KitDialog::IDCANCEL);
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            w->GetEventHandler()->ProcessEvent(escape);
            // Close is not forced, so the sheet may turn it down. This is the third request, after
            // the button and Escape, and the sheet must still be modal afterwards.
            w->Close();
            EXPECT_EQ(two.cancelAsked, 3);
            EXPECT_TRUE(w->IsModal());
            // Without the Close entry the close box is no way out at all.
            sheet.RemoveCloseEntry();
            w->Close();
            EXPECT_EQ(two.cancelAsked, 3);
            two.allowCancel = true;
            sheet.PressButton(KitDialog::IDCANCEL);
        });
        // No ending code is given here; the result of DoModal comes from the last Cancel in the
        // queued steps.
        return wxID_NONE;
    });
    EXPECT_EQ(sheet.DoModal(), KitDialog::IDCANCEL);
    // Only the active page is asked, and page one was never active when a cancel came.
    EXPECT_EQ(one.cancelAsked, 0);
}

// Quoted text is copied without its quotes, and a percent sign in it is doubled so that strftime
// prints it as it is. Case and length matter: MM is the month and mm the minute, HH the 24-hour
// and hh the 12-hour clock, yyyy the full year and yy two digits. Other characters, such as the
// double space, stay.
TEST(PickerFormat, WindowsTokensBecomeStrftime) {
    const struct {
        const char16_t* picker;
        const char* strftime;
    } cases[] = {{u"yyyy'-'MM'-'dd HH':'mm", "%Y-%m-%d %H:%M"},
                 {u"yyyy-MM-dd  HH:mm:ss", "%Y-%m-%d  %H:%M:%S"},
                 {u"dd/MM/yy hh:mm tt", "%d/%m/%y %I:%M %p"},
                 {u"'100%' d", "100%% %d"}};
    for (const auto& c : cases) EXPECT_EQ(PickerFormatToStrftime(c.picker), c.strftime) << c.strftime;
}

TEST_F(KitTemplates, PickersAndAnimationsComeFromTheTemplate) {
    DialogTemplate tmpl;
    ASSERT_TRUE(LoadDialogTemplate(ResName(uint16_t(402)), tmpl));
    wxDialog dlg;
    // No factory is given, so the builder itself has to know the picker and animation classes.
    ASSERT_TRUE(BuildDialog(dlg, nullptr, tmpl, {}));
    auto* none = dynamic_cast<DateTimePicker*>(dlg.FindWindow(1010));
    auto* plain = dynamic_cast<DateTimePicker*>(dlg.FindWindow(1011));
    ASSERT_TRUE(none && plain);
    EXPECT_TRUE(none->ShowsNone());
    EXPECT_FALSE(plain->ShowsNone());

    int changes = 0;
    none->Bind(EVT_KIT_DATETIME_CHANGED, [&](wxCommandEvent&) { ++changes; });
    none->SetFormat(u"yyyy'-'MM'-'dd HH':'mm");
    none->SetValue(wxDateTime(5, wxDateTime::Jun, 2024, 8, 7));
    EXPECT_EQ(none->DisplayText(), u"2024-06-05 08:07");
    none->SetFormat(u" ");  // the blank format hides the date it holds
    EXPECT_EQ(none->DisplayText(), u" ");
    EXPECT_TRUE(none->GetValue().IsValid());
    none->SetValue(wxDateTime());  // show-none: no date
    EXPECT_FALSE(none->GetValue().IsValid());
    plain->SetValue(wxDateTime());  // a picker without the check box always holds a date
    EXPECT_TRUE(plain->GetValue().IsValid());
    // The two SetValue and two SetFormat calls on this picker raised no event; the handler is not
    // bound to the other picker.
    EXPECT_EQ(changes, 0) << "only the user's changes are announced";

    // The blank format is still set, so a real one is needed before text is committed.
    none->SetFormat(u"yyyy'-'MM'-'dd");
    // Text that is no date is refused, and the picker keeps what it held, here no date.
    EXPECT_FALSE(none->CommitText(u"not a date"));
    EXPECT_FALSE(none->GetValue().IsValid());
    EXPECT_TRUE(none->CommitText(u"1961-11-30"));
    EXPECT_EQ(none->GetValue().Format("%Y-%m-%d"), "1961-11-30");
    none->SetChecked(false);
    EXPECT_FALSE(none->GetValue().IsValid());
    // The accepted text and the cleared check each count as a user's change; the refused text
    // announced nothing.
    EXPECT_EQ(changes, 2);

    // The cast goes to the base class, so either the native or the generic animation control will
    // do.
    auto* anim = dynamic_cast<wxAnimationCtrlBase*>(dlg.FindWindow(1012));
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(LoadAnimationResource(*anim, BuiltinModule(), ResName(uint16_t(129))));
    EXPECT_TRUE(anim->GetAnimation().IsOk());
    EXPECT_EQ(anim->GetAnimation().GetSize(), wxSize(2, 2));
    EXPECT_TRUE(anim->Play());
    // The script has no resource 130, so the load reports failure.
    EXPECT_FALSE(LoadAnimationResource(*anim, BuiltinModule(), ResName(uint16_t(130))));
}

TEST_F(KitTemplates, FilteredEditKeepsOnlyTheGivenCharactersUpToTheLength) {
    wxDialog dlg(nullptr, wxID_ANY, "t");
    // The dialog is the parent and deletes the edit, so the test does not.
    auto* edit = new FilteredEdit(&dlg, 100, wxRect(0, 0, 80, 20));
    edit->SetFilter(u"OK", 2);
    std::vector<wxString> seen;
    edit->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
        seen.push_back(edit->GetValue());
        e.Skip();
    });
    const struct {
        const char* set;
        const char* kept;
    } cases[] = {{"OK", "OK"}, {"ok", ""}, {"OKK", "OK"}, {"xOyK", "OK"}, {"K", "K"}};
    // The filter is case-sensitive, so "ok" leaves nothing. Characters are dropped before the
    // length is counted: "xOyK" gives "OK", where cutting to two first would leave only "O". Fewer
    // characters than the limit are fine, as "K" shows.
    for (const auto& c : cases) {
        edit->SetValue(c.set);
        EXPECT_EQ(edit->GetValue(), c.kept) << c.set;
        // The list is never cleared between cases, so its last entry is the one to compare; the
        // assertion keeps back() off an empty list.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.kept) << "handlers see the cut text";
    }
}

}  // namespace
