#include "kit/message_bridge.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <thread>
#include <vector>

#include "kit/testing/wx_test.h"

namespace {

using namespace kit;

struct Window {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bridge");
    std::unique_ptr<MessageTarget> target = std::make_unique<MessageTarget>(frame);
    ~Window() {
        target.reset();
        frame->Destroy();
    }
};

TEST(MessageBridge, PostedMessagesArriveInOrderAndSendWaitsForTheResult) {
    Window w;
    std::vector<std::pair<uintptr_t, intptr_t>> seen;
    w.target->On(kMsgProgress, [&](uintptr_t wp, intptr_t lp) {
        seen.emplace_back(wp, lp);
        return 1;
    });
    w.target->On(kMsgJobDone, [&](uintptr_t wp, intptr_t lp) { return intptr_t(wp) * 100 + lp; });
    const WindowRef ref(*w.target);
    intptr_t sent = -1;
    std::thread worker([&] {
        ref.Post(kMsgProgress, 0, 0);
        ref.Post(kMsgProgress, 6, 3097);
        sent = ref.Send(kMsgJobDone, 4, 2);  // answered by the window's thread
        ref.Post(kMsgProgress, 5, 0);
    });
    ASSERT_TRUE(wxtest::PumpUntil([&] { return seen.size() == 3; }));
    worker.join();
    EXPECT_EQ(sent, 402);
    EXPECT_EQ(seen, (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 0}, {6, 3097}, {5, 0}}));
    // From the window's own thread a send runs the handler at once; unknown messages give 0.
    EXPECT_EQ(ref.Send(kMsgJobDone, 1, 1), 101);
    EXPECT_EQ(ref.Send(kMsg1153, 0, 0), 0);
}

TEST(MessageBridge, AWindowThatGoesAwayReleasesItsSendersAndDropsLaterMessages) {
    auto w = std::make_unique<Window>();
    w->target->On(kMsgProgress, [](uintptr_t, intptr_t) { return 7; });
    const WindowRef ref(*w->target);
    std::atomic<bool> queued{false};
    intptr_t result = -1;
    std::thread worker([&] {
        queued = true;
        result = ref.Send(kMsgProgress, 0, 0);  // never handled: the window goes first
    });
    while (!queued) std::this_thread::yield();
    // Wait until the message sits in the window's queue, then destroy the window unhandled.
    while (!wxTheApp->HasPendingEvents()) std::this_thread::yield();
    w->target.reset();
    delete w->frame;
    w->frame = nullptr;
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ref.Alive());
    EXPECT_FALSE(ref.Post(kMsgProgress, 0, 0));
    EXPECT_EQ(ref.Send(kMsgProgress, 0, 0), 0);
    w->target = std::make_unique<MessageTarget>(w->frame = new wxFrame(nullptr, wxID_ANY, "x"));
}

// A window thread about to wait for its worker cuts its messages first: a worker waiting for
// an answer is released at once, though the window stays, and its question, whose data
// lived on the worker's stack, is never handled afterwards.
TEST(MessageBridge, ACutReleasesAWaitingSenderAndItsMessageIsNeverHandled) {
    Window w;
    int handled = 0;
    w.target->On(kMsgProgress, [&](uintptr_t, intptr_t) { return ++handled; });
    const WindowRef ref(*w.target);
    intptr_t result = -1;
    std::thread worker([&] { result = ref.Send(kMsgProgress, 0, 0); });
    while (!wxTheApp->HasPendingEvents()) std::this_thread::yield();
    w.target->Cut();
    worker.join();  // would wait for ever without the cut: nothing pumps the queue here
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ref.Send(kMsgProgress, 0, 0), 0);
    EXPECT_FALSE(ref.Post(kMsgProgress, 0, 0));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(handled, 0);
}

}  // namespace
