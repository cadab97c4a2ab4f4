// The login window under Xvfb, answered through the modal-dialog hook.
#include "records/ui/login_dialog.h"

#include <stdlib.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "kit/testing/wx_test.h"
#include "os/clock.h"
#include "os/text.h"
#include "records/accounts/password_form.h"
#include "ui/app_message_box.h"
#include "ui/language.h"

namespace {

// Each test gets a new account database in a temporary folder and a login window driven from
// inside its own modal loop. Showing the window blocks, so the input is queued with CallAfter from
// the first modal answer, and answers for message boxes wait behind it. The helpers send events
// straight to the controls and return once the handlers are done, which lets a test check the
// window's state on the next line. A newly opened database already has the account "admin" with an
// empty password, and the tests log in with it.
class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = ::testing::TempDir() + "loginXXXXXX";
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        ui::EnsureBuiltinResources();
        ASSERT_TRUE(db_.Open(os::FromUtf8(t) + u"/"));
    }
    void TearDown() override {
        // The database is closed before its folder is deleted, so that no open file is left behind
        // in it.
        db_.Close();
        std::filesystem::remove_all(dir_);
    }

    // ProcessEvent runs the handler at once, including a message box that the handler opens, so
    // that box's answer must be queued before the click. The id must belong to an existing
    // control, because the result of FindWindow is used unchecked.
    static void Click(wxWindow* dialog, int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(dialog->FindWindow(id));
        dialog->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
    }
    // Picks the setter by the control's real class. A control of another class, or an id that is
    // not found, is left alone without a failure.
    static void Type(wxWindow* dialog, int id, const char* text) {
        wxWindow* w = dialog->FindWindow(id);
        if (auto* box = dynamic_cast<wxComboBox*>(w)) box->SetValue(text);  // sends the text event
        else if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) edit->SetValue(text);
    }
    static std::u16string Text(wxWindow* dialog, int id) {
        auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
        return edit ? os::FromUtf8(edit->GetValue().utf8_string()) : u"<none>";
    }

    std::filesystem::path dir_;
    CRQExtDBManager db_;
};

// One modal session holds both attempts: the refusal must leave the window open and the second
// click must close it. The queue has two answers, one for the window itself and one for the
// refusal box.
TEST_F(LoginWindowTest, RefusesAWrongPasswordThenAcceptsTheRightOne) {
    kit::wxtest::ModalAnswerer answers;
    std::vector<std::u16string> boxes;
    std::vector<wxString> listed;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&, w] {
            if (auto* box = dynamic_cast<wxComboBox*>(w->FindWindow(CLoginDialog::kIdAccount)))
                for (const wxString& s : box->GetStrings()) listed.push_back(s);
            // Typed in capitals, yet the current account reads "admin" at the end: the name is
            // matched without regard to case and the stored spelling is kept.
            Type(w, CLoginDialog::kIdAccount, "ADMIN");
            Type(w, CLoginDialog::kIdPassword, "wrong");
            Click(w, CLoginDialog::IDOK);  // refused: the message box, and the dialog stays
            EXPECT_TRUE(w->IsModal());
            // The empty password is the right one for the new database's account.
            Type(w, CLoginDialog::kIdPassword, "");
            Click(w, CLoginDialog::IDOK);
        });
        return wxID_NONE;  // shown for real
    });
    answers.Then([&](wxDialog* w) {
        if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) boxes.push_back(box->Text());
        return int(CLoginDialog::IDOK);
    });

    EXPECT_TRUE(ShowLoginDialog(nullptr, db_));
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_EQ(listed, std::vector<wxString>{"admin"});
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"帐户名或密码不正确!"});
    EXPECT_EQ(db_.GetCurrentAccount(), u"admin");
    // One refused and one accepted attempt together leave a single entry in the event log.
    EXPECT_EQ(db_.GetEventLogCount(), 1);
}

