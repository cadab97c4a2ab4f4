/*
 * Checks the life of a thread that runs a callback and then, depending on its result, a task loop.
 * A result of 0 ends the thread at once, while any other tested result, or no callback, keeps the
 * loop going until PostQuit. The exit notification comes last, on the same thread.
 */
#include "core/uithread.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Has no lock: the tests read its fields after Join or after a posted task has answered.
class Job : public IUIThreadCallback {
public:
    explicit Job(int result) : result_(result) {}
    int Run(uint32_t param) override {
        runThread = std::this_thread::get_id();
        runParam = param;
        return result_;
    }
    void OnThreadExit(uint32_t param) override {
        exitThread = std::this_thread::get_id();
        exitParam = param;
    }
    std::thread::id runThread, exitThread;
    uint32_t runParam = 0, exitParam = 0;

private:
    int result_;
};

TEST(UIThread, AZeroResultEndsTheThreadAfterTheExitNotification) {
    // Declared before the thread, so it is destroyed after it.
    Job job(0);
    CCustomUIThread thread;
    thread.SetCallback(&job);
    thread.SetParam(77);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_NE(job.runThread, std::this_thread::get_id());
    EXPECT_EQ(job.exitThread, job.runThread);
    EXPECT_EQ(job.runParam, 77u);
    EXPECT_EQ(job.exitParam, 77u);
}

TEST(UIThread, ANonZeroResultKeepsTheLoopUntilQuit) {
    Job job(1);
    CCustomUIThread thread;
    thread.SetCallback(&job);
    thread.SetParam(5);
    ASSERT_TRUE(thread.Start());
    std::promise<std::thread::id> ran;
    thread.PostTask([&] { ran.set_value(std::this_thread::get_id()); });
    // Tasks run on the callback's thread, after Run has returned.
    EXPECT_EQ(ran.get_future().get(), job.runThread);
    EXPECT_EQ(job.exitParam, 0u);  // still alive
    thread.PostQuit(3);
    // The quit code becomes the result, not the 1 returned by Run.
    EXPECT_EQ(thread.Join(), 3);
    EXPECT_EQ(job.exitParam, 5u);
    EXPECT_EQ(job.exitThread, job.runThread);
}

TEST(UIThread, WithoutCallbackRunsTheLoopAndSelfDeletes) {
    struct Probe : CCustomUIThread {
        std::promise<void>* gone = nullptr;
        ~Probe() override { gone->set_value(); }
    };
    // Signalled by the destructor, as a thread that deletes itself cannot be joined here.
    std::promise<void> gone;
    auto* thread = new Probe;
    thread->gone = &gone;
    ASSERT_TRUE(thread->Start(true));
    thread->PostQuit();  // the object lives until its loop has run this
    gone.get_future().get();
}

}  // namespace
