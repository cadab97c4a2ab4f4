#include "ui/app_message_box.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "kit/screen_fit.h"
#include "kit/wx_text.h"

#include "window_fixture.h"

namespace ui::wintest {
namespace {

// Shows the box for real and presses a button (or Escape) once it runs.
struct Press {
    int32_t button;  // 0: Escape
};
// What the box showed, read while it was up.
struct Seen {
    std::u16string yes, no, text;
    wxString title;
    std::vector<int32_t> buttons;
    uint16_t langId = 0;
};
kit::wxtest::ModalAnswerer::Answer PressAfterShown(Press press, Seen* seen) {
    return [press, seen](wxDialog* w) {
        *seen = {};
        if (auto* box = dynamic_cast<CAppMessageBoxDlg*>(w)) {
            *seen = {box->ButtonLabel(IDYES), box->ButtonLabel(IDNO), box->Text(), box->GetTitle(), box->Buttons(),
                     box->LanguageId()};
        }
        w->CallAfter([w, press] {
            if (press.button) {
                wxCommandEvent click(wxEVT_BUTTON, press.button);
                click.SetEventObject(w->FindWindow(press.button));
                w->FindWindow(press.button)->GetEventHandler()->ProcessEvent(click);
            } else {
                wxKeyEvent esc(wxEVT_CHAR_HOOK);
                esc.m_keyCode = WXK_ESCAPE;
                w->GetEventHandler()->ProcessEvent(esc);
                if (w->IsModal()) w->EndModal(-1);  // Escape had no effect
            }
        });
        return wxID_NONE;
    };
}

TEST_F(LanguageWindows, BoxesInChineseAndEnglishReturnTheWindowsResults) {
    kit::wxtest::ModalAnswerer answers;
    Seen box;

    // No language selected: the user's language (Chinese here).
    answers.Then(PressAfterShown({IDNO}, &box));
    EXPECT_EQ(AppMessageBox(nullptr, u"删除记录?", u"警告!", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(box.yes, u"是(&Y)");
    EXPECT_EQ(box.no, u"否(&N)");
    EXPECT_EQ(box.text, u"删除记录?");

    Select(u"Enu");
    struct Case {
        uint32_t type;
        Press press;
        int expected;
        std::vector<int32_t> buttons;
    } cases[] = {
        {MB_OKCANCEL | MB_ICONWARNING, {IDOK}, IDOK, {IDOK, IDCANCEL}},
        {MB_OKCANCEL, {0}, IDCANCEL, {IDOK, IDCANCEL}},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDCANCEL}, IDCANCEL, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO, {0}, -1, {IDYES, IDNO}},  // no way out but the buttons
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDRETRY}, IDRETRY, {IDABORT, IDRETRY, IDIGNORE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        answers.Then(PressAfterShown(c.press, &box));
        EXPECT_EQ(AppMessageBox(nullptr, u"Text", u"Caption", c.type), c.expected);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.langId, 1033);
    }
    EXPECT_EQ(MessageBoxButtonLabel(IDYES, 1033), u"&Yes");
    EXPECT_EQ(MessageBoxButtonLabel(IDCANCEL, 0x0804), u"取消");
    // A property sheet's buttons are the system's too.
    EXPECT_EQ(SheetButtonLabel(IDOK, 0x0804), u"确定");
    EXPECT_EQ(SheetButtonLabel(kSheetApplyButton, 0x0804), u"应用(&A)");
    EXPECT_EQ(SheetButtonLabel(kSheetApplyButton, 1033), u"&Apply");

