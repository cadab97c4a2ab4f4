/*
 * Follows one colour from the theme file to the background of a ribbon dialog: it is set, written,
 * reset in memory, loaded again and then read from the open dialog.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/testing/wx_test.h"
#include "ui/skin_dialog.h"
#include "ui/theme.h"
#include "ui/theme_sources.h"
#include "window_fixture.h"

namespace ui::wintest {
namespace {

TEST_F(LanguageWindows, RibbonDialogTakesItsBackgroundFromTheThemeFile) {
    InitThemeGlobals();
    InstallThemeSources();
    fs::create_directories(root_ / "Theme");
    SetThemeFilePath(root_ / "Theme" / "Default.tml");
    ASSERT_FALSE(LoadTheme());  // writes the defaults
    EXPECT_EQ(GetThemeColor(0) & 0xFF000000u, 0xFF000000u) << "entry 0 from the docking art";
    SetThemeColor(0x00563412, kThemeDlgLightBkgnd);  // RGB(0x12, 0x34, 0x56)
    ASSERT_TRUE(WriteDefaultThemeFile());
    // Overwrites the colour in memory, so that 0xFF123456 after the load must have come from the
    // file.
    SetDefaultThemeColors();
    ASSERT_TRUE(LoadTheme());
    ASSERT_EQ(GetThemeColor(kThemeDlgLightBkgnd), 0xFF123456u);

    kit::wxtest::ModalAnswerer answers;
    wxColour shown;
    answers.Then([&](wxDialog* w) {
        shown = w->GetBackgroundColour();
        return 1;
    });
    CXTPRibbonDialog dlg;
    dlg.DoModal();
    EXPECT_EQ(dlg.BackgroundColorref(), 0x00563412u);
    EXPECT_EQ(shown, wxColour(0x12, 0x34, 0x56));
    // The theme colours are global and would otherwise stay changed for later tests.
    InitThemeGlobals();
}

}  // namespace
}  // namespace ui::wintest
