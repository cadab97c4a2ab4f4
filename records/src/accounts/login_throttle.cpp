/*
 * Holds back repeated login attempts: per account key it keeps a failure count and the earliest
 * time of the next try, and a success erases both.
 */
#include "records/accounts/login_throttle.h"

#include <algorithm>

#include "os/clock.h"
#include "records/accounts/account_types.h"

namespace {

std::u16string Key(std::u16string_view account) { return AccountKey(account); }

}  // namespace

int64_t LoginThrottle::DelayAfter(int failures) {
    if (failures <= kFreeFailures) return 0;
    int64_t delay = kFirstDelaySeconds;
    // The first failure past the free ones costs kFirstDelaySeconds and each further one doubles
    // it, so the third costs four times as much, up to the cap. Stopping at the cap also keeps a
    // large count from overflowing.
    for (int n = kFreeFailures + 1; n < failures && delay < kMaxDelaySeconds; ++n) delay *= 2;
    return std::min(delay, kMaxDelaySeconds);
}

int64_t LoginThrottle::WaitMicros(std::u16string_view account) const {
    const auto it = accounts_.find(Key(account));
    if (it == accounts_.end()) return 0;
    // Monotonic time keeps a change of the system clock from shortening or stretching the wait.
    return std::max<int64_t>(0, it->second.notBeforeMicros - os::Clock().MonotonicMicros());
}

int LoginThrottle::Failed(std::u16string_view account) {
    State& state = accounts_[Key(account)];
    ++state.failures;
    state.notBeforeMicros = os::Clock().MonotonicMicros() + DelayAfter(state.failures) * 1000000;
    return state.failures;
}

void LoginThrottle::Succeeded(std::u16string_view account) { accounts_.erase(Key(account)); }

LoginThrottle& ProcessLoginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}
