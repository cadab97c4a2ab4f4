/*
 * Keeps the process-wide crash state and its text fields, each held in two buffers. Set fills the
 * unpublished buffer and then switches the index, so a signal that interrupts it midway still lets
 * Get read the last complete text.
 */
#include "shell/crash/crash_state.h"

#include <cstring>

namespace shell::crash {

void CrashText::Set(std::string_view utf8) {
    const int next = 1 - published_.load(std::memory_order_relaxed);
    size_t n = utf8.size() < kCrashTextBytes - 1 ? utf8.size() : kCrashTextBytes - 1;
    // Never end inside a UTF-8 sequence.
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffers_[next], utf8.data(), n);
    buffers_[next][n] = '\0';
    // Release pairs with the acquire in Get, making the copied bytes visible before the new index.
    // Two writers at once would pick the same buffer, so Set needs one at a time.
    published_.store(next, std::memory_order_release);
}

size_t CrashText::Get(char (&out)[kCrashTextBytes]) const {
    const char* from = buffers_[published_.load(std::memory_order_acquire)];
    size_t n = 0;
    while (n < kCrashTextBytes - 1 && from[n]) {
        out[n] = from[n];
        ++n;
    }
    out[n] = '\0';
    return n;
}

CrashState& GetCrashState() {
    static CrashState state;
    return state;
}

}  // namespace shell::crash
