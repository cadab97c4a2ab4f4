/*
 * Checks how a date format table is chosen and how formats are read from it. A table is put in
 * force by number or through the current language, and some accessors then read whichever table is
 * in force, so for them the selection must come first. The language case needs the fixture's
 * folder, because the LANGID comes from a library that was scanned and selected.
 */
#include "ui/date_format_tables.h"

#include <gtest/gtest.h>

#include "lang_fixture.h"
#include "ui/res_string.h"

namespace ui::testing {
namespace {

using DateFormats = LanguageFolder;

TEST_F(DateFormats, SelectionBySettingAndByLanguage) {
    ASSERT_TRUE(SelectDateFormatTable(2));
    EXPECT_EQ(GetCurrentDateFormatTable(), GetDateFormatTable(2));
    // A refused number leaves table 2 in force; 6 is the first number past table 5.
    for (int32_t bad : {6, -1, 100}) {
        EXPECT_FALSE(SelectDateFormatTable(bad));
        EXPECT_EQ(GetCurrentDateFormatTable(), GetDateFormatTable(2)) << bad;
    }
    // No language selected: LANGID 0 chooses table 1.
    EXPECT_TRUE(SelectDateFormatTable(0));
    EXPECT_EQ(GetCurrentDateFormatTable(), GetDateFormatTable(1));

    WriteLibrary("Italiano.dll", u"Italiano", u"35216", u"Ita");
    ASSERT_TRUE(ScanLanguageDlls());
    ASSERT_TRUE(SelectLanguageByAbbr(u"Ita"));
    // The return value is the LANGID, not the table number: code 35216 gives 1040, and 1040 uses
    // table 3.
    EXPECT_EQ(SelectDateFormatTableByLanguage(), 1040);
    EXPECT_EQ(GetCurrentDateFormatTable(), GetDateFormatTable(3));

    struct Case {
        uint16_t langId;
        int table;
    } cases[] = {{2052, 1}, {1033, 2}, {1036, 3}, {3082, 3}, {1040, 3}, {1031, 4}, {1045, 5}, {1041, 1}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(DateFormatTableForLanguage(c.langId), c.table) << c.langId;
}

TEST_F(DateFormats, EntriesAndAccessors) {
    EXPECT_TRUE(GetDateFormatEntry(GetDateFormatTable(2), 16));
    EXPECT_EQ(ResultString(), u"%m/%d/%y");
    // Entries run from 0 to 16. A failed read also empties the result string, so the text of entry
    // 16 does not linger.
    EXPECT_FALSE(GetDateFormatEntry(GetDateFormatTable(2), 17));
    EXPECT_EQ(ResultString(), u"");
    EXPECT_FALSE(GetDateFormatEntry(nullptr, 0));
    for (int t = 1; t <= kDateFormatTableCount; ++t) {
        EXPECT_EQ((*GetDateFormatTable(t))[11], u"%H:%M          ") << t;
        EXPECT_EQ((*GetDateFormatTable(t))[0], u"%H:%M:%S") << t;
        EXPECT_EQ((*GetDateFormatTable(t))[6], u"  HH:mm:ss") << t;
    }
    EXPECT_EQ((*GetDateFormatTable(4))[5], u"dd.MM.yy");
    EXPECT_EQ((*GetDateFormatTable(5))[7], u"%d-%m-%Y    %H:%M:%S");

    // The calls without a table number below read table 4, and so does the long format for 0; 1
    // and 5 name their table themselves.
    SelectDateFormatTable(4);
    EXPECT_EQ(GetDateTimeFormatString(15), u"%d.%m.%y");
    EXPECT_EQ(GetDateTimeFormatString(17), u"");
    EXPECT_EQ(GetDateTimeFormatString(-1), u"");
    EXPECT_EQ(GetTableLongDateTimeFormat(0), u"%d.%m.%Y  %H:%M:%S");
    EXPECT_EQ(GetTableLongDateTimeFormat(1), u"%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(GetTableLongDateTimeFormat(5), u"%d-%m-%Y  %H:%M:%S");
    EXPECT_EQ(GetTableLongDateTimeFormat(6), u"");
    EXPECT_FALSE(GetLongDateTimeFormat(6));
}

}  // namespace
}  // namespace ui::testing
