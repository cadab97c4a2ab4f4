// What the program keeps current for a crash report. Every value is a fixed-size lock-free
// atomic, so a signal handler on any thread can read it without locks or allocation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace shell::crash {

constexpr size_t kCrashTextBytes = 256;

// A short text held in two fixed buffers: a write fills the one not published and then
// publishes it, so a reader never sees half of a text. A reader racing two writes in a row
// may see the newer text cut, never bytes outside the buffer.
class CrashText {
public:
    void Set(std::string_view utf8);
    // Copies the published text (terminated) into `out`; its length.
    size_t Get(char (&out)[kCrashTextBytes]) const;

private:
    char buffers_[2][kCrashTextBytes]{};
    std::atomic<int> published_{0};
};

struct CrashState {
    std::atomic<int32_t> recordIndex{-1};
    std::atomic<int32_t> recordCount{0};
    std::atomic<uint8_t> analysisFlag{0};
    std::atomic<int32_t> activeView{1};   // 1 none, 2 record list, 3 patient information
    std::atomic<int32_t> currentTab{-1};  // -1 no frame, 0 record management, 1 record view
    std::atomic<int32_t> viewState{0};    // 0 record view, 1 search pane shown
    std::atomic<uint32_t> exceptionCode{0};
    // Local time offset from UTC, kept by the program: the handler may not read time zones.
    std::atomic<int32_t> utcOffsetSeconds{0};
    CrashText recordName;
    CrashText faultingModule;
    CrashText version;  // "<version>,Build <build>"
};

CrashState& GetCrashState();

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<uint8_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace shell::crash
