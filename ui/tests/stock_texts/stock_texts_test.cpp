#include "ui/stock_texts.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/translation.h>

#include <langinfo.h>
#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace ui {
namespace {

TEST(ToolkitStockTexts, FollowTheLanguageAndKeepThePreviousOnesWhenMissing) {
    // The catalog search asks the application object for its data folders.
    wxInitializer toolkit;
    ASSERT_TRUE(toolkit.IsOk());
    ASSERT_TRUE(LoadToolkitStockTexts(1031));
    const wxString german = wxGetTranslation("&Cancel");
    EXPECT_NE(german, "&Cancel");
    EXPECT_FALSE(LoadToolkitStockTexts(0x1234)) << "no locale for this LANGID";
    EXPECT_EQ(wxGetTranslation("&Cancel"), german);
    ASSERT_TRUE(LoadToolkitStockTexts(2052));
    EXPECT_NE(wxGetTranslation("&Cancel"), german);
    // The desktop toolkit's own catalogue speaks the language too.
    const std::string cancel = dgettext("gtk30", "_Cancel");
    EXPECT_NE(cancel, "_Cancel");
    ASSERT_TRUE(LoadToolkitStockTexts(1033));
    EXPECT_EQ(wxGetTranslation("&Cancel"), "&Cancel");
    EXPECT_EQ(std::string(dgettext("gtk30", "_Cancel")), "_Cancel");
    wxTranslations::Set(nullptr);
}

// As LC_ALL=C leaves the process on a machine whose Chinese locale is not generated: the C
// library's reasons in Chinese come out whole, not as question marks, and numbers keep
// their decimal point.
TEST(ToolkitStockTexts, TheCLibrarysReasonsInChineseAreNoQuestionMarks) {
    if (!std::filesystem::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"))
        GTEST_SKIP() << "the C library has no Chinese catalogue here";
    std::setlocale(LC_ALL, "C");
    wxInitializer toolkit;
    ASSERT_TRUE(toolkit.IsOk());
    ASSERT_TRUE(LoadToolkitStockTexts(2052));
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    const std::string reason = std::strerror(ENOEXEC);
    EXPECT_EQ(reason.find('?'), std::string::npos) << reason;
    EXPECT_NE(reason, "Exec format error");
    char number[16];
    std::snprintf(number, sizeof number, "%.2f", 1.5);
    EXPECT_STREQ(number, "1.50");
    ASSERT_TRUE(LoadToolkitStockTexts(1033));
    EXPECT_EQ(std::string(std::strerror(ENOEXEC)), "Exec format error");
    wxTranslations::Set(nullptr);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace ui
