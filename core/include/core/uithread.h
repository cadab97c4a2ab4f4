// A worker thread that runs a job object on its own thread and, when the job asks for it,
// keeps a small message loop of its own until it is told to quit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The job that a CCustomUIThread runs.
class IUIThreadCallback {
public:
    // Runs on the new thread with the thread's stored parameter; zero ends the thread,
    // non-zero keeps it in its message loop.
    virtual int Run(uint32_t param) = 0;
    // Called on the thread when it ends, with the same parameter.
    virtual void OnThreadExit(uint32_t param) = 0;

protected:
    virtual ~IUIThreadCallback() = default;
};

class CCustomUIThread {
public:
    CCustomUIThread() = default;
    // Tells a running loop to quit and waits for the thread (not for a self-deleting one).
    virtual ~CCustomUIThread();
    CCustomUIThread(const CCustomUIThread&) = delete;
    CCustomUIThread& operator=(const CCustomUIThread&) = delete;

    // Set before Start; the callback must outlive the thread.
    void SetCallback(IUIThreadCallback* callback) { callback_ = callback; }
    void SetParam(uint32_t param) { param_ = param; }
    uint32_t GetParam() const { return param_; }

    // Starts the thread. With `autoDelete` the object was made with new and deletes itself
    // when the thread ends; the caller must not touch it after Start. False when the thread
    // could not be started or was started already.
    bool Start(bool autoDelete = false);

    // Work done on the thread: with a callback, its Run result; without one, 1.
    virtual int InitInstance();
    // With a callback, its exit notification; gives the thread's exit code.
    virtual int ExitInstance();

    // Queues a job for the thread's message loop. Jobs still queued when the loop ends, or
    // when InitInstance ended the thread, are dropped.
    void PostTask(std::function<void()> task);
    // Ends the message loop after the jobs queued before it; `exitCode` becomes the code
    // ExitInstance reports.
    void PostQuit(int exitCode = 0);
    // Waits for a thread started without auto-delete; its exit code (0 when not started).
    int Join();

private:
    void ThreadMain();

    IUIThreadCallback* callback_ = nullptr;
    uint32_t param_ = 0;
    std::thread thread_;
    bool started_ = false;
    bool autoDelete_ = false;
    int exitCode_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    int quitCode_ = 0;
};
