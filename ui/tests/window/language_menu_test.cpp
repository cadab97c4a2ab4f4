/*
 * Writes a language library from a resource script, selects it, and checks that a menu loaded by
 * number carries that library's words and that the pop-up call returns the chosen command.
 */
#include "ui/language_menu.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "kit/kit_calls.h"
#include "kit/testing/popup_answerer.h"
#include "window_fixture.h"

namespace ui::wintest {
namespace {

constexpr char kMenuLibrary[] = R"(#pragma code_page(65001)
LANGUAGE 0x10, 0x01
STRINGTABLE
BEGIN
    100 "Ita"
    119 "35216"
    120 "Italiano"
END
300 MENUEX
BEGIN
    POPUP "Diagnosi"
    BEGIN
        MENUITEM "Ritmo sinusale", 5730
        MENUITEM SEPARATOR
        MENUITEM "Apri", 141
    END
END
)";

TEST_F(LanguageWindows, MenusComeFromTheCurrentLibraryThroughTheDetour) {
    WriteLibrary("Italiano.dll", kMenuLibrary);
    Select(u"Ita");
    Install();  // the language layer's detour of the pop-up call is in the path
    auto menu = LoadLanguageMenu(kit::ResName(300));
    ASSERT_TRUE(menu);
    // What comes back is the content of the script's one POPUP, not the level above it: two items
    // and the separator make 3.
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(menu->GetMenuItems()[0]->GetItemLabelText(), "Ritmo sinusale");

    auto* frame = new wxFrame(nullptr, wxID_ANY, "menu");
    kit::wxtest::PopupAnswerer answer;
    answer.ThenCommand(5730);
    EXPECT_EQ(kit::TrackKitPopupMenu(*menu, kit::TPM_RETURNCMD, 0, 0, frame), 5730u);
    frame->Destroy();

    EXPECT_FALSE(LoadLanguageMenu(kit::ResName(301)));  // in neither module
}

}  // namespace
}  // namespace ui::wintest
