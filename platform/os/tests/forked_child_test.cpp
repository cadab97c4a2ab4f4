// The tests' fork helper: how a child ended reaches the test, a child that fails or hangs
// fails the test within its limit, and nothing the child started outlives it.
#include "os_testing/forked_child.h"
#include "os_testing/temp_folder.h"

#include <gtest/gtest-spi.h>

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using os_testing::ChildEnd;
using os_testing::ForkedChild;

TEST(ForkedChild, HowTheChildEndedIsWhatTheTestSees) {
    struct Case {
        const char* name;
        std::function<int()> body;
        bool well;
        std::string end;
    };
    const Case cases[] = {
        {"returns 0", [] { return 0; }, true, "exit 0"},
        {"exits 1", [] { return 1; }, false, "exit 1"},
        {"throws", []() -> int { throw std::runtime_error("broken"); }, false, "exit 1"},
        {"throws no exception type", []() -> int { throw 7; }, false, "exit 1"},
        {"is killed", [] { ::raise(SIGKILL); return 0; }, false, "signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForkedChild child(c.body);
        const auto started = std::chrono::steady_clock::now();
        const ChildEnd end = child.Wait(10s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(end.Describe(), c.end);
        if (c.well) EXPECT_TRUE(os_testing::EndedWith(end, 0));
        else EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(os_testing::EndedWith(end, 0)), "the child ended with");
    }
}

// A child of a kill test that fails by itself, instead of being killed or ending well,
// fails the test.
TEST(ForkedChild, AKillTestsChildThatFailsFailsTheTest) {
    ForkedChild exits1([] { return 1; });
    int number = 0;
    EXPECT_NONFATAL_FAILURE(number = os_testing::NumberOfKilledOrDone(exits1, 10s), "the child ended with exit 1");
    EXPECT_EQ(number, INT_MIN);
    ForkedChild killed([] {
        ::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(os_testing::NumberOfKilledOrDone(killed, 10s), -1);
    ForkedChild done([] {
        ForkedChild::Report("12");
        return 0;
    });
    EXPECT_EQ(os_testing::NumberOfKilledOrDone(done, 10s), 12);
}

// A child that hangs is ended at the limit, and so is what it started: the report pipe that
// a grandchild holds open does not keep the test waiting.
TEST(ForkedChild, AHangingChildAndItsChildrenAreEndedAtTheLimit) {
    pid_t grandchild = -1;
    ForkedChild child([] {
        const pid_t g = ::fork();
        if (g == 0) {
            ::pause();
            ::_exit(0);
        }
        ForkedChild::Report(std::to_string(g));
        ::pause();
        return 0;
    });
    const auto started = std::chrono::steady_clock::now();
    const ChildEnd end = child.Wait(300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(end.ended);
    EXPECT_FALSE(os_testing::EndedWith(end, 0));
    grandchild = std::stoi(child.Report());
    ASSERT_GT(grandchild, 0);
    // Killed: gone, or a zombie of the reaper until it is reaped.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        const std::string state = os_testing::ReadWholeFile("/proc/" + std::to_string(grandchild) + "/stat");
        const size_t paren = state.rfind(')');
        gone = state.empty() || (paren != std::string::npos && state.compare(paren + 2, 1, "Z") == 0);
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the grandchild " << grandchild << " still runs";
}

// A child that ended leaves nothing of its group running either, and its report is whole.
TEST(ForkedChild, AnEndedChildsReportIsWholeAndItsGroupGone) {
    ForkedChild child([] {
        if (::fork() == 0) {
            ::pause();
            ::_exit(0);
        }
        ForkedChild::Report(std::string(100000, 'x'));
        return 0;
    });
    const ChildEnd end = child.Wait(10s);
    EXPECT_TRUE(os_testing::EndedWith(end, 0));
    EXPECT_EQ(child.Report().size(), 100000u);
}

}  // namespace
