// A dialog with the in-house controls, saved as a picture for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/dialog.h>

#include <chrono>
#include <filesystem>

#include "kit/testing/wx_test.h"
#include "ui/auto_complete_list.h"
#include "ui/phrase_edit.h"
#include "ui/simple_statics.h"
#include "ui/tq_combo_box.h"
#include "ui/tq_list_box.h"

namespace ui::wintest {
namespace {

// build/<kind>/screenshots, beside the folder of the test binaries.
std::filesystem::path ScreenshotFolder() {
    // With an error code given, read_symlink reports failure there and does not throw, so the
    // fallback below can be chosen.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Two steps up from the executable: build/debug/tests/app gives build/debug/screenshots. If
    // the link can't be read, the system's temporary folder is used.
    auto folder = (ec ? std::filesystem::temp_directory_path() : exe.parent_path().parent_path()) / "screenshots";
    // An existing folder is no error, so repeated runs share it.
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// Only the creation of the controls and the saving of the file are checked. Whether the picture
// looks right is left to the person viewing it, so a drawing mistake does not fail this test.
TEST(ControlsScreenshot, TestDialogIsSaved) {
    auto* dlg = new wxDialog(nullptr, wxID_ANY, "Controls", wxPoint(0, 0), wxSize(460, 400));
    dlg->SetBackgroundColour(wxColour(0xE2, 0xEF, 0xFF));
    auto* heading = new CSimpleTextStatic;
    ASSERT_TRUE(heading->Create(dlg, 1500, wxRect(10, 10, 430, 22), wxString::FromUTF8("基本设置")));
    auto* label = new CSimpleStatic;
    ASSERT_TRUE(label->Create(dlg, 1501, wxRect(10, 40, 120, 48), wxString::FromUTF8("分析标准\nStandard")));
    auto* combo = new CTQComboBox(true);
    ASSERT_TRUE(combo->Create(CTQComboBox::CBS_DROPDOWNLIST, wxRect(140, 50, 200, 24), dlg, 1502));
    combo->SetTextOffsetPercent(10, 0);
    // The literals are UTF-8 bytes; FromUTF8 keeps them readable whatever the locale of the
    // machine is.
    for (const char* s : {"男", "女", "未知"}) combo->Append(wxString::FromUTF8(s));
    combo->SetSelection(0);
    auto* left = new CTQListBox;
    auto* right = new CTQListBox;
    ASSERT_TRUE(left->Create(dlg, 1503, wxRect(10, 100, 205, 110)));
    ASSERT_TRUE(right->Create(dlg, 1504, wxRect(235, 100, 205, 110)));
    for (auto* l : {left, right})
        for (const char* s : {"Hospital", "Department", "Physician"}) l->Append(s);
    // Grouping takes an array and its length, and both lists must have been created before.
    CTQListBox* pair[] = {left, right};
    ASSERT_TRUE(GroupListBoxes(pair, 2));
    left->Activate();
    auto* conclusion = new CCDGEdit;
    ASSERT_TRUE(conclusion->Create(dlg, 1505, wxRect(10, 220, 430, 60)));
    conclusion->SetValue(wxString::FromUTF8("窦性心律，偶发室早。"));
    auto* field = new wxTextCtrl(dlg, 1506, "Ent", wxPoint(10, 290), wxSize(200, 24));
    dlg->Show();
    dlg->Raise();
    // Painted once the heading drew itself.
    kit::wxtest::PumpUntil([&] { return heading->FrameFixed(); }, 200000);
    // Made only now because the list opens at the field's place on the screen, which is settled
    // once the dialog is shown.
    auto* suggest = new CAutoCompleteListBox;
    ASSERT_TRUE(suggest->AttachEdit(field));
    suggest->SetItems({u"Entry A", u"Entry B", u"Entry C", u"Entry D"});
    suggest->ShowAllItems();
    suggest->SetCurSel(1);
    // The toolkit hands its drawing to the display a little later than it paints.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // Nothing can be asked about the display's progress, so this always pumps for the full half
    // second. The count is large enough to leave the end to the clock.
    kit::wxtest::PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 100000000);

    // The name is fixed, so a new run replaces the picture of the one before.
    const auto path = ScreenshotFolder() / "ui_controls.png";
    EXPECT_TRUE(kit::wxtest::SaveWindowPng(dlg, path.string()));
    EXPECT_TRUE(std::filesystem::exists(path));
    // The list is closed while the field it is attached to still exists; destroying the dialog
    // takes the field away.
    suggest->HidePopup();
    dlg->Destroy();
}

}  // namespace
}  // namespace ui::wintest
