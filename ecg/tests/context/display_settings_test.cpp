/*
 * Checks how often applying the display settings reaches the host. Composition is set only when
 * the option differs from the state last applied, and the frame is refreshed only when such a
 * change follows an earlier one.
 */
#include "context_fixture.h"

namespace ctxtest {
namespace {

TEST_F(ContextTest, FrameThemeIsReappliedOnlyWhenTheOptionChanges) {
    struct Case {
        const char* name;
        std::vector<bool> applied;
        std::vector<bool> compositionOff;
        int refreshes;
    } cases[] = {
        {"off twice", {false, false}, {true}, 0},
        {"on twice", {true, true}, {false}, 0},
        {"off, on, on", {false, true, true}, {true, false}, 1},
        {"on, off, on", {true, false, true}, {false, true, false}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the first step of a case would be compared with the last step of the
        // case before.
        ResetFrameThemeState();
        host_ = FakeHost{};
        for (bool aero : c.applied) {
            settings_->other.enableAero = aero;
            context_->ApplyDisplaySettings();
        }
        EXPECT_EQ(host_.compositionOff, c.compositionOff);
        EXPECT_EQ(host_.frameRefreshes, c.refreshes);
    }
}

TEST_F(ContextTest, FirstRecordOpenAppliesTheDisplaySettingsOnce) {
    MakeRecord(u"D1", 2000, TwoRateBeats(0.1));
    const int b = MakeRecord(u"D2", 2000, TwoRateBeats(0.1));
    // Looked up again because adding D2 reloaded the list.
    const int a = Reload(u"D1");
    ASSERT_TRUE(context_->OpenRecord(a, -1));
    ASSERT_TRUE(context_->OpenRecord(b, -1));
    EXPECT_EQ(host_.compositionOff, std::vector<bool>{true});
    EXPECT_EQ(host_.frameRefreshes, 0);
}

}  // namespace
}  // namespace ctxtest
