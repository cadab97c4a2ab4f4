/*
 * Takes the natural logarithm in long double and narrows only the result to float.
 */
#include "core/natural_log.h"

#include <cmath>

float NaturalLog(float x) { return static_cast<float>(std::log(static_cast<long double>(x))); }
