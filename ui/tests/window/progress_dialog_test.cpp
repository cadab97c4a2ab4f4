/*
 * Runs the progress dialogs modally while a worker thread, or the modal hook, feeds them. The
 * dialog tells its owner when it is up, and only then does the owner start the worker. The worker
 * stores text and percentage, posts messages through a link, and ends the dialog with an end
 * message or by letting the link go. Further tests cover the analysis window's two sizes and the
 * check that guards translated format strings.
 */
#include "ui/progress_dialogs.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "os/text.h"
#include "ui/app_message_box.h"
#include "ui/info_static.h"
#include "window_fixture.h"

namespace ui::wintest {
namespace {

constexpr uint32_t kMsgSnap = kit::WM_USER + 77;

// The owner window: starts the worker when the dialog reports that it is up.
struct Owner {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "owner");
    std::unique_ptr<kit::MessageTarget> target = std::make_unique<kit::MessageTarget>(frame);
    std::thread worker;
    // The order matters: the worker may still be posting, so it is joined first, then the message
    // target goes, and last the frame it was made for. Destroying a thread that is still joinable
    // would end the process.
    ~Owner() {
        if (worker.joinable()) worker.join();
        target.reset();
        frame->Destroy();
    }
};

TEST_F(LanguageWindows, WorkerDrivesTheDialogToTheEndWithAnErrorOnTheWay) {
    Owner owner;
    CCommonProgressDlg dlg(owner.frame);
    dlg.SetTitle(u"备份记录");
    dlg.SetParentRef(kit::WindowRef(*owner.target));
    std::vector<std::u16string> errors;
    std::vector<int> barAtSnap;
    std::string shot;
    owner.target->On(kit::kMsgProgress, [&](uintptr_t w, intptr_t) -> intptr_t {
        // Starting the worker only on this report means that nothing is posted before the dialog
        // is there to receive it.
        if (w != kProgressUp) return 0;
        auto link = dlg.WorkerLink();
        owner.worker = std::thread([link, &dlg] {
            // Two stores before one message: only the second shows.
            dlg.PostProgress(20.5f, u"正在备份记录 H260101ABCDEF");
            dlg.PostProgress(50.7f, u"正在备份记录 H260101GHIJKL");
            // This message carries no data of its own; it makes the dialog show whatever was
            // stored last, which is why the first text never appears.
            link->Post(0, 0);
            link->Post(kProgressError, 3612);
            link->Post(kProgressEnd, 0);
        });
        return 1;
    });
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog*) { return wxID_NONE; });  // the progress dialog runs for real
    // Second in the queue, so it answers the error box that opens while the progress dialog is
    // still running.
    answers.Then([&](wxDialog* w) {
        auto* box = dynamic_cast<CAppMessageBoxDlg*>(w);
        if (box) errors.push_back(box->Text() + u"|" + os::FromUtf8(box->GetTitle().utf8_string()));
        // The dialog behind the box shows the last stored text and percentage.
        barAtSnap.push_back(dlg.Bar() ? dlg.Bar()->GetPos() : -1);
        if (dlg.TextControl()) errors.push_back(dlg.TextControl()->Text());
        const auto path = std::filesystem::path(::testing::TempDir()) / "progress_dialog.png";
        if (kit::wxtest::SaveWindowPng(dlg.Window(), path.string())) shot = path.string();
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), kit::KitDialog::IDOK);
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"读取文件出错|出错!", u"正在备份记录 H260101GHIJKL"}));
    // The stored 50.7 appears as 50: the percentage is cut, not rounded.
    EXPECT_EQ(barAtSnap, (std::vector<int>{50}));
    EXPECT_EQ(dlg.Bar(), nullptr);  // controls go with the window
    if (!shot.empty()) std::cout << "progress dialog screenshot: " << shot << "\n";
    (void)kMsgSnap;
}

