/*
 * Checks how text controls share and change their fonts, when an info label redraws, and how a
 * skinned dialog treats its brush and its thread registration. The default fonts are shared by the
 * living ITextFont objects and dropped with the last one, so the first test depends on windows of
 * earlier tests being gone. ScreenDpi and DialogFontThreadSet are shared beyond a single object,
 * and the tests read them directly.
 */
#include "ui/text_font.h"

#include "os/text.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "kit/testing/wx_test.h"
#include "ui/api_hooks.h"
#include "ui/info_static.h"
#include "ui/skin_dialog.h"
#include "window_fixture.h"

namespace ui::wintest {
namespace {

TEST(TextFont, SharedFontsLiveWithTheirHolders) {
    wxTheApp->ProcessIdle();  // windows of earlier tests that wait for deletion
    // A control left over from another test would keep the shared fonts alive and upset the counts
    // below.
    ASSERT_EQ(ITextFont::LiveCount(), 0);
    // Sets a known scale, so that the larger value expected at the end must come from a
    // measurement made after this line.
    ScreenDpi = {1.0f, 1.0f};
    std::shared_ptr<const wxFont> held;
    {
        ITextFont nine(9), ten(10);
        EXPECT_TRUE(nine.SharesDefaultFont());
        EXPECT_FALSE(ten.SharesDefaultFont());
        EXPECT_EQ(ten.GetFontFamilyName(), nine.GetFontFamilyName());
        EXPECT_FLOAT_EQ(ten.GetFontSize(), 10.0f);
        held = GetDefaultGdipFont();
    }
    // The last text control dropped the shared fonts; the holder still has its own reference.
    EXPECT_EQ(ITextFont::LiveCount(), 0);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->IsOk());
    EXPECT_EQ(held.use_count(), 1);
    ITextFont again(9);
    // Comparing addresses is sound because held keeps the old font alive, so its address cannot be
    // used again.
    EXPECT_NE(again.Font(), held.get());  // made anew, and the screen measured again
    EXPECT_GT(ScreenDpi.x, 1.0f);
}

TEST(TextFont, ColoursSizesAndNamedFonts) {
    ITextFont f(9);
    EXPECT_EQ(f.TextColorArgb(), 0xFF000000u);
    // The argument has red in its low byte, while ARGB has it above green and blue, so 0x000000FF
    // turns into 0xFFFF0000 with full alpha.
    f.SetTextColor(0x000000FF);  // RGB(255, 0, 0)
    EXPECT_EQ(f.TextColorArgb(), 0xFFFF0000u);
    EXPECT_TRUE(f.SetFontSize(14));
    EXPECT_FLOAT_EQ(f.GetFontSize(), 14.0f);
    // An unknown family makes the call return false, but the control still ends up with a usable
    // font of the default family.
    EXPECT_FALSE(f.SetFontByName(u"No Such Family 7f3a", 12, kFontBold, kUnitPoint));
    ASSERT_NE(f.Font(), nullptr);
    EXPECT_EQ(f.GetFontFamilyName(), os::FromUtf8(GetDefaultGdipFont()->GetFaceName().utf8_string()));
    EXPECT_FALSE(f.SharesDefaultFont());  // a copy, not the shared one

    LogFont message;
    GetMessageLogFont(message, false);
    f.SetMessageFont(2, true, nullptr);
    const LogFont grown = LogFontFromFont(*f.Font());
    EXPECT_EQ(grown.height, GrowHeight(message.height, 2));
    EXPECT_EQ(grown.weight, FW_BOLD);
    // Growing moves the height away from zero whatever its sign: -12 becomes -14 and 12 becomes
    // 14.
    EXPECT_EQ(GrowHeight(-12, 2), -14);
    EXPECT_EQ(GrowHeight(12, 2), 14);
    EXPECT_EQ(GetUIFontFace(), os::FromUtf8(GetUIFont()->GetFaceName().utf8_string()));
}

TEST(InfoStatic, DrawsAtOnceOnlyWhenTheTextChanges) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "info");
    auto* info = new CInfoStatic(9);
    ASSERT_TRUE(info->Create(frame, 1025, wxRect(0, 0, 200, 20)));
    frame->Show();
    kit::wxtest::PumpUntil([&] { return info->IsShownOnScreen() && info->DrawCount() > 0; }, 2000);
    const int base = info->DrawCount();
    info->SetText(u"正在初始化...", 1);
    const int once = info->DrawCount();
    // The alignment changes from 1 to 0 although nothing is drawn.
    info->SetText(u"正在初始化...", 0);  // same text: no drawing, alignment kept
    EXPECT_EQ(info->DrawCount(), once);
    EXPECT_EQ(info->Alignment(), 0);
    EXPECT_GE(once, base);
    info->Hide();
    info->SetText(u"hidden", 1);
    EXPECT_EQ(info->DrawCount(), once);  // stored for the next paint
    EXPECT_EQ(info->Text(), u"hidden");
    frame->Destroy();
}

class Probe : public CXTPSkinDialog {
public:
    Probe() : CXTPSkinDialog(195) {}
    // Samples the set while the dialog initialises. The answer function below looks again once the
    // dialog is open, when the thread must be gone from it.
    void OnInitDialogHook() override { registeredAtInit = DialogFontThreadSet.ContainsLocked(CurrentThreadId()); }
    bool registeredAtInit = false;
};

TEST_F(LanguageWindows, SkinnedDialogKeepsItsBrushAndRegistersOnlyUntilInit) {
    kit::wxtest::ModalAnswerer answers;
    Probe dlg;
    std::vector<const wxColour*> brushes;
    auto answer = [&](wxDialog* w) {
        brushes.push_back(dlg.BackgroundBrush());
        EXPECT_EQ(w->GetBackgroundColour(), wxColour(0xE2, 0xEF, 0xFF));
        EXPECT_FALSE(DialogFontThreadSet.ContainsLocked(CurrentThreadId()));
        return 1;
    };
    answers.Then(answer);
    answers.Then(answer);
    dlg.DoModal();
    EXPECT_TRUE(dlg.registeredAtInit);
    dlg.DoModal();
    ASSERT_EQ(brushes.size(), 2u);
    // The same address in both runs shows that the brush is kept between them and not made anew.
    EXPECT_EQ(brushes[0], brushes[1]);
    // Alpha is dropped and red and blue change places: E2 EF FF becomes FF EF E2.
    EXPECT_EQ(ArgbToColorref(0xFFE2EFFF), 0x00FFEFE2u);

    // Message boxes by string id; a missing id shows empty.
    answers.Then([](wxDialog* w) {
        EXPECT_EQ(w->GetTitle(), wxString::FromUTF8("信息"));
        return 1;
    });
    EXPECT_EQ(dlg.ShowMessage(99999, 2009, 0x40), 1);
}

}  // namespace
}  // namespace ui::wintest
