// Result codes of the signal-processing engine. Zero is success, positive values are
// warnings (the operation was done, with an adjustment), negative values are errors (nothing
// was done).
#pragma once

namespace dsp {

enum class Status : int {
    kOk = 0,
    kEvenMedianMaskSize = 1,  // warning: an even median mask was reduced by one
    kBadArg = -5,             // a frequency, window, filter type or tap value out of range
    kSize = -6,               // a length, tap count or order out of range
    kNullPtr = -8,
    kDivByZero = -10,
};

// True for success and for warnings: the caller's data were processed.
inline bool Succeeded(Status s) { return static_cast<int>(s) >= 0; }

}  // namespace dsp
