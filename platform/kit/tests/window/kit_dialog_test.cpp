#include "kit/kit_dialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <functional>
#include <optional>

#include "kit/testing/wx_test.h"

namespace {

using namespace kit;

// A dialog of no template whose setup runs a step of the test.
class PlainDialog : public KitDialog {
public:
    PlainDialog() : KitDialog(0) {}
    std::function<void(PlainDialog&)> onInit;

protected:
    bool BuildWindow(KitDialogWindow& w) override { return w.Create(nullptr, wxID_ANY, "plain"); }
    bool OnInitDialog() override {
        if (onInit) onInit(*this);
        return true;
    }
};

// Several ends may reach a modal dialog while its loop winds down (a worker's last message
// after a timer's, a hidden window the toolkit already ended): the first end's result
// counts, and the window stays until the loop has returned.
TEST(KitDialog, LaterEndsWhileTheLoopWindsDownLeaveTheWindowToTheLoop) {
    PlainDialog dialog;
    bool windowKept = false;
    dialog.onInit = [&](PlainDialog& d) {
        d.Window()->CallAfter([&d, &windowKept] {
            d.EndDialog(KitDialog::IDOK);
            d.EndDialog(KitDialog::IDCANCEL);
            windowKept = d.Window() != nullptr;
        });
    };
    EXPECT_EQ(dialog.DoModal(), KitDialog::IDOK);
    EXPECT_TRUE(windowKept);
    EXPECT_EQ(dialog.Window(), nullptr);
    // The window went when the dialog ended; nothing of it is left for the idle time.
    wxtest::PumpUntil([] { return false; }, 200);
}

// Hidden while modal, the dialog goes on running its loop until it is ended, and comes back
// when shown again.
TEST(KitDialog, AHiddenModalDialogKeepsItsLoopUntilItIsEnded) {
    PlainDialog dialog;
    bool loopRanHidden = false, shownAgain = false;
    dialog.onInit = [&](PlainDialog& d) {
        d.Window()->CallAfter([&d, &loopRanHidden, &shownAgain] {
            d.Window()->Show(false);
            d.Window()->CallAfter([&d, &loopRanHidden, &shownAgain] {
                loopRanHidden = d.Window() && d.Window()->IsModal() && !d.Window()->IsShown();
                d.Window()->Show(true);
                shownAgain = d.Window()->IsShown() && d.Window()->IsModal();
                d.EndDialog(KitDialog::IDOK);
            });
        });
    };
    EXPECT_EQ(dialog.DoModal(), KitDialog::IDOK);
    EXPECT_TRUE(loopRanHidden);
    EXPECT_TRUE(shownAgain);
}

TEST(KitDialog, AnEndDuringSetupShowsNothing) {
    PlainDialog dialog;
    dialog.onInit = [](PlainDialog& d) { d.EndDialog(KitDialog::IDOK); };
    EXPECT_EQ(dialog.DoModal(), KitDialog::IDOK);
    EXPECT_EQ(dialog.Window(), nullptr);
}

// A dialog's window outlives it until the toolkit deletes it. A call still queued for it then
// must not reach the next dialog, which may be built where the first one was.
TEST(KitDialog, ACallLeftForAnEndedDialogsWindowReachesNoOtherDialog) {
    std::optional<PlainDialog> dialog(std::in_place);
    wxWindow* first = nullptr;
    dialog->onInit = [&first](PlainDialog& d) {
        first = d.Window();
        d.Window()->CallAfter([&d] { d.EndDialog(KitDialog::IDOK); });
    };
    ASSERT_EQ(dialog->DoModal(), KitDialog::IDOK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KitDialog::FromWindow(first), nullptr);
    bool lateCallRan = false;
    first->CallAfter([first, &lateCallRan] {
        lateCallRan = true;
        if (KitDialog* d = KitDialog::FromWindow(first)) d->EndDialog(KitDialog::IDOK);
    });

    dialog.reset();
    dialog.emplace();
    dialog->onInit = [](PlainDialog& d) { d.Window()->CallAfter([&d] { d.EndDialog(KitDialog::IDCANCEL); }); };
    EXPECT_EQ(dialog->DoModal(), KitDialog::IDCANCEL);
    EXPECT_FALSE(lateCallRan);
}

}  // namespace
