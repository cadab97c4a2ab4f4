/*
 * Opens synthetic records through the context and checks the events that the program makes by
 * itself: the heart-rate events, their effect on the heart-rate filter, and the pause strips. A
 * test puts its settings and files in place before it opens the record, because events are loaded
 * or made during the open. A stored event list written beforehand makes the open start from that
 * list. An event starts kStripLead before the moment it marks, so the checks add or subtract that
 * lead to compare with beat times.
 */
#include <limits>

#include "context_fixture.h"
#include "ui/res_string.h"

namespace ctxtest {
namespace {

constexpr uint32_t kTenMinutes = 200 * 600;

// An empty `singles` still saves a file, which gives the record a stored list without events. A
// failed ASSERT ends only this helper; the calling test runs on.
void WriteEventList(const std::filesystem::path& file, const std::vector<EventItem>& singles) {
    EventList list;
    list.SetPath(os::FromUtf8(file.string()));
    for (const EventItem& e : singles) ASSERT_EQ(list.SetSingleEvent(e, 0), EventList::kAdded);
    ASSERT_TRUE(list.SaveEventList());
}

TEST_F(ContextTest, HeartRateEventIsMadeWithoutPrintFlagWhenItsCategoryLimitIs0) {
    for (uint32_t limit : {0u, 2u}) {
        SCOPED_TRACE(limit);
        settings_->autoSamples->SetLimit(autosample::kMaxHr, limit);
        context_->ReleaseRecord();
        const std::u16string name = limit ? u"P1" : u"P0";
        const int index = MakeRecord(name, kTenMinutes, TwoRateBeats(10), [](RecordInfo& r) { r.status = 2; });
        ASSERT_TRUE(context_->OpenRecord(index, -1));
        EventItem e;
        ASSERT_TRUE(context_->Events().FindByKind(6, &e));
        EXPECT_EQ(e.printFlag != 0, limit > 0);
        EXPECT_EQ(e.start, context_->Beats().Statistics().maxHrTime - recordctx::kStripLead);
        // TwoRateBeats(10) holds 300 s at 60 and then 300 s at 100 beats a minute, so the highest
        // rate must lie at 300000 ms or later.
        EXPECT_GE(e.start + recordctx::kStripLead, 300000);  // in the fast half
    }
}

TEST_F(ContextTest, NoHeartRateLeavesNoEventAndTheFilterOpen) {
    settings_->other.miscFlag |= recordctx::kMiscHrFilter;
    SyntheticBeats one;
    // A rate needs the interval between two beats, so a single beat yields none.
    one.Beat(beatcode::kN, 1000);
    const int index = MakeRecord(u"N1", kTenMinutes, one);
    WriteEventList(File(u"N1.evt"), {});
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EXPECT_FALSE(context_->EnsureAutomaticEvent(6));
    EXPECT_FALSE(context_->Events().FindByKind(6));
    context_->UpdateHrRange();
    const StatisticsParameters& p = context_->Beats().StatisticsParams();
    EXPECT_TRUE(p.hrFilter);
    EXPECT_EQ(p.hrLow, 0.0f);
    EXPECT_EQ(p.hrHigh, std::numeric_limits<float>::max());
}

TEST_F(ContextTest, HeartRateEventWithoutARateMovesOnlyWhenAdjustingIsOn) {
    settings_->other.miscFlag |= recordctx::kMiscHrFilter;
    // Beats with a gap of two minutes; the stored event stands in the gap.
    SyntheticBeats beats;
    // The first run ends at 240000 ms and the next beat comes at 360000 ms, so an event marking a
    // moment near 300000 ms has no rate around it.
    beats.For(beatcode::kN, 240, 60).Beat(beatcode::kN, 120000).For(beatcode::kN, 240, 90);
    EventItem inGap;
    inGap.kind = 6;
    inGap.start = 300000;
    for (bool adjust : {false, true}) {
        SCOPED_TRACE(adjust);
        settings_->other.adjustMinMaxHR = adjust;
        context_->ReleaseRecord();
        const std::u16string name = adjust ? u"A1" : u"A0";
        const int index = MakeRecord(name, kTenMinutes, beats);
        WriteEventList(File(name + u".evt"), {inGap});
        ASSERT_TRUE(context_->OpenRecord(index, -1));
        int32_t time = 0;
        float value = 0;
        ASSERT_TRUE(context_->GetHrEventValue(6, time, value));
        EventItem e;
        ASSERT_TRUE(context_->Events().FindByKind(6, &e));
        if (!adjust) {
            // Without adjusting, the call still succeeds: -1 stands for "no rate" and the stored
            // event stays in place.
            EXPECT_EQ(value, -1.0f);
            EXPECT_EQ(time, inGap.start + recordctx::kStripLead);
            EXPECT_EQ(e.start, inGap.start);
        } else {
            EXPECT_NEAR(value, 90.0f, 1.0f);
            EXPECT_GT(time, 360000);
            EXPECT_EQ(e.start, time - recordctx::kStripLead);
        }
        // The filter keeps every beat whatever the event says.
        context_->RecomputeRangeStatistics();
        // The -1 must not become the upper limit, since no beat has a rate that low. Only a rate
        // that was really found, here about 90, closes the range.
        EXPECT_EQ(context_->Beats().StatisticsParams().hrHigh,
                  adjust ? value : std::numeric_limits<float>::max());
        EXPECT_GT(context_->Beats().Statistics().meanHr, 0);
    }
}

TEST_F(ContextTest, PauseStripsCarryTheirLengthExceptAtTheFirstBeat) {
    settings_->autoSamples->SetDefaults(true);
    settings_->autoSamples->SetLimit(autosample::kPause, 5);
    SyntheticBeats beats;
    beats.Beat(beatcode::kN, 1000).Beat(beatcode::kN, 3000).Rhythm(beatcode::kN, 60, 1000);
    beats.Beat(beatcode::kN, 3540).Rhythm(beatcode::kN, 60, 1000);
    // Status 1 makes this open a first analysis, which is when the automatic strips are taken.
    const int index = MakeRecord(u"Q1", kTenMinutes, beats, [](RecordInfo& r) { r.status = 1; });
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    const std::u16string title = ui::AutoSampleTitleFromIndex(autosample::kPause);
    // Ordered by time, so begin() is the pause after beat 0 and rbegin() the later one.
    std::map<int32_t, std::u16string> details;
    for (const EventItem& e : context_->Events().Events())
        if (e.kind == 4 && e.firstText == title) details[e.start + recordctx::kStripLead] = e.secondText;
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details.begin()->second, u"");  // beat 0 at 1 s
    // The pause lasts 3540 ms, and its text must equal the one formatted from 3.5.
    EXPECT_EQ(details.rbegin()->second, os::Format(ui::LoadResStringCopy(recordctx::kStrSeconds), 3.5));
}

TEST_F(ContextTest, EnsuringAMissingEventEndsAndLeavesAutomaticEventsOn) {
    // With the filter on, the statistics need a range that depends on event 6, the very event
    // being ensured below. The call must not go round in that circle.
    settings_->other.miscFlag |= recordctx::kMiscHrFilter;
    const int index = MakeRecord(u"E1", kTenMinutes, TwoRateBeats(10));
    WriteEventList(File(u"E1.evt"), {});
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EventItem e6;
    ASSERT_TRUE(context_->Events().FindByKind(6, &e6));
    // Remove it again: the list is loaded, so the statistics pass asks for the range.
    EventList& events = context_->Events();
    // Kept before the list is cleared, to show that the event made anew lands at the same place.
    EventItem moved = e6;
    events.ClearEvents();
    EventItem copy;
    ASSERT_TRUE(context_->EnsureAutomaticEvent(6, &copy));
    EXPECT_EQ(copy.start, moved.start);
    EXPECT_TRUE(context_->AutomaticEventsEnabled());
    EXPECT_FALSE(context_->EnsureAutomaticEvent(5));
}

}  // namespace
}  // namespace ctxtest
