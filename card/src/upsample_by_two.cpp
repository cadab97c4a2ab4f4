#include "card/upsample_by_two.h"

#include <cstdlib>

namespace card {

namespace {
int Lean(int toward, int middle) { return (9 * toward + middle) / 10; }
}  // namespace

void UpsamplerByTwo::Reset() {
    seen_ = 0;
    before_ = last_ = lastStep_ = pendingOdd_ = 0;
}

size_t UpsamplerByTwo::Push(const uint16_t* in, size_t n, uint16_t* out) {
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        const int x = in[i];
        if (seen_ == 0) {
            last_ = x;
            seen_ = 1;
            continue;
        }
        const int step = std::abs(x - last_);
        int odd;
        if (spike_ && step >= kSpikeStep && lastStep_ >= kSpikeStep) {
            pendingOdd_ = Lean(before_, last_);
            odd = Lean(x, last_);
        } else {
            odd = (last_ + x) >> 1;
        }
        // The sample between before and last can no longer change: out with it.
        if (seen_ >= 2) out[w++] = static_cast<uint16_t>(pendingOdd_);
        out[w++] = static_cast<uint16_t>(last_);
        pendingOdd_ = odd;
        before_ = last_;
        last_ = x;
        lastStep_ = step;
        ++seen_;
    }
    return w;
}

size_t UpsamplerByTwo::Finish(uint16_t* out) {
    size_t w = 0;
    if (seen_ >= 2) {
        out[w++] = static_cast<uint16_t>(pendingOdd_);
        out[w++] = static_cast<uint16_t>(last_);
        // Half the last step on, truncated toward zero; a fall below 0 stops at 0 instead of
        // wrapping round to a full-scale spike.
        const int next = last_ + (last_ - before_) / 2;
        out[w++] = static_cast<uint16_t>(next < 0 ? 0 : next > 0xFFFF ? 0xFFFF : next);
    } else if (seen_ == 1) {
        out[w++] = static_cast<uint16_t>(last_);
        out[w++] = static_cast<uint16_t>(last_);
    }
    Reset();
    return w;
}

bool UpsampleByTwo(const uint16_t* in, size_t n, uint16_t* out, bool spikeMode) {
    UpsamplerByTwo up(spikeMode);
    const size_t w = up.Push(in, n, out);
    up.Finish(out + w);
    return true;
}

}  // namespace card