// After repeated failures the login button is off while the account waits; the window
// goes on taking input (another account may log in at once) and the button comes back on
// by itself once the wait is over. The clock is moved, not waited for.
TEST_F(LoginWindowTest, RepeatedFailuresTurnTheLoginButtonOffUntilTheWaitIsOver) {
    // The clock is a local object that the whole process is pointed at, so it has to be taken off
    // again before the test returns.
    os::FixedClock clock(1772600767);
    os::SetClock(&clock);
    kit::wxtest::ModalAnswerer answers;
    int boxes = 0;
    std::vector<bool> enabledAfter;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&, w] {
            wxWindow* ok = w->FindWindow(CLoginDialog::IDOK);
            Type(w, CLoginDialog::kIdAccount, "admin");
            // The expected list {true, true, false} below shows the rule: with two free failures,
            // the first two leave the button on and the third turns it off.
            for (int i = 0; i < LoginThrottle::kFreeFailures + 1; ++i) {
                Type(w, CLoginDialog::kIdPassword, "wrong");
                Click(w, CLoginDialog::IDOK);
                enabledAfter.push_back(ok->IsEnabled());
            }
            // The wait belongs to an account, not to the window. Another name turns the button on
            // at once, and "Admin" turns it off again because case does not matter.
            Type(w, CLoginDialog::kIdAccount, "someone");
            EXPECT_TRUE(ok->IsEnabled());
            Type(w, CLoginDialog::kIdAccount, "Admin");
            EXPECT_FALSE(ok->IsEnabled());

            clock.Advance(LoginThrottle::DelayAfter(LoginThrottle::kFreeFailures + 1) * 1000000);
            // The limit is taken from the steady clock, since the program's clock stands still
            // here and could never end the loop.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Events must be pumped while waiting; this code runs inside a handler, and the window
            // can switch its button on only when its events are handled.
            while (!ok->IsEnabled() && std::chrono::steady_clock::now() < limit)
                kit::wxtest::PumpUntil([&] { return ok->IsEnabled(); }, 1000);
            EXPECT_TRUE(ok->IsEnabled());
            Type(w, CLoginDialog::kIdPassword, "");
            Click(w, CLoginDialog::IDOK);
        });
        return wxID_NONE;
    });
    // One answer is queued for each refusal. The last login succeeds and opens no box, so it needs
    // none.
    for (int i = 0; i < LoginThrottle::kFreeFailures + 1; ++i)
        answers.Then([&](wxDialog*) {
            ++boxes;
            return int(CLoginDialog::IDOK);
        });

    EXPECT_TRUE(ShowLoginDialog(nullptr, db_));
    os::SetClock(nullptr);
    EXPECT_EQ(boxes, LoginThrottle::kFreeFailures + 1);
    EXPECT_EQ(enabledAfter, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(db_.GetCurrentAccount(), u"admin");
}

// Both ways out, the cancel button and the close box, must give false and leave no current user.
// Each round has its own window and answerer, and the streamed flag tells which round failed.
TEST_F(LoginWindowTest, CancelAndCloseBoxEndTheProgram) {
    for (bool closeBox : {false, true}) {
        kit::wxtest::ModalAnswerer answers;
        answers.Then([closeBox](wxDialog* w) {
            w->CallAfter([closeBox, w] {
                if (closeBox) w->Close();
                else Click(w, CLoginDialog::IDCANCEL);
            });
            return wxID_NONE;
        });
        EXPECT_FALSE(ShowLoginDialog(nullptr, db_)) << closeBox;
        EXPECT_EQ(db_.GetCurrentUser(), nullptr);
    }
}

TEST_F(LoginWindowTest, LinkOpensTheResetPanelWithTheRequestCode) {
    // The dialog object is made here instead of through ShowLoginDialog, because the test asks it
    // for its panel state and its items.
    CLoginDialog dialog(db_);
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&, w] {
            EXPECT_FALSE(dialog.ResetPanelShown());
            EXPECT_FALSE(w->FindWindow(CLoginDialog::kIdRequestCode)->IsShown());
            ASSERT_NE(dialog.Item(CLoginDialog::kIdResetLabel), nullptr);
            EXPECT_FALSE(dialog.Item(CLoginDialog::kIdResetLabel)->IsShown());
            // The size and the button's position are taken before the panel opens, as the layout
            // checks compare differences and not fixed pixel values.
            const int height = w->GetSize().y;
            const int okTop = w->FindWindow(CLoginDialog::IDOK)->GetPosition().y;

            Type(w, CLoginDialog::kIdAccount, "Admin");
            // The link event is built by hand with an empty address, so the dialog's handler is
            // reached without a real mouse click.
            wxHyperlinkEvent link(w->FindWindow(CLoginDialog::kIdResetLink), CLoginDialog::kIdResetLink, "");
            w->FindWindow(CLoginDialog::kIdResetLink)->GetEventHandler()->ProcessEvent(link);

            EXPECT_TRUE(dialog.ResetPanelShown());
            EXPECT_TRUE(w->FindWindow(CLoginDialog::kIdRequestCode)->IsShown());
            EXPECT_TRUE(dialog.Item(CLoginDialog::kIdResetLabel)->IsShown());
            const int grown = w->GetSize().y - height;
            EXPECT_GT(grown, 0);
            // The button must move down by just what the window grew: if the window becomes 80
            // pixels taller, the button's top lies 80 pixels lower.
            EXPECT_EQ(w->FindWindow(CLoginDialog::IDOK)->GetPosition().y - okTop, grown);
            // The field was given "Admin" and the expected code is asked for "admin"; both
            // spellings must lead to the same code.
            EXPECT_EQ(Text(w, CLoginDialog::kIdRequestCode), db_.GetResetRequestCode(u"admin"));

            Type(w, CLoginDialog::kIdAccount, "nobody");  // editing refreshes the code
            // An account that does not exist gets an empty code.
            EXPECT_EQ(Text(w, CLoginDialog::kIdRequestCode), u"");
            Click(w, CLoginDialog::IDCANCEL);
        });
        return wxID_NONE;
    });
    EXPECT_EQ(dialog.DoModal(), CLoginDialog::IDCANCEL);
}

}  // namespace
