/*
 * Checks the way from a folder of libraries to a current language. A scan only builds the list; a
 * selection by user language, abbreviation, name or index then loads one library from it, which
 * becomes current along with its module and locale. A selection that finds or loads nothing leaves
 * the previous language in place. The last test needs no folder, as it covers the fixed tables
 * that link kit codes, LANGIDs, locale names and satellite names.
 */
#include "ui/language.h"

#include <gtest/gtest.h>

#include "lang_fixture.h"
#include "ui/lang_tables.h"

namespace ui::testing {
namespace {

std::vector<std::u16string> Names(const std::vector<LanguageEntry>& list) {
    std::vector<std::u16string> names;
    for (const auto& e : list) names.push_back(e.LangName);
    return names;
}

// Just two of these entries qualify. The others fail one condition each, such as an unknown code,
// a missing abbreviation, a code without leading digits, damaged bytes, the wrong extension, or
// not being a regular file.
TEST_F(LanguageFolder, ScanTakesWellFormedLibrariesInNameOrderAndSkipsTheRest) {
    WriteLibrary("b.DLL", u"English", u"35208", u"Enu");
    WriteLibrary("A.dll", u"Português", u"35224abc", u"Ptb");  // _wtol reads the leading digits
    WriteLibrary("c.dll", u"Unknown", u"35299", u"Xxx");
    WriteLibrary("d.dll", u"NoAbbr", u"35211", u"");
    WriteLibrary("e.dll", u"Zero", u"abc", u"Zzz");
    auto truncated = LibraryBytes(u"Truncated", u"35212", u"Deu");
    // Cutting 7 bytes off the end leaves the start intact, so the reader must check lengths all
    // the way through.
    truncated.resize(truncated.size() - 7);
    Write("f.dll", truncated);
    Write("g.dll", {'M', 'Z', 0x90, 0});
    WriteLibrary("h.txt", u"NotALibrary", u"35208", u"Enu");
    fs::create_directories(Lang("dir.dll"));
    // The link leads to a good library; if it were followed, English would be listed twice.
    fs::create_symlink(Lang("b.DLL"), Lang("link.dll"));

    EXPECT_TRUE(ScanLanguageDlls());
    const auto list = GetLanguageList();
    ASSERT_EQ(Names(list), (std::vector<std::u16string>{u"Português", u"English"}));
    // The leading digits of 35224abc give 35224, which the table maps to LANGID 1046.
    EXPECT_EQ(list[0].LangXID, 35224u);
    EXPECT_EQ(list[0].LangLCID, 1046);
    EXPECT_EQ(list[0].LangAbbr, u"Ptb");
    EXPECT_EQ(list[0].FileName, Lang("A.dll"));
    EXPECT_EQ(list[1].LangLCID, 1033);
    // Scanning selects nothing, hence index -1 and language 0 although two libraries are listed.
    EXPECT_EQ(GetCurrentLanguageIndex(), -1);
    EXPECT_EQ(GetCurrentLanguageId(), 0) << "message boxes get language 0 while none is selected";
}

TEST_F(LanguageFolder, EmptyOrMissingFolderGivesNoLanguage) {
    EXPECT_FALSE(ScanLanguageDlls());
    fs::remove_all(root_ / "Lang");
    EXPECT_FALSE(ScanLanguageDlls());
    EXPECT_EQ(SelectLanguageForUser(false), nullptr);
    EXPECT_EQ(GetCurrentLanguageModule(), nullptr);
}

// The code depends on the folder's present content, not on its history: adding a library changes
// it, and removing that library brings the first value back.
TEST_F(LanguageFolder, CheckCodeFollowsAddRemoveAndReplaceButNotCase) {
    WriteStandardLibraries();
    // Lists the folder anew at each call, so every change on disk below is seen.
    const auto code = [&] { return LanguageFolderCheckCode(ListLanguageDlls(root_ / "Lang")); };
    const uint32_t base = code();
    EXPECT_EQ(code(), base);

    fs::rename(Lang("French.dll"), Lang("FRENCH.DLL"));
    EXPECT_EQ(code(), base) << "renaming in letter case only";

    WriteLibrary("German.dll", u"Deutsch", u"35212", u"Deu");
    const uint32_t added = code();
    EXPECT_NE(added, base);
    fs::remove(Lang("German.dll"));
    EXPECT_EQ(code(), base);

    WriteLibrary("FRENCH.DLL", u"Français", u"35211", u"Fra", {{108, u"Homme"}, {109, u"Femme"}});
    EXPECT_NE(code(), base) << "replaced by a library of another size";

    const auto t = fs::last_write_time(Lang("English.dll"));
    // A new starting value is needed, because the replaced French library has already moved the
    // code away from base; now only the time differs.
    const uint32_t beforeTouch = code();
    fs::last_write_time(Lang("English.dll"), t + std::chrono::hours(1));
    EXPECT_NE(code(), beforeTouch) << "replaced by a library of another time";
}

TEST_F(LanguageFolder, SelectionByUserLanguageFallsBackToEnglish) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());

