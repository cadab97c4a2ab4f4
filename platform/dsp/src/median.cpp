#include "dsp/median.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dsp {
namespace {

// A strict weak order in which NaN is the largest value.
bool Less(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

Status FilterMedianInPlace(float* values, int len, int mask) {
    if (!values) return Status::kNullPtr;
    if (len < 1 || mask < 1) return Status::kSize;
    Status result = Status::kOk;
    if (mask % 2 == 0) {
        --mask;
        result = Status::kEvenMedianMaskSize;
    }
    if (mask == 1) return result;
    const int h = mask / 2;
    // The input with its ends repeated h times, then a sorted window slid over it.
    std::vector<float> ext(static_cast<size_t>(len) + 2 * h);
    std::fill(ext.begin(), ext.begin() + h, values[0]);
    std::copy(values, values + len, ext.begin() + h);
    std::fill(ext.begin() + h + len, ext.end(), values[len - 1]);
    std::vector<float> window(ext.begin(), ext.begin() + mask);
    std::sort(window.begin(), window.end(), Less);
    for (int i = 0; i < len; ++i) {
        values[i] = window[h];
        if (i + 1 == len) break;
        const float out = ext[i];
        const float in = ext[i + mask];
        // Remove one instance equal (under the order) to the leaving value, insert the new.
        auto pos = std::lower_bound(window.begin(), window.end(), out, Less);
        window.erase(pos);
        window.insert(std::upper_bound(window.begin(), window.end(), in, Less), in);
    }
    return result;
}

}  // namespace dsp
