/*
 * Checks the XML settings file by writing it, changing single pieces of its text and reading it
 * again. The fixture produces a baseline that reads without a change, and the table-driven test
 * replaces one fragment at a time. Two results matter for each read: the value that ends up in the
 * settings, and configChanged, which says that something had to be replaced and the file should be
 * saved. Part of the settings live in process-wide records, so the order of tests would matter
 * without the resets in SetUp.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/reportfont.h"
#include "settings/program_settings.h"
#include "settings/ribbon_groups.h"
#include "records/record_leads.h"
#include "os/text.h"
#include "settings_test_util.h"
#include "ui/res_string.h"

using namespace settings_test;

namespace {

void WriteText(const std::u16string& path, std::u16string_view xml) {
    // FF FE is the byte order mark for little-endian UTF-16, so the low byte of each unit follows
    // first.
    std::vector<uint8_t> b = {0xFF, 0xFE};
    for (char16_t c : xml) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    WriteAll(path, b);
}

// Replaces the first occurrence only, so the fragment must be distinctive. It returns void because
// ASSERT_NE needs that; a failed assertion leaves this helper but not the calling test.
void Replace(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::u16string::npos) << "missing in the baseline";
    text.replace(at, from.size(), to);
}

class ConfigXml : public ::testing::Test {
protected:
    void SetUp() override {
        // The process-wide records start from their defaults in every test.
        GetEcgDisplaySettings() = EcgDisplaySettings{};
        GetPrintSettings() = PrintSettings{};
        GetStripSetting() = StripSetting{};
        // The folder comes before the first write because the path of the file is derived from s.
        s.folder = FromPath(dir.Path());
        SetDefaultSettings(s);
        ASSERT_TRUE(WriteConfigXml(s));
        // A file as this writer leaves it after its first read (the lead lists filled).
        ASSERT_TRUE(ReadConfigXml(s, Path()));
        ASSERT_TRUE(WriteConfigXml(s));
        // Taken after the second write. The first file lacks the lead lists, so reading it and
        // comparing with later text would mix that difference into each case.
        baseline = FileText(Path());
    }
    std::u16string Path() const { return GetConfigXmlPath(s); }
    // Overwrites the file and reads into the same s, so values left by an earlier read are still
    // there when the next one starts.
    bool ReadText(const std::u16string& text) {
        WriteText(Path(), text);
        return ReadConfigXml(s, Path());
    }

    TempFolder dir;
    ProgramSettings s;
    std::u16string baseline;
};

// Gives many settings a value other than the default, writes them and reads them into a fresh
// object. The process-wide records keep their values in between, so for those the checks show that
// reading does not disturb them.
TEST_F(ConfigXml, WrittenFileReadsBackUnchanged) {
    s.recordPath = u"/data/holter";
    s.backupPath = u"/data/backup";
    s.reportTitle = u"Klinik Nord";
    s.systemFlags = 0x81;
    s.dateFormatSelector = 3;
    AddThreeLeadSet(s, 0x444, u"V1 V3 V5");
    AddCustomLeadSet(s, 0xFFF, u"all");
    s.other.maxWindow = true;
    s.other.mainFreq = 2;
    s.other.miscFlag = 0x142;
    s.other.emgFilter = true;
    s.Host().SetEmgCutoff(35.0f);
    s.custom.hide = {true, false, false, true, true};
    s.autoSamples->SetLimit(4, 7);
    s.autoSamples->SetMode(1);
    auto& di = GetDataInterfaceSettings();
    di.flags = 3;
    di.gdt.path = u"/gdt";
    di.gdt.flag = 9;
    di.hl7Address = 0x0A000001;
    di.hl7Port = 2575;
    GetEcgDisplaySettings().gains = {50, 200, 400};
    GetEcgDisplaySettings().inversion = {1, 0, 1};
    GetPrintSettings().htNumFontZoom = 120;
    ASSERT_TRUE(WriteConfigXml(s));
    // A successful save clears the flag.
    EXPECT_FALSE(s.configChanged);

    ProgramSettings back;
    back.folder = s.folder;
    ASSERT_TRUE(ReadConfigXml(back, Path()));
    EXPECT_FALSE(back.configChanged);
    EXPECT_EQ(back.recordPath, u"/data/holter");
    EXPECT_EQ(back.backupPath, u"/data/backup");
    EXPECT_EQ(back.reportTitle, u"Klinik Nord");
    EXPECT_EQ(back.systemFlags, 0x81u);
    EXPECT_EQ(back.dateFormatSelector, 3);
    // 1090 is the set that the first read in SetUp supplied; the added one must follow it.
    EXPECT_EQ(back.leadSets.threeLead, (std::vector<LeadSet>{{1090, u""}, {0x444, u"V1 V3 V5"}}));
    EXPECT_EQ(back.leadSets.custom.back(), (LeadSet{0xFFF, u"all"}));
    EXPECT_TRUE(back.other.maxWindow);
    EXPECT_EQ(back.other.mainFreq, 2);
    EXPECT_EQ(back.other.miscFlag, 0x142u);
    EXPECT_TRUE(back.other.emgFilter);
    EXPECT_EQ(back.custom.hide, s.custom.hide);
    EXPECT_EQ(back.autoSamples->Limit(4), 7u);
    EXPECT_EQ(back.autoSamples->Mode(), 1);
    EXPECT_EQ(GetDataInterfaceSettings().gdt.path, u"/gdt");
    EXPECT_EQ(GetDataInterfaceSettings().gdt.flag, 9u);
    EXPECT_EQ(GetDataInterfaceSettings().hl7Port, 2575);
    EXPECT_EQ(GetEcgDisplaySettings().gains, (std::array<int32_t, 3>{50, 200, 400}));
    EXPECT_EQ(GetEcgDisplaySettings().inversion, (std::array<uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(GetPrintSettings().htNumFontZoom, 120);
}

// An empty root is a valid file. Missing sections take their defaults and raise the flag, and the
// next save writes them out.
TEST_F(ConfigXml, RootOnlyFileGivesDefaultsAndIsRewritten) {
    EXPECT_TRUE(ReadText(u"<RQConfig/>"));
    EXPECT_TRUE(s.configChanged);
    EXPECT_EQ(s.backupPath, u"Backup");
    EXPECT_EQ(GetEcgDisplaySettings().std12LfdMask, 1090u);
    ASSERT_TRUE(WriteConfigXml(s));
    const std::u16string text = FileText(Path());
    // The System tag is searched for without its closing bracket, so attributes after the name do
    // not matter.
    for (auto name : {u"<System", u"<Print>", u"<Display>", u"<RMSetting>", u"<DataInterface>",
                      u"<RGSetting>", u"<Other>", u"<Misc>", u"<AutoStrip>", u"<Custom>"})
        EXPECT_NE(text.find(name), std::u16string::npos) << os::ToUtf8(name);
}

TEST_F(ConfigXml, MissingOrMalformedFile) {
    ProgramSettings fresh;
    EXPECT_FALSE(ReadConfigXml(fresh, dir.File("none.xml")));
    // Failure raises the flag as well, so a caller that goes on with the defaults knows they still
    // have to be saved.
    EXPECT_TRUE(fresh.configChanged);
    // System is never closed, so the text is not well formed and the whole read fails, unlike a
    // single bad value.
    EXPECT_FALSE(ReadText(u"<RQConfig><System></RQConfig>"));
    EXPECT_TRUE(s.configChanged);
}

TEST_F(ConfigXml, ElementsAreCheckedAsTheyAreRead) {
    EXPECT_TRUE(ReadText(baseline));
    EXPECT_FALSE(s.configChanged) << "the baseline must read clean";

    // The fragment from is replaced by to; changed is the expected configChanged, and check looks
    // at the value that resulted.
    struct Case {
        const char* name;
        std::u16string_view from, to;
        bool changed;
        std::function<void(const ProgramSettings&)> check;
    };
    // A bad value does not always raise the flag. Sort column 30 and colour theme 7 fall back
    // silently to 1 and 2, while an untyped DTFormat or a D12LDSM of 5 falls back and reports it.
    // Where a number is a lead mask, its bits give the leads: 3072 is bits 10 and 11, so the
    // analysis leads become 10, 11 and 0.
    const Case cases[] = {
        {"untyped DTFormat", u"<DTFormat DT=\"Int\">0</DTFormat>", u"<DTFormat>3</DTFormat>", true,
         [](auto& p) { EXPECT_EQ(p.dateFormatSelector, 0); }},
        {"DTFormat out of range", u"<DTFormat DT=\"Int\">0</DTFormat>", u"<DTFormat DT=\"Int\">6</DTFormat>",
         true, [](auto& p) { EXPECT_EQ(p.dateFormatSelector, 0); }},
        {"unknown language", u"<SysLang>", u"<SysLang>Klingon", true,
         [](auto& p) { EXPECT_EQ(p.languageName, ui::LoadResStringCopy(120)); }},
        {"margins clamped", u"0.30 0.30 0.30 0.50", u"12 -1 3.5 20", false, [](auto&) {
             // Each margin is limited on its own: 12 becomes 10, -1 becomes 0, 3.5 stays and 20
             // becomes 13. The last margin has a higher limit than the first.
             EXPECT_EQ(GetReportPrintSettings().margins, (std::array<float, 4>{10, 0, 3.5f, 13}));
         }},
        {"three margins", u"0.30 0.30 0.30 0.50", u"1 2 3", true, [](auto&) {
             // With one number missing the whole set is refused; 1, 2 and 3 are not taken over in
             // part.
             EXPECT_EQ(GetReportPrintSettings().margins, (std::array<float, 4>{0.3f, 0.3f, 0.3f, 0.5f}));
         }},
        {"empty margins", u"0.30 0.30 0.30 0.50", u"", false, [](auto&) {
             // No text at all also keeps the defaults, but unlike three numbers it does not count
             // as a change.
             EXPECT_EQ(GetReportPrintSettings().margins, (std::array<float, 4>{0.3f, 0.3f, 0.3f, 0.5f}));
         }},
        {"print mode 3", u"Mode=\"2\" LSPC=\"4095\">4095", u"Mode=\"3\" LSPC=\"7\">7", true,
         [](auto&) { EXPECT_EQ(GetPrintSettings().std12LeadMask, 4095u); }},
        {"print mode 1", u"Mode=\"2\" LSPC=\"4095\">4095", u"Mode=\"1\" LSPC=\"7\">15", false, [](auto&) {
             EXPECT_EQ(GetPrintSettings().std12Mode, 1);
             // The mask comes from the element text and the other value from the LSPC attribute,
             // so 15 and 7 must not be mixed up.
             EXPECT_EQ(GetPrintSettings().std12LeadMask, 15u);
             EXPECT_EQ(GetPrintSettings().std12Lspc, 7u);
         }},
        {"basic 513", u"Basic=\"17432832\"", u"Basic=\"513\"", true, [](auto&) {
             // 513 is 0x0201, or the bytes 1, 2, 0, 0 from the lowest up. The first is accepted;
             // the others are replaced by 1, 10 and 1, which are also the upper bytes of 17432832
             // (0x010A0100) in the baseline.
             EXPECT_EQ(GetPrintSettings().fdBasic, (std::array<uint8_t, 4>{1, 1, 10, 1}));
         }},
        {"strip width unparsable", u"<CurveWidth>0.15</CurveWidth>", u"<CurveWidth>x</CurveWidth>", true,
         [](auto&) { EXPECT_FLOAT_EQ(GetStripSetting().curveWidth, 0.15f); }},
        {"strip grid type", u"<GridType>1</GridType>", u"<GridType>3</GridType>", false,
         [](auto&) { EXPECT_EQ(GetStripSetting().gridType, 3); }},
        {"SRHFlag untyped", u"<SRHFlag DT=\"Byte\">1</SRHFlag>", u"<SRHFlag>2</SRHFlag>", true,
         [](auto&) { EXPECT_EQ(GetEcgDisplaySettings().srhFlag, 1); }},
        {"ECTheme 7", u"<ECTheme>2</ECTheme>", u"<ECTheme>7</ECTheme>", false,
         [](auto&) { EXPECT_EQ(GetEcgDisplaySettings().colorScheme, 2u); }},
        {"ECTheme 3", u"<ECTheme>2</ECTheme>", u"<ECTheme>3</ECTheme>", false,
         [](auto&) { EXPECT_EQ(GetEcgDisplaySettings().colorScheme, 3u); }},
        {"D12LDSM 5", u"<D12LDSM>3</D12LDSM>", u"<D12LDSM>5</D12LDSM>", true,
         [](auto&) { EXPECT_EQ(GetEcgDisplaySettings().std12ChannelMode, 3u); }},
        {"standard lead set", u"<LS3L>", u"<LS3L><Item Name=\"std\">7</Item><Item Title=\"t\">76</Item>", true,
         [](auto& p) {
             // The item with a Name attribute is dropped. 76 is kept in front of the baseline's
             // 1090 but loses its title, and either of these differences is enough to expect a
             // change.
             EXPECT_EQ(p.leadSets.threeLead, (std::vector<LeadSet>{{76, u""}, {1090, u""}}));
         }},
        {"two inversion numbers", u"<Invert>0 0 0</Invert>", u"<Invert>1 0</Invert>", true, [](auto&) {
             // Unlike the margins, the numbers that were read are used and the third keeps its
             // default, though the flag is still raised.
             EXPECT_EQ(GetEcgDisplaySettings().inversion, (std::array<uint8_t, 3>{1, 0, 0}));
         }},
        {"sort column 30", u"<SortColumn>1</SortColumn>", u"<SortColumn>30</SortColumn>", false,
         [](auto&) { EXPECT_EQ(GetRecordListLayout().sortColumn, 1); }},
        {"column without width", u"<Item Width=\"120\" Aligment=\"1\" HAligmnet=\"1\">4</Item>",
         u"<Item Aligment=\"1\" HAligmnet=\"1\">4</Item>", true,
         [](auto&) { EXPECT_EQ(GetRecordListLayout().columns.size(), 6u); }},
        {"HL7 address", u"<HL7 Enable=\"0\"></HL7>",
         u"<HL7 Enable=\"1\"><IP>16777343</IP><Port>70000</Port></HL7>", false, [](auto&) {
             EXPECT_EQ(GetDataInterfaceSettings().hl7Address, 16777343u);  // 1.0.0.127
             // The port is cut to 16 bits, so 70000 turns into 4464 without raising the flag.
             EXPECT_EQ(GetDataInterfaceSettings().hl7Port, 70000 & 0xFFFF);
         }},
        {"GDT on without children", u"<GDT Enable=\"0\"></GDT>", u"<GDT Enable=\"1\"></GDT>", true,
         [](auto&) {
             // The interface stays switched on; the missing children take their defaults and raise
             // the flag.
             EXPECT_EQ(GetDataInterfaceSettings().flags & 1, 1u);
             EXPECT_EQ(GetDataInterfaceSettings().gdt.locShortName, u"HT01");
             EXPECT_EQ(GetDataInterfaceSettings().gdt.flag, 0u);
         }},
        {"EMG cut-off refused", u"<COFreq Enable=\"0\"></COFreq>", u"<COFreq Enable=\"1\">250</COFreq>",
         false, [](auto& p) {
             // The switch and the frequency are handled apart: 250 is refused and 45 stays, but
             // the filter is still on.
             EXPECT_TRUE(p.other.emgFilter);
             // The check receives a const object, and the cast is there to reach Host().
             EXPECT_FLOAT_EQ(const_cast<ProgramSettings&>(p).Host().GetEmgCutoff(), 45.0f);
         }},
        {"MainFreq 3", u"<MainFreq DT=\"Int\">1</MainFreq>", u"<MainFreq DT=\"Int\">3</MainFreq>", true,
         [](auto& p) { EXPECT_EQ(p.other.mainFreq, 1); }},
        {"bool with other text", u"<MaxWindow DT=\"Bool\">0</MaxWindow>", u"<MaxWindow DT=\"Bool\">yes</MaxWindow>",
         true, [](auto& p) { EXPECT_FALSE(p.other.maxWindow); }},
        {"analysis leads", u"<D12LAlyLead>1154</D12LAlyLead>", u"<D12LAlyLead>3072</D12LAlyLead>", false,
         [](auto&) { EXPECT_EQ(GetAnalysisLeads(), (std::array<int32_t, 3>{10, 11, 0})); }},
        {"17 categories", u"<AS_LRRI>0</AS_LRRI>", u"", true, [](auto&) {}},
        {"SortBy missing", u"<SortBy>2</SortBy>", u"", true,
         [](auto& p) { EXPECT_EQ(p.autoSamples->Mode(), 1); }},
        {"version renamed", u"<Version BC=", u"<Version Build=", true, [](auto&) {}},
        {"ribbon group shown", u"<Ctrl ID=\"202\" State=\"1\">", u"<Ctrl ID=\"202\" State=\"0\">", false,
         [](auto&) {
             // Both states are valid, so the new one is stored without a change being reported.
             // Control 202 belongs to the group at index 5.
             EXPECT_EQ(RibbonGroupSettings::Instance().Groups()[5].controls.at(202).state, 0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case keeps the edits from adding up.
        std::u16string text = baseline;
        Replace(text, c.from, c.to);
        // Reading succeeds in each case; a bad element is repaired and does not make the file
        // unreadable.
        EXPECT_TRUE(ReadText(text));
        // Cases that expect false follow ones that expect true, so this also shows that each read
        // starts with the flag cleared.
        EXPECT_EQ(s.configChanged, c.changed);
        c.check(s);
    }
}

TEST_F(ConfigXml, GdtOffKeepsValuesButWritesNoChildren) {
    auto& di = GetDataInterfaceSettings();
    // Bit 0 switches GDT on, which makes the first save write the children that the edited file
    // then carries under Enable 0.
    di.flags = 1;
    di.gdt.path = u"/gdt/in";
    ASSERT_TRUE(WriteConfigXml(s));
    std::u16string text = FileText(Path());
    Replace(text, u"<GDT Enable=\"1\">", u"<GDT Enable=\"0\">");
    ASSERT_TRUE(ReadText(text));
    EXPECT_EQ(di.flags & 1, 0u);
    ASSERT_TRUE(WriteConfigXml(s));
    // With the bit off the path must not be written, although the file just read still had it.
    EXPECT_EQ(FileText(Path()).find(u"<Path>"), std::u16string::npos);
    // The record outlives this test, so its values are put back for those that follow.
    di.gdt.Reset(u"HT01", u"Holter01");
}

TEST_F(ConfigXml, FailedSaveKeepsTheChange) {
    // This folder is never created, so the file cannot be opened for writing.
    s.folder = FromPath(dir.Path() / "gone");
    s.configChanged = true;
    EXPECT_FALSE(WriteConfigXml(s));
    // If a failed save cleared the flag, the pending change would be forgotten and no later save
    // would be due.
    EXPECT_TRUE(s.configChanged);
}

}  // namespace
