#include "core/reportfont.h"

#include <gtest/gtest.h>

TEST(ReportFont, MarginsAreClampedToTheirBounds) {
    const auto saved = GetReportPrintSettings();
    SetReportMargins(12, -1, 3.5f, 20);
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
    EXPECT_EQ(GetReportLogFont().height, -20);
    EXPECT_EQ(GetReportLogFont().faceName.size(), 31u);
    GetReportPrintSettings() = saved;
}
