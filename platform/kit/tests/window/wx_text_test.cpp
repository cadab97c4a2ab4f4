/*
 * Checks the conversion between UTF-16 program strings and wxString: well-formed text must survive
 * both directions unchanged, while values that are no character must come out as U+FFFD.
 */
#include "kit/wx_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::u16string program;
    std::wstring toolkit;
};

TEST(WxText, BothDirectionsKeepEveryCharacter) {
    const Case cases[] = {
        {"ascii", u"Holter 24h", L"Holter 24h"},
        {"chinese", u"动态心电图", L"动态心电图"},
        {"emoji", u"a\U0001F493b", L"a\U0001F493b"},
        {"empty", u"", L""},
        {"embedded nul", std::u16string(u"a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString wx = kit::ToWx(c.program);
        EXPECT_EQ(wx.ToStdWstring(), c.toolkit);
        EXPECT_EQ(kit::FromWx(wx), c.program);
    }
}

TEST(WxText, HalvesOfCharactersBecomeReplacements) {
    EXPECT_EQ(kit::ToWx(u"a\xD83D").ToStdWstring(), L"a\xFFFD");
    EXPECT_EQ(kit::ToWx(u"\xDC93z").ToStdWstring(), L"\xFFFDz");
    // 0x110000 lies one past the last code point, so it is replaced just like the lone surrogate,
    // one U+FFFD each.
    EXPECT_EQ(kit::FromWx(wxString(std::wstring{L'x', wchar_t(0xD800), wchar_t(0x110000)})), u"x\xFFFD\xFFFD");
}

}  // namespace
