// The two stored tap tables of the ECG baseline filter (symmetric 401-tap high-passes for
// 200 Hz and 100 Hz sampling); see tools/gen_baseline_taps.py for how they were designed.
#pragma once

inline constexpr int kBaselineTapCount = 401;

extern const float kBaselineTaps200Hz[kBaselineTapCount];
extern const float kBaselineTaps100Hz[kBaselineTapCount];
