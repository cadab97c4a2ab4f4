/*
 * Drives LocalServiceControl through a service's life, using a helper program named by
 * HW_FAKE_SERVICE_PATH and a fresh temporary folder for each test. The order matters: a service
 * must be created before it can be queried, be running before it takes a control code, and is
 * stopped before it is deleted. The second test covers names and texts that Create refuses, and a
 * program that cannot be started.
 */
#include "os/service_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace os;

namespace {

class LocalServices : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "svc.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        ServiceStatus st;
        if (control_.Query("Echo", st) && st.state == kServiceRunning) control_.Control("Echo", kControlStop, st);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    LocalServiceControl control_{dir_};
};

TEST_F(LocalServices, LifeOfAService) {
    LocalServiceControl control(dir_);
    ServiceStatus st;
    EXPECT_FALSE(control.Query("Echo", st));  // not installed
    ASSERT_TRUE(control.Create("Echo", {HW_FAKE_SERVICE_PATH, "Echo service", "answers codes"}));
    // A second registration under a taken name is refused, even with different texts.
    EXPECT_FALSE(control.Create("Echo", {HW_FAKE_SERVICE_PATH, "again", ""}));
    ASSERT_TRUE(control.Query("Echo", st));
    EXPECT_EQ(st.state, kServiceStopped);
    EXPECT_FALSE(control.Control("Echo", 201, st));  // nothing runs to receive it

    ASSERT_TRUE(control.Start("Echo"));
    ASSERT_TRUE(control.Query("Echo", st));
    EXPECT_EQ(st.state, kServiceRunning);
    EXPECT_FALSE(control.Start("Echo"));  // already running
    ASSERT_TRUE(control.Control("Echo", 201, st));
    // The running helper hands the code it was sent back as its exit code, which shows that 201
    // reached it while it kept running.
    EXPECT_EQ(st.exitCode, 201u);
    EXPECT_EQ(st.state, kServiceRunning);

    ASSERT_TRUE(control.Control("Echo", kControlStop, st));
    // The stop call itself already reports the stopped state, and the separate query after it must
    // agree.
    EXPECT_EQ(st.state, kServiceStopped);
    ASSERT_TRUE(control.Query("Echo", st));
    EXPECT_EQ(st.state, kServiceStopped);
    EXPECT_TRUE(control.Delete("Echo"));
    EXPECT_FALSE(control.Query("Echo", st));
    EXPECT_FALSE(control.Delete("Echo"));
}

TEST_F(LocalServices, NamesAndRegistrationsAreChecked) {
    LocalServiceControl control(dir_);
    // The empty name, dots, slashes and line breaks must fail both in the name check and in
    // Create.
    for (const char* bad : {"", ".", "..", "a/b", "../x", "line\nbreak"}) {
        EXPECT_FALSE(ValidServiceName(bad)) << bad;
        EXPECT_FALSE(control.Create(bad, {HW_FAKE_SERVICE_PATH, "x", ""})) << bad;
    }
    // A line break would let a text add keys of its own to the registration.
    EXPECT_FALSE(control.Create("Svc", {HW_FAKE_SERVICE_PATH, "x\nExecutable=/bin/sh", ""}));
    // Create accepts a program path that does not exist; the failure shows only at Start, and the
    // service then still reads as stopped.
    ASSERT_TRUE(control.Create("Svc", {"/nonexistent/program", "x", ""}));
    EXPECT_FALSE(control.Start("Svc"));  // the program cannot be started
    ServiceStatus st;
    ASSERT_TRUE(control.Query("Svc", st));
    EXPECT_EQ(st.state, kServiceStopped);
}

}  // namespace
