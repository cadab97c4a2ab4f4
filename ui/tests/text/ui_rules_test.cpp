/*
 * Checks the rules for dialog fonts and for message boxes as plain calculations, with no window
 * opened. In the first test a form's font request goes through UIFontRequestForForm into a
 * UIFontCache, whose lambdas count how often the message font is read and a font is made. The
 * second test runs a table of type flags through DescribeMessageBox.
 */
#include <gtest/gtest.h>

#include "ui/message_box_rules.h"
#include "ui/ui_font_rules.h"

namespace ui {
namespace {

TEST(UIFontRules, ShellDialogFormsGetTheMessageFontGrownByDelta) {
    struct Font {
        FontRequest request;
    };
    int messageFontReads = 0, made = 0;
    bool fail = false;
    // Both lambdas capture by reference, so the counters can be read between calls and setting
    // `fail` later makes the second one return null.
    UIFontCache<Font> cache(
        [&] {
            ++messageFontReads;
            return FontRequest{-12, u"Microsoft YaHei UI"};
        },
        [&](const FontRequest& r) -> std::unique_ptr<Font> {
            ++made;
            return fail ? nullptr : std::make_unique<Font>(Font{r});
        });

    auto req = UIFontRequestForForm({-11, u"MS Shell Dlg 2"}, 1);
    ASSERT_TRUE(req);
    Font* f = cache.Get(*req);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->request.height, -12);
    EXPECT_EQ(f->request.face, u"Microsoft YaHei UI");
    // The face asked for differs from the first request, but both end up as the message font at
    // height -12, so the same object comes back and `made` stays 1.
    EXPECT_EQ(cache.Get(*UIFontRequestForForm({-11, u"MS Shell Dlg"}, 1)), f) << "same height reuses the font";
    EXPECT_EQ(made, 1);

    // A positive (cell) height becomes a character height like the message font's.
    Font* cell = cache.Get(*UIFontRequestForForm({13, u"MS Shell Dlg"}, 1));
    ASSERT_NE(cell, nullptr);
    // 13 grows by 1 to 14 and then takes the negative sign.
    EXPECT_EQ(cell->request.height, -14);
    // Three lookups so far and one read: the message font is remembered after the first.
    EXPECT_EQ(messageFontReads, 1);

    EXPECT_FALSE(UIFontRequestForForm({-11, u"Tahoma"}, 1));
    fail = true;
    EXPECT_EQ(cache.Get(FontRequest{-20, u"MS Shell Dlg"}), nullptr);
    EXPECT_EQ(cache.Size(), 2u) << "a font that could not be made is not cached";

    // Delta changes the size and the sign is kept, so 11 with -1 gives 10 and -11 with 1 gives
    // -12. Zero counts as negative: 0 with 1 gives -1.
    struct Case {
        int32_t height, delta, grown;
    } cases[] = {{-11, 1, -12}, {11, 1, 12}, {0, 1, -1}, {-11, 0, -11}, {11, -1, 10}};
    for (const auto& c : cases) EXPECT_EQ(GrowFontHeight(c.height, c.delta), c.grown) << c.height << "," << c.delta;
    // The key is the low 16 bits of the height, so -12 becomes 0xFFF4.
    EXPECT_EQ(UIFontCacheKey(-12), 0xFFF4);
    // Height comes from the first argument and face from the second, cut from 40 to 31 characters.
    EXPECT_EQ(MakeUIFontRequest({5, u""}, {12, std::u16string(40, u'x')}).face.size(), 31u);
    EXPECT_EQ(MakeUIFontRequest({5, u""}, {12, u"x"}).height, 5);
}

TEST(MessageBoxRules, TypeFlagsGiveButtonsDefaultAndEscape) {
    // A default flag past the last button falls back to the first: MB_DEFBUTTON4 with two buttons
    // gives IDRETRY. Help counts as a button, so MB_DEFBUTTON2 can pick it. Escape gives IDCANCEL
    // where that button exists, IDOK where OK is the only answer and otherwise 0. The unknown type
    // 0x7 yields no buttons at all.
    struct Case {
        uint32_t type;
        std::vector<int32_t> buttons;
        int32_t def, escape;
        MessageBoxIcon icon;
    } cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK, MessageBoxIcon::None},
        {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, IDCANCEL, MessageBoxIcon::Question},
        {MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0, MessageBoxIcon::Information},
        {MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL,
         MessageBoxIcon::Warning},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0, MessageBoxIcon::Error},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, MessageBoxIcon::None},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL, MessageBoxIcon::None},
        {MB_OK | MB_HELP | MB_DEFBUTTON2, {IDOK, IDHELP}, IDHELP, IDOK, MessageBoxIcon::None},
        {0x7, {}, 0, 0, MessageBoxIcon::None},
    };
    for (const auto& c : cases) {
        const auto box = DescribeMessageBox(c.type);
        EXPECT_EQ(box.buttons, c.buttons) << std::hex << c.type;
        EXPECT_EQ(box.defaultResult, c.def) << std::hex << c.type;
        EXPECT_EQ(box.escapeResult, c.escape) << std::hex << c.type;
        EXPECT_EQ(box.icon, c.icon) << std::hex << c.type;
    }
    EXPECT_TRUE(DescribeMessageBox(MB_TOPMOST | MB_ICONERROR).topmost);
    EXPECT_FALSE(DescribeMessageBox(MB_ICONERROR).topmost);
    EXPECT_TRUE(SuppressMessageBoxPainting(6));
    EXPECT_FALSE(SuppressMessageBoxPainting(5));
}

}  // namespace
}  // namespace ui
