// The other-settings page and its further dialog under Xvfb.
#include <stdlib.h>
#include <wx/choice.h>

#include <cstdlib>

#include "options_fixture.h"
#include "shell/ui/options_other_page.h"

namespace optionstest {
namespace {

using shell::CConfigOtherMoreSettingDlg;
using shell::CConfigOtherSettingPage;
using P = CConfigOtherSettingPage;

// Tests open page 10 on the settings prepared beforehand, drive its controls and check `miscFlag`,
// the host's counters or the written file after ApplyNow. The further dialog works on the page's
// block, so its edits reach `settings_` through Apply as well.
class OtherPageTest : public OptionsTest {
protected:
    void TearDown() override {
        // A test's action refers to that test's local variables, so it must not stay installed
        // after the test.
        shell::SetFileAssociationAction({});
        OptionsTest::TearDown();
    }
    P& Page() { return *sheet_->otherPage; }
    // The id must belong to a choice control; the cast is not checked.
    int Selection(uint32_t id) { return dynamic_cast<wxChoice*>(Page().Item(id))->GetSelection(); }
};

TEST_F(OtherPageTest, AnUnknownMainsFilterShowsOffAndIsStoredAsZero) {
    settings_->other.mainFreq = 7;
    Open(10);
    EXPECT_EQ(Selection(P::kIdMainFreq), 0);
    EXPECT_EQ(os::FromUtf8(dynamic_cast<wxChoice*>(Page().Item(P::kIdMainFreq))->GetString(0).utf8_string()),
              ui::LoadResStringCopy(461));
    // The page counts as modified right after opening, without a user's edit, so Apply stores the
    // repaired value.
    EXPECT_TRUE(Page().IsModified());
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(settings_->other.mainFreq, 0);
    EXPECT_TRUE(ConfigFileWritten());
}

TEST_F(OtherPageTest, AfterAcquisitionChoiceAndTrayIcon) {
    // 0x100 is the first after-acquisition choice and 0x40 the tray icon. 0x2 belongs to neither
    // and must survive.
    settings_->other.miscFlag = 0x100 | 0x40 | 0x2;
    Open(10);
    EXPECT_TRUE(Page().Item(P::kIdAfterAcqList)->IsEnabled());
    Choose(&Page(), P::kIdAfterAcqList, 1);
    Tick(&Page(), P::kIdTray, false);
    EXPECT_TRUE(sheet_->ApplyNow());
    // Choice 1 swaps 0x100 for 0x200 and the cleared tray box removes 0x40; 0x2 remains, giving
    // 0x202.
    EXPECT_EQ(settings_->other.miscFlag, 0x200u | 0x2);
    EXPECT_EQ(host_.tray, std::vector<bool>{false});  // the icon goes at once
    EXPECT_EQ(host_.watcher, 1);
    EXPECT_EQ(host_.display, 1);

    // The list follows the check box at once, without an Apply.
    Tick(&Page(), P::kIdAfterAcq, false);
    EXPECT_FALSE(Page().Item(P::kIdAfterAcqList)->IsEnabled());
}

TEST_F(OtherPageTest, ApplyWithoutChangesWritesNothing) {
    Open(10);
    Tick(&Page(), P::kIdMaxWindow, true);
    Tick(&Page(), P::kIdMaxWindow, false);  // modified, but the values are those stored
    EXPECT_TRUE(sheet_->ApplyNow());
    // Apply compares values rather than trusting the modified mark: no file is written and the
    // host is not called.
    EXPECT_FALSE(ConfigFileWritten());
    EXPECT_TRUE(host_.tray.empty());
    EXPECT_EQ(host_.display, 0);
}

TEST_F(OtherPageTest, FurtherDialogDefaultsClearTheFilterBits) {
    settings_->other.miscFlag = 0x2 | 0x10 | 0x400;
    Open(10);
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog* d) {
        // The modal window is a wxDialog; the program's dialog object behind it has to be looked
        // up.
        auto* dlg = dynamic_cast<CConfigOtherMoreSettingDlg*>(kit::KitDialog::FromWindow(d));
        EXPECT_NE(dlg, nullptr);
        // Ends the modal loop even on failure, so that the test does not hang.
        if (!dlg) return 2;
        EXPECT_FALSE(dlg->Item(CConfigOtherMoreSettingDlg::kIdBaseline)->IsShown());
        // The defaults clear 0x10 and 0x400. The baseline box is hidden, yet its bit 0x10 is
        // cleared too.
        dlg->OnCommand(CConfigOtherMoreSettingDlg::kIdDefaults);
        dlg->OnOK();
        return 1;
    });
    Click(&Page(), P::kIdMore);
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_TRUE(Page().IsModified());
    EXPECT_TRUE(sheet_->ApplyNow());
    // The two filter bits are gone and the unrelated 0x2 is kept.
    EXPECT_EQ(settings_->other.miscFlag, 0x2u);
}

