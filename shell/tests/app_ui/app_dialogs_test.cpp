// The about box and the crash dialog, built from the built-in (Chinese) templates and from
// the English library's, answered through the modal-dialog hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kit/testing/wx_test.h"
#include "os/text.h"
#include "os_testing/temp_folder.h"
#include "shell/app/about_dialog.h"
#include "shell/app/program_version.h"
#include "shell/app/unhandled_exception_dialog.h"
#include "ui/api_hooks.h"
#include "ui/language.h"

namespace fs = std::filesystem;

namespace {

class AppDialogs : public ::testing::TestWithParam<const char16_t*> {
protected:
    void SetUp() override {
        fs::create_directories(root_.path / "Lang");
        fs::copy_file(fs::path(HW_LANG_DIR) / "English.dll", root_.path / "Lang" / "English.dll");
        ui::ResetLanguageState();
        ui::EnsureBuiltinResources();
        ui::LanguageEnvironment env;
        env.appFolder = [this] { return root_.path; };
        env.userUILanguage = [] { return uint16_t(2052); };
        ui::SetLanguageEnvironment(env);
        ASSERT_TRUE(ui::ScanLanguageDlls());
        // Chinese is the built-in language: no library is selected for it.
        if (std::u16string(GetParam()) != u"Chs") {
            ASSERT_TRUE(ui::SelectLanguageByAbbr(GetParam()));
        }
        ASSERT_TRUE(ui::InstallApiHooks(hooks_));
    }
    void TearDown() override {
        ui::RemoveApiHooks(hooks_);
        ui::ResetLanguageState();
        ui::SetLanguageEnvironment({});
    }
    // Through the dialog object: the toolkit cannot take every template id as a window id.
    static std::u16string Label(wxDialog* dialog, int id) {
        kit::KitDialog* d = kit::KitDialog::FromWindow(dialog);
        wxWindow* w = d ? d->Item(id) : nullptr;
        return w ? os::FromUtf8(w->GetLabel().utf8_string()) : u"<none>";
    }
    static bool Shown(wxDialog* dialog, int id) {
        kit::KitDialog* d = kit::KitDialog::FromWindow(dialog);
        wxWindow* w = d ? d->Item(id) : nullptr;
        return w && w->IsShown();
    }
    // Shows the dialog for real, keeps a picture of it and ends it with `result`.
    static int ShootAndEnd(wxDialog* w, const char* what, int result) {
        w->CallAfter([w, what, result] {
            // The toolkit hands its drawing to the display a little after it paints.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            kit::wxtest::PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 100000000);
            fs::create_directories(HW_SCREENSHOT_DIR);
            kit::wxtest::SaveWindowPng(w, std::string(HW_SCREENSHOT_DIR) + "/" + what + "_" +
                                              os::ToUtf8(GetParam()) + ".png");
            // Only the dialog this answer was given, while its loop still runs: under load a
            // call can outlive its dialog, and the next one may be built at the same address.
            if (kit::KitDialog* d = kit::KitDialog::FromWindow(w); d && w->IsModal()) d->EndDialog(result);
        });
        return wxID_NONE;
    }

    os_testing::TempFolder root_;
    ui::ApiHookList hooks_;
};

TEST_P(AppDialogs, AboutBoxNamesVersionAndBuild) {
    const bool chinese = std::u16string(GetParam()) == u"Chs";
    kit::wxtest::ModalAnswerer answers;
    std::u16string product, note, caption;
    answers.Then([&](wxDialog* w) {
        product = Label(w, shell::app::CAboutDlg::kIdProduct);
        note = Label(w, shell::app::CAboutDlg::kIdNote);
        caption = os::FromUtf8(w->GetTitle().utf8_string());
        return ShootAndEnd(w, "about", kit::KitDialog::IDOK);
    });
    shell::app::CAboutDlg about;
    EXPECT_EQ(about.DoModal(), kit::KitDialog::IDOK);
    EXPECT_EQ(product, u"Cardovex Station 1.4.1.4 (Build " + shell::app::ProgramBuildText() + u")");
    EXPECT_EQ(caption, chinese ? u"关于 Cardovex Station" : u"About Cardovex Station");
    EXPECT_EQ(note, chinese ? u"动态心电图分析工作站" : u"Holter ECG analysis workstation");
}

TEST_P(AppDialogs, CrashDialogAsksForTheRestartAndKeepsTheIconPlace) {
    const bool chinese = std::u16string(GetParam()) == u"Chs";
    for (int answer : {kit::KitDialog::IDOK, kit::KitDialog::IDCANCEL}) {
        kit::wxtest::ModalAnswerer answers;
        std::u16string question;
        bool iconShown = true;
        answers.Then([&](wxDialog* w) {
            question = Label(w, shell::app::CUnhandledExceptionDlg::kIdQuestion);
            iconShown = Shown(w, shell::app::CUnhandledExceptionDlg::kIdIconPlace);
            return ShootAndEnd(w, "crash", answer);
        });
        shell::app::CUnhandledExceptionDlg dialog;
        EXPECT_EQ(dialog.DoModal(), answer);
        EXPECT_EQ(question, chinese ? u"请确认是否重新启动当前程序?" : u"Do you want to restart the program?");
        EXPECT_FALSE(iconShown);
        EXPECT_GT(dialog.IconRect().width, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, AppDialogs, ::testing::Values(u"Chs", u"Enu"),
                         [](const auto& info) { return os::ToUtf8(info.param); });

}  // namespace
