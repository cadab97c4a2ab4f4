/*
 * Checks the print margins, the font record built for reports and the stored byte form of that
 * record. Settings and font are global objects reached through getters that return references, so
 * tests that change the settings copy them first and put them back at the end.
 */
#include "core/reportfont.h"

#include <gtest/gtest.h>

TEST(ReportFont, MarginsAreClampedToTheirBounds) {
    const auto saved = GetReportPrintSettings();
    SetReportMargins(12, -1, 3.5f, 20);
    // Each margin has its own upper bound: 12 becomes 10 and 20 becomes 13, while -1 rises to 0.
    EXPECT_EQ(GetReportPrintSettings().margins, (std::array<float, 4>{10, 0, 3.5f, 13}));
    SetReportMargins(10, 13, 0, 0.25f);
    EXPECT_EQ(GetReportPrintSettings().margins, (std::array<float, 4>{10, 13, 0, 0.25f}));
    GetReportPrintSettings() = saved;
}

TEST(ReportFont, IsTheBoldReportSizeAtTheScreenResolution) {
    const auto saved = GetReportPrintSettings();
    GetReportLogFont().italic = 1;  // cleared by the build
    BuildReportLogFont(u"宋体");
    LogFontRecord expected;
    expected.height = -13;  // 9.5 pt at 96 dpi = 12.67 px
    expected.weight = kFontWeightBold;
    expected.charSet = kDefaultCharSet;
    expected.faceName = u"宋体";
    EXPECT_EQ(GetReportLogFont(), expected);

    GetReportPrintSettings().fontSize = 12;
    BuildReportLogFont(std::u16string(40, u'F'), 120);
    // 12 pt at 120 dpi is 12 * 120 / 72 = 20 px, stored as a negative height.
    EXPECT_EQ(GetReportLogFont().height, -20);
    EXPECT_EQ(GetReportLogFont().faceName.size(), 31u);
    GetReportPrintSettings() = saved;
}

TEST(ReportFont, StoredLayoutIsPinnedByteByByte) {
    LogFontRecord f;
    f.height = -13;
    f.width = 0x01020304;
    f.escapement = -1;
    f.orientation = 0x7F;
    f.weight = 700;
    f.italic = 1;
    f.underline = 2;
    f.strikeOut = 3;
    f.charSet = 134;
    f.outPrecision = 5;
    f.clipPrecision = 6;
    f.quality = 7;
    f.pitchAndFamily = 0x31;
    f.faceName = u"A\u5B8B";
    const auto b = EncodeLogFont(f);
    // Five 4-byte integers, eight single bytes and 32 two-byte face units: 20 + 8 + 64 = 92.
    std::array<uint8_t, 92> expected{};
    const uint8_t head[] = {0xF3, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0,
                            0xBC, 0x02, 0, 0, 1, 2, 3, 134, 5, 6, 7, 0x31, 'A', 0, 0x8B, 0x5B};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(b, expected);
    EXPECT_EQ(DecodeLogFont(b), f);

    // A face is cut to 31 units when written; a stored face without a terminator reads 31.
    f.faceName = std::u16string(40, u'F');
    auto cut = EncodeLogFont(f);
    EXPECT_EQ(cut[90], 0);
    EXPECT_EQ(cut[91], 0);
    // Overwrites the last unit, the terminator at offset 28 + 31 * 2 = 90.
    cut[90] = 'G';
    EXPECT_EQ(DecodeLogFont(cut).faceName, std::u16string(31, u'F'));
}