TEST_F(OtherPageTest, AFailedAssociationIsToldAndSuccessIsSilent) {
    std::vector<bool> calls;
    bool succeed = true;
    // Captures by reference, so changing `succeed` later alters the result of the next call.
    shell::SetFileAssociationAction([&](bool reg) {
        calls.push_back(reg);
        return succeed;
    });
    Open(10);
    // Built directly instead of through the page's button, so the test can send it commands while
    // it is open.
    CConfigOtherMoreSettingDlg dlg(Page().Block(), &Page(), sheet_.get());
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog*) {
        // A second answerer for boxes raised while the dialog is open. None may appear after a
        // success.
        kit::wxtest::ModalAnswerer inner;
        dlg.OnCommand(CConfigOtherMoreSettingDlg::kIdRegister);
        EXPECT_EQ(inner.Answered(), 0);
        succeed = false;
        inner.Then(Box(ui::LoadResStringCopy(2196)));
        dlg.OnCommand(CConfigOtherMoreSettingDlg::kIdRemove);
        EXPECT_EQ(inner.Answered(), 1);
        return 2;
    });
    dlg.DoModal();
    // Register calls the action with true and remove with false, once each.
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// The further dialog's buttons reach the support library: in a temporary data folder the
// association is written, accepted by the desktop-file checker, and removed again.
TEST_F(OtherPageTest, AssociationRegisteredAndRemovedInATemporaryDataFolder) {
    const fs::path data = dir_ / "xdg";
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer getenv returned. Afterwards `old`
    // just tells whether the variable was set.
    const std::string saved = old ? old : "";
    // Must come before the buttons are pressed, or the association would go into the user's own
    // data folder.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    Open(10);
    CConfigOtherMoreSettingDlg dlg(Page().Block(), &Page(), sheet_.get());
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog*) {
        kit::wxtest::ModalAnswerer none;
        dlg.OnCommand(CConfigOtherMoreSettingDlg::kIdRegister);
        EXPECT_EQ(none.Answered(), 0);
        int desktopFiles = 0;
        for (const auto& e : fs::directory_iterator(data / "applications")) {
            if (e.path().extension() != ".desktop") continue;
            ++desktopFiles;
            // The path is put in single quotes for the shell, and the checker's output is dropped;
            // its exit code is what counts.
            const std::string cmd = "desktop-file-validate '" + e.path().string() + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << e.path();
        }
        // Without this the loop would also pass for a folder holding no desktop file.
        EXPECT_GT(desktopFiles, 0);
        dlg.OnCommand(CConfigOtherMoreSettingDlg::kIdRemove);
        EXPECT_EQ(none.Answered(), 0);
        // The folder itself must still exist after the removal, as directory_iterator throws for a
        // missing one.
        for (const auto& e : fs::directory_iterator(data / "applications"))
            EXPECT_NE(e.path().extension(), ".desktop") << e.path();
        return 2;
    });
    dlg.DoModal();
    // An unset variable is not the same as an empty one, so it is removed again rather than set to
    // an empty text.
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace optionstest
