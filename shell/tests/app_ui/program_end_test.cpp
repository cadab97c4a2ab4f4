// The end asked by a signal while a modal dialog runs: the dialog is cancelled first, then
// the main window closes.
#include "shell/app/program_end.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include "kit/testing/wx_test.h"
#include "shell/app/about_dialog.h"
#include "shell/ui/main_frame.h"
#include "ui/language.h"

TEST(ProgramEnd, CancelsTheRunningDialogsThenClosesTheMainWindow) {
    ui::EnsureBuiltinResources();
    auto* frame = new shell::CMainFrame();
    ASSERT_TRUE(frame->Create());
    frame->Show();
    bool closed = false;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        closed = true;
        e.Skip();
    });

    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog* w) {
        w->CallAfter([] { shell::app::RequestProgramEnd(); });
        return wxID_NONE;
    });
    shell::app::CAboutDlg about(frame);
    EXPECT_EQ(about.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_FALSE(closed);  // not while the dialog's loop was running
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return closed; }, 100000000));
    // The frame goes at the next idle time.
    EXPECT_TRUE(kit::wxtest::PumpUntil([] {
        wxTheApp->ProcessIdle();
        return shell::CMainFrame::Get() == nullptr;
    }));
}
