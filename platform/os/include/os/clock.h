// The injectable clock: every "now" of the system comes from here, so tests can set it.
// Local time follows the TZ environment variable (tests set it) through the C library.
#pragma once

#include <cstdint>
#include <ctime>

namespace os {

class IClock {
public:
    virtual ~IClock() = default;
    // Seconds and microseconds since 1970-01-01 UTC.
    virtual int64_t NowMicros() const = 0;
    // Microseconds from a fixed moment of this run, never set back or forward with the
    // system's clock: for waits and time-outs.
    virtual int64_t MonotonicMicros() const = 0;
};

// The clock in use; the system clock unless a test installed another.
const IClock& Clock();
// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(const IClock* clock);

int64_t NowUnix();
// Local broken-down time of a Unix time (localtime_r after tzset).
std::tm LocalTime(int64_t unixTime);
std::tm UtcTime(int64_t unixTime);
// The inverse of LocalTime (mktime with tm_isdst = -1); -1 when the fields are invalid.
int64_t FromLocalTime(const std::tm& local);

// A clock that stands still until told to move; for tests.
class FixedClock : public IClock {
public:
    explicit FixedClock(int64_t unixSeconds = 0) : micros_(unixSeconds * 1000000) {}
    int64_t NowMicros() const override { return micros_; }
    int64_t MonotonicMicros() const override { return monotonic_; }
    // Sets the clock, as a user or time service would: the monotonic time stays.
    void Set(int64_t unixSeconds) { micros_ = unixSeconds * 1000000; }
    // Time passes: both move.
    void Advance(int64_t micros) {
        micros_ += micros;
        monotonic_ += micros;
    }

private:
    int64_t micros_;
    int64_t monotonic_ = 0;
};

}  // namespace os
