// Control of background services by name, and the notification of the card-monitor service
// at the start and end of a card session. The waits follow what the service reports (state,
// check point, wait hint), never longer than a fixed limit.
#include <algorithm>
#include <filesystem>
#include <string>

#include "cardlib/plexmod_api.h"
#include "library_state.h"
#include "os/clock.h"
#include "os/service_control.h"
#include "os/text.h"

namespace plexmod {
namespace {

constexpr const char* kMonitorService = "RERudeZad";
constexpr uint32_t kCodeSessionEnds = 200;
constexpr uint32_t kCodeSessionStarts = 201;
constexpr uint32_t kPollMs = 3000;
// No wait on a service's own hint lasts longer than this: a stop gives up after it, and a
// start or a pending stop that makes no progress for this long is given up.
constexpr int64_t kLimitMs = 30000;
constexpr uint32_t kShortestWaitMs = 100;

int64_t NowMs() { return os::Clock().NowMicros() / 1000; }

int64_t HintMs(const os::ServiceStatus& s) { return std::min<int64_t>(s.waitHintMs, kLimitMs); }

bool Name(const char16_t* name, std::string& out) {
    if (!name) return false;
    out = os::ToUtf8(name);
    return !out.empty();
}

bool StartService(const std::string& name) {
    auto& svc = os::Services();
    os::ServiceStatus st;
    if (!svc.Query(name, st)) return false;
    if (st.state == os::kServiceStopPending) {
        int64_t since = NowMs();
        uint32_t checkPoint = st.checkPoint;
        while (st.state == os::kServiceStopPending) {
            svc.Wait(kPollMs);
            if (!svc.Query(name, st)) return false;
            if (st.checkPoint > checkPoint) {
                since = NowMs();
                checkPoint = st.checkPoint;
            } else if (st.state == os::kServiceStopPending && NowMs() - since > HintMs(st)) {
                return false;
            }
        }
    }
    if (st.state != os::kServiceStopped) return false;  // running, starting or paused
    if (!svc.Start(name) || !svc.Query(name, st)) return false;
    int64_t since = NowMs();
    uint32_t checkPoint = st.checkPoint;
    while (st.state == os::kServiceStartPending) {
        svc.Wait(kPollMs);
        if (!svc.Query(name, st)) break;
        if (st.checkPoint > checkPoint) {
            since = NowMs();
            checkPoint = st.checkPoint;
        } else if (NowMs() - since > HintMs(st)) {
            break;
        }
    }
    return st.state == os::kServiceRunning;
}

bool StopService(const std::string& name) {
    auto& svc = os::Services();
    const int64_t start = NowMs();
    os::ServiceStatus st;
    if (!svc.Query(name, st)) return false;
    if (st.state == os::kServiceStopped) return true;
    // Waits on the service's hint, but never past the limit counted from the first query and
    // never so short that the loop spins.
    auto waitOnHint = [&] {
        int64_t left = std::max<int64_t>(1, kLimitMs - (NowMs() - start));
        svc.Wait(static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(st.waitHintMs, kShortestWaitMs), left)));
    };
    if (st.state == os::kServiceStopPending) {
        for (;;) {
            waitOnHint();
            if (!svc.Query(name, st)) return false;
            if (st.state == os::kServiceStopped) return true;
            if (NowMs() - start > kLimitMs) return false;
        }
    }
    if (!svc.Control(name, os::kControlStop, st)) return false;
    if (st.state == os::kServiceStopped) return true;
    for (;;) {
        waitOnHint();
        if (!svc.Query(name, st)) return false;
        if (st.state == os::kServiceStopped) return true;
        if (NowMs() - start > kLimitMs) return false;
    }
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

extern "C" uint8_t CardServiceCreate(const char16_t* name, const char16_t* displayName, const char16_t* description) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        std::string n;
        if (!Name(name, n)) return 0;
        os::ServiceConfig config;
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return 0;
        config.executable = exe.string();
        config.displayName = displayName ? os::ToUtf8(displayName) : n;
        if (description) config.description = os::ToUtf8(description);
        return os::Services().Create(n, config) ? 1 : 0;
    });
}

extern "C" uint8_t CardServiceStart(const char16_t* name) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        std::string n;
        return Name(name, n) && StartService(n) ? 1 : 0;
    });
}

extern "C" uint8_t CardServiceStop(const char16_t* name) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        std::string n;
        return Name(name, n) && StopService(n) ? 1 : 0;
    });
}

extern "C" uint8_t CardServiceDelete(const char16_t* name) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        std::string n;
        // A service that will not stop keeps its registration.
        return Name(name, n) && StopService(n) && os::Services().Delete(n) ? 1 : 0;
    });
}

extern "C" uint8_t CardServiceQueryState(const char16_t* name, uint32_t* state) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (state) *state = 0xFFFFFF;
        std::string n;
        os::ServiceStatus st;
        if (!state || !Name(name, n) || !os::Services().Query(n, st)) return 0;
        *state = st.state;
        return 1;
    });
}

extern "C" uint8_t CardNotifyMonitor(uint8_t sessionEnds) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        const uint32_t code = sessionEnds ? kCodeSessionEnds : kCodeSessionStarts;
        os::ServiceStatus st;
        // The monitor confirms a notification by echoing the code as its exit code.
        return os::Services().Control(kMonitorService, code, st) && st.exitCode == code ? 1 : 0;
    });
}
