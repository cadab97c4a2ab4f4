/*
 * Exercises the theme colour table and the loading and rewriting of the XML theme file that stores
 * it. Most tests write a Default.tml into a folder of their own, call LoadTheme, then look at
 * three things: the return value, the colours now in the table and the file left on disk.
 * LoadTheme returns true here only for a file that was complete as read; a false result often goes
 * with a repaired file, so a second load returns true. The theme state is global, so tests set it
 * up before use and put back what they planted.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/xml/xml_lite_doc.h"
#include "os/text.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Gives the decimal "red,green,blue" form used in the file and drops the alpha byte: 0xFFE1EDFC
// becomes "225,237,252".
std::string ColorText(uint32_t argb) {
    return std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) + "," +
           std::to_string(argb & 0xFF);
}

class ThemeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test binaries running at the same time out of
        // each other's folder.
        dir_ = fs::path(::testing::TempDir()) / ("theme_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same id would hold a Default.tml and spoil the
        // tests that need the file to be missing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        InitThemeGlobals();
        // The source has to be in place before the defaults are filled, because entry 0 is taken
        // from it. The value is a COLORREF with red in the low byte, so 0x00332211 is red 17,
        // green 34, blue 51, the text "17,34,51" expected in the written file.
        SetPaneBackgroundSource([] { return 0x00332211u; });
        SetDefaultThemeColors();
        SetThemeFilePath(dir_ / "Default.tml");
    }
    void TearDown() override {
        // The theme state outlives the fixture object, so the source installed by SetUp is taken
        // back for the tests that follow.
        SetPaneBackgroundSource({});
        InitThemeGlobals();
        fs::remove_all(dir_);
    }

    // A complete file from the defaults, with one entry changed by `edit` (key, text) and
    // the given style text; `extra` adds raw elements inside ThemeColor.
    void WriteFile(const std::function<void(int, std::string&)>& edit, const std::string& style = "5",
                   const std::string& extra = "") {
        std::string xml = "<?xml version=\"1.0\"?>\n<?XLDT?>\n<Theme>\n<ThemeColor>\n";
        // The texts come from the current table, not from a fixed list: after a load that changed
        // colours, this writes the changed ones.
        for (int i = 0; i < kThemeColorCount; ++i) {
            std::string text = ColorText(GetThemeColor(i));
            if (edit) edit(i, text);
            const std::string key = os::ToUtf8(ThemeColorKey(i));
            // An `edit` that clears the text drops the whole element, which is how a case makes
            // the file one key short.
            if (!text.empty()) xml += "<" + key + " DT=\"String\">" + text + "</" + key + ">\n";
        }
        xml += extra + "</ThemeColor>\n<ThemeSetting>\n<ResFile DT=\"String\">Mine.dll</ResFile>\n";
        xml += "<DefaultSBStyle DT=\"Int\">" + style + "</DefaultSBStyle>\n</ThemeSetting>\n</Theme>\n";
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before a following LoadTheme opens it.
        std::ofstream(dir_ / "Default.tml", std::ios::binary) << xml;
    }
    // Returns the raw bytes, so comparing two results detects a rewrite down to a single
    // character. A file that can't be opened gives an empty string.
    std::string Contents() {
        std::ifstream f(dir_ / "Default.tml", std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The theme file as the program reads it again.
    void Reread(XmlLiteDoc& doc) { ASSERT_EQ(doc.Load(dir_ / "Default.tml"), 0); }

    fs::path dir_;
};

TEST(ThemeColors, TableKeysAndConversions) {
    InitThemeGlobals();
    SetPaneBackgroundSource([] { return 0x00CCBBAAu; });
    // A marker planted before the defaults are filled: if it survives, SetDefaultThemeColors left
    // entry 7 alone.
    GetThemeColorTable()[7] = 0x12345678;
    SetDefaultThemeColors();
    // Red and blue change places on the way in and alpha becomes 0xFF: 0x00CCBBAA has red AA,
    // green BB and blue CC, hence 0xFFAABBCC.
    EXPECT_EQ(GetThemeColor(0), 0xFFAABBCCu) << "entry 0 comes from the kit, as a COLORREF";
    EXPECT_EQ(GetThemeColor(7), 0x12345678u) << "entry 7 has no default";
    EXPECT_EQ(GetThemeColor(28), 0xFFFF0000u);
    EXPECT_EQ(GetThemeColor(43), 0xFFFFFB64u);
    // The colour comes first, as a COLORREF, and the index second. Indexes 0 to 43 exist, so 44
    // and -1 just below are the nearest ones refused.
    EXPECT_TRUE(SetThemeColor(0x00332211, 5));
    EXPECT_EQ(GetThemeColor(5), 0xFF112233u);
    EXPECT_FALSE(SetThemeColor(0x00332211, 44));
    EXPECT_FALSE(SetThemeColor(0x00332211, -1));
    EXPECT_EQ(ColorrefFromArgb(0xFF112233u), 0x00332211u);

    EXPECT_EQ(FindThemeColorIndex(u"TQC_PaneBkgnd"), 0);
    EXPECT_EQ(FindThemeColorIndex(u"TQC_AFMarkerFcsEd"), 43);
    EXPECT_EQ(FindThemeColorIndex(u"tqc_panebkgnd"), -2) << "names are case-sensitive";
    EXPECT_EQ(FindThemeColorIndex(static_cast<const char16_t*>(nullptr)), -2);
    // The round trip also proves the keys distinct: of two entries sharing a key, one would get
    // the other's index back.
    for (int i = 0; i < kThemeColorCount; ++i) EXPECT_EQ(FindThemeColorIndex(ThemeColorKey(i)), i);
    SetPaneBackgroundSource({});
    // The table is global, so the marker is removed by hand.
    GetThemeColorTable()[7] = 0;
}

TEST_F(ThemeFile, MissingFileIsWrittenFromTheDefaults) {
    // False although a file gets written: the result tells whether a complete file was read, not
    // whether the theme is usable.
    EXPECT_FALSE(LoadTheme());
    XmlLiteDoc doc;
    Reread(doc);
    EXPECT_TRUE(doc.IsTyped());
    const XmlLiteNode* root = doc.FindChild(u"Theme");
    ASSERT_NE(root, nullptr);
    // Counting siblings catches surplus elements as well as lacking ones. The 44 expected are
    // indexes 0 to 43, so entry 7, which has no default, is written too.
    int colours = 0;
    for (const XmlLiteNode* c = root->FindChild(u"ThemeColor")->GetFirstChild(); c; c = c->GetNextSibling())
        ++colours;
    EXPECT_EQ(colours, 44);
    std::u16string text;
    EXPECT_TRUE(root->FindChild(u"ThemeColor")->GetChildText(u"TQC_PaneBkgnd", text));
    EXPECT_EQ(text, u"17,34,51");
    EXPECT_TRUE(root->FindChild(u"ThemeSetting")->GetChildText(u"ResFile", text));
    EXPECT_EQ(text, u"Office2007.dll");
    const XmlLiteNode* style = root->FindChild(u"ThemeSetting")->FindChild(u"DefaultSBStyle");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->GetValue(), u"5");
    EXPECT_EQ(style->GetDataType(), XmlDataType::Int);
    // What was written reads back complete.
    EXPECT_TRUE(LoadTheme());
}

TEST_F(ThemeFile, FilesThatAreCompleteOrNot) {
    struct Case {
        const char* name;
        std::function<void(int, std::string&)> edit;
        std::string style;
        std::string extra;
        bool complete;
    };
    // Each row changes one thing in an otherwise complete file. A colour part above 255, too few
    // parts or a style of 9 or -1 makes it incomplete, while an unknown key or a style that is no
    // number does not.
    const Case cases[] = {
        {"blue line", [](int i, std::string& t) { if (i == 28) t = "0,0,255"; }, "5", "", true},
        {"red 300", [](int i, std::string& t) { if (i == 28) t = "300,0,0"; }, "5", "", false},
        {"two values", [](int i, std::string& t) { if (i == 28) t = "1,2"; }, "5", "", false},
        {"style 9", nullptr, "9", "", false},
        {"style -1", nullptr, "-1", "", false},
        {"style not a number", nullptr, "x", "", true},
        {"unknown key", nullptr, "5", "<TQC_NoSuchKey DT=\"String\">1,2,3</TQC_NoSuchKey>", true},
        // 43 distinct keys and one of them twice: still one colour short.
        {"key twice", [](int i, std::string& t) { if (i == 40) t.clear(); }, "5",
         "<TQC_TendHRLine DT=\"String\">1,2,3</TQC_TendHRLine>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left its colours in the table, and WriteFile takes its texts from there,
        // so the defaults must be back before the next file is written.
        InitThemeGlobals();
        SetThemeFilePath(dir_ / "Default.tml");
        SetDefaultThemeColors();
        WriteFile(c.edit, c.style, c.extra);
        const std::string before = Contents();
        EXPECT_EQ(LoadTheme(), c.complete);
        if (c.complete) {
            EXPECT_EQ(Contents(), before) << "a complete file is not rewritten";
            // Only the file written here names Mine.dll; the default is Office2007.dll. The match
            // shows that the settings were read and not just the colours.
            EXPECT_EQ(GetThemeResFile(), u"Mine.dll");
        } else {
            EXPECT_NE(Contents(), before) << "an incomplete file is rewritten";
            EXPECT_TRUE(LoadTheme()) << "and then reads complete";
        }
    }
}

TEST_F(ThemeFile, ColoursReadStayAndBadOnesGetTheirDefault) {
    // Index 28 gets a valid colour other than its default red, index 10 a red part out of range.
    // One load must keep the first, replace the second and write both results to the file.
    WriteFile([](int i, std::string& t) {
        if (i == 28) t = "0,0,255";
        if (i == 10) t = "300,0,0";
    });
    EXPECT_FALSE(LoadTheme());
    EXPECT_EQ(GetThemeColor(28), 0xFF0000FFu);
    EXPECT_EQ(GetThemeColor(10), 0xFFFF0000u);
    XmlLiteDoc doc;
    Reread(doc);
    std::u16string text;
    doc.FindChild(u"Theme")->FindChild(u"ThemeColor")->GetChildText(u"TQC_EvtPVCTxt", text);
    EXPECT_EQ(text, u"255,0,0");
    doc.FindChild(u"Theme")->FindChild(u"ThemeColor")->GetChildText(u"TQC_TendHRLine", text);
    EXPECT_EQ(text, u"0,0,255");

    // Style 9 is refused: the file is rewritten with the style in force.
    WriteFile(nullptr, "9");
    // The colours written this time are the valid ones from the table, so the style alone makes
    // this load return false.
    EXPECT_FALSE(LoadTheme());
    EXPECT_EQ(GetDefaultScrollBarStyle(), 5);
    XmlLiteDoc again;
    Reread(again);
    EXPECT_EQ(again.FindChild(u"Theme")->FindChild(u"ThemeSetting")->FindChild(u"DefaultSBStyle")->GetValue(), u"5");
}

TEST_F(ThemeFile, FileThatDoesNotParseIsKeptAside) {
    // The elements are never closed, so the text is not well-formed XML and parsing fails before
    // any colour can be judged.
    std::ofstream(dir_ / "Default.tml", std::ios::binary) << "<Theme><ThemeColor>hand edited";
    EXPECT_FALSE(LoadTheme());
    std::ifstream bad(dir_ / "Default.tml.bad", std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(bad), {}};
    EXPECT_EQ(kept, "<Theme><ThemeColor>hand edited");
    EXPECT_TRUE(LoadTheme()) << "a new file was written beside it";
}

TEST_F(ThemeFile, MissingFolderLeavesTheDefaults) {
    // The parent folder is absent on purpose: LoadTheme must not create it, and the defaults
    // filled by SetUp stay in the table.
    SetThemeFilePath(dir_ / "NoFolder" / "Default.tml");
    EXPECT_FALSE(LoadTheme());
    EXPECT_FALSE(fs::exists(dir_ / "NoFolder"));
    EXPECT_EQ(GetThemeColor(1), 0xFFE1EDFCu);
}

}  // namespace
}  // namespace ui
