// Periodic work run by the main frame's one timer. Lower layers implement jobs and register
// them through ITimerJobs without knowing the frame.
#pragma once

#include <cstdint>

class ITimerEvent {
public:
    virtual ~ITimerEvent() = default;
    // `seconds` is the frame's running counter, advanced by 2 per tick.
    virtual void OnTimer(int32_t seconds) = 0;
    // Seconds between runs; greater than 0.
    virtual int32_t GetPeriod() const = 0;
};

// The job set of the main frame. Jobs stay owned by whoever registered them.
class ITimerJobs {
public:
    virtual ~ITimerJobs() = default;
    // A null job is ignored; a job registered twice is held once.
    virtual void AddPeriodicJob(ITimerEvent* job) = 0;
    // The timer stops once no job is left.
    virtual void RemovePeriodicJob(ITimerEvent* job) = 0;
};
