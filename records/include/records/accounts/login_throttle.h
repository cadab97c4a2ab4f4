// Slows down guessing at the login: every failed attempt for an account counts, and from
// the third failure in a row that account must wait before its next attempt, twice as long
// each time up to a limit. A successful login starts the count afresh. The waits are measured
// on the injectable clock's monotonic time, which setting the system's clock does not move,
// so tests move time instead of waiting.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class LoginThrottle {
public:
    // Failures in a row that pass without a wait.
    static constexpr int kFreeFailures = 2;
    static constexpr int64_t kFirstDelaySeconds = 2;
    static constexpr int64_t kMaxDelaySeconds = 30;

    // The wait after `failures` failed attempts in a row, in seconds.
    static int64_t DelayAfter(int failures);

    // Microseconds until the account may try again; 0 when it may try now. Account names
    // are one account when SameAccount says so, as in the account database.
    int64_t WaitMicros(std::u16string_view account) const;
    // Counts a failed attempt and starts the account's wait; the failures in a row.
    int Failed(std::u16string_view account);
    void Succeeded(std::u16string_view account);

private:
    struct State {
        int failures = 0;
        int64_t notBeforeMicros = 0;
    };
    std::map<std::u16string, State> accounts_;
};

// The one throttle of the process: it outlives the login dialog, so an account switch or a
// reopened dialog does not start the count afresh.
LoginThrottle& ProcessLoginThrottle();
