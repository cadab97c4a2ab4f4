/*
 * Supplies the time through a clock that can be exchanged while the program runs, and converts
 * between Unix seconds and calendar fields.
 */
#include "os/clock.h"

#include <atomic>
#include <chrono>

namespace os {
namespace {

class SystemClock : public IClock {
public:
    int64_t NowMicros() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    int64_t MonotonicMicros() const override {
        using namespace std::chrono;
        // The steady clock does not jump when the system time is set, so it suits measuring
        // intervals.
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

const SystemClock kSystemClock;
std::atomic<const IClock*> gClock{&kSystemClock};

}  // namespace

const IClock& Clock() { return *gClock.load(std::memory_order_acquire); }

// The pointer is kept, not owned: the clock must outlive its use. Null restores the system clock.
void SetClock(const IClock* clock) {
    gClock.store(clock ? clock : &kSystemClock, std::memory_order_release);
}

int64_t NowUnix() {
    const int64_t us = Clock().NowMicros();
    // Rounds down, also before 1970: -1500000 microseconds give -2, where plain division would
    // give -1.
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

std::tm LocalTime(int64_t unixTime) {
    tzset();
    std::tm tm{};
    const time_t t = static_cast<time_t>(unixTime);
    localtime_r(&t, &tm);
    return tm;
}

std::tm UtcTime(int64_t unixTime) {
    std::tm tm{};
    const time_t t = static_cast<time_t>(unixTime);
    gmtime_r(&t, &tm);
    return tm;
}

int64_t FromLocalTime(const std::tm& local) {
    tzset();
    std::tm copy = local;
    // A negative value makes mktime work out itself whether daylight time applies.
    copy.tm_isdst = -1;
    const time_t t = mktime(&copy);
    return static_cast<int64_t>(t);
}

}  // namespace os
