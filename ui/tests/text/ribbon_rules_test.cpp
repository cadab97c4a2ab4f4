/*
 * Checks the ribbon's sizing and drawing rules as plain calculations, with no window needed. Font
 * sizes lead to the metrics, tab flags to a colour slot, a position within bounds to a fill width,
 * and a shortage of room to narrower status panes. The functions take all they need as arguments,
 * so the tests share no state and can run in any order.
 */
#include "ui/ribbon_rules.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(RibbonRules, BaseSizeAndDerivedMetrics) {
    EXPECT_EQ(RibbonBaseFontSize(-12, 0), 11) << "a 9-point system font";
    EXPECT_EQ(RibbonBaseFontSize(-12, 14), 14) << "a theme size above 11 wins";
    EXPECT_EQ(RibbonBaseFontSize(-16, 9), 16) << "a theme size of 11 or less does not";
    EXPECT_EQ(RibbonBaseFontSize(13, 0), 13);

    const RibbonMetrics eleven = ComputeRibbonMetrics(-11, 0, false);
    EXPECT_EQ(eleven.tabRowHeight, 23);
    // The fraction is dropped: 13.75 becomes 13. Likewise the group height is 11 * 195 / 96 =
    // 22.3, kept as 22.
    EXPECT_EQ(eleven.fontHeight, 13);  // 11 * 120 / 96
    EXPECT_EQ(eleven.controlHeight, 22);
    EXPECT_EQ(eleven.groupHeight, 22);
    EXPECT_EQ(eleven.smallButtonHeight, 17);
    EXPECT_EQ(eleven.halfControlHeight, 12);
    EXPECT_EQ(ComputeRibbonMetrics(-11, 0, true).fontHeight, 11) << "the switch keeps the system height";

    const RibbonMetrics big = ComputeRibbonMetrics(-20, 0, false);
    EXPECT_EQ(big.controlHeight, 36);  // 20 * 144 / 96 + 6
    EXPECT_EQ(big.groupHeight, 40);    // 20 * 195 / 96 = 40.6
    EXPECT_EQ(big.tabRowHeight, 42);
    EXPECT_EQ(big.smallButtonHeight, 30);
    EXPECT_EQ(big.halfControlHeight, 18);
}

TEST(RibbonRules, TabColourSlots) {
    struct Case {
        TabState tab;
        bool minimised, popup;
        TabColorSlot slot;
    };
    // The fourth flag gives Disabled even with the first two set. When minimised, the first flag
    // alone gives Normal, unless the popup is open, which brings Selected back.
    const Case cases[] = {
        {{true, false, false, false}, false, false, TabColorSlot::Selected},
        {{true, true, false, false}, true, false, TabColorSlot::Highlighted},
        {{true, false, false, false}, true, false, TabColorSlot::Normal},
        {{true, false, false, false}, true, true, TabColorSlot::Selected},
        {{false, false, true, false}, false, false, TabColorSlot::Highlighted},
        {{true, true, false, true}, false, false, TabColorSlot::Disabled},
        {{false, false, false, false}, false, false, TabColorSlot::Normal},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseTabColorSlot(c.tab, c.minimised, c.popup), c.slot);

    EXPECT_TRUE(RibbonOffersContextMenu(true, false));
    EXPECT_TRUE(RibbonOffersContextMenu(false, true));
    EXPECT_FALSE(RibbonOffersContextMenu(false, false));
}

TEST(RibbonRules, ProgressFill) {
    EXPECT_EQ(ProgressFillWidth(200, 30, 0, 100), 60);
    // 7 * 1 / 2 is 3.5, which becomes 4.
    EXPECT_EQ(ProgressFillWidth(7, 1, 0, 2), 4) << "MulDiv rounds half away from zero";
    EXPECT_EQ(ProgressFillWidth(200, 50, 50, 50), 0) << "equal bounds fill nothing";
    // Positions outside the bounds are held to a full or an empty bar.
    EXPECT_EQ(ProgressFillWidth(200, 150, 0, 100), 200);
    EXPECT_EQ(ProgressFillWidth(200, -5, 0, 100), 0);
    // The distance is 3000000000 and the range 4000000000, both too large for a signed 32-bit int,
    // so the differences need a wider type; 200 * 3 / 4 gives 150.
    EXPECT_EQ(ProgressFillWidth(200, 1000000000, -2000000000, 2000000000), 150);
}

// The frame's bar at 800 pixels: the three empty fixed panes give way, in order, to the
// status text that would lie past the edge.
TEST(RibbonRules, EmptyStatusPanesGiveWayWhenTheBarIsNarrow) {
    // The pane of width -1 is also marked empty, but it keeps its -1 in every case and gives up no
    // room.
    const std::vector<int> wanted = {0, 72, 200, -1, 80, 80, 100, 170, 180, 40, 40};
    const std::vector<bool> empty = {false, false, true, true, true, true, false, false, false, true, true};
    struct Case {
        int overflow;
        std::vector<int> widths;
    } cases[] = {
        {0, wanted},
        {-30, wanted},
        {90, {0, 72, 110, -1, 80, 80, 100, 170, 180, 40, 40}},
        {250, {0, 72, 0, -1, 30, 80, 100, 170, 180, 40, 40}},
        {440, {0, 72, 0, -1, 0, 0, 100, 170, 180, 0, 0}},
        {900, {0, 72, 0, -1, 0, 0, 100, 170, 180, 0, 0}},
    };
    // An overflow of 250 takes all 200 from the third pane and the remaining 50 from the next
    // empty one, leaving 30 of its 80. All empty panes together yield 440, so 900 gives the same
    // widths: none goes below zero, and panes with text are not touched.
    for (const Case& c : cases) EXPECT_EQ(FitStatusWidths(wanted, empty, c.overflow), c.widths) << c.overflow;
}

}  // namespace
}  // namespace ui
