// Waits on a program by what it does, not by the clock. A loaded machine stretches the time a
// start or an end takes many times over, but neither the processor time that work needs nor
// how long a working program goes without the processor: a wait gives up when the processes
// it watches have used no processor time at all for a while (they wait for what will not
// come) or far more of it than the work needs (they go round a loop).
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace os_testing {

// The processes a wait watches, looked up anew at each look: a program may start others, and
// those it started may outlive it.
using Processes = std::function<std::vector<pid_t>()>;

namespace work_watch_detail {

// The fields of /proc/<pid>/stat after the command name, from the state on; empty when the
// process is gone. The name may hold blanks and parentheses: it ends at the last ')'.
inline std::vector<std::string> StatFields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

inline std::vector<pid_t> AllPids() {
    std::vector<pid_t> pids;
    if (DIR* d = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid > 0 && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
        }
        ::closedir(d);
    }
    return pids;
}

constexpr size_t kParentField = 1, kGroupField = 2;  // ppid and pgrp, the line's fourth and fifth
constexpr size_t kUserTimeField = 11, kSystemTimeField = 12;  // utime and stime

}  // namespace work_watch_detail

// `processes` and the processes they started: a helper a program waits on works for it.
inline Processes WithTheirChildren(Processes processes) {
    return [processes] {
        std::vector<pid_t> found = processes();
        const std::vector<pid_t> parents = found;
        for (pid_t pid : work_watch_detail::AllPids()) {
            if (std::find(parents.begin(), parents.end(), pid) != parents.end()) continue;
            const auto fields = work_watch_detail::StatFields(pid);
            if (fields.size() > work_watch_detail::kParentField &&
                std::find(parents.begin(), parents.end(), std::atol(fields[work_watch_detail::kParentField].c_str())) !=
                    parents.end())
                found.push_back(pid);
        }
        return found;
    };
}

// Every process that runs the program file `exe`, by the path it was started from (a program
// folder of hard links runs under its own path), and the processes they started.
inline Processes RunningProgram(const std::filesystem::path& exe) {
    return WithTheirChildren([exe] {
        std::vector<pid_t> found;
        for (pid_t pid : work_watch_detail::AllPids()) {
            std::error_code ec;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe) found.push_back(pid);
        }
        return found;
    });
}

// Every process of the process group `group` but its leader: a forked child of the test,
// which only waits on what it started.
inline Processes InGroupBelow(pid_t group) {
    return [group] {
        std::vector<pid_t> found;
        for (pid_t pid : work_watch_detail::AllPids()) {
            if (pid == group) continue;
            const auto fields = work_watch_detail::StatFields(pid);
            if (fields.size() > work_watch_detail::kGroupField &&
                std::atol(fields[work_watch_detail::kGroupField].c_str()) == group)
                found.push_back(pid);
        }
        return found;
    };
}

// The processor time each of `pids` has used, in clock ticks, its threads' ended or not; a
// process that is gone is left out.
inline std::map<pid_t, long long> ProcessorTicks(const std::vector<pid_t>& pids) {
    std::map<pid_t, long long> ticks;
    for (pid_t pid : pids) {
        const auto fields = work_watch_detail::StatFields(pid);
        if (fields.size() > work_watch_detail::kSystemTimeField)
            ticks[pid] = std::atoll(fields[work_watch_detail::kUserTimeField].c_str()) +
                         std::atoll(fields[work_watch_detail::kSystemTimeField].c_str());
    }
    return ticks;
}

struct WorkLimits {
    // No processor time used by any of the processes for this long: they are stuck (asleep
    // on what will not come), or none of them runs.
    std::chrono::seconds idle{60};
    // This much processor time used: they go round a loop. Far above what the work takes
    // with the sanitizers, which a loaded machine does not raise much.
    std::chrono::seconds busy{300};
};

// Whether the processes still work towards what a wait waits for.
class WorkWatch {
public:
    explicit WorkWatch(Processes processes, WorkLimits limits = {})
        : processes_(std::move(processes)), limits_(limits) {
        Restart();
    }

    // False once, since the watch began or last restarted, the processes were idle or busy
    // past their limits; Why() then says which.
    bool Going() {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        // A look reads a file of every process: a few a second are enough.
        if (now - lastLook_ < std::chrono::milliseconds(250)) return true;
        lastLook_ = now;
        const auto ticks = ProcessorTicks(processes_());
        bool worked = false;
        for (const auto& [pid, t] : ticks) {
            const auto before = ticks_.find(pid);
            const long long used = before == ticks_.end() ? t : t - before->second;
            if (used > 0) {
                used_ += used;
                worked = true;
            }
        }
        ticks_ = ticks;
        if (worked) lastWork_ = now;
        static const long perSecond = ::sysconf(_SC_CLK_TCK);
        if (used_ > limits_.busy.count() * perSecond) {
            why_ = "its processes used " + std::to_string(used_ / perSecond) + " s of processor time without getting there";
            return false;
        }
        if (now - lastWork_ > limits_.idle) {
            why_ = ticks.empty() ? "none of its processes runs"
                                 : "its processes used no processor time for " + std::to_string(limits_.idle.count()) + " s";
            return false;
        }
        return true;
    }

    // Something else showed progress (a step of a script passed): the limits count anew.
    void Restart() {
        lastLook_ = {};
        lastWork_ = std::chrono::steady_clock::now();
        used_ = 0;
        ticks_ = ProcessorTicks(processes_());
        why_.clear();
    }

    // Why the watch stopped going; empty while it goes.
    const std::string& Why() const { return why_; }

private:
    Processes processes_;
    WorkLimits limits_;
    std::chrono::steady_clock::time_point lastLook_, lastWork_;
    long long used_ = 0;
    std::map<pid_t, long long> ticks_;
    std::string why_;
};

// Polls `done` every 20 ms while the processes work towards it; false when they stopped
// working or went round a loop first, with the reason in `why` when given.
inline bool PollWhileWorking(const std::function<bool()>& done, const Processes& processes, WorkLimits limits = {},
                             std::string* why = nullptr) {
    WorkWatch watch(processes, limits);
    while (!done()) {
        if (!watch.Going()) {
            if (why) *why = watch.Why();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace os_testing
