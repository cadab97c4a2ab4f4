// The read-state word between the import page and the one card-reading thread: the page
// asks for pause, resume or stop and waits for the thread's answer; the thread answers after
// each device read. Every change is made with compare-and-swap and announced with notify,
// so an ask that races the thread's end can never leave the page waiting for an answer
// that will not come: the thread's last act is to store "stopped", which wakes every waiter.
#pragma once

#include <atomic>
#include <cstdint>

namespace card {

enum ReadState : uint32_t {
    kReadIdle = 0,
    kReadRunning = 1,
    kReadStopAsked = 2,
    kReadStopped = 3,
    kReadPauseAsked = 4,
    kReadPaused = 5,
    kReadResumeAsked = 6,
};

enum class ReadControl { Pause = 0, Resume = 1, Stop = 2 };

class ReadStateWord {
public:
    uint32_t Get() const { return word_.load(); }

    // Page side. Before a thread starts the page sets Stopped. Control answers true when the
    // thread took the asked state (paused, running again, or ended); false, changing nothing,
    // when the word was not in a state the action applies to.
    void SetStopped();
    bool Control(ReadControl action);

    // Thread side. Begin marks the reading running. Poll is called after each device read:
    // false means stop (the thread then cleans up and calls End). End always runs last.
    void Begin();
    bool Poll();
    void End();

private:
    // Waits while the word holds `value`; gives the value that replaced it.
    uint32_t WaitWhile(uint32_t value);
    std::atomic<uint32_t> word_{kReadIdle};
};

// The one word of this process: one reading runs at a time.
ReadStateWord& ProcessReadState();

}  // namespace card
