/*
 * Checks the mapping from version numbers and product type to a class number, and the class
 * reported for the running process. The second test injects a class into state shared by the whole
 * process, so it must clear it again.
 */
#include "core/osclass.h"

#include <gtest/gtest.h>

#include "os/version.h"

TEST(OsClass, ClassifiesVersionsByTheTable) {
    constexpr uint8_t ws = os::kProductWorkstation, srv = os::kProductServer;
    struct Case {
        bool queried;
        uint32_t major, minor;
        uint8_t type;
        int expected;
    };
    // Class 0 covers a failed query and unlisted versions such as 5.3. From 6.3 upwards the result
    // is 11 for workstation and server alike.
    const Case cases[] = {
        {false, 6, 1, ws, 0},  {true, 0, 0, ws, 0},
        {true, 4, 0, ws, 1},   {true, 5, 0, srv, 2},
        {true, 5, 1, ws, 3},   {true, 5, 2, srv, 4},
        {true, 5, 3, ws, 0},   {true, 6, 0, ws, 5},
        {true, 6, 0, srv, 6},  {true, 6, 0, os::kProductDomainController, 6},
        {true, 6, 1, srv, 7},  {true, 6, 1, ws, 8},
        {true, 6, 2, srv, 9},  {true, 6, 2, ws, 10},
        {true, 6, 3, ws, 11},  {true, 6, 4, srv, 11},
        {true, 10, 0, ws, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " type " +
                     std::to_string(c.type));
        EXPECT_EQ(ClassifyOsVersion(c.queried, c.major, c.minor, c.type), c.expected);
    }
}

TEST(OsClass, ReportsVistaOrLaterUnlessAnotherClassIsInjected) {
    EXPECT_EQ(GetOsClass(), 11);
    SetOsClassOverride(3);
    EXPECT_EQ(GetOsClass(), 3);
    SetOsClassOverride(std::nullopt);
    EXPECT_EQ(GetOsClass(), 11);
}
