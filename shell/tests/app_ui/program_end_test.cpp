// The end asked by a signal while modal dialogs, the desktop's choosers or pop-up menus run:
// they are closed one at a time, innermost first, as Cancel and Escape close them, then the
// main window closes; boxes asked for once the end is under way are not shown.
#include "shell/app/program_end.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/utils.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kit/kit_calls.h"
#include "kit/popup_menu.h"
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
        shell::app::WatchModalDialogs();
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

// A loop nothing ends (a chooser or menu the end missed, or a menu whose window went under
// it) holds the test for good: past the deadline the binary ends with a failure instead.
class Deadline {
public:
    explicit Deadline(const char* what) : what_(what), thread_([this] { Watch(); }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) return;
        std::fprintf(stderr, "FAILED: %s still runs a minute after the end was asked\n", what_);
        std::_Exit(1);
    }
    const char* what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// The desktop's folder chooser over a dialog (the options' folder fields, the backup target):
// the chooser goes first as its Cancel ends it, then the dialog, then the window.
TEST_F(ProgramEnd, AChooserOverADialogIsCancelledFirstThenTheDialogThenTheWindow) {
    const Deadline deadline("the chooser");
    int chooser = -1;
    bool closedUnderChooser = true;
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* about) {
        about->CallAfter([&, about] {
            wxDirDialog folder(about, "Folder", wxGetHomeDir());
            folder.CallAfter([] { shell::app::RequestProgramEnd(); });
            chooser = folder.ShowModal();
            closedUnderChooser = closed_;
        });
        return wxID_NONE;
    });
    shell::app::CAboutDlg about(frame_);
    EXPECT_EQ(about.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_EQ(chooser, wxID_CANCEL);
    EXPECT_FALSE(closedUnderChooser);
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return closed_; }, 100000000));
    EXPECT_TRUE(FrameGone());
}

// A dialog over a dialog ends by itself (a job's progress window as its job ends) and the end
// is asked before its loop has returned, in the same pass of events: the dialog under it goes
// only once that loop has returned, then the window. Ending the dialog under it at once would
// end the inner loop a second time and leave its own running for ever.
TEST_F(ProgramEnd, ADialogEndedWhoseLoopStillRunsReturnsBeforeTheOneUnderItGoes) {
    const Deadline deadline("the dialog under one that had ended");
    int inner = -1;
    bool outerRanOn = false;
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* about) {
        about->CallAfter([&] {
            shell::app::CAboutDlg progress(frame_);
            inner = progress.DoModal();
            outerRanOn = closed_;
        });
        return wxID_NONE;
    });
    answers.Then([](wxDialog* progress) {
        progress->CallAfter([progress] {
            kit::KitDialog::FromWindow(progress)->EndDialog(kit::KitDialog::IDOK);
            shell::app::RequestProgramEnd();
        });
        return wxID_NONE;
    });
    shell::app::CAboutDlg about(frame_);
    EXPECT_EQ(about.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_EQ(inner, kit::KitDialog::IDOK);
    EXPECT_FALSE(outerRanOn) << "the window closed while a dialog's loop ran";
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return closed_; }, 100000000));
    EXPECT_TRUE(FrameGone());
}

// A pop-up menu of the window (the File menu, a row's menu) runs a loop of the toolkit's own:
// it closes as Escape closes it, and the window goes only once that loop has returned to the
// code that showed the menu.
TEST_F(ProgramEnd, APopupMenuClosesAsByEscapeBeforeItsWindowGoes) {
    const Deadline deadline("the menu");
    kit::KitMenu menu;
    menu.Append(menu.MapCommand(5730), "Import records from archive");
    bool shownAtEnd = false;
    frame_->CallAfter([&] {
        shownAtEnd = kit::IsPopupMenuShown();
        shell::app::RequestProgramEnd();
    });
    EXPECT_EQ(kit::TrackKitPopupMenu(menu, kit::TPM_RETURNCMD, 200, 200, frame_), 0u);
    EXPECT_FALSE(kit::IsPopupMenuShown());
    EXPECT_FALSE(closed_) << "the window closed while its menu's loop ran";
    EXPECT_EQ(shell::CMainFrame::Get(), frame_);
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return closed_; }, 100000000));
    EXPECT_TRUE(shownAtEnd) << "the end came after the menu";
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
