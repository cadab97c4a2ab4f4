/*
 * Holds one process-wide flag; a thread that reads true also sees what the requester wrote before
 * setting it.
 */
#include "os/end_request.h"

#include <atomic>

namespace os {
namespace {
std::atomic<bool> g_requested{false};
}

void RequestEnd() { g_requested.store(true, std::memory_order_release); }
bool EndRequested() { return g_requested.load(std::memory_order_acquire); }
void ClearEndRequestForTesting() { g_requested.store(false, std::memory_order_release); }

}  // namespace os
