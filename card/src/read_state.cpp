#include "card/read_state.h"

#include "os/end_request.h"

namespace card {

void ReadStateWord::SetStopped() {
    word_.store(kReadStopped);
    word_.notify_all();
}

uint32_t ReadStateWord::WaitWhile(uint32_t value) {
    uint32_t now = word_.load();
    while (now == value) {
        word_.wait(value);
        now = word_.load();
    }
    return now;
}

bool ReadStateWord::Control(ReadControl action) {
    uint32_t expected;
    uint32_t asked;
    switch (action) {
        case ReadControl::Pause:
            expected = kReadRunning;
            asked = kReadPauseAsked;
            break;
        case ReadControl::Resume:
            expected = kReadPaused;
            asked = kReadResumeAsked;
            break;
        case ReadControl::Stop:
        default:
            asked = kReadStopAsked;
            expected = word_.load();
            // The thread may move on between the load and the swap: try again from what it left.
            // A second stop while one is pending waits for the same answer.
            do {
                if (expected == kReadIdle || expected == kReadStopped) return false;
            } while (expected != asked && !word_.compare_exchange_weak(expected, asked));
            break;
    }
    if (action != ReadControl::Stop && !word_.compare_exchange_strong(expected, asked)) return false;
    word_.notify_all();
    const uint32_t answer = WaitWhile(asked);
    switch (action) {
        case ReadControl::Pause: return answer == kReadPaused;
        case ReadControl::Resume: return answer == kReadRunning;
        case ReadControl::Stop: default: return answer == kReadStopped;
    }
}

void ReadStateWord::Begin() {
    word_.store(kReadRunning);
    word_.notify_all();
}

bool ReadStateWord::Poll() {
    // The program ends: the reading stops as a cancelled one does, leaving no files.
    if (os::EndRequested()) return false;
    uint32_t now = word_.load();
    if (now == kReadRunning) return true;
    if (now == kReadPauseAsked && word_.compare_exchange_strong(now, kReadPaused)) {
        word_.notify_all();
        now = WaitWhile(kReadPaused);
    }
    if (now == kReadStopAsked) return false;
    // Resume asked, or a value nobody should have left: go on running.
    if (word_.compare_exchange_strong(now, kReadRunning)) word_.notify_all();
    return word_.load() != kReadStopAsked;
}

void ReadStateWord::End() {
    word_.store(kReadStopped);
    word_.notify_all();
}

ReadStateWord& ProcessReadState() {
    static ReadStateWord word;
    return word;
}

}  // namespace card
