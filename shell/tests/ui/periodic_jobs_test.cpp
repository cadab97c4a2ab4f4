// The job set behind timer 88, without a window.
#include "shell/ui/periodic_jobs.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks on which counter values a job runs, which jobs a set takes in, and what happens when a
// running job ticks the set or takes jobs out of it. Job logs the counter value of each run and
// then calls an optional hook, which lets a test act on the set from inside Tick. The tests call
// Tick by hand, so every counter value is known in advance.
struct Job : ITimerEvent {
    explicit Job(int32_t p) : period(p) {}
    void OnTimer(int32_t seconds) override {
        runs.push_back(seconds);
        // The run is logged before the hook is called, so a hook can tell its first run from later
        // ones by runs.size().
        if (during) during();
    }
    int32_t GetPeriod() const override { return period; }
    int32_t period;
    std::vector<int32_t> runs;
    std::function<void()> during;
};

TEST(PeriodicJobs, EachJobRunsWhenItsPeriodDividesTheCounter) {
    shell::PeriodicJobSet set;
    Job two(2), five(5);
    ASSERT_EQ(set.Add(&two), shell::PeriodicJobSet::AddResult::Added);
    ASSERT_EQ(set.Add(&five), shell::PeriodicJobSet::AddResult::Added);
    EXPECT_EQ(set.Add(&two), shell::PeriodicJobSet::AddResult::Held);
    // The counter grows by 2 a tick, so 15 ticks reach 30. Period 5 divides only 10, 20 and 30 of
    // the even values on the way.
    for (int i = 0; i < 15; ++i) set.Tick();
    EXPECT_EQ(two.runs.size(), 15u);
    EXPECT_EQ(two.runs.front(), 2);
    EXPECT_EQ(five.runs, (std::vector<int32_t>{10, 20, 30}));
}

TEST(PeriodicJobs, NullAndNonPositivePeriodsNeverJoin) {
    shell::PeriodicJobSet set;
    Job zero(0), negative(-4);
    EXPECT_EQ(set.Add(nullptr), shell::PeriodicJobSet::AddResult::Ignored);
    EXPECT_EQ(set.Add(&zero), shell::PeriodicJobSet::AddResult::Refused);
    EXPECT_EQ(set.Add(&negative), shell::PeriodicJobSet::AddResult::Refused);
    EXPECT_TRUE(set.Empty());
    // A job whose period drops to 0 later is skipped rather than divided by.
    Job later(2);
    set.Add(&later);
    later.period = 0;
    EXPECT_TRUE(set.Tick());
    EXPECT_TRUE(later.runs.empty());
}

TEST(PeriodicJobs, TicksDuringARunningJobAreDroppedAndDoNotAdvanceTheCounter) {
    shell::PeriodicJobSet set;
    Job modal(2);
    int nested = 0;
    // The job's modal loop lets five more ticks through.
    modal.during = [&] {
        // Only the first run ticks from inside; on the second the counter is 4 and the check for 2
        // below would fail.
        if (modal.runs.size() > 1) return;
        for (int i = 0; i < 5; ++i) nested += set.Tick() ? 1 : 0;
        EXPECT_EQ(set.Counter(), 2);
    };
    set.Add(&modal);
    EXPECT_TRUE(set.Tick());
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(set.Tick());
    // Had the five nested ticks counted, the second run would have seen 14 instead of 4.
    EXPECT_EQ(modal.runs, (std::vector<int32_t>{2, 4}));
}

TEST(PeriodicJobs, AJobMayRemoveItselfAndOthersWhileRunning) {
    shell::PeriodicJobSet set;
    Job first(2), second(2);
    first.during = [&] {
        set.Remove(&first);
        set.Remove(&second);
    };
    set.Add(&first);
    set.Add(&second);
    set.Tick();
    EXPECT_EQ(first.runs.size(), 1u);
    // A job taken out earlier in the same pass must not be called, although it was in the set when
    // the pass began.
    EXPECT_TRUE(second.runs.empty());
    EXPECT_TRUE(set.Empty());
}

}  // namespace
