// The natural logarithm of a float as record and progress code use it: computed in a wider
// type and rounded once, so the result is the float nearest the true value.
#pragma once

// 0 gives minus infinity, a negative value or NaN gives NaN.
float NaturalLog(float x);
