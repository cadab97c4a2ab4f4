#include "ui/stock_texts.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/translation.h>

#include <libintl.h>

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

}  // namespace
}  // namespace ui