    // User language 1049 has no library here and ends at English; the others find their own.
    struct Case {
        uint16_t user;
        const char16_t* expected;
    } cases[] = {{2052, u"简体中文"}, {1036, u"Français"}, {1049, u"English"}, {1033, u"English"}};
    for (const auto& c : cases) {
        // Each case starts with nothing selected, so the result cannot be left over from the case
        // before.
        ResetLanguageState();
        ASSERT_TRUE(ScanLanguageDlls());
        userLanguage_ = c.user;
        ASSERT_NE(SelectLanguageForUser(false), nullptr) << c.user;
        EXPECT_EQ(GetLanguageList()[GetCurrentLanguageIndex()].LangName, c.expected) << c.user;
    }

    // The first choice with no module loaded tries the built-in language's library first.
    ResetLanguageState();
    ASSERT_TRUE(ScanLanguageDlls());
    userLanguage_ = 1049;
    SelectLanguageForUser(true);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Enu");
    // The list of requests is not cleared in this test, so exactly two entries also show that the
    // four selections with false above asked for no stock texts. 2052 comes from the Chinese
    // library tried first, 1033 from the English one that replaced it.
    EXPECT_EQ(stockTexts_, (std::vector<uint16_t>{2052, 1033}));
    EXPECT_EQ(GetProgramLocaleId(), 1033);
    EXPECT_EQ(GetProgramUILanguage(), 1033);
}

TEST_F(LanguageFolder, NoFittingLanguageKeepsTheCurrentOne) {
    WriteLibrary("French.dll", u"Français", u"35211", u"Fra");
    WriteLibrary("German.dll", u"Deutsch", u"35212", u"Deu");
    ASSERT_TRUE(ScanLanguageDlls());
    // German is made current first, so that a failed choice has something to keep.
    ASSERT_NE(LoadLanguageDll(IndexOf(u"Deutsch"), false), nullptr);
    userLanguage_ = 1049;  // no Russian, no English
    EXPECT_EQ(SelectLanguageForUser(false), nullptr);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Deu");
}

TEST_F(LanguageFolder, SelectionByAbbreviationIgnoresCaseButByNameDoesNot) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());
    EXPECT_EQ(SelectLanguageByAbbr(u""), nullptr);
    EXPECT_EQ(SelectLanguageByAbbr(u"Deu"), nullptr);
    const kit::ModuleHandle chs = SelectLanguageByAbbr(u"cHS");
    ASSERT_NE(chs, nullptr);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Chs");
    // The same handle and a single stock text request show that choosing the current language
    // again does not reload it.
    EXPECT_EQ(SelectLanguageByAbbr(u"CHS"), chs) << "the current library is kept";
    EXPECT_EQ(stockTexts_, (std::vector<uint16_t>{2052}));

    // A name must match exactly to select a language, and a miss leaves Chinese current.
    EXPECT_EQ(SelectLanguageByName(u"english", false), nullptr);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Chs");
    EXPECT_NE(SelectLanguageByName(u"English", false), nullptr);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Enu");

    // The id look-up does ignore case, even for Ç, while IsLanguageName below does not; an unknown
    // name gives 0.
    EXPECT_EQ(GetLanguageIdByName(u"FRANÇAIS"), 1036);
    EXPECT_EQ(GetLanguageIdByName(u"Klingon"), 0);
    EXPECT_TRUE(IsLanguageName(u"Français"));
    EXPECT_FALSE(IsLanguageName(u"français"));
}

// The code page goes from 0 to 1252 with the first western library and stays there. Chinese is
// selected both before and after French to show that it neither sets nor clears the value.
TEST_F(LanguageFolder, WesternLanguageSetsTheGdtCodePageForGood) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());
    EXPECT_EQ(GdtCodePage(), 0u);
    SelectLanguageByAbbr(u"Chs");
    EXPECT_EQ(GdtCodePage(), 0u);
    SelectLanguageByAbbr(u"Fra");
    EXPECT_EQ(GdtCodePage(), 1252u);
    SelectLanguageByAbbr(u"Chs");
    EXPECT_EQ(GdtCodePage(), 1252u);
}

