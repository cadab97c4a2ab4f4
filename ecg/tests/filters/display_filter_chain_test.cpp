/*
 * Registers the baseline and EMG filters in a display chain, switches them by notification code or
 * by id, and reads the entries and the change counter back. The counter moves with accepted
 * registrations and with calls that set the enabled state, and refused registrations leave it
 * alone. The last test covers the shared chain and the two shared filters, which are usable
 * without any set-up.
 */
#include "ecg/filters/display_filter_chain.h"

#include <gtest/gtest.h>

#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/emg_filter.h"

namespace {

TEST(DisplayFilterChain, RegistersEachIdOnce) {
    DisplayFilterChain chain;
    CECGBaseLineFIRFilter baseline;
    CEMGFilter emg;
    EXPECT_TRUE(chain.AddFilter(&baseline, 0, 1, false));
    // Id 0 is taken, so a different filter under the same id is refused; the null filter is
    // refused although id 5 is free.
    EXPECT_FALSE(chain.AddFilter(&emg, 0, 1, true));
    EXPECT_FALSE(chain.AddFilter(nullptr, 5, 1, true));
    EXPECT_EQ(chain.Entries().size(), 1u);
    EXPECT_EQ(chain.GetChangeCount(), 1u);
}

TEST(DisplayFilterChain, SwitchesAsTheFormViewDoes) {
    DisplayFilterChain chain;
    CECGBaseLineFIRFilter baseline;
    CEMGFilter emg;
    RegisterDisplayFilters(chain, &baseline, &emg);
    RegisterDisplayFilters(chain, &baseline, &emg);  // a second view registers nothing
    ASSERT_EQ(chain.Entries().size(), 2u);
    EXPECT_EQ(chain.Entries()[0].filter, &baseline);
    EXPECT_EQ(chain.Entries()[1].id, 1);
    EXPECT_EQ(chain.Entries()[1].second_flag, 1);
    EXPECT_FALSE(chain.Entries()[0].enabled || chain.Entries()[1].enabled);
    EXPECT_EQ(chain.GetChangeCount(), 2u);

    EXPECT_EQ(ApplyDisplayFilterNotification(chain, kNotifyEmgFilter, true), 1619);
    EXPECT_TRUE(chain.Entries()[1].enabled);
    EXPECT_FALSE(chain.Entries()[0].enabled);
    EXPECT_EQ(ApplyDisplayFilterNotification(chain, kNotifyEmgFilter, false), 0);
    EXPECT_FALSE(chain.Entries()[1].enabled);
    EXPECT_EQ(ApplyDisplayFilterNotification(chain, 1700, true), -1);

    // An id of -1 addresses all entries at once; both were off just before, so this call alone
    // turns them on.
    chain.SetFilterEnabled(-1, true);
    EXPECT_TRUE(chain.Entries()[0].enabled && chain.Entries()[1].enabled);
    const uint32_t before = chain.GetChangeCount();
    chain.SetFilterEnabled(7, false);
    EXPECT_TRUE(chain.Entries()[0].enabled && chain.Entries()[1].enabled);
    // An unknown id changes no entry but still counts as a change, so the counter may move without
    // any visible difference.
    EXPECT_EQ(chain.GetChangeCount(), before + 1);
}

TEST(DisplayFilterChain, GlobalsAreSingleAndReady) {
    EXPECT_EQ(&GetDisplayFilterChain(), &GetDisplayFilterChain());
    EXPECT_EQ(GetDisplayBaselineFilter().GetSampleRate(), 200);
    EXPECT_EQ(GetDisplayEmgFilter().GetCutoff(), 45.0f);
}

}  // namespace
