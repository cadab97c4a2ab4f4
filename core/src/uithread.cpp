/*
 * Runs a thread that works through a queue of posted tasks until one of them, posted by PostQuit,
 * ends the loop. A zero from InitInstance skips the loop, but ExitInstance runs either way and
 * supplies the exit code that Join returns.
 */
#include "core/uithread.h"

#include <system_error>

CCustomUIThread::~CCustomUIThread() {
    if (thread_.joinable()) {
        PostQuit();
        thread_.join();
    }
}

bool CCustomUIThread::Start(bool autoDelete) {
    if (started_) return false;
    started_ = true;
    autoDelete_ = autoDelete;
    try {
        std::thread thread(&CCustomUIThread::ThreadMain, this);
        // A self-deleting thread may already be gone here: nothing of the object is touched.
        if (autoDelete)
            thread.detach();
        else
            thread_ = std::move(thread);
    } catch (const std::system_error&) {
        started_ = false;
        return false;
    }
    return true;
}

int CCustomUIThread::InitInstance() {
    return callback_ ? callback_->Run(param_) : 1;
}

int CCustomUIThread::ExitInstance() {
    if (callback_) callback_->OnThreadExit(param_);
    std::lock_guard lock(mutex_);
    return quitCode_;
}

void CCustomUIThread::PostTask(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void CCustomUIThread::PostQuit(int exitCode) {
    // Quitting is itself a task, so tasks posted earlier still run, and quit_ changes only on the
    // thread that tests it.
    PostTask([this, exitCode] {
        quit_ = true;
        quitCode_ = exitCode;
    });
}

int CCustomUIThread::Join() {
    if (thread_.joinable()) thread_.join();
    return exitCode_;
}

void CCustomUIThread::ThreadMain() {
    if (InitInstance() != 0) {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // Tasks run unlocked so that they may call PostTask themselves without deadlocking on
            // the mutex.
            lock.unlock();
            task();
            lock.lock();
        }
        tasks_.clear();
    }
    exitCode_ = ExitInstance();
    // Must come last; thread_ was never assigned for a detached thread, so the destructor does not
    // try to join itself.
    if (autoDelete_) delete this;
}