    // By string ids, through the framework's string loading (the library with the detours).
    Install();
    LanguageStringsEnabled = 1;
    answers.Then(PressAfterShown({IDOK}, &box));
    EXPECT_EQ(AppMessageBoxRes(nullptr, 2009, 2013, MB_ICONERROR), IDOK);
    EXPECT_EQ(box.text, u"Information");
    EXPECT_EQ(box.title, "Error!");
    EXPECT_EQ(box.yes, u"");  // an OK box has no Yes
}

// A text's window-system line ends ("\r\n") break its lines once each, as the toolkit draws
// them, and the box is as wide as the lines it shows.
TEST_F(LanguageWindows, LineEndsOfTheWindowSystemBreakTheTextOnce) {
    CAppMessageBoxDlg box(nullptr, u"Many data check failures were detected.\r\nPlease read the card again!", u"Warning!",
                          MB_OK | MB_ICONWARNING, 1033);
    wxStaticText* text = nullptr;
    for (wxWindow* w : box.GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(w)) text = t;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Many data check failures were detected.\nPlease read the card again!");
    const wxSize best = text->GetBestSize();
    EXPECT_LT(best.y, 3 * text->GetCharHeight()) << "two lines";
    EXPECT_LE(text->GetPosition().x + best.x, box.GetClientSize().x);
}

// A line too long for the box breaks, at spaces or between the characters of a text written
// without them; nothing of the text is lost, not even empty lines before it, and the box stays
// within the screen.
TEST_F(LanguageWindows, ALineTooLongForTheScreenWrapsWhole) {
    const struct {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"words", u"The data on the recording card are damaged (its file system is inconsistent), so nothing was "
                  u"written to the card: writing would destroy files on it. Check and repair the card's file system "
                  u"on a computer (its files are kept), or format the card (this erases everything on it), then try again."},
        {"no spaces", u"记录卡上的数据已损坏（文件系统不一致），因此未向记录卡写入任何数据：写入会毁坏卡上的文件。请在计算机上"
                      u"检查并修复记录卡的文件系统（卡上的文件会保留），或格式化记录卡（将清除卡上的全部数据），然后重试。"},
        {"empty lines first", u"\r\n\r\nThe data on the recording card are damaged (its file system is inconsistent), so "
                              u"nothing was written to the card: writing would destroy files on it."},
    };
    // The line breaks before a text's first character.
    auto breaksFirst = [](const wxString& s) {
        size_t n = 0;
        for (wxUniChar c : s) {
            if (c != '\r' && c != '\n') break;
            if (c == '\n') ++n;
        }
        return n;
    };
    const wxRect screen = kit::ScreenWorkArea(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAppMessageBoxDlg box(nullptr, c.text, u"Warning!", MB_OK | MB_ICONWARNING, 1033);
        wxStaticText* text = nullptr;
        for (wxWindow* w : box.GetChildren())
            if (auto* t = dynamic_cast<wxStaticText*>(w)) text = t;
        ASSERT_NE(text, nullptr);
        EXPECT_GT(text->GetLabel().Freq('\n'), 0) << "one line";
        // Every character kept: the breaks replace spaces or come between characters.
        auto bare = [](wxString s) {
            s.Replace("\r", "");
            s.Replace("\n", "");
            s.Replace(" ", "");
            return s;
        };
        EXPECT_EQ(bare(text->GetLabel()), bare(kit::ToWx(c.text)));
        EXPECT_EQ(breaksFirst(text->GetLabel()), breaksFirst(kit::ToWx(c.text))) << "empty lines kept";
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        for (const wxString& line : wxSplit(text->GetLabel(), '\n', '\0'))
            EXPECT_LE(dc.GetTextExtent(line).x, screen.width * 5 / 8) << line;
        EXPECT_LE(box.GetSize().x, screen.width);
        EXPECT_LE(text->GetPosition().x + text->GetBestSize().x, box.GetClientSize().x);
    }
}

// A box over a window that shows progress (a wizard's last page) leaves its bar and the text
// above the bar in view.
TEST_F(LanguageWindows, ABoxLeavesItsOwnersProgressInView) {
    auto* owner = new wxDialog(nullptr, wxID_ANY, "wizard", wxDefaultPosition, wxDefaultSize);
    owner->SetClientSize(600, 420);
    auto* text = new wxStaticText(owner, wxID_ANY, "Import progress: 100%", wxPoint(240, 180), wxSize(300, 18));
    auto* bar = new wxGauge(owner, wxID_ANY, 100, wxPoint(240, 202), wxSize(300, 18));
    owner->CentreOnScreen();
    owner->Show();
    kit::wxtest::PumpUntil([&] { return owner->IsShownOnScreen(); });
    for (int i = 0; i < 10; ++i) wxTheApp->Yield(true);
    {
        CAppMessageBoxDlg box(owner, u"Data acquisition succeeded!", u"Information", MB_OK | MB_ICONINFORMATION, 1033);
        const wxRect r = box.GetScreenRect();
        EXPECT_FALSE(r.Intersects(bar->GetScreenRect())) << "the bar";
        EXPECT_FALSE(r.Intersects(text->GetScreenRect())) << "the text above it";
        EXPECT_TRUE(kit::ScreenWorkArea(owner).Contains(r));
    }
    owner->Destroy();
}

}  // namespace
}  // namespace ui::wintest
