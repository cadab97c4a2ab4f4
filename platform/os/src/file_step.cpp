/*
 * Runs an optional process-wide hook from FileStep; SetFileStepHook swaps it atomically, and null
 * turns it off.
 */
#include "os/file_step.h"

#include <atomic>

namespace os {
namespace {
std::atomic<FileStepHook> g_hook{nullptr};
}

void FileStep() {
    if (FileStepHook hook = g_hook.load(std::memory_order_acquire)) hook();
}

void SetFileStepHook(FileStepHook hook) { g_hook.store(hook, std::memory_order_release); }

}  // namespace os
