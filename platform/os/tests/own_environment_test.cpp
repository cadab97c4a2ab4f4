#include "os/own_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "os/process.h"

namespace os {
namespace {

// The exit code of a shell that runs `script` as a child of ours.
int ChildSays(const std::string& script) {
    ChildProcess child;
    if (!child.Start({"/bin/sh", "-c", script})) return -1;
    int code = -1;
    return child.Wait(&code) ? code : -1;
}

TEST(OwnEnvironment, WhatTheProcessSetsForItselfStaysOutOfItsChildrenWhatTheUserSetReachesThem) {
    ::unsetenv("HW_OWN_ENV_TEST_OURS");
    ::setenv("HW_OWN_ENV_TEST_USERS", "theirs", 1);
    SetOwnEnvironment("HW_OWN_ENV_TEST_OURS", "ours");
    SetOwnEnvironment("HW_OWN_ENV_TEST_USERS", "ours");
    EXPECT_STREQ(::getenv("HW_OWN_ENV_TEST_OURS"), "ours");
    EXPECT_STREQ(::getenv("HW_OWN_ENV_TEST_USERS"), "theirs");

    EXPECT_EQ(ChildSays("test -z \"${HW_OWN_ENV_TEST_OURS+set}\" && test \"$HW_OWN_ENV_TEST_USERS\" = theirs"), 0);
    // The child still gets everything else of ours.
    EXPECT_EQ(ChildSays("test -n \"$PATH\""), 0);

    // Changed since by somebody else, the variable is theirs.
    ::setenv("HW_OWN_ENV_TEST_OURS", "changed", 1);
    EXPECT_EQ(ChildSays("test \"$HW_OWN_ENV_TEST_OURS\" = changed"), 0);

    ChildEnvironment env;
    env.Drop("HW_OWN_ENV_TEST_");
    env.Add("HW_OWN_ENV_TEST_ADDED=1");
    int ours = 0, added = 0;
    for (char* const* e = env.Get(); *e; ++e) {
        const std::string entry(*e);
        ours += entry.starts_with("HW_OWN_ENV_TEST_OURS") || entry.starts_with("HW_OWN_ENV_TEST_USERS");
        added += entry == "HW_OWN_ENV_TEST_ADDED=1";
    }
    EXPECT_EQ(ours, 0);
    EXPECT_EQ(added, 1);
    ::unsetenv("HW_OWN_ENV_TEST_OURS");
    ::unsetenv("HW_OWN_ENV_TEST_USERS");
}

}  // namespace
}  // namespace os
