// Kills a forked child at random moments of its work, to show that what it writes survives
// a crash. Each round forks a child that runs `work` and then ends; the parent waits a
// random time, sends SIGKILL, reaps the child and runs `check`. The delays come from a
// generator with a fixed seed, printed with every failure (HW_KILL_SEED overrides it to
// replay or vary a run).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os_testing/forked_child.h"

namespace os_testing {

inline uint32_t KillSeed(uint32_t fallback) {
    const char* text = std::getenv("HW_KILL_SEED");
    return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : fallback;
}

// How long `work` takes once, measured in this process: the span the kill moments are
// drawn from.
inline std::chrono::microseconds TimeOnce(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// `prepare` runs in the parent before each round, `work` in the child (its end ends the
// child), `check` in the parent after the child is gone. Kill moments are uniform in
// [0, span]; a child that finished before the moment came counts as a round too.
inline void KillRounds(uint32_t seed, int rounds, std::chrono::microseconds span,
                       const std::function<void(int round)>& prepare, const std::function<void()>& work,
                       const std::function<void(int round)>& check) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(0, span.count());
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("kill seed " + std::to_string(seed) + " (HW_KILL_SEED), round " + std::to_string(round));
        if (prepare) prepare(round);
        const auto delay = std::chrono::microseconds(moment(random));
        ForkedChild child;
        ASSERT_TRUE(child.Start([&] {
            work();
            return 0;
        }));
        std::this_thread::sleep_for(delay);
        child.Signal(SIGKILL);
        const ChildEnd end = child.Wait(std::chrono::seconds(60));
        // A child that ended by itself must have ended well.
        if (!end.Signalled(SIGKILL)) {
            ASSERT_TRUE(EndedWith(end, 0));
        }
        check(round);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace os_testing
