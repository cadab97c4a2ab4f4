/*
 * Checks a panel's text size, display flags and colours. A text size goes on to the captions only
 * if it is positive and differs from the current one, and the colour scheme is a global choice
 * that a panel takes over through UseGlobalColorSets. A recording caption shows which sizes were
 * passed on.
 */
#include "ecg/display_panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Caption : IPanelCaptionFont {
    std::vector<float> sizes;
    bool SetFontSize(float points) override {
        sizes.push_back(points);
        return true;
    }
};

TEST(DisplayPanel, TextSizeReachesTheCaptionsOnlyWhenItChanges) {
    Caption first;
    EcgDisplayPanel panel;
    panel.captions[0] = &first;  // the second caption does not exist
    SetPanelTextSize(panel, 11);
    SetPanelTextSize(panel, 11);
    SetPanelTextSize(panel, 0);
    SetPanelTextSize(panel, -3);
    EXPECT_EQ(panel.textSize, 11.0f);
    EXPECT_EQ(first.sizes, std::vector<float>{11.0f});
}

TEST(DisplayPanel, FlagsAndColourSchemes) {
    EcgDisplayPanel panel;
    panel.displayFlags = 0x3;
    SetDisplayFlag(panel, true, kPanelStandardLookFlag);
    SetDisplayFlag(panel, false, 0x1);
    // 0x3 with the look flag added is 0x10000003; clearing bit 0 leaves 0x10000002.
    EXPECT_EQ(panel.displayFlags, 0x10000002u);

    EXPECT_EQ(GetEcgMarkColors().scheme, kColorSchemeLight);
    const uint32_t changes = GetViewColorSchemeChanges();
    SetViewColorScheme(4);
    // An unknown scheme is ignored and not counted as a change.
    EXPECT_EQ(GetViewColorSchemeChanges(), changes);
    SetViewColorScheme(kColorSchemeDark);
    EXPECT_EQ(GetViewColorSchemeChanges(), changes + 1);
    UseGlobalColorSets(panel);
    EXPECT_EQ(panel.traceColors->scheme, kColorSchemeDark);
    EXPECT_EQ(panel.paperColors->scheme, kColorSchemeDark);
    EXPECT_EQ(GetEcgMarkColors().scheme, kColorSchemeDark);
    // The scheme outlives the test, and the check above expects light at the start.
    SetViewColorScheme(kColorSchemeLight);
}

}  // namespace
