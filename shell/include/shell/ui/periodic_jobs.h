// The job set behind the main frame's one timer, without the timer itself: the frame feeds it
// every tick of timer 88 and starts or stops the timer as the set fills or empties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/timer_jobs.h"

namespace shell {

class PeriodicJobSet {
public:
    enum class AddResult {
        Ignored,  // a null job
        Refused,  // a period of 0 or less would divide by zero or never run
        Held,     // the job was in the set already
        Added,
    };
    AddResult Add(ITimerEvent* job);
    // False when the job was not in the set.
    bool Remove(ITimerEvent* job);
    bool Empty() const { return jobs_.empty(); }
    size_t Size() const { return jobs_.size(); }

    // One tick: false when it was dropped because the jobs of an earlier tick still run (a
    // job opened a modal loop); the counter then keeps its value.
    bool Tick();
    int32_t Counter() const { return counter_; }
    bool Running() const { return running_; }

private:
    std::vector<ITimerEvent*> jobs_;
    int32_t counter_ = 0;
    bool running_ = false;
};

}  // namespace shell
