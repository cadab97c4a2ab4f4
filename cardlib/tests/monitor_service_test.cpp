// Service control by name and the card-monitor notification: end to end against the fake
// service program, and the waiting rules against a scripted service.
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "cardlib/plexmod_api.h"
#include "os/clock.h"
#include "os/service_control.h"

namespace fs = std::filesystem;

namespace {

class MonitorService : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "run.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        if (const char* x = getenv("XDG_RUNTIME_DIR")) saved_ = x;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        CardServiceStop(u"RERudeZad");
        if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(MonitorService, NotificationReachesTheServiceAndIsAcknowledged) {
    EXPECT_EQ(CardNotifyMonitor(0), 0);  // no monitor installed
    ASSERT_TRUE(os::LocalServiceControl().Create("RERudeZad", {HW_FAKE_SERVICE_PATH, "Card monitor", ""}));
    EXPECT_EQ(CardNotifyMonitor(0), 0);  // installed, not running
    ASSERT_EQ(CardServiceStart(u"RERudeZad"), 1);
    uint32_t state = 0;
    ASSERT_EQ(CardServiceQueryState(u"RERudeZad", &state), 1);
    EXPECT_EQ(state, 4u);
    EXPECT_EQ(CardNotifyMonitor(0), 1);  // 201 echoed
    EXPECT_EQ(CardNotifyMonitor(1), 1);  // 200 echoed
    EXPECT_EQ(CardServiceStart(u"RERudeZad"), 0);  // running: no second start

    EXPECT_EQ(CardServiceStop(u"RERudeZad"), 1);
    EXPECT_EQ(CardServiceStop(u"RERudeZad"), 1);  // already stopped
    ASSERT_EQ(CardServiceQueryState(u"RERudeZad", &state), 1);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(CardServiceDelete(u"RERudeZad"), 1);
    EXPECT_EQ(CardServiceQueryState(u"RERudeZad", &state), 0);
    EXPECT_EQ(state, 0xFFFFFFu);
}

// The pids of this process's children running `program`, read from /proc.
std::vector<pid_t> ChildrenRunning(const fs::path& program) {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        std::error_code ec;
        if (parent == getpid() && state != 'Z' && fs::read_symlink(e.path() / "exe", ec) == program)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

TEST_F(MonitorService, StartedFromAThreadBlockingSigtermItEndsOnSigterm) {
    ASSERT_TRUE(os::LocalServiceControl().Create("RERudeZad", {HW_FAKE_SERVICE_PATH, "Card monitor", ""}));
    // The program's threads block SIGTERM and SIGINT for its signal thread.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    // A service an earlier case started may still be on its way out: only the new one counts.
    const fs::path service = fs::canonical(HW_FAKE_SERVICE_PATH);
    const auto before = ChildrenRunning(service);
    const uint8_t started = CardServiceStart(u"RERudeZad");
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_EQ(started, 1);
    const auto running = [&] {
        std::vector<pid_t> fresh;
        for (pid_t p : ChildrenRunning(service))
            if (std::find(before.begin(), before.end(), p) == before.end()) fresh.push_back(p);
        return fresh;
    };
    const auto pids = running();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(kill(pids[0], SIGTERM), 0);
    // The starter's own thread collects the exit; the service is gone or a zombie.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!running().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(running().empty()) << "the service outlived SIGTERM by 1 s";
    uint32_t state = 0;
    ASSERT_EQ(CardServiceQueryState(u"RERudeZad", &state), 1);
    EXPECT_EQ(state, 1u);
}

TEST_F(MonitorService, CreateRegistersThisProgram) {
    ASSERT_EQ(CardServiceCreate(u"HolterHelper", u"Helper", u"does things"), 1);
    EXPECT_EQ(CardServiceCreate(u"HolterHelper", u"Helper", nullptr), 0);
    uint32_t state = 0;
    ASSERT_EQ(CardServiceQueryState(u"HolterHelper", &state), 1);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(CardServiceDelete(u"HolterHelper"), 1);
    EXPECT_EQ(CardServiceCreate(nullptr, u"x", nullptr), 0);
    EXPECT_EQ(CardServiceQueryState(nullptr, &state), 0);
    EXPECT_EQ(state, 0xFFFFFFu);
    EXPECT_EQ(CardServiceStart(nullptr), 0);
}

// A service whose answers are scripted; its waits move a test clock.
class ScriptedService final : public os::IServiceControl {
public:
    explicit ScriptedService(os::FixedClock& clock) : clock_(clock) {}
    std::deque<os::ServiceStatus> queries;  // the last one repeats
    os::ServiceStatus controlAnswer{os::kServiceRunning, 0, 0, 0};
    bool controlOk = true, startOk = true;
    int starts = 0, deletes = 0;
    int64_t waitedMs = 0;

    bool Create(const std::string&, const os::ServiceConfig&) override { return true; }
    bool Delete(const std::string&) override { return ++deletes, true; }
    bool Query(const std::string&, os::ServiceStatus& s) override {
        if (queries.empty()) return false;
        s = queries.front();
        if (queries.size() > 1) queries.pop_front();
        return true;
    }
    bool Start(const std::string&) override { return ++starts, startOk; }
    bool Control(const std::string&, uint32_t, os::ServiceStatus& s) override {
        s = controlAnswer;
        return controlOk;
    }
    void Wait(uint32_t ms) override {
        waitedMs += ms;
        clock_.Advance(int64_t{ms} * 1000);
    }

private:
    os::FixedClock& clock_;
};

class ServiceWaits : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetClock(&clock_);
        os::SetServices(&svc_);
    }
    void TearDown() override {
        os::SetServices(nullptr);
        os::SetClock(nullptr);
    }
    os::FixedClock clock_{1000};
    ScriptedService svc_{clock_};
};

