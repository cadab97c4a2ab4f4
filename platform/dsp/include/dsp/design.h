// Filter design: windowed-sinc FIR low-pass and high-pass, Butterworth IIR low-pass and
// high-pass. Frequencies are relative to the sampling rate (cut-off / rate), so they must lie
// strictly between 0 and 0.5.
#pragma once

#include "dsp/status.h"

namespace dsp {

enum class Window : int { kHamming = 2 };
enum class IirType : int { kButterworth = 0 };

// FIR of tapCount >= 5 taps: the ideal response multiplied by the symmetric Hamming window
// w[k] = 0.54 - 0.46 cos(2 pi k / (n - 1)). With normalize, a low-pass is scaled to unit gain
// at 0 Hz and a high-pass of odd length to unit gain at half the sampling rate. An even-length
// symmetric high-pass has a forced zero there, so it is scaled to unit gain in the middle of
// its pass band, (rfreq + 0.5) / 2.
Status FirGenLowpass(double rfreq, double* taps, int tapCount, Window window, bool normalize);
Status FirGenHighpass(double rfreq, double* taps, int tapCount, Window window, bool normalize);

// Butterworth of order 1..12 by the bilinear transform with a pre-warped cut-off; writes
// 2*order+2 taps b0..bN, a0..aN with a0 = 1. ripple is not used by a Butterworth design.
Status IirGenLowpass(double rfreq, double ripple, int order, double* taps, IirType type);
Status IirGenHighpass(double rfreq, double ripple, int order, double* taps, IirType type);

}  // namespace dsp
