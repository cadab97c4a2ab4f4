#include "records/db/record_choice.h"

#include <gtest/gtest.h>

#include "db_test_util.h"
#include "records/db/holter_record_manager.h"
#include "ui/res_string.h"

namespace {

using dbtest::TempDir;

// Five records starting an hour apart from 1000000 s on, read into a list in name order.
class RecordChoiceTest : public ::testing::Test {
protected:
    static constexpr int64_t kFirst = 1000000;
    void SetUp() override {
        for (int i = 0; i < 5; ++i)
            dbtest::MakeRecord(dir_.Folder(), dbtest::RecordName(i), [i](RecordInfo& r) { r.startTime = kFirst + 3600 * i; });
        list_.SetFolder(dir_.Folder());
        list_.Reload();
        ASSERT_EQ(list_.GetCount(), 5u);
        choice_.candidates = {0, 1, 2, 3, 4};
    }
    std::vector<int32_t> Shown() const {
        std::vector<int32_t> out;
        for (const auto& e : choice_.entries) out.push_back(e.index);
        return out;
    }
    TempDir dir_{"choice"};
    CHolterRecordManager list_;
    RecordChoice choice_{&list_};
};

TEST_F(RecordChoiceTest, TimeRangeKeepsRecordsStrictlyInsideAndUnchosen) {
    struct Case {
        int64_t from, to;
        std::vector<int32_t> shown;
    };
    const Case cases[] = {
        {kFirst - 1, kFirst + 4 * 3600 + 1, {0, 1, 2, 3, 4}},
        {kFirst, kFirst + 4 * 3600, {1, 2, 3}},         // a start on either bound is out
        {kFirst + 3600, kFirst + 3600, {}},              // an empty range
        {kFirst + 4 * 3600, kFirst, {}},                 // to before from
    };
    for (const Case& c : cases) {
        choice_.ShowAllCandidates(true);
        choice_.ApplyTimeRange(c.from, c.to);
        EXPECT_EQ(Shown(), c.shown) << c.from << ".." << c.to;
        EXPECT_EQ(choice_.ChosenCount(), 0u);
    }
    // Off again: every candidate, none chosen; a second switch-off changes nothing.
    EXPECT_TRUE(choice_.ClearTimeRange());
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    choice_.Apply(2, RecordChoice::Op::Choose);
    EXPECT_FALSE(choice_.ClearTimeRange());
    EXPECT_EQ(choice_.ChosenIndexes(), (std::vector<int32_t>{2}));
}

// Records a reading brings to the list once the choice was offered join the candidates, and
// the entries as the time range in force lets them; none joins chosen, and what was chosen
// stays so. A range switched off that had left nothing out leaves none out afterwards either.
TEST_F(RecordChoiceTest, RecordsAReadingBringsJoinAsTheTimeRangeInForceLetsThem) {
    struct Case {
        const char* what;
        std::vector<int32_t> offered;
        bool ranged;
        int64_t from, to;
        bool switchedOff;
        std::vector<int32_t> shown;  // after records 'offered.size()' to 4 joined
    };
    const Case cases[] = {
        {"no range", {0, 1, 2}, false, 0, 0, false, {0, 1, 2, 3, 4}},
        {"a range applied", {0, 1, 2}, true, kFirst, kFirst + 4 * 3600, false, {1, 2, 3}},
        {"a range switched off",
         {0, 1},
         true,
         kFirst - 1,
         kFirst + 3600 + 1,
         true,
         {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        choice_.candidates = c.offered;
        choice_.ShowAllCandidates(false);
        if (c.ranged) choice_.ApplyTimeRange(c.from, c.to);
        if (c.switchedOff) choice_.ClearTimeRange();
        choice_.Apply(0, RecordChoice::Op::Choose);
        const std::vector<int32_t> chosen = choice_.ChosenIndexes();
        const size_t before = choice_.entries.size();
        EXPECT_EQ(choice_.AddCandidates(static_cast<int32_t>(c.offered.size()), 5),
                  c.shown.size() - before);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(choice_.ChosenIndexes(), chosen);
        EXPECT_EQ(choice_.candidates, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    }
}

TEST_F(RecordChoiceTest, StatusCountsEntriesWhoseRecordWentAndTheChosenOnes) {
    ui::SetCustomResString(322, u"当前显示记录 %1% 条,选择记录 %2% 条");
    ui::SetCustomTextsEnabled(true);
    choice_.candidates = {0, 1, 2, 3, 99};  // the last record is no longer in the list
    choice_.ShowAllCandidates(false);
    choice_.Apply(1, RecordChoice::Op::Choose);
    choice_.Apply(4, RecordChoice::Op::Invert);
    EXPECT_FALSE(choice_.IsShown(4));
    EXPECT_TRUE(choice_.IsShown(3));
    EXPECT_EQ(choice_.StatusText(), u"当前显示记录 5 条,选择记录 2 条");
    ui::ClearCustomResStrings();

    // A translation with placeholders that do not fit shows itself rather than a wrong text.
    EXPECT_EQ(FormatPositional(u"%1% of %3%", {u"1", u"2"}), u"%1% of %3%");
    EXPECT_EQ(FormatPositional(u"%2%/%1%", {u"a", u"b"}), u"b/a");
}

}  // namespace
