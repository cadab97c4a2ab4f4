#include "ui/api_hooks.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include <cstring>
#include <future>
#include <thread>

#include "kit/detour.h"
#include "kit/kit_dialog.h"
#include "ui/app_message_box.h"
#include "os/text.h"
#include "ui/text_font.h"
#include "window_fixture.h"

namespace ui::wintest {
namespace {

std::vector<uint8_t> CodeBytes(void* fn) {
    auto* p = static_cast<uint8_t*>(fn);
    return {p, p + 16};
}

// The library's template of dialog 148 lacks control 1027 of the built-in one.
constexpr char kStaleLibrary[] = R"(#pragma code_page(65001)
LANGUAGE 0x10, 0x01
STRINGTABLE
BEGIN
    100 "Ita"
    119 "35216"
    120 "Italiano"
    2013 "Errore!"
END
148 DIALOGEX 0, 0, 316, 76
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Analisi..."
FONT 9, "MS Shell Dlg", 400, 0, 0x86
BEGIN
    LTEXT           "% 3.1f%% %s", 1025, 6, 4, 304, 12
    CONTROL         "", 1024, "msctls_progress32", WS_BORDER, 7, 18, 302, 14
    CONTROL         "", 1026, "msctls_progress32", WS_BORDER, 7, 54, 302, 14
END
)";

// Shows dialog `id` modally and reads its caption and whether control `probe` exists.
struct Seen {
    wxString title;
    bool hasProbe = false;
    wxString face;
    int points = 0;
};
Seen ShowTemplate(uint32_t id, int probe) {
    Seen seen;
    kit::wxtest::ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        seen.title = w->GetTitle();
        seen.hasProbe = w->FindWindow(probe) != nullptr;
        seen.face = w->GetFont().GetFaceName();
        seen.points = w->GetFont().GetPointSize();
        return kit::KitDialog::IDOK;
    });
    kit::KitDialog dlg(id);
    EXPECT_EQ(dlg.DoModal(), kit::KitDialog::IDOK);
    return seen;
}

TEST_F(LanguageWindows, DialogsComeFromTheLibraryUnlessItsTemplateIsStale) {
    WriteLibrary("Italiano.dll", kStaleLibrary);
    Select(u"Enu");
    // Without the detours the framework takes the program's own templates.
    EXPECT_EQ(ShowTemplate(148, 1027).title, wxString::FromUTF8("正在分析Holter记录..."));
    Install();
    Seen english = ShowTemplate(148, 1027);
    EXPECT_EQ(english.title, "Analysing Holter record...");
    EXPECT_TRUE(english.hasProbe);

    ASSERT_TRUE(SelectLanguageByAbbr(u"Ita"));
    Seen stale = ShowTemplate(148, 1027);
    EXPECT_EQ(stale.title, wxString::FromUTF8("正在分析Holter记录..."));  // built-in, complete
    EXPECT_TRUE(stale.hasProbe);
    // A dialog the library does not have at all comes from the program.
    EXPECT_TRUE(ShowTemplate(195, 1024).hasProbe);
}

TEST_F(LanguageWindows, SkinnedModalDialogsOfLibraryTemplatesGetTheUIFont) {
    Select(u"Enu");
    Install();
    FontSubstitution = 1;
    FontSizeDelta = 1;
    kit::wxtest::ModalAnswerer answers;
    wxFont seen;
    answers.Then([&](wxDialog* w) {
        seen = w->GetFont();
        return 1;
    });
    {
        DialogFontThreadScope registered;  // as CXTPSkinDialog::DoModal does
        kit::KitDialog dlg(148);
        dlg.DoModal();
    }
    EXPECT_EQ(seen.GetFaceName(), wxString::FromUTF8(os::ToUtf8(GetUIFontFace())));
    EXPECT_EQ(seen.GetPointSize(), 10);  // 9 + delta
    // A dialog made while the thread is not registered keeps its template size.
    EXPECT_EQ(ShowTemplate(148, 1024).points, 9);
    FontSizeDelta = 0;
}

TEST_F(LanguageWindows, StringsSwitchesAndMessageBoxesFollowTheDetours) {
    Select(u"Enu");
    Install();
    // Framework strings stay in the program until the main frame enables the library.
    EXPECT_EQ(kit::LoadFrameworkString(2013), u"出错!");
    LanguageStringsEnabled = 1;
    EXPECT_EQ(kit::LoadFrameworkString(2013), u"Error!");
    EXPECT_EQ(kit::LoadFrameworkString(99999), u"");

    EXPECT_EQ(kit::KitCompositionEnabled(), 1);
    CompositionOff = 1;
    EXPECT_EQ(kit::KitCompositionEnabled(), 0);
    CompositionOff = 0;

    std::u16string face;
    uint16_t size = 0;
    FontSubstitution = 1;
    AcquireSheetModal = 1;
    EXPECT_TRUE(kit::KitGetPropSheetFont(&face, &size, false));
    EXPECT_EQ(size, 9);
    EXPECT_EQ(face, GetUIFontFace());
    AcquireSheetModal = 0;

    // The kit's plain box and the toolkit's own box both become ours.
    kit::wxtest::ModalAnswerer answers;
    std::vector<std::u16string> texts;
    auto answer = [&](wxDialog* w) {
        auto* box = dynamic_cast<CAppMessageBoxDlg*>(w);
        EXPECT_NE(box, nullptr);
        if (box) texts.push_back(box->Text());
        return IDNO;
    };
    answers.Then(answer);
    answers.Then(answer);
    const std::u16string text = u"kit box", caption = u"c";
    EXPECT_EQ(kit::KitMessageBox(nullptr, &text, &caption, MB_YESNO), IDNO);
    EXPECT_EQ(wxMessageBox("toolkit box", "c", wxYES_NO), wxNO);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"kit box", u"toolkit box"}));
}

TEST_F(LanguageWindows, RemovalRestoresTheKitAndARefusedInstallRecordsNothing) {
    void* fn = reinterpret_cast<void*>(&kit::KitCompositionEnabled);
    const auto before = CodeBytes(fn);
    Install();
    EXPECT_EQ(hooks_.size(), 7u);
    EXPECT_NE(CodeBytes(fn), before);
    ApiHookList second;
    EXPECT_FALSE(InstallApiHooks(second));  // once per process
    EXPECT_TRUE(second.empty());
    RemoveApiHooks(hooks_);
    EXPECT_TRUE(hooks_.empty());
    EXPECT_EQ(CodeBytes(fn), before);

    // Another thread holds the engine: the install is refused and nothing is recorded, so the
    // removal that follows touches nothing.
    std::promise<void> opened, release;
    std::thread holder([&] {
        kit::HookBeginTransaction();
        opened.set_value();
        release.get_future().wait();
        kit::HookAbort();
    });
    opened.get_future().wait();
    ApiHookList list;
    EXPECT_FALSE(InstallApiHooks(list));
    EXPECT_TRUE(list.empty());
    release.set_value();
    holder.join();
    RemoveApiHooks(list);
    EXPECT_EQ(CodeBytes(fn), before);
    CompositionOff = 1;
    EXPECT_EQ(kit::KitCompositionEnabled(), 1);  // not detoured
    CompositionOff = 0;
}

}  // namespace
}  // namespace ui::wintest
