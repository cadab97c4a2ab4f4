/*
 * Compiles a small resource script, registers it as the built-in module and checks the dialogs
 * made from its template. One test builds a plain wxDialog and looks its controls up by template
 * id; another runs a KitDialog modally, with queued answers taking the user's place. The fixture
 * registers the module before each of these tests, since both name template 300 by number alone.
 * The unit conversion is tested apart and needs no resources.
 */
#include "kit/dialog_builder.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kit/kit_calls.h"
#include "kit/kit_dialog.h"
#include "kit/testing/wx_test.h"
#include "rescomp/rc_compiler.h"

namespace {

using namespace kit;

constexpr char kScript[] = R"(#pragma code_page(65001)
LANGUAGE 0x04, 0x02
300 DIALOGEX 0, 0, 200, 80
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "测试"
FONT 9, "MS Shell Dlg", 400, 0, 0x86
BEGIN
    LTEXT           "名称:", 1000, 7, 9, 40, 8
    EDITTEXT        1001, 50, 7, 100, 14, ES_AUTOHSCROLL
    COMBOBOX        1002, 50, 26, 100, 60, CBS_DROPDOWNLIST | WS_TABSTOP
    CONTROL         "", 1003, "msctls_progress32", WS_BORDER, 7, 44, 186, 10
    CONTROL         "选项", 1004, "Button", BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED, 7, 60, 60, 10
    CONTROL         "", 1005, "OwnClass", 0, 160, 7, 30, 30
    DEFPUSHBUTTON   "确定", 1, 90, 60, 50, 14
    PUSHBUTTON      "取消", 2, 143, 60, 50, 14
    LTEXT           "高位", 45920, 7, 70, 40, 8
    LTEXT           "静态", 65535, 50, 70, 40, 8
END
300 DLGINIT
BEGIN
    1002, WIN16_CB_ADDSTRING, "AB"
    1002, WIN16_CB_ADDSTRING, "CD"
END
)";

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto out = rescomp::CompileRcText(kScript, ".");
        // A failed assertion here keeps the test body from running, so no test goes on without its
        // template.
        ASSERT_TRUE(RegisterBuiltinModule(out.module));
    }
};

TEST_F(DialogTest, TemplateBecomesADialogWithItsControlsAtTheirIds) {
    DialogTemplate tmpl;
    ASSERT_TRUE(LoadDialogTemplate(ResName(uint16_t(300)), tmpl));
    wxDialog dlg;
    DialogBuildOptions options;
    // A null answer leaves the item to the builder: 1003 becomes a gauge through its class
    // msctls_progress32, while 1005 has a class of the test's own and is a gauge only through this
    // factory.
    options.factory = [](wxWindow* parent, const DialogItem& item, const wxRect& r) -> wxWindow* {
        if (item.id != 1005) return nullptr;
        return new wxGauge(parent, int(item.id), 10, r.GetPosition(), r.GetSize());
    };
    ASSERT_TRUE(BuildDialog(dlg, nullptr, tmpl, options));
    EXPECT_EQ(dlg.GetTitle(), wxString::FromUTF8("测试"));
    // The logical dialog face is the system's UI face.
    EXPECT_EQ(dlg.GetFont().GetFaceName(), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName());
    EXPECT_EQ(dlg.GetFont().GetPointSize(), 9);
    // The expected pixels come from the dialog's own font, so the checks do not depend on the
    // metrics of the installed face.
    const wxSize base = DialogBaseUnits(dlg.GetFont());
    // The template's 200 x 80 units measure the client area, without caption and frame.
    EXPECT_EQ(dlg.GetClientSize(), DialogUnitsToPixels(0, 0, 200, 80, base).GetSize());

    EXPECT_NE(dynamic_cast<wxStaticText*>(dlg.FindWindow(1000)), nullptr);
    EXPECT_NE(dynamic_cast<wxTextCtrl*>(dlg.FindWindow(1001)), nullptr);
    EXPECT_NE(dynamic_cast<wxChoice*>(dlg.FindWindow(1002)), nullptr);
    EXPECT_NE(dynamic_cast<wxGauge*>(dlg.FindWindow(1003)), nullptr);
    EXPECT_NE(dynamic_cast<wxGauge*>(dlg.FindWindow(1005)), nullptr);  // from the factory
    auto* check = dynamic_cast<wxCheckBox*>(dlg.FindWindow(1004));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->IsEnabled());
    auto* ok = dynamic_cast<wxButton*>(dlg.FindWindow(1));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), wxString::FromUTF8("确定"));
    EXPECT_EQ(ok->GetPosition(), DialogUnitsToPixels(90, 60, 50, 14, base).GetPosition());
    EXPECT_EQ(ok->GetSize(), DialogUnitsToPixels(90, 60, 50, 14, base).GetSize());

    // Ids beyond what the toolkit takes as window ids are still found by their template id.
    auto* high = dynamic_cast<wxStaticText*>(FindControl(dlg, 45920));
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->GetLabel(), wxString::FromUTF8("高位"));
    // 65535 is -1 as a signed 16-bit number, the value of wxID_ANY, and still has to find its
    // control.
    EXPECT_NE(FindControl(dlg, 65535), nullptr);
    EXPECT_EQ(FindControl(dlg, 45921), nullptr);
}