TEST_F(LanguageFolder, FailedLoadKeepsThePreviousLanguage) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());
    const int count = static_cast<int>(GetLanguageList().size());
    const kit::ModuleHandle fra = SelectLanguageByAbbr(u"Fra");
    ASSERT_NE(fra, nullptr);

    // With three libraries the valid indexes are 0 to 2, so count is the first one past the end.
    EXPECT_EQ(LoadLanguageDll(count, true), nullptr);
    EXPECT_EQ(LoadLanguageDll(-1, true), nullptr);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Fra");

    // The English library vanished after the scan: French stays current with its module.
    fs::remove(Lang("English.dll"));
    // The list still holds English, so the index is valid and the failure comes from opening the
    // file.
    EXPECT_EQ(LoadLanguageDll(IndexOf(u"English"), true), nullptr);
    EXPECT_EQ(GetCurrentLanguageAbbr(), u"Fra");
    EXPECT_EQ(GetCurrentLanguageModule(), fra);
    // The text proves that the French module is still usable, not merely that its handle was kept.
    EXPECT_EQ(LoadResStringCopy(108), u"Homme");
}

TEST(LanguageTables, KitCodesLocalesAndAbbreviations) {
    EXPECT_EQ(LangXidTable().size(), 34u);
    // Row 23 does not hold 35223, so a row cannot be computed as the code minus 35200. Doing that
    // would give 35223 the LANGID 1046 instead of 2070.
    EXPECT_EQ(LangXidTable()[23].xid, 35224u) << "35224 stands before 35223";
    struct XidCase {
        uint32_t xid;
        uint16_t langId;
    } xids[] = {{35200, 1025}, {35202, 2052}, {35208, 1033}, {35223, 2070}, {35224, 1046},
                {35229, 3082}, {35233, 1058}, {35299, 0}, {0, 0}};
    for (const auto& c : xids) EXPECT_EQ(LangIdFromXid(c.xid), c.langId) << c.xid;

    struct LocaleCase {
        const char* locale;
        uint16_t langId;
    } locales[] = {{"zh_CN.UTF-8", 2052}, {"zh_TW", 1028}, {"zh", 2052},     {"en_US.UTF-8", 1033},
                   {"en_GB", 2057},       {"de_DE@euro", 1031}, {"de_AT", 1031}, {"fr_CA.UTF-8", 1036},
                   {"pt_BR", 1046},       {"pt_PT", 2070},  {"es_ES", 3082},  {"C", 1033},
                   {"POSIX", 1033},       {"", 1033},       {"xx_YY", 1033}};
    for (const auto& c : locales) EXPECT_EQ(LangIdFromLocaleName(c.locale), c.langId) << c.locale;

    std::map<std::string, const char*> env = {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", ""}};
    // Reads the map by reference, so later changes to env take effect; a name that is absent gives
    // null, as the real getenv does.
    auto getenv = [&](const char* n) -> const char* {
        auto it = env.find(n);
        return it == env.end() ? nullptr : it->second;
    };
    EXPECT_EQ(UserUILanguageFromEnvironment(getenv), 1031) << "an empty variable does not decide";
    // LC_MESSAGES now outranks LANG, and LC_ALL below outranks both. With none of them set the
    // result is 1033.
    env["LC_MESSAGES"] = "fr_FR.UTF-8";
    EXPECT_EQ(UserUILanguageFromEnvironment(getenv), 1036);
    env["LC_ALL"] = "zh_CN.UTF-8";
    EXPECT_EQ(UserUILanguageFromEnvironment(getenv), 2052);
    env.clear();
    EXPECT_EQ(UserUILanguageFromEnvironment(getenv), 1033);

    EXPECT_EQ(GetMfcSatelliteName(2052), u"MFC90CHS.DLL");
    EXPECT_EQ(GetMfcSatelliteName(1033), u"MFC90ENU.DLL");
    EXPECT_EQ(GetMfcSatelliteName(0x800), u"MFC90LOC.DLL");
    EXPECT_EQ(GetMfcSatelliteName(3082), u"MFC90ESN.DLL");
    EXPECT_EQ(GetMfcSatelliteName(0x1234), std::nullopt);
    // Every language that a library can declare must have a satellite name, so a new table row
    // needs one too.
    for (const auto& row : LangXidTable())
        EXPECT_TRUE(GetMfcSatelliteName(row.langId).has_value()) << row.langId;
    EXPECT_EQ(LocaleNameFromLangId(2052), "zh_CN");
    EXPECT_EQ(LocaleNameFromLangId(1033), "en_US");
}

}  // namespace
}  // namespace ui::testing
