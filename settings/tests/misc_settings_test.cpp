/*
 * Settings XML is written to a temporary folder, by hand or by WriteMiscSettingsXml, and read back
 * through ReadMiscSettingsXml to check defaults, value checks and the round trip. The reader
 * starts from defaults that depend on a language id, then lets values in the file replace them if
 * they pass its checks. Its last argument decides whether a missing file is created. Passwords
 * must survive the round trip without appearing as plain text, and the fixed-size block for the
 * network password is also tested by itself.
 */
#include "settings/misc_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/bytes.h"
#include "settings_test_util.h"

using namespace settings_test;

namespace {

// The byte order mark comes first, then each character with its low byte before its high byte.
void WriteText(const std::u16string& path, std::u16string_view xml) {
    std::vector<uint8_t> b = {0xFF, 0xFE};
    for (char16_t c : xml) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    WriteAll(path, b);
}

TEST(MiscSettingsFile, MissingFileIsCreatedWithTheDefaults) {
    TempFolder dir;
    const auto path = dir.File("RQMiscSetting.xml");
    MiscSettings m;
    // With the create argument false, a missing file is reported as a failure and the folder is
    // left as it was.
    EXPECT_FALSE(ReadMiscSettingsXml(2052, m, path, false));
    EXPECT_FALSE(std::filesystem::exists(ToPath(path)));

    // Creating the file counts as success. The language 1033 decides the flag that is stored,
    // which appears in decimal in the XML.
    EXPECT_TRUE(ReadMiscSettingsXml(1033, m, path, true));
    const std::u16string text = FileText(path);
    EXPECT_NE(text.find(u"XLDT"), std::u16string::npos);
    EXPECT_NE(text.find(u"<Flag>8592</Flag>"), std::u16string::npos);  // 0x2190

    MiscSettings back;
    // The flag is zeroed and the read uses 2052, whose own default is 0x2110. Getting 0x2190
    // therefore shows that the stored value wins over the language default.
    back.displayFlag = 0;
    EXPECT_TRUE(ReadMiscSettingsXml(2052, back, path, false));
    EXPECT_EQ(back.displayFlag, 0x2190u);  // as stored
    EXPECT_EQ(back.systemFlag, 0x10002u);
    EXPECT_EQ(back.printFlag, 0x402u);
    EXPECT_EQ(back.otherFlag, 0x41u);
    EXPECT_EQ(back.autoSave, 60);
    EXPECT_EQ(back.arc.compressMode, 2);
    EXPECT_EQ(back.ndbfsCountLimit, -1);
    EXPECT_EQ(back.splitHours, -1.0f);
    EXPECT_EQ(back.rhythm.fastSaHr, 250);
    EXPECT_FLOAT_EQ(back.rhythm.fastVtDuration, 30.0f);
    EXPECT_EQ(back.autoSampleColors[2], 0xE16941u);
    EXPECT_EQ(back.recordColor, 0x800080u);
}

TEST(MiscSettingsFile, DisplayFlagDefaultFollowsTheLanguage) {
    MiscSettings m;
    // The two defaults differ in the single bit 0x80: 0x2190 has it and 0x2110 does not. 2052
    // drops the bit, while 1033 and 3082 keep it.
    m.SetDefaults(1033);
    EXPECT_EQ(m.displayFlag, 0x2190u);
    m.SetDefaults(2052);
    EXPECT_EQ(m.displayFlag, 0x2110u);
    m.SetDefaults(3082);
    EXPECT_EQ(m.displayFlag, 0x2190u);
}

TEST(MiscSettingsFile, ValuesAreCheckedAsRead) {
    TempFolder dir;
    const auto path = dir.File("RQMiscSetting.xml");
    WriteText(path,
              u"<RQMiscSetting ToolLang=\"1033\"><System><Flag>35</Flag><AutoSave>29</AutoSave>"
              u"<NetDrive Enable=\"0\" UseUP=\"1\"><LocDrive>z</LocDrive><RmtPath>//srv</RmtPath></NetDrive>"
              u"<QOWL><Address></Address><Dir>up</Dir></QOWL></System>"
              u"<Display><Flag>6</Flag><Templet><LargeRange>20</LargeRange><StdRange>20000</StdRange>"
              u"<LargeTBSize>600;10</LargeTBSize><StdTBSize>x</StdTBSize></Templet>"
              u"<CustBeatColors><BeatColor Name=\"N\" Value=\"1\"/><BeatColor Name=\"\" Value=\"2\"/></CustBeatColors>"
              u"</Display><Print><PrintMode>3</PrintMode><PdfOptimizeMode>2</PdfOptimizeMode></Print>"
              u"<Other><SplitHours>47.96</SplitHours><OneCH_SplitHours>359.96</OneCH_SplitHours>"
              u"<ThreeCH_SplitHours>170</ThreeCH_SplitHours>"
              u"<MoreSettings Flag=\"3\"><OEM_PrintLogoOffset>1.5</OEM_PrintLogoOffset></MoreSettings>"
              u"<UVM Enable=\"1\"><Fast_VT Enable=\"0\" HR=\"180\"/></UVM></Other></RQMiscSetting>");
    MiscSettings m;
    ASSERT_TRUE(ReadMiscSettingsXml(0, m, path, false));
    EXPECT_EQ(m.toolLanguage, 1033);
    EXPECT_EQ(m.systemFlag, 35u);
    // 29 is refused and the default of 60 stays in force; the value is not raised to the nearest
    // accepted one.
    EXPECT_EQ(m.autoSave, 60);
    EXPECT_FALSE(m.netDrive.enable);
    // With the drive switched off, its letter and path stay empty although the file supplies both.
    EXPECT_EQ(m.netDrive.locDrive, 0);
    EXPECT_TRUE(m.netDrive.rmtPath.empty());
    EXPECT_TRUE(m.qowlAddress.empty());
    EXPECT_EQ(m.qowlDir, u"up");
    // Ranges are pulled back to a limit: 20 becomes 50 and 20000 becomes 10000.
    EXPECT_EQ(m.largeRange, 50);
    EXPECT_EQ(m.stdRange, 10000);
    // The two halves of a box size are limited separately, so 600;10 gives 500 and 50. Text that
    // is not a size leaves 100 by 100.
    EXPECT_EQ(m.largeTemplateBox, (std::array<int32_t, 2>{500, 50}));
    EXPECT_EQ(m.stdTemplateBox, (std::array<int32_t, 2>{100, 100}));
    // The second colour has an empty name and is dropped.
    EXPECT_EQ(m.beatColors.size(), 1u);
    // Mode 3 is refused and gives 0, whereas the value 2 in the next field is accepted unchanged.
    EXPECT_EQ(m.printMode, 0);
    EXPECT_EQ(m.pdfOptimizeMode, 2);
    // 47.96 is taken as a full 48, but 359.96 in the single-channel field is kept as written. The
    // three-channel value 170 is refused and the 48-hour recorder value is absent from the file;
    // both of those read as -1.
    EXPECT_EQ(m.splitHours, 48.0f);
    EXPECT_FLOAT_EQ(m.GetOneChannelSplitHours(), 359.96f);
    EXPECT_EQ(m.GetThreeChannelSplitHours(), -1.0f);
    EXPECT_EQ(m.GetR48HSplitHours(), -1.0f);
    EXPECT_EQ(m.moreSettingsFlag, 3u);
    // A single number sets both offsets.
    EXPECT_EQ(m.oemPrintLogoOffset, (std::array<float, 2>{1.5f, 1.5f}));
    EXPECT_TRUE(m.rhythm.enabled);
    // The outer UVM switch and the one on Fast_VT are independent, and the HR value is read even
    // when its own switch is off.
    EXPECT_FALSE(m.rhythm.fastVtEnabled);
    EXPECT_EQ(m.rhythm.fastVtHr, 180);

    // The language of the previous read applies when none is given.
    WriteText(path, u"<RQMiscSetting><Other><SplitHours>50</SplitHours></Other></RQMiscSetting>");
    // Neither the call nor the file names a language now, so the 1033 remembered from the first
    // read selects the default flag. Afterwards toolLanguage is 0, because this file has no
    // ToolLang.
    ASSERT_TRUE(ReadMiscSettingsXml(0, m, path, false));
    EXPECT_EQ(m.displayFlag, 0x2190u);
    // 50 hours is not accepted, and the 48 from the earlier read does not linger either.
    EXPECT_EQ(m.splitHours, -1.0f);
    EXPECT_EQ(m.toolLanguage, 0);
}

TEST(MiscSettingsFile, DamagedFileKeepsDefaults) {
    TempFolder dir;
    const auto path = dir.File("RQMiscSetting.xml");
    WriteText(path, u"<RQMiscSetting><System><Flag>7</Flag></Sys");
    MiscSettings m;
    // Set to a value that is neither the default nor the 7 in the file, so the check below tells
    // apart an untouched object, a partial read and a proper reset.
    m.systemFlag = 1;
    // Permission to create a missing file does not turn a damaged one into a success.
    EXPECT_FALSE(ReadMiscSettingsXml(2052, m, path, true));
    EXPECT_EQ(m.systemFlag, 0x10002u);
}

TEST(MiscSettingsFile, RoundTripKeepsPasswordsOutOfTheFile) {
    TempFolder dir;
    MiscSettings m;
    m.filePath = dir.File("RQMiscSetting.xml");
    // The drive letter goes in as lower case and is expected back as upper case.
    m.netDrive = {true, true, false, u'q', u"//server/share", u"holter", u"Geheim-123"};
    m.qowlPassword = u"Upl0ad!";
    m.accounts = {u"F1rst-Admin", u"Reset-Key-77"};
    m.displayFlag |= 0x2 | 0x4 | 0x800;
    m.editorFont.faceName = u"Noto Sans";
    m.largeTemplateBox = {300, 120};
    m.oemPrintLogoOffset = {1.25f, -2.5f};
    m.beatColors[u"V"] = u"255";
    ASSERT_TRUE(WriteMiscSettingsXml(m));
    // Searching for a fragment of each secret also catches one that was written out in part.
    const std::u16string text = FileText(m.filePath);
    EXPECT_EQ(text.find(u"Geheim"), std::u16string::npos);
    EXPECT_EQ(text.find(u"Upl0ad"), std::u16string::npos);
    EXPECT_EQ(text.find(u"F1rst"), std::u16string::npos);
    EXPECT_EQ(text.find(u"Reset-Key"), std::u16string::npos);

    MiscSettings back;
    ASSERT_TRUE(ReadMiscSettingsXml(2052, back, m.filePath, false));
    EXPECT_TRUE(back.netDrive.enable);
    EXPECT_EQ(back.netDrive.locDrive, u'Q');
    EXPECT_EQ(back.netDrive.userName, u"holter");
    EXPECT_EQ(back.netDrive.password, u"Geheim-123");
    EXPECT_EQ(back.qowlPassword, u"Upl0ad!");
    EXPECT_EQ(back.accounts.adminInitialPassword, u"F1rst-Admin");
    EXPECT_EQ(back.accounts.resetCodeKey, u"Reset-Key-77");
    EXPECT_EQ(back.editorFont, m.editorFont);
    EXPECT_EQ(back.largeTemplateBox, m.largeTemplateBox);
    EXPECT_EQ(back.oemPrintLogoOffset, m.oemPrintLogoOffset);
    EXPECT_EQ(back.beatColors, m.beatColors);
}

TEST(MiscSettingsPassword, BlockFormsAreBounded) {
    // The top four bits of the number are cleared before it is stored, so 0xFFFFFFFF becomes
    // 0x0FFFFFFF, and the password still unpacks.
    const auto block = PackNetDrivePassword(u"pw", 0xFFFFFFFF);
    EXPECT_EQ(os::LoadU32(block.data()), 0x0FFFFFFFu);
    EXPECT_EQ(UnpackNetDrivePassword(block), u"pw");

    // In the older form the first four bytes are zero and the characters follow from offset 4 as
    // plain 16-bit units. The reader has to tell this form from a packed block.
    std::array<uint8_t, 516> legacy{};
    const std::u16string plain = u"old";
    for (size_t i = 0; i < plain.size(); ++i) os::StoreU16(legacy.data() + 4 + 2 * i, plain[i]);
    EXPECT_EQ(UnpackNetDrivePassword(legacy), u"old");

    // After the 4 leading bytes, 512 bytes remain, which is 256 characters. With no zero to stop
    // at, the block's end must stop the reader.
    std::array<uint8_t, 516> full;
    full.fill('a');  // no terminating zero anywhere
    EXPECT_EQ(UnpackNetDrivePassword(full).size(), 256u);

    // A password too long for the block is not kept cut.
    EXPECT_EQ(UnpackNetDrivePassword(PackNetDrivePassword(std::u16string(200, u'x'), 1)), u"");
}

}  // namespace
