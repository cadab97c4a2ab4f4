/*
 * Compiles small resource scripts from text and checks what comes out. The first test reads the
 * compiled module back through kit::ResModule and hands its dialog, init data and menu to the
 * template parsers, so compiler and readers must agree on the format. The second feeds in faulty
 * scripts and looks for the expected words in the RcError thrown. Expected styles are written as
 * plain numbers, so they do not depend on the compiler's own table of names.
 */
#include "rescomp/rc_compiler.h"

#include <gtest/gtest.h>

#include "kit/res_module.h"
#include "kit/res_templates.h"

namespace rescomp {
namespace {

// A raw string, so backslashes and doubled quotes reach the compiler as typed. IDC_USER is an
// expression that must come out as 1001 wherever it is used.
constexpr char kScript[] = R"rc(
#pragma code_page(65001)
#define IDD_LOGIN   130
#define IDC_USER    (1000 + 1)
LANGUAGE 4, 2   /* Chinese (PRC) */
STRINGTABLE
BEGIN
    100     "Chs"
    IDC_USER, "第""一"" \"行\"\n\t末"
END

IDD_LOGIN DIALOGEX 0, 0, 220, 96
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "登录"
FONT 9, "MS Shell Dlg", 400, 0, 0x86
BEGIN
    LTEXT           "用户名:", IDC_STATIC, 7, 9, 40, 8
    EDITTEXT        IDC_USER, 50, 7, 100, 14, ES_AUTOHSCROLL | NOT WS_BORDER
    CONTROL         "", 1002, "XTPReport", WS_TABSTOP, 7, 30, 206, 40, WS_EX_CLIENTEDGE
    DEFPUSHBUTTON   "确定", IDOK, 110, 75, 50, 14
    COMBOBOX        1003, 50, 75, 50, 60, CBS_DROPDOWN | WS_VSCROLL
    COMBOBOX        1004, 50, 75, 50, 60
END

IDD_LOGIN DLGINIT
BEGIN
    IDC_USER, WIN16_CB_ADDSTRING, "admin"
END

200 MENUEX
BEGIN
    POPUP "文件(&F)"
    BEGIN
        MENUITEM "导入(&I)", 141
        MENUITEM SEPARATOR
        MENUITEM "退出", 57665, MFT_STRING, MFS_GRAYED
    END
END
)rc";

TEST(RcCompiler, CompilesStringsDialogsMenusAndInitData) {
    auto out = CompileRcText(kScript, ".");
    auto m = kit::ResModule::Parse(out.module);
    ASSERT_TRUE(m);
    std::u16string s;
    ASSERT_TRUE(m->LoadString(1001, s));
    EXPECT_EQ(s, u"第\"一\" \"行\"\n\t末");
    // LANGUAGE 4, 2 becomes the language number 2 * 1024 + 4 = 2052. Strings are stored in blocks
    // of 16, so the lookup is by the block that holds string 100.
    ASSERT_NE(m->Find(kit::kRtString, kit::StringBlockOf(100), 2052), nullptr);

    kit::DialogTemplate d;
    ASSERT_TRUE(kit::ParseDialogTemplate(m->FindData(kit::kRtDialog, 130), d));
    EXPECT_EQ(d.title, u"登录");
    EXPECT_EQ(d.typeface, u"MS Shell Dlg");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.charset, 0x86);
    // WS_POPUP 0x80000000, WS_CAPTION 0xC00000, WS_SYSMENU 0x80000, DS_MODALFRAME 0x80 and
    // DS_SETFONT 0x40 added up.
    EXPECT_EQ(d.style, 0x80C800C0u);
    ASSERT_EQ(d.items.size(), 6u);
    EXPECT_EQ(d.items[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(d.items[0].windowClass.value.ordinal, kit::kClassStatic);
    // WS_CHILD, WS_VISIBLE and WS_GROUP (0x20000) come from LTEXT itself, since the script gives
    // no style.
    EXPECT_EQ(d.items[0].style, 0x50020000u);
    EXPECT_EQ(d.items[1].style, 0x50010080u) << "NOT clears the default border";
    EXPECT_EQ(d.items[2].windowClass.value.text, u"XTPReport");
    EXPECT_EQ(d.items[2].style, 0x50010000u);
    EXPECT_EQ(d.items[2].exStyle, 0x200u);
    EXPECT_EQ(d.items[3].id, 1u);
    EXPECT_EQ(d.items[3].style, 0x50010001u);
    // CBS_SIMPLE is 1 and CBS_DROPDOWN is 2. Merging the default with the given type would leave
    // 3, which is another type of combo box.
    EXPECT_EQ(d.items[4].style & 0x3u, 0x2u) << "a given combo-box type replaces CBS_SIMPLE";
    EXPECT_EQ(d.items[5].style & 0x3u, 0x1u);

    std::vector<kit::DlgInitEntry> init;
    ASSERT_TRUE(kit::ParseDlgInit(m->FindData(kit::kRtDlgInit, 130), init));
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].controlId, 1001);
    EXPECT_EQ(init[0].message, 0x0403);
    // The stored text includes its ending zero byte, six bytes in all.
    EXPECT_EQ(init[0].data, (std::vector<uint8_t>{'a', 'd', 'm', 'i', 'n', 0}));

    kit::MenuTemplate menu;
    ASSERT_TRUE(kit::ParseMenuTemplate(m->FindData(kit::kRtMenu, 200), menu));
    ASSERT_EQ(menu.items.size(), 1u);
    ASSERT_EQ(menu.items[0].children.size(), 3u);
    EXPECT_EQ(menu.items[0].children[0].id, 141u);
    EXPECT_EQ(menu.items[0].children[1].type, kit::kMftSeparator);
    EXPECT_EQ(menu.items[0].children[2].state, 3u);
}

TEST(RcCompiler, ReportsErrorsWithTheirLine) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n", "<text>:4: string 1 defined twice"},
        {"STRINGTABLE BEGIN\n 1 \"a\n END", "<text>:2: unterminated string"},
        {"STRINGTABLE BEGIN 1 \"\xC3\x28\" END", "not valid UTF-8"},
        {"STRINGTABLE BEGIN 1 \"a\"", "missing END"},
        {"1 DIALOGEX 0, 0, 10, 10\nSTYLE WS_BOGUS\nBEGIN END", "<text>:2: unknown name WS_BOGUS"},
        {"1 DIALOGEX 0, 0, 70000, 10 BEGIN END", "value out of range"},
        {"#define A A\nSTRINGTABLE BEGIN A \"x\" END", "expands into itself"},
        {"1 BITMAP \"missing.bmp\"", "cannot open"},
        {"#if 1\n", "unsupported directive"},
        {"1 RCDATA \"missing.bin\"\n", "cannot open"},
    };
    for (const auto& c : cases) {
        try {
            CompileRcText(c.script, ".");
            // An accepted script is recorded as a failure without ending the loop, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const RcError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace rescomp