TEST_F(ServiceWaits, MonitorMustEchoTheCode) {
    svc_.controlAnswer.exitCode = 0;
    EXPECT_EQ(CardNotifyMonitor(0), 0);
    svc_.controlAnswer.exitCode = 200;
    EXPECT_EQ(CardNotifyMonitor(0), 0);  // 201 was sent
    EXPECT_EQ(CardNotifyMonitor(1), 1);
}

TEST_F(ServiceWaits, StartFollowsTheCheckPoint) {
    using os::ServiceStatus;
    // Stopping first, then stopped; after the start it advances twice and runs.
    svc_.queries = {{3, 1, 5000, 0}, {3, 2, 5000, 0}, {1, 0, 0, 0}, {2, 1, 5000, 0}, {2, 2, 5000, 0}, {4, 0, 0, 0}};
    EXPECT_EQ(CardServiceStart(u"S"), 1);
    EXPECT_EQ(svc_.starts, 1);

    // A start that makes no progress is given up once its hint has passed.
    svc_.queries = {{1, 0, 0, 0}, {2, 7, 5000, 0}};
    svc_.waitedMs = 0;
    EXPECT_EQ(CardServiceStart(u"S"), 0);
    EXPECT_EQ(svc_.waitedMs, 6000);
    // A running or paused service is not started again.
    for (uint32_t state : {4u, 7u}) {
        svc_.starts = 0;
        svc_.queries = {{state, 0, 0, 0}};
        EXPECT_EQ(CardServiceStart(u"S"), 0);
        EXPECT_EQ(svc_.starts, 0);
    }
}

TEST_F(ServiceWaits, StopWaitsAreCapped) {
    // The stop is acknowledged as pending with an absurd hint and never completes: the waits
    // end at the limit instead of after the hint.
    svc_.queries = {{4, 0, 0, 0}, {3, 1, 0xFFFFFFFF, 0}};
    svc_.controlAnswer = {3, 1, 0xFFFFFFFF, 0};
    EXPECT_EQ(CardServiceStop(u"S"), 0);
    EXPECT_LE(svc_.waitedMs, 30001);
    EXPECT_GE(svc_.waitedMs, 30000);

    // Already stopping, with no hint: short waits, not a spin, then stopped.
    svc_.waitedMs = 0;
    svc_.queries = {{3, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}};
    EXPECT_EQ(CardServiceStop(u"S"), 1);
    EXPECT_EQ(svc_.waitedMs, 200);

    // Stopped by the control itself.
    svc_.queries = {{4, 0, 0, 0}};
    svc_.controlAnswer = {1, 0, 0, 0};
    EXPECT_EQ(CardServiceStop(u"S"), 1);

    // A service that will not stop is not deleted.
    svc_.controlOk = false;
    EXPECT_EQ(CardServiceDelete(u"S"), 0);
    EXPECT_EQ(svc_.deletes, 0);
    svc_.controlOk = true;
    EXPECT_EQ(CardServiceDelete(u"S"), 1);
    EXPECT_EQ(svc_.deletes, 1);
}

}  // namespace
