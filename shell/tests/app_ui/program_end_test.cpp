// The end asked by a signal while modal dialogs run: they are cancelled one at a time,
// innermost first, then the main window closes; boxes asked for once the end is under way are
// not shown.
#include "shell/app/program_end.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include "kit/testing/wx_test.h"
#include "os/end_request.h"
#include "shell/app/about_dialog.h"
#include "shell/ui/main_frame.h"
#include "ui/app_message_box.h"
#include "ui/language.h"

namespace {

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ui::EnsureBuiltinResources();
        frame_ = new shell::CMainFrame();
        ASSERT_TRUE(frame_->Create());
        frame_->Show();
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            closed_ = true;
            e.Skip();
        });
    }
    void TearDown() override { os::ClearEndRequestForTesting(); }

    // The frame goes at the next idle time.
    static bool FrameGone() {
        return kit::wxtest::PumpUntil([] {
            wxTheApp->ProcessIdle();
            return shell::CMainFrame::Get() == nullptr;
        });
    }

    shell::CMainFrame* frame_ = nullptr;
    bool closed_ = false;
};

TEST_F(ProgramEnd, CancelsTheRunningDialogThenClosesTheMainWindow) {
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog* w) {
        w->CallAfter([] { shell::app::RequestProgramEnd(); });
        return wxID_NONE;
    });
    shell::app::CAboutDlg about(frame_);
    EXPECT_EQ(about.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_FALSE(closed_);  // not while the dialog's loop was running
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return closed_; }, 100000000));
    EXPECT_TRUE(FrameGone());
}

// A box over a dialog: the box goes first with its "leave things as they are" answer, then
// the dialog, then the window. The box asked for on the way (after the end was asked) is
// answered without being shown.
TEST_F(ProgramEnd, ABoxOverADialogGoesFirstAndNoBoxOpensAfterwards) {
    int boxAnswer = 0, laterAnswer = 0, shownBoxes = 0;
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* about) {
        about->CallAfter([&] {
            boxAnswer = ui::AppMessageBox(frame_, u"Replace the record?", u"Question", ui::MB_YESNO | ui::MB_ICONWARNING);
            laterAnswer = ui::AppMessageBox(frame_, u"Once more?", u"Question", ui::MB_YESNOCANCEL);
        });
        return wxID_NONE;
    });
    answers.Then([&](wxDialog* box) {
        ++shownBoxes;
        box->CallAfter([] { shell::app::RequestProgramEnd(); });
        return wxID_NONE;
    });
    shell::app::CAboutDlg about(frame_);
    EXPECT_EQ(about.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_EQ(shownBoxes, 1);
    EXPECT_EQ(boxAnswer, ui::IDNO);
    EXPECT_EQ(laterAnswer, ui::IDCANCEL);
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return closed_; }, 100000000));
    EXPECT_TRUE(FrameGone());
}

}  // namespace

// A command that arrives while the main window goes (its end begun by the window itself, no
// signal) opens no box: the box would be a stack object under windows that are going. Once
// the window is gone, boxes show again.
TEST_F(ProgramEnd, NoBoxOpensWhileTheMainWindowGoes) {
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog*) { return ui::IDYES; });
    frame_->Destroy();
    EXPECT_EQ(ui::AppMessageBox(nullptr, u"Delete the record?", u"Question", ui::MB_YESNO), ui::IDNO);
    EXPECT_EQ(ui::AppMessageBox(nullptr, u"Done.", u"Information", ui::MB_OK), ui::IDOK);
    EXPECT_EQ(answers.Answered(), 0);
    EXPECT_TRUE(FrameGone());
    EXPECT_EQ(ui::AppMessageBox(nullptr, u"Delete the record?", u"Question", ui::MB_YESNO), ui::IDYES);
    EXPECT_EQ(answers.Answered(), 1);
}
