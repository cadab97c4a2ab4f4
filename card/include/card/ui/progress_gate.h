// How often the import page redraws the reading's progress: at most once in 17 ms, however
// fast the reading reports, and always when it reaches 100 %.
#pragma once

#include <cstdint>

namespace card::ui {

class ProgressGate {
public:
    static constexpr int64_t kMinGapMs = 17;
    bool Pass(int64_t nowMs, int percent) {
        if (last_ >= 0 && nowMs - last_ < kMinGapMs && percent < 100) return false;
        last_ = nowMs;
        return true;
    }

private:
    int64_t last_ = -1;
};

}  // namespace card::ui
