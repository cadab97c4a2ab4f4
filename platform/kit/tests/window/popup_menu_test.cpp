/*
 * Checks how popup menus are built, from a compiled resource or from a list of items, and what
 * tracking them returns. Items carry toolkit ids of their own, and the menu maps these back to the
 * program's ids, which are what callers and owner windows see. A PopupAnswerer stands in for the
 * user: queued commands are chosen in order, and a menu shown with none left counts as dismissed.
 * Separator clean-up is tested on a menu put together by hand.
 */
#include "kit/popup_menu.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "kit/kit_calls.h"
#include "kit/testing/popup_answerer.h"
#include "kit/testing/wx_test.h"
#include "rescomp/rc_compiler.h"

namespace {

using namespace kit;

constexpr char kScript[] = R"rc(
300 MENUEX
BEGIN
    POPUP "Record"
    BEGIN
        MENUITEM "Open", 5730
        MENUITEM SEPARATOR
        POPUP "Export"
        BEGIN
            MENUITEM "Archive", 7778
            MENUITEM "Zip", 141, MFT_STRING, MFS_GRAYED
        END
        MENUITEM "Marked", 32771, MFT_STRING, MFS_CHECKED
    END
END
)rc";

struct Owner {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "popup");
    ~Owner() { frame->Destroy(); }
};

TEST(PopupMenu, ResourceMenuBuildsWholeAndAnswersWithProgramIds) {
    const auto module = ResModule::Parse(rescomp::CompileRcText(kScript, ".").module);
    ASSERT_TRUE(module);
    // Index 0 picks the first popup, Record, so its four entries become the top level of the menu.
    auto menu = LoadPopupMenu(module.get(), ResName(300), 0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    const auto items = menu->GetMenuItems();
    EXPECT_EQ(items[0]->GetItemLabelText(), "Open");
    EXPECT_TRUE(items[1]->IsSeparator());
    ASSERT_TRUE(items[2]->IsSubMenu());
    wxMenu* sub = items[2]->GetSubMenu();
    ASSERT_EQ(sub->GetMenuItemCount(), 2u);
    EXPECT_FALSE(sub->GetMenuItems()[1]->IsEnabled());
    EXPECT_TRUE(items[3]->IsChecked());
    // No item keeps a program id inside the toolkit's reserved range.
    for (wxMenuItem* item : {items[0], items[3], sub->GetMenuItems()[0], sub->GetMenuItems()[1]}) {
        // 5730 lies between wxID_LOWEST (4999) and wxID_HIGHEST (5999), so that item must carry
        // another id, which ProgramId leads back to the program's.
        EXPECT_FALSE(item->GetId() >= wxID_LOWEST && item->GetId() <= wxID_HIGHEST) << item->GetId();
        EXPECT_NE(menu->ProgramId(item->GetId()), 0u);
    }
    // The top menu answers for items of its submenus too, so callers need not know where an item
    // sits.
    EXPECT_EQ(menu->ProgramId(sub->GetMenuItems()[0]->GetId()), 7778u);

    Owner owner;
    wxtest::PopupAnswerer answer;
    answer.ThenCommand(5730);
    answer.ThenCommand(7778);
    EXPECT_EQ(TrackKitPopupMenu(*menu, TPM_RETURNCMD, 10, 10, owner.frame), 5730u);
    EXPECT_EQ(TrackKitPopupMenu(*menu, TPM_RETURNCMD, 10, 10, owner.frame), 7778u);
    EXPECT_EQ(TrackKitPopupMenu(*menu, TPM_RETURNCMD, 10, 10, owner.frame), 0u);  // dismissed
    // The dismissed showing counts as offered too.
    EXPECT_EQ(answer.Offered(), 3);
}

TEST(PopupMenu, WithoutReturnCommandTheOwnerGetsTheProgramId) {
    Owner owner;
    int received = 0, events = 0;
    owner.frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
        received = e.GetId();
        ++events;
    });
    auto menu = BuildPopupMenu({MenuItem{0, 0, 5731, 0, u"Sinus", false, {}}});
    wxtest::PopupAnswerer answer;
    answer.ThenCommand(5731);
    // Without TPM_RETURNCMD the command is both sent to the owner and returned.
    EXPECT_EQ(TrackKitPopupMenu(*menu, 0, 0, 0, owner.frame), 5731u);
    EXPECT_EQ(received, 5731);
    EXPECT_EQ(TrackKitPopupMenu(*menu, 0, 0, 0, owner.frame), 0u);  // dismissed: nothing sent
    EXPECT_EQ(events, 1);
}

TEST(PopupMenu, StraySeparatorsGoAfterItemsWereTakenOut) {
    KitMenu menu;
    auto* sub = new wxMenu;
    sub->AppendSeparator();
    sub->Append(menu.MapCommand(3), "C");
    menu.AppendSeparator();
    menu.Append(menu.MapCommand(1), "A");
    menu.AppendSeparator();
    menu.AppendSeparator();
    menu.AppendSubMenu(sub, "Sub");
    menu.AppendSeparator();
    // The top level goes from "-A--Sub-" to "A-Sub": separators at either end go, and a run of
    // them shrinks to one. The submenu loses its leading one as well.
    DropStraySeparators(menu);
    std::string shape;
    for (wxMenuItem* i : menu.GetMenuItems()) shape += i->IsSeparator() ? "-" : i->GetItemLabelText().ToStdString();
    EXPECT_EQ(shape, "A-Sub");
    EXPECT_EQ(sub->GetMenuItemCount(), 1u);
}

TEST(PopupMenu, MissingOrWrongResourcesGiveNoMenu) {
    const auto module = ResModule::Parse(rescomp::CompileRcText(kScript, ".").module);
    ASSERT_TRUE(module);
    EXPECT_FALSE(LoadPopupMenu(module.get(), ResName(301), 0));
    EXPECT_FALSE(LoadPopupMenu(module.get(), ResName(300), 1));
    // Index -1 takes the resource as it stands, with Record as its single top entry.
    auto whole = LoadPopupMenu(module.get(), ResName(300), -1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetMenuItemCount(), 1u);
}

}  // namespace
