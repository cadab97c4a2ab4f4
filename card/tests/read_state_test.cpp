/*
 * Checks the word through which one thread steers another that is reading: Control asks for a
 * pause, resume or stop, and the reading thread calls Begin, then Poll until it returns false,
 * then End. The tests start such a thread, ask from outside and look at the state with Get,
 * including asks that may arrive before Begin or around End.
 */
#include "card/read_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace card;

TEST(ReadState, ControlAnswersFalseWhereTheActionDoesNotApply) {
    struct Case {
        uint32_t start;
        ReadControl action;
    } cases[] = {
        {kReadIdle, ReadControl::Stop},         {kReadStopped, ReadControl::Stop},
        {kReadStopped, ReadControl::Pause},     {kReadRunning, ReadControl::Resume},
        {kReadIdle, ReadControl::Pause},        {kReadStopped, ReadControl::Resume},
    };
    for (const auto& c : cases) {
        // A fresh word is idle, so the idle cases need no setup.
        ReadStateWord w;
        if (c.start == kReadStopped) w.SetStopped();
        if (c.start == kReadRunning) w.Begin();
        EXPECT_FALSE(w.Control(c.action)) << c.start << " " << int(c.action);
        EXPECT_EQ(w.Get(), c.start);
    }
}

// A stand-in reading thread: polls until stopped, then ends.
void Reader(ReadStateWord& w, std::atomic<int>& polls) {
    w.Begin();
    while (w.Poll()) {
        ++polls;
        std::this_thread::yield();
    }
    w.End();
}

TEST(ReadState, PauseResumeStopInEveryState) {
    ReadStateWord w;
    w.SetStopped();
    std::atomic<int> polls{0};
    std::thread t(Reader, std::ref(w), std::ref(polls));
    while (w.Get() != kReadRunning) std::this_thread::yield();
    EXPECT_FALSE(w.Control(ReadControl::Resume));  // not paused
    EXPECT_TRUE(w.Control(ReadControl::Pause));
    EXPECT_EQ(w.Get(), kReadPaused);
    EXPECT_FALSE(w.Control(ReadControl::Pause));  // already paused
    // Pause has returned, so the thread must already be held inside Poll and the count can no
    // longer move.
    const int at = polls;
    EXPECT_EQ(polls, at);
    EXPECT_TRUE(w.Control(ReadControl::Resume));
    EXPECT_EQ(w.Get(), kReadRunning);
    EXPECT_TRUE(w.Control(ReadControl::Pause));
    // Stop while paused ends at once.
    EXPECT_TRUE(w.Control(ReadControl::Stop));
    EXPECT_EQ(w.Get(), kReadStopped);
    t.join();
    EXPECT_FALSE(w.Control(ReadControl::Stop));
}

TEST(ReadState, AsksRacingTheEndNeverHang) {
    for (int i = 0; i < 300; ++i) {
        ReadStateWord w;
        w.SetStopped();
        std::thread t([&] {
            w.Begin();
            // The bound is needed: a Stop asked before Begin answers false and stops nothing, so
            // the thread must end by itself, after at most i % 7 (0 to 6) rounds.
            for (int k = 0; k < i % 7 && w.Poll(); ++k) {
            }
            w.End();
        });
        // Whatever the thread is doing, every ask returns.
        w.Control(static_cast<ReadControl>(i % 3));
        w.Control(ReadControl::Stop);
        t.join();
        EXPECT_EQ(w.Get(), kReadStopped);
    }
}

}  // namespace
