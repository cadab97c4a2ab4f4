// The folder picker under Xvfb: captions, the classic picker answered through the modal
// hook, the system picker through the test seam.
#include "ui/folder_dialog.h"

#include <stdlib.h>
#include <wx/button.h>
#include <wx/dirctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/osclass.h"
#include "kit/testing/wx_test.h"
#include "os/text.h"

namespace ui {
namespace {

// Gives each test a temporary folder holding a subfolder and a plain file, and English as the
// message language. The OS class, the picker seam and the captions are set through free functions
// and outlive a test, so TearDown puts all three back before it deletes the folder.
class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a
        // writable buffer, and t is the real path only after the call.
        std::string t = ::testing::TempDir() + "folderXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        std::filesystem::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "file.txt") << "f";
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "en_US.UTF-8", 1);
        // Drops captions set by hand, which would otherwise win over the language chosen just
        // above. LC_ALL and LC_MESSAGES are cleared because both outrank LANG.
        ResetFolderDialogCaptions();
    }
    void TearDown() override {
        SetOsClassOverride(std::nullopt);
        SetFolderPickerSeam(nullptr);
        ResetFolderDialogCaptions();
        std::filesystem::remove_all(dir_);
    }
    // Hands the event straight to the button's handler, so the dialog has dealt with the press
    // when Click returns. The id must belong to an existing child, as the result of FindWindow is
    // used unchecked.
    static void Click(wxWindow* dialog, int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(dialog->FindWindow(id));
        dialog->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
    }
    static void Type(wxWindow* dialog, const std::filesystem::path& path) {
        static_cast<wxTextCtrl*>(dialog->FindWindow(1148))->SetValue(wxString::FromUTF8(path.string()));
    }
    std::filesystem::path dir_;
};

TEST_F(FolderDialogTest, CaptionsFollowTheLanguageUntilSet) {
    EXPECT_EQ(FolderDialogCaption(0), u"Folder");
    EXPECT_EQ(FolderDialogCaption(1), u"Select");
    EXPECT_EQ(FolderDialogCaption(2), u"Cancel");
    EXPECT_EQ(FolderDialogCaption(3), u"Select Directory");
    // Slots run from 0 to 3; 4 and -1 lie just outside either end and must change no caption.
    SetFolderDialogCaption(4, u"ignored");
    SetFolderDialogCaption(-1, u"ignored");
    for (int slot = 0; slot < 4; ++slot) EXPECT_NE(FolderDialogCaption(slot), u"ignored");
    SetFolderDialogCaption(1, u"选择文件夹");
    EXPECT_EQ(FolderDialogCaption(1), u"选择文件夹");
    ResetFolderDialogCaptions();
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    EXPECT_EQ(FolderDialogCaption(0), u"文件夹");
    EXPECT_EQ(FolderDialogCaption(3), u"选择文件夹");
}

TEST_F(FolderDialogTest, TheClassicPickerAcceptsOnlyAnExistingFolder) {
    SetOsClassOverride(4);
    kit::wxtest::ModalAnswerer answers;
    // Answers are used in the order they are queued: this one serves the first DoModal, the next
    // one the second.
    answers.Then([&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Select Directory");
        EXPECT_EQ(static_cast<wxStaticText*>(d->FindWindow(1090))->GetLabel(), "Folder");
        EXPECT_EQ(d->FindWindow(wxID_OK)->GetLabel(), "Select");
        EXPECT_EQ(d->FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
        // A plain file, a path that does not exist and an empty name: each must leave the picker
        // without a folder.
        for (const auto& refused : {dir_ / "file.txt", dir_ / "missing", std::filesystem::path()}) {
            Type(d, refused);
            Click(d, wxID_OK);
        }
        return wxID_OK;  // the dialog would still be open: nothing was accepted
    });
    answers.Then([&](wxDialog* d) {
        // Choosing a folder in the tree puts its full path into the name field.
        wxGenericDirCtrl* tree = nullptr;
        for (wxWindow* child : d->GetChildren())
            if (auto* t = dynamic_cast<wxGenericDirCtrl*>(child)) tree = t;
        EXPECT_NE(tree, nullptr);
        if (tree) tree->SetPath(wxString::FromUTF8((dir_ / "sub").string()));
        EXPECT_EQ(static_cast<wxTextCtrl*>(d->FindWindow(1148))->GetValue().utf8_string(), (dir_ / "sub").string());
        Type(d, dir_ / "sub");
        Click(d, wxID_OK);
        return wxID_OK;
    });
    CTQFolderDialogEx picker(nullptr, 0, nullptr, true);
    EXPECT_FALSE(picker.UsesSystemPicker());
    // The hook answered OK, yet the result is IDCANCEL and the path empty, because no folder had
    // been accepted.
    EXPECT_EQ(picker.DoModal(), CTQFolderDialog::IDCANCEL);
    EXPECT_EQ(picker.GetFolderPath(), u"");
    EXPECT_EQ(picker.DoModal(), CTQFolderDialog::IDOK);
    EXPECT_EQ(picker.GetFolderPath(), os::FromUtf8((dir_ / "sub").string()));
}

TEST_F(FolderDialogTest, TheSystemPickerRunsThroughTheSeam) {
    SetOsClassOverride(11);
    CTQFolderDialogEx picker(nullptr, 0, nullptr, true);
    picker.SetTitle(u"请选择数据导出路径");
    // A null title leaves the earlier one in place, as the seam checks below.
    picker.SetTitle(nullptr);
    EXPECT_TRUE(picker.UsesSystemPicker());
    EXPECT_EQ(picker.Flags(), 0x880804u);
    // The seam stands in for the system's picker: what it writes to path becomes the folder path,
    // and what it returns becomes DoModal's result.
    SetFolderPickerSeam([&](CTQFolderDialog& d, std::u16string& path) {
        EXPECT_EQ(d.Title(), u"请选择数据导出路径");
        path = os::FromUtf8(dir_.string());
        return CTQFolderDialog::IDOK;
    });
    EXPECT_EQ(picker.DoModal(), CTQFolderDialog::IDOK);
    EXPECT_EQ(picker.GetFolderPath(), os::FromUtf8(dir_.string()));
    // A cancelled run must also clear the path left by the successful run before it.
    SetFolderPickerSeam([](CTQFolderDialog&, std::u16string&) { return CTQFolderDialog::IDCANCEL; });
    EXPECT_EQ(picker.DoModal(), CTQFolderDialog::IDCANCEL);
    EXPECT_EQ(picker.GetFolderPath(), u"");
}

}  // namespace
}  // namespace ui
