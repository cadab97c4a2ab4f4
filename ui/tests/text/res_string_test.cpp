/*
 * Checks where the text for a string id comes from. An enabled custom text wins, then the loaded
 * language library answers, and the built-in Chinese table serves only while no library is loaded.
 * An id missing from the source in charge gives an empty text. The reference returned by
 * LoadResString belongs to the calling thread's result.
 */
#include "ui/res_string.h"

#include <gtest/gtest.h>

#include <thread>

#include "lang_fixture.h"

namespace ui::testing {
namespace {

using ResString = LanguageFolder;

TEST_F(ResString, CustomTextThenLanguageLibraryThenBuiltinTable) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());

    // No library loaded: the built-in table.
    EXPECT_EQ(LoadResString(108), u"男");
    EXPECT_EQ(LoadResString(120), u"简体中文");

    ASSERT_NE(SelectLanguageByAbbr(u"Enu"), nullptr);
    EXPECT_EQ(LoadResString(108), u"Male");
    EXPECT_EQ(LoadResString(109), u"") << "an id the library lacks is not taken from the built-in table";
    EXPECT_EQ(LoadResStringCopy(120), u"English");

    SetCustomResString(120, u"My English");
    // An empty custom text still counts as set, so 108 shows nothing instead of falling back to
    // Male.
    SetCustomResString(108, u"");
    SetCustomResString(0, u"ignored");
    SetCustomResString(121, static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(LoadResString(120), u"English") << "custom texts wait for their switch";
    SetCustomTextsEnabled(true);
    EXPECT_EQ(LoadResString(120), u"My English");
    EXPECT_EQ(LoadResStringCopy(108), u"") << "an empty custom text is shown empty";
    EXPECT_EQ(LoadResString(0), u"");
    SetCustomResString(120, u"Replaced");
    EXPECT_EQ(LoadResString(120), u"Replaced");

    ClearCustomResStrings();
    // Clearing the texts turns the switch off as well, so texts set later need it enabled again.
    EXPECT_FALSE(CustomTextsEnabled());
    EXPECT_EQ(LoadResString(120), u"English");
}

TEST_F(ResString, MissingIdGivesEmptyTextAndLaterLookUpsStillWork) {
    EXPECT_EQ(LoadResString(64999), u"");
    EXPECT_EQ(LoadResStringCopy(64999), u"");
    EXPECT_EQ(LoadResString(2009), u"信息");
    EXPECT_EQ(LoadResString(0xFFFFFFFF), u"");
}

TEST_F(ResString, AutoSampleTitlesComeFromTheLanguageModuleOnly) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());
    EXPECT_EQ(AutoSampleTitleFromIndex(0), u"单发室早");
    EXPECT_EQ(AutoSampleTitleFromIndex(17), u"最长RR间期");
    EXPECT_EQ(AutoSampleTitleFromIndex(18), u"");
    EXPECT_EQ(AutoSampleTitleFromIndex(-1), u"");
    // This custom text for 414 is enabled, yet index 0 still gives the library's Isolated PVC:
    // titles bypass custom texts.
    SetCustomResString(414, u"custom");
    SetCustomTextsEnabled(true);
    SelectLanguageByAbbr(u"Enu");
    EXPECT_EQ(AutoSampleTitleFromIndex(0), u"Isolated PVC");
    // The ids do not ascend, so the position in this list is what links an index to its title.
    const uint32_t ids[] = {414, 415, 412, 413, 409, 416, 417, 419, 420, 410, 422, 406, 407, 426, 425, 423, 424, 478};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(AutoSampleTitleId(i), ids[i]);
}

TEST_F(ResString, LookUpsOnAnotherThreadLeaveThisThreadsResultAlone) {
    // A reference and not a copy, so any overwriting by the worker would show up here.
    const std::u16string& mine = LoadResString(120);
    ASSERT_EQ(mine, u"简体中文");
    std::u16string theirs;
    std::thread worker([&] {
        for (uint32_t id : {108u, 109u, 2009u}) theirs = LoadResString(id);
        GetDateTimeFormatString(0);
    });
    worker.join();
    // The join makes this read free of a race; the value is that of the last id, 2009.
    EXPECT_EQ(theirs, u"信息");
    EXPECT_EQ(mine, u"简体中文");
}

}  // namespace
}  // namespace ui::testing
