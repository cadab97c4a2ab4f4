#include "shell/ui/periodic_jobs.h"

#include <algorithm>

namespace shell {

PeriodicJobSet::AddResult PeriodicJobSet::Add(ITimerEvent* job) {
    if (job == nullptr) return AddResult::Ignored;
    if (job->GetPeriod() <= 0) return AddResult::Refused;
    if (std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end()) return AddResult::Held;
    jobs_.push_back(job);
    return AddResult::Added;
}

bool PeriodicJobSet::Remove(ITimerEvent* job) {
    auto it = std::find(jobs_.begin(), jobs_.end(), job);
    if (it == jobs_.end()) return false;
    jobs_.erase(it);
    return true;
}

bool PeriodicJobSet::Tick() {
    if (running_) return false;
    // Wraps instead of overflowing after decades of uptime.
    counter_ = static_cast<int32_t>(static_cast<uint32_t>(counter_) + 2u);
    running_ = true;
    // A job may add or remove jobs while it runs: walk a copy and skip those that left.
    const std::vector<ITimerEvent*> snapshot = jobs_;
    for (ITimerEvent* job : snapshot) {
        if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end()) continue;
        const int32_t period = job->GetPeriod();
        if (period > 0 && counter_ % period == 0) job->OnTimer(counter_);
    }
    running_ = false;
    return true;
}

}  // namespace shell
