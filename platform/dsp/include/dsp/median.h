// Running median of single-precision values, in place.
//
// Output i is the median of the mask values centred on input i: x[i - h] .. x[i + h] with
// h = (mask - 1) / 2. Beyond either end the nearest end value stands in (the first value is
// repeated before the start, the last after the end), so a constant run stays constant up to
// both edges. An even mask is reduced by one and answered with the warning
// kEvenMedianMaskSize; a mask of 1 leaves the values as they are. NaN sorts above every
// number.
#pragma once

#include "dsp/status.h"

namespace dsp {

Status FilterMedianInPlace(float* values, int len, int mask);

}  // namespace dsp