TEST_F(LanguageWindows, ADialogWhoseWorkerDiedEndsInsteadOfWaitingForEver) {
    Owner owner;
    CCommonProgressDlg dlg(owner.frame);
    dlg.SetParentRef(kit::WindowRef(*owner.target));
    owner.target->On(kit::kMsgProgress, [&](uintptr_t w, intptr_t) -> intptr_t {
        if (w != kProgressUp) return 0;
        // The link is created inside the capture, so the thread holds it and the handler keeps no
        // copy. When the thread's function is done, the link goes too, and that is what ends the
        // dialog.
        owner.worker = std::thread([link = dlg.WorkerLink()] {
            link->PostProgress(10, u"working");
            // The job fails in a way that never reports the end: the link goes with the thread.
        });
        return 1;
    });
    EXPECT_EQ(dlg.DoModal(), IDABORT_RESULT);
    // A worker that ends the job normally lets the dialog close with IDOK.
    owner.worker.join();
    owner.target->On(kit::kMsgProgress, [&](uintptr_t w, intptr_t) -> intptr_t {
        if (w != kProgressUp) return 0;
        // Assigning to a thread that is still joinable would end the process, hence the join
        // before this second run.
        owner.worker = std::thread([link = dlg.WorkerLink()] { link->Post(kProgressEnd, 0); });
        return 1;
    });
    EXPECT_EQ(dlg.DoModal(), kit::KitDialog::IDOK);
}

TEST_F(LanguageWindows, ProgressMovesByWholePercentAndEscapeDoesNothing) {
    CCommonProgressDlg dlg;
    std::vector<int> moves;
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        auto* bar = dlg.Bar();
        // 10.2 moves the bar to 10, 10.9 is still 10 and moves nothing, and 11.0 moves it to 11:
        // the counts are 1, 1, 2 and the final position 11.
        for (float p : {10.2f, 10.9f, 11.0f}) {
            dlg.SetProgress(p);
            moves.push_back(bar->MoveCount());
        }
        moves.push_back(bar->GetPos());
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        w->GetEventHandler()->ProcessEvent(esc);
        EXPECT_NE(dlg.Window(), nullptr);  // still open
        EXPECT_FALSE(dlg.Window()->CloseEnabled());
        return kit::KitDialog::IDOK;
    });
    dlg.DoModal();
    EXPECT_EQ(moves, (std::vector<int>{1, 1, 2, 11}));
}

TEST_F(LanguageWindows, AnalysisWindowForOneRecordShowsOnlyItsUpperHalf) {
    Select(u"Enu");
    ApiHookList hooks;
    ASSERT_TRUE(InstallApiHooks(hooks));
    kit::wxtest::ModalAnswerer answers;
    int single = 0, whole = 0;
    std::u16string recordText;
    // Makes one modal answer for each dialog: it notes the client height, sets a record's progress
    // and reads back the label while the window still exists.
    auto measure = [&](int* height, CAlgProgressDlg* d) {
        return [height, d, &recordText](wxDialog* w) {
            *height = w->GetClientSize().y;
            d->SetRecordProgress(12.5, u"H260101ABCDEF");
            recordText = os::FromUtf8(w->FindWindow(1025)->GetLabel().utf8_string());
            return 1;
        };
    };
    CAlgProgressDlg one, all;
    all.SetWholeRun(true);
    answers.Then(measure(&single, &one));
    answers.Then(measure(&whole, &all));
    one.DoModal();
    all.DoModal();
    EXPECT_LT(single, whole);
    // The two spaces before 12.5 are right: one is in the text, the other comes from the space
    // flag in "% 3.1f".
    EXPECT_EQ(recordText, u"Analysed  12.5%, analysing record H260101ABCDEF");
    RemoveApiHooks(hooks);
}

TEST(CheckedFormat, TranslationsWithOtherConversionsFallBack) {
    const std::u16string builtin = u"已分析% 3.1f%%，正在分析记录%s";
    // A translation is accepted only if it has the same conversions in the same order as the
    // built-in text. Arguments are passed by position, so swapped, missing or extra conversions
    // would read the wrong ones; each of these cases falls back to the built-in text.
    EXPECT_EQ(CheckedFormat(u"Analysed % 3.1f%%, record %s", builtin), u"Analysed % 3.1f%%, record %s");
    EXPECT_EQ(CheckedFormat(u"Analysed %s, record % 3.1f%%", builtin), builtin);
    EXPECT_EQ(CheckedFormat(u"Analysed % 3.1f%%", builtin), builtin);
    EXPECT_EQ(CheckedFormat(u"%s %s %s", builtin), builtin);
}

}  // namespace
}  // namespace ui::wintest
