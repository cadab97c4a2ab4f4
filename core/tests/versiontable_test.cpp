/*
 * Checks the version lookup at its edges: 256 to 258 share one entry, 259 and 260 have their own,
 * and numbers outside give -1.
 */
#include "core/versiontable.h"

#include <gtest/gtest.h>

TEST(VersionTable, FindsTheFirstEntryHoldingTheNumber) {
    EXPECT_EQ(LookupVersionTableEntry(255), -1);
    EXPECT_EQ(LookupVersionTableEntry(256), 0x01000000);
    EXPECT_EQ(LookupVersionTableEntry(257), 0x01000000);
    EXPECT_EQ(LookupVersionTableEntry(258), 0x01000000);
    EXPECT_EQ(LookupVersionTableEntry(259), 0x01000001);
    EXPECT_EQ(LookupVersionTableEntry(260), 0x02000000);
    EXPECT_EQ(LookupVersionTableEntry(261), -1);
}
