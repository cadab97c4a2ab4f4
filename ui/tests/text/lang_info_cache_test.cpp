/*
 * Checks the cache that a language scan leaves beside the libraries, and when a later scan may use
 * it instead of opening them. The check code, computed from the folder listing, ties a cache to
 * the folder it describes. Tests make the two sources tell different stories, by spoiling library
 * bytes or by writing a cache of their own, and the resulting list then shows which one was read.
 * The language state is reset between scans so that the list is built anew.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "lang_fixture.h"
#include "lang_info_cache.h"

namespace ui::testing {
namespace {

class LangInfoCache : public LanguageFolder {
protected:
    fs::path Cache() const { return root_ / "Lang" / "LangInfo.xml"; }
    uint32_t CheckCode() const { return LanguageFolderCheckCode(ListLanguageDlls(root_ / "Lang")); }
    // Replaces a library's bytes without changing its size or time: only a scan would notice.
    void Scramble(const std::string& file) {
        // Size and time are taken before the write, and the time is put back after it, because
        // writing changes it. The check code therefore stays the same while the content is no
        // longer a readable library.
        const auto t = fs::last_write_time(Lang(file));
        const auto size = fs::file_size(Lang(file));
        Write(file, std::vector<uint8_t>(size, 0xEE));
        fs::last_write_time(Lang(file), t);
    }
    // The default version 256 is the one accepted; the cases below show 255 being refused.
    void WriteCache(const std::string& languages, uint32_t code, int version = 256) {
        std::ofstream out(Cache(), std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Languages Version=\"" << version
            << "\" CheckCode=\"" << code << "\">" << languages << "</Languages>\n";
    }
    // With withAbbr false the entry lacks one required child, which must spoil the whole cache and
    // not just this entry.
    static std::string Entry(const std::string& file, const std::string& name = "English",
                             bool withAbbr = true) {
        return "<Language><FileName>" + file + "</FileName><LangName>" + name + "</LangName>" +
               (withAbbr ? "<LangAbbr>Enu</LangAbbr>" : "") + "<LangXID>35208</LangXID><LangLCID>1033</LangLCID></Language>";
    }
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> names;
        for (const auto& e : GetLanguageList()) names.push_back(e.LangName);
        return names;
    }
};

TEST_F(LangInfoCache, ScanWritesTheCacheAndTakesItWhileTheFolderIsUnchanged) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());
    ASSERT_TRUE(fs::exists(Cache()));
    const auto first = GetLanguageList();

    Scramble("French.dll");
    // Without the reset the old list could answer. French can appear now only if the cache was
    // used, since its bytes are junk.
    ResetLanguageState();
    ASSERT_TRUE(ScanLanguageDlls());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"简体中文", u"English", u"Français"})) << "read from the cache";
    EXPECT_EQ(GetLanguageList()[2].FileName, first[2].FileName);
    EXPECT_EQ(GetLanguageList()[2].LangLCID, 1036);

    // A new library changes the check code: the folder is scanned again and the cache
    // rewritten (the scrambled French library is now found out).
    WriteLibrary("German.dll", u"Deutsch", u"35212", u"Deu");
    ResetLanguageState();
    ASSERT_TRUE(ScanLanguageDlls());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"简体中文", u"English", u"Deutsch"}));
    std::vector<LanguageEntry> cached;
    // Parsing with the present check code proves that the file was rewritten: the folder holds
    // four libraries, but the cache lists the three readable ones.
    ASSERT_TRUE(ParseLanguageInfo(Cache(), CheckCode(), ListLanguageDlls(root_ / "Lang"), cached));
    EXPECT_EQ(cached.size(), 3u);
}

// Blank names count as present, so all three libraries are listed. The comparison is with the
// first scan, because the scrambled files could give no list at all.
TEST_F(LangInfoCache, NamesOfBlanksAndNamesWithBlanksAroundThemReadBackAsScanned) {
    WriteLibrary("Blank.dll", u" ", u"35208", u" ");
    WriteLibrary("Padded.dll", u"  Fran\u00e7ais ", u"35211", u"\tFra  ");
    // XML parsers turn a raw CR LF into LF and may drop text made of blanks only, so these values
    // come back intact only if the cache protects them.
    WriteLibrary("Lines.dll", u"\n", u"35202", u" \r\n");
    ASSERT_TRUE(ScanLanguageDlls());
    const auto scanned = GetLanguageList();
    ASSERT_EQ(scanned.size(), 3u);

    for (const char* file : {"Blank.dll", "Padded.dll", "Lines.dll"}) Scramble(file);
    ResetLanguageState();
    ASSERT_TRUE(ScanLanguageDlls());
    const auto cached = GetLanguageList();
    ASSERT_EQ(cached.size(), scanned.size()) << "read from the cache";
    for (size_t i = 0; i < cached.size(); ++i) {
        EXPECT_EQ(cached[i].FileName, scanned[i].FileName);
        EXPECT_EQ(cached[i].LangName, scanned[i].LangName) << i;
        EXPECT_EQ(cached[i].LangAbbr, scanned[i].LangAbbr) << i;
        EXPECT_EQ(cached[i].LangXID, scanned[i].LangXID);
    }
}

// The check code ignores letter case, so the cache written for English.dll still applies. The
// entry must nevertheless carry the name now on disk, or loading would fail on a case-sensitive
// file system.
TEST_F(LangInfoCache, LibraryRenamedInCaseOnlyIsStillLoaded) {
    WriteStandardLibraries();
    ASSERT_TRUE(ScanLanguageDlls());
    fs::rename(Lang("English.dll"), Lang("ENGLISH.DLL"));
    ResetLanguageState();
    ASSERT_TRUE(ScanLanguageDlls());
    const auto list = GetLanguageList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].FileName, Lang("ENGLISH.DLL"));
    EXPECT_NE(SelectLanguageByAbbr(u"Enu"), nullptr);
    EXPECT_EQ(LoadResString(108), u"Male");
}

TEST_F(LangInfoCache, DamagedStaleOrHostileCachesAreIgnoredAndRewritten) {
    WriteLibrary("English.dll", u"English", u"35208", u"Enu");
    WriteLibrary("Evil.dll", u"Evil", u"35212", u"Evl");
    // Computed once, since the libraries do not change during the loop and the cache file itself
    // does not affect the code.
    const uint32_t code = CheckCode();
    struct Case {
        const char* what;
        std::string languages;
        uint32_t code;
        int version;
    } cases[] = {
        {"other check code", Entry("English.dll"), code + 1, 256},
        {"older version", Entry("English.dll"), code, 255},
        {"path with a separator", Entry("../English.dll"), code, 256},
        {"backslash", Entry("sub\\English.dll"), code, 256},
        {"dot-dot", Entry(".."), code, 256},
        {"file not in the folder", Entry("Other.dll"), code, 256},
        {"entry without abbreviation after a whole one",
         Entry("English.dll") + Entry("Evil.dll", "Evil", false), code, 256},
        {"entry without any child", Entry("English.dll") + "<Language/>", code, 256},
        {"not XML", "<Language>", code, 256},
    };
    // The folder holds two good libraries. A cache taken only in part would list English alone, so
    // finding Evil as well proves a real scan, and the parse afterwards proves that the bad cache
    // was replaced.
    for (const auto& c : cases) {
        ResetLanguageState();
        WriteCache(c.languages, c.code, c.version);
        ASSERT_TRUE(ScanLanguageDlls()) << c.what;
        EXPECT_EQ(Names(), (std::vector<std::u16string>{u"English", u"Evil"})) << c.what;
        std::vector<LanguageEntry> cached;
        EXPECT_TRUE(ParseLanguageInfo(Cache(), code, ListLanguageDlls(root_ / "Lang"), cached)) << c.what;
        EXPECT_EQ(cached.size(), 2u) << c.what;
    }

    // A well-formed cache is taken as it stands, even with no entry at all.
    ResetLanguageState();
    WriteCache("", code);
    // Two good libraries are in the folder, yet the scan reports none: a matching version and
    // check code are enough for the cache to decide.
    EXPECT_FALSE(ScanLanguageDlls());
}

}  // namespace
}  // namespace ui::testing