// Results go to the nearest pixel: 38 * 13 / 8 = 61.75 gives 62 and 302 * 7 / 4 = 528.5 gives 529,
// while 7 * 7 / 4 = 12.25 gives 12.
TEST(DialogUnits, ConvertWithTheBaseUnits) {
    // 4 horizontal units per average character width, 8 vertical per character height.
    EXPECT_EQ(DialogUnitsToPixels(4, 8, 316, 38, wxSize(6, 13)), wxRect(6, 13, 474, 62));
    EXPECT_EQ(DialogUnitsToPixels(7, 18, 302, 16, wxSize(7, 16)), wxRect(12, 36, 529, 32));
}

class Probe : public KitDialog {
public:
    Probe() : KitDialog(300) {}
    bool OnInitDialog() override {
        ++inits;
        return true;
    }
    int inits = 0;
};

TEST_F(DialogTest, ModalDialogIsAnsweredByTheTestHookAndCanBeShownAgain) {
    wxtest::ModalAnswerer answers;
    Probe dlg;
    std::vector<wxString> combo;
    answers.Then([&](wxDialog* w) {
        EXPECT_EQ(KitDialog::FromWindow(w), &dlg);
        auto* c = dynamic_cast<wxChoice*>(w->FindWindow(1002));
        // Without the choice the list stays empty and the comparison after DoModal fails, instead
        // of this callback crashing.
        if (c)
            for (const wxString& s : c->GetStrings()) combo.push_back(s);
        // The OK button ends the dialog with IDOK, as a click would.
        wxCommandEvent click(wxEVT_BUTTON, 1);
        w->FindWindow(1)->GetEventHandler()->ProcessEvent(click);
        return KitDialog::IDOK;
    });
    // Answers are used in the order they were queued, so this one belongs to the second DoModal.
    answers.Then([](wxDialog*) { return KitDialog::IDCANCEL; });
    EXPECT_EQ(dlg.DoModal(), KitDialog::IDOK);
    EXPECT_EQ(combo, (std::vector<wxString>{"AB", "CD"}));  // dialog-init data
    EXPECT_EQ(dlg.Window(), nullptr);
    EXPECT_EQ(dlg.DoModal(), KitDialog::IDCANCEL);
    // The window is gone after each run, so the second showing builds it again and runs the setup
    // once more.
    EXPECT_EQ(dlg.inits, 2);
    EXPECT_EQ(answers.Pending(), 0u);

    KitDialog missing(999);
    EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
