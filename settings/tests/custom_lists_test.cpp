/*
 * Hand-written XML and INI files in a temporary folder are loaded through LoadCustomLists or
 * ReadCustomLists, and the parsed settings are compared with the text that went in.
 * LoadCustomLists works from the settings folder and may import, create or replace the XML file,
 * while ReadCustomLists parses the path it is given. Custom texts also land in string state held
 * by the ui module, outside the settings object, so the fixture clears that state after each test.
 * Where a test checks saving, a second ProgramSettings reads the file back, so its values can come
 * from disk alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/program_settings.h"
#include "settings_test_util.h"
#include "ui/res_string.h"

using namespace settings_test;

namespace {

// Encodes the text as UTF-16 with the low byte first, matching the FF FE mark put in front by
// default. The letter A (0x0041) becomes the bytes 41 00.
void WriteText(const std::u16string& path, std::u16string_view text, bool bom = true) {
    std::vector<uint8_t> b;
    if (bom) b = {0xFF, 0xFE};
    for (char16_t c : text) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    WriteAll(path, b);
}

class CustomLists : public ::testing::Test {
protected:
    void SetUp() override { s.folder = FromPath(dir.Path()); }
    // Custom texts outlive the settings object, so without this call a text set for id 489 would
    // still be found by the next test.
    void TearDown() override { ui::ClearCustomResStrings(); }
    std::u16string Xml() const { return GetCustomListPath(s, 1); }
    std::u16string Ini() const { return GetCustomListPath(s, 0); }

    TempFolder dir;
    ProgramSettings s;
};

TEST_F(CustomLists, ListsGroupsAndCustomTexts) {
    // The input mixes good entries with ones to be skipped: an X element among the Doc names, an
    // ItemL1 without a Text attribute, and text items whose ID is 0 or not a number.
    WriteText(Xml(),
              u"<NameString><DoctorName><Doc>A</Doc><X>B</X><Doc>C</Doc></DoctorName>"
              u"<EventName><Evt>Syncope</Evt></EventName><RecorderSeries/>"
              u"<PaceModes><PaceMode>VVI</PaceMode></PaceModes>"
              u"<CommonDiagnose><ItemL1/><ItemL1 Text=\"Rhythm\"><ItemL2>AF</ItemL2><ItemL2>SR</ItemL2></ItemL1>"
              u"</CommonDiagnose><Custom><CustomDigString>d</CustomDigString><RecFieldA>Ward</RecFieldA>"
              u"<RecFieldB/><RecFieldC/><RecFieldD/><RecFieldE/><RecFieldF/><RecFieldG/><RecFieldH/>"
              u"<RecFieldI/><RecFieldJ/><CstRptStats>Mine</CstRptStats>"
              u"<CstText><Item ID=\"489\" Value=\"standard\"/><Item ID=\"0\" Value=\"x\"/><Item ID=\"abc\"/>"
              u"</CstText></Custom></NameString>");
    ASSERT_TRUE(LoadCustomLists(s));
    // Sections that are present but empty, such as RecorderSeries, count as there. Absent ones set
    // this flag, as the next test shows.
    EXPECT_FALSE(s.customListsChanged);
    EXPECT_EQ(s.doctorNames, (std::vector<std::u16string>{u"A", u"C"}));
    EXPECT_EQ(s.eventNames, (std::vector<std::u16string>{u"Syncope"}));
    EXPECT_TRUE(s.recorderSeries.empty());
    // The bare ItemL1 is kept as a group with an empty name, which puts "Rhythm" at index 1
    // instead of 0.
    ASSERT_EQ(s.commonDiagnoses.size(), 2u);
    EXPECT_EQ(s.commonDiagnoses[0].level1, u"");
    EXPECT_EQ(s.commonDiagnoses[1].level1, u"Rhythm");
    EXPECT_EQ(s.commonDiagnoses[1].level2, (std::vector<std::u16string>{u"AF", u"SR"}));
    EXPECT_EQ(s.custom.recFields[0], u"Ward");
    EXPECT_EQ(s.custom.cstRptStats, u"Mine");
    EXPECT_TRUE(ui::CustomTextsEnabled());
    EXPECT_EQ(ui::LoadResStringCopy(489), u"standard");

    // A rewrite keeps the custom texts.
    s.doctorNames.push_back(u"D");
    ASSERT_TRUE(WriteCustomLists(s));
    // Emptying the string state first means the lookup of 489 further down succeeds just when
    // ReadCustomLists installs the text again.
    ui::ClearCustomResStrings();
    ProgramSettings back;
    back.folder = s.folder;
    ASSERT_TRUE(ReadCustomLists(back, Xml()));
    EXPECT_EQ(back.doctorNames, (std::vector<std::u16string>{u"A", u"C", u"D"}));
    // One pair is left of the three Item elements, since ID 0 and ID "abc" were dropped on the
    // first load and so were not written back.
    EXPECT_EQ(back.customTexts, (std::vector<std::pair<uint32_t, std::u16string>>{{489, u"standard"}}));
    EXPECT_EQ(ui::LoadResStringCopy(489), u"standard");
    EXPECT_EQ(back.commonDiagnoses[1].level2, s.commonDiagnoses[1].level2);
}

TEST_F(CustomLists, MissingPartsMarkTheFileChanged) {
    // The sole text item has ID 0 and is refused, so custom texts stay disabled even though a
    // CstText element exists.
    WriteText(Xml(), u"<NameString><Custom><CstText><Item ID=\"0\" Value=\"x\"/></CstText></Custom></NameString>");
    ASSERT_TRUE(ReadCustomLists(s, Xml()));
    EXPECT_TRUE(s.customListsChanged);
    EXPECT_FALSE(ui::CustomTextsEnabled());
    EXPECT_EQ(s.custom.cstRptStats, u"TPStatsEx");
}

TEST_F(CustomLists, LegacyIniIsImportedAndConverted) {
    // The count bounds the index, not the number of names found: NameCount=3 accepts IDs 1 and 3
    // with a gap at 2, while EventCount=1 shuts out EventID2. Key names match without regard to
    // case, but "SeriesID02" is not taken as index 2. Results come in index order, so H2 precedes
    // H7 although the file lists it later.
    const std::string ini =
        "[DoctorName]\r\nNameCount=3\r\nDoctorNameID1=Li\r\nDoctorNameID3=Wang\r\n"
        "[EventName]\r\nEventCount=1\r\nEventID1=Pain\r\nEventID2=beyond the count\r\n"
        "[RecorderSeries]\r\nSeriesCount=2000000000\r\nSeriesID7=H7\r\nseriesid2=H2\r\nSeriesID02=no\r\n"
        "[Custom]\r\nCustomDigString=abc\r\n";
    WriteAll(Ini(), std::vector<uint8_t>(ini.begin(), ini.end()));
    ASSERT_TRUE(LoadCustomLists(s));
    EXPECT_EQ(s.doctorNames, (std::vector<std::u16string>{u"Li", u"Wang"}));
    EXPECT_EQ(s.eventNames, (std::vector<std::u16string>{u"Pain"}));
    EXPECT_EQ(s.recorderSeries, (std::vector<std::u16string>{u"H2", u"H7"}));  // a huge count is harmless
    EXPECT_EQ(s.custom.customDigString, u"abc");
    // The import leaves the INI in place and writes the XML beside it.
    EXPECT_TRUE(std::filesystem::exists(ToPath(Xml())));
    EXPECT_TRUE(std::filesystem::exists(ToPath(Ini())));
    EXPECT_EQ(s.paceModes.size(), 12u);  // the writer filled the defaults
}

TEST_F(CustomLists, NoFileAtAllWritesDefaults) {
    // False reports that there was nothing to read, yet the call has already written a file of
    // defaults that the next read accepts.
    EXPECT_FALSE(LoadCustomLists(s));
    ProgramSettings back;
    ASSERT_TRUE(ReadCustomLists(back, Xml()));
    EXPECT_EQ(back.paceModes.front(), u"AOO");
    EXPECT_EQ(back.paceModes.back(), u"DDDR");
}

TEST_F(CustomLists, UnreadableFileIsKeptAside) {
    // The text breaks off inside a closing tag, so the document cannot be parsed although a
    // complete Doc entry comes before the break.
    WriteText(Xml(), u"<NameString><DoctorName><Doc>Keep me</Doc></Doctor");
    // The bytes are taken before loading, because the load puts a new file at this path and moves
    // the old content to the ".bad" name.
    const auto damaged = ReadAll(Xml());
    EXPECT_FALSE(LoadCustomLists(s));
    EXPECT_EQ(ReadAll(Xml() + u".bad"), damaged);
    ProgramSettings back;
    EXPECT_TRUE(ReadCustomLists(back, Xml()));  // a fresh, readable file took its place
}

TEST_F(CustomLists, FailedSaveKeepsTheChange) {
    // The subfolder "gone" is not created, so the writer has no directory to put its file in.
    s.folder = FromPath(dir.Path() / "gone");
    s.customListsChanged = true;
    EXPECT_FALSE(WriteCustomLists(s));
    // The flag has to survive a failed write, or a later save would take the lists as already
    // stored and the edit would be lost.
    EXPECT_TRUE(s.customListsChanged);
}

}  // namespace
