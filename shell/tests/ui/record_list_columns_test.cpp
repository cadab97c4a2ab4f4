// The record list's pure rules: date groups, column ids of the layout, cell texts and status
// colours.
#include "shell/ui/record_list_columns.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "local_time.h"

#include "os/clock.h"
#include "records/record_info.h"
#include "records/record_texts.h"

namespace {

// Checks the rules that turn a record into list content: the date group of a time, the columns a
// stored layout yields, the text of a cell and the colour of a status. The functions are called
// directly, with no list control. Expected times come from local calendar dates, so they hold only
// after the fixture has set the time zone. The column layout is shared by the whole process, so
// the fixture saves it before each test and puts it back after.
int64_t Local(int y, int mo, int d, int h = 0, int mi = 0) { return shelltest::LocalTime(y, mo, d, h, mi); }

class RecordListRules : public ::testing::Test {
protected:
    void SetUp() override {
        // The March cases need a zone with a spring clock change. tzset makes the C library take
        // up the new TZ before times are converted.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        saved_ = GetRecordListLayout();
    }
    // The getter returns a reference to the shared layout, so this assignment undoes what a test
    // applied.
    void TearDown() override { GetRecordListLayout() = saved_; }
    RecordListLayout saved_;
};

TEST_F(RecordListRules, DateGroupsStartAtMidnightAndOnSunday) {
    using namespace shell::date_group;
    struct Case {
        const char* what;
        int64_t now, time;
        uint32_t group;
    };
    // 2026-12-16 is a Wednesday; its week began on Sunday 2026-12-13.
    const int64_t wed = Local(2026, 12, 16, 15, 30);
    const int64_t sun = Local(2026, 12, 13, 9, 0);
    // Each group includes its first second and excludes the one before it. On a Sunday the day and
    // the week start together, and the day wins.
    const Case cases[] = {
        {"today 00:00", wed, Local(2026, 12, 16), kToday},
        {"one second before today", wed, Local(2026, 12, 16) - 1, kThisWeek},
        {"this Sunday 00:00", wed, Local(2026, 12, 13), kThisWeek},
        {"one second before this Sunday", wed, Local(2026, 12, 13) - 1, kLastWeek},
        {"last Sunday 00:00", wed, Local(2026, 12, 6), kLastWeek},
        {"one second before last Sunday", wed, Local(2026, 12, 6) - 1, kEarlier},
        {"later today", wed, wed + 3600, kToday},
        {"on a Sunday the week starts today", sun, Local(2026, 12, 13), kToday},
        {"on a Sunday yesterday is last week", sun, Local(2026, 12, 13) - 1, kLastWeek},
        // Across the spring clock change (Sunday 2026-03-29): still midnights.
        {"after the clock change", Local(2026, 3, 31, 12), Local(2026, 3, 29), kThisWeek},
        {"the week before the clock change", Local(2026, 3, 31, 12), Local(2026, 3, 22), kLastWeek},
    };
    for (const Case& c : cases) {
        const auto bounds = shell::ComputeDateGroupBounds(c.now);
        EXPECT_EQ(shell::GetDateGroupId(c.time, bounds), c.group) << c.what;
    }
    // Tuesday's midnight less 48 hours would be 23:00 on Saturday, because that Sunday has only 23
    // hours. The week's start therefore has to come from the calendar, not from a count of
    // seconds.
    EXPECT_EQ(shell::ComputeDateGroupBounds(Local(2026, 3, 31, 12)).thisWeek, Local(2026, 3, 29));
}

TEST_F(RecordListRules, StoredLayoutsAreRepairedBeforeTheListUsesThem) {
    std::vector<uint32_t> ids;
    RecordListLayout bad;
    bad.columns = {{99, 50, 1, 1}, {2, 120, 0, 1}};
    // Id 99 lies outside the known ids 0 to 29 and discards the whole layout: the default columns
    // come back, and column 2 takes its default place at the end.
    EXPECT_FALSE(ApplyRecordListColumns(bad));
    shell::GetConfiguredColumnIds(ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 0, 5, 3, 1, 6, 2}));

    RecordListLayout noName;
    noName.columns = {{1, 130, 1, 1}, {2, 120, 0, 1}, {4, 120, 7, 1}};
    // Here the layout is repaired instead of discarded. The three columns keep their order,
    // alignment 7 becomes 1, and the missing name column 0 is added at the end. The result is
    // still false, since the layout was not usable as given.
    EXPECT_FALSE(ApplyRecordListColumns(noName));
    const auto& cols = GetRecordListLayout().columns;
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols.back(), (RecordListColumn{0, 180, 0, 1}));
    EXPECT_EQ(cols[2].alignment, 1u);

    shell::GetAllColumnIdsInOrder(nullptr, ids);
    ASSERT_EQ(ids.size(), 30u);
    // The configured columns 1, 2, 4, 0 lead, and the others follow by rising id, starting with 3
    // and 5.
    EXPECT_EQ((std::vector<uint32_t>(ids.begin(), ids.begin() + 6)), (std::vector<uint32_t>{1, 2, 4, 0, 3, 5}));
    EXPECT_EQ(ids.back(), 29u);
}

TEST_F(RecordListRules, CellTextsAndStatusColours) {
    LoadRecordDisplayStrings();
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.name = u"AB12CD";
    r.texts[shell::record_text::kPatientNumber] = u"P-7";
    r.extraText = u"Ward";
    r.SetCustomValue(5, u"custom 5");
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 4, u"%Y"), u"AB12CD");
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 10, u"%Y"), u"P-7");
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 29, u"%Y"), u"Ward");
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 22, u"%Y"), u"custom 5");  // custom field 6 = value 5
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 28, u"%Y"), u"");           // no print time
    // The print time is kept as text, in seconds since 1970, and goes through the caller's time
    // format; this value falls in December 2026.
    r.SetCustomValue(21, u"1797000000");
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 28, u"%Y"), u"2026");
    r.sex = 7;
    EXPECT_EQ(shell::RecordCellText(RecordListEntry(r), 5, u""), u"未知");

    // The status is the index into the five colours, so 3 gives 0x13, and 9 has no entry and gives
    // no colour.
    shell::StatusColours colours{true, {0x10, 0x11, 0x12, 0x13, 0x14}};
    r.status = 3;
    r.loaded = false;
    EXPECT_EQ(shell::StatusCellColour(colours, RecordListEntry(r)), 0x10u);  // not loaded: status 0
    r.loaded = true;
    EXPECT_EQ(shell::StatusCellColour(colours, RecordListEntry(r)), 0x13u);
    r.status = 9;
    EXPECT_FALSE(shell::StatusCellColour(colours, RecordListEntry(r)));
    colours.enabled = false;
    // Status 1 has a colour of its own, so only the switch can be what suppresses it.
    r.status = 1;
    EXPECT_FALSE(shell::StatusCellColour(colours, RecordListEntry(r)));
}

}  // namespace
