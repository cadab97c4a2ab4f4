// A load of a record list on its own thread that waits at its first batch until the test lets
// it go on, so that what a window does while a reading runs is seen at a moment of the test's
// choosing. The list's batches are taken by the test, as the main window takes them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "records/db/holter_record_manager.h"

namespace dbtest {

class HeldLoad {
public:
    // Starts the load of `list` and returns once it waits at its first batch; false when it
    // never came there.
    bool Start(CHolterRecordManager& list) {
        list_ = &list;
        list.StartLoad(nullptr, [this] {
            std::unique_lock lock(mutex_);
            ++told_;
            wake_.notify_all();
            if (told_ == 1) wake_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        });
        return WaitTold(1);
    }
    // The load goes on from its first batch.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    // Whether the load has told of `count` batches or of its end (which it tells as a batch).
    bool WaitTold(int count) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(30), [&] { return told_ >= count; });
    }
    // A load still running is stopped: it never tells a helper that is gone.
    ~HeldLoad() {
        Release();
        if (list_) list_->StopLoad();
    }

private:
    CHolterRecordManager* list_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    int told_ = 0;
};

}  // namespace dbtest
