/*
 * Holds one progress dialog factory for the whole process behind a mutex; until one is set,
 * callers get a null dialog.
 */
#include "records/db/job_progress.h"

#include <mutex>

namespace {
std::mutex g_factoryMutex;
ProgressDialogFactory g_factory;
}  // namespace

void SetProgressDialogFactory(ProgressDialogFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<IProgressDialog> MakeProgressDialog() {
    ProgressDialogFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        // Copied so that the factory runs without the lock held.
        factory = g_factory;
    }
    return factory ? factory() : nullptr;
}
