/*
 * Turns a cut-off relative to the sampling rate into filter taps in the caller's array. The public
 * functions only choose low-pass or high-pass and hand over to one of two generators. The FIR one
 * windows a sinc and can rescale it; the IIR one places analog poles and zeros, maps them to the
 * z-plane and expands them into polynomials.
 */
#include "dsp/design.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace dsp {
namespace {

constexpr int kMaxIirOrder = 12;

double Sinc(double x) {
    if (x == 0.0) return 1.0;
    const double y = std::numbers::pi * x;
    return std::sin(y) / y;
}

Status FirGen(double rfreq, double* taps, int n, Window window, bool normalize, bool highpass) {
    if (!taps) return Status::kNullPtr;
    if (n < 5) return Status::kSize;
    // Negated so that a NaN cut-off, for which comparisons are false, is refused too.
    if (!(rfreq > 0.0 && rfreq < 0.5)) return Status::kBadArg;
    if (window != Window::kHamming) return Status::kBadArg;
    // Band edges in units of half the sampling rate.
    const double c = 2.0 * rfreq;
    const double alpha = 0.5 * (n - 1);
    const double pi = std::numbers::pi;
    for (int k = 0; k < n; ++k) {
        const double m = k - alpha;
        // The high-pass is the full-band sinc minus the low-pass one. For even n the centre falls
        // between two taps (n = 6: alpha = 2.5), so m is never 0.
        double h = highpass ? Sinc(m) - c * Sinc(c * m) : c * Sinc(c * m);
        // The window's phase runs from -pi to pi, as cos(2 pi k/(n-1)) shifted by pi.
        const double phase = k == n - 1 ? pi : -pi + k * (2.0 * pi / (n - 1));
        h *= 0.54 + 0.46 * std::cos(phase);
        taps[k] = h;
    }
    if (normalize) {
        // The frequency scaled to unit gain, in units of half the sampling rate. An even high-pass
        // with rfreq 0.1 has c = 0.2 and f = 0.6, which is 0.3 of the sampling rate.
        const double f = !highpass ? 0.0 : (n % 2 == 1 ? 1.0 : 0.5 * (c + 1.0));
        double s = 0.0;
        // Taps symmetric about alpha leave only cosine terms, so a real sum gives the gain.
        for (int k = 0; k < n; ++k) s += taps[k] * std::cos(pi * (k - alpha) * f);
        if (s == 0.0 || !std::isfinite(s)) return Status::kBadArg;
        for (int k = 0; k < n; ++k) taps[k] /= s;
    }
    return Status::kOk;
}

using Complex = std::complex<double>;

// Coefficients of the monic polynomial with the given roots, highest power first.
std::vector<Complex> Poly(const std::vector<Complex>& roots) {
    std::vector<Complex> a{1.0};
    for (const Complex& r : roots) {
        std::vector<Complex> next(a.size() + 1, 0.0);
        for (size_t i = 0; i < a.size(); ++i) {
            next[i] += a[i];
            // Multiplies by (x - r): roots 2 and 3 take {1} to {1, -2}, then to {1, -5, 6}.
            next[i + 1] -= a[i] * r;
        }
        a = std::move(next);
    }
    return a;
}

Status IirGen(double rfreq, int order, double* taps, IirType type, bool highpass) {
    if (!taps) return Status::kNullPtr;
    if (order < 1 || order > kMaxIirOrder) return Status::kSize;
    if (!(rfreq > 0.0 && rfreq < 0.5)) return Status::kBadArg;
    if (type != IirType::kButterworth) return Status::kBadArg;
    const double pi = std::numbers::pi;
    const int n = order;
    // Analog prototype poles on the unit circle in the left half-plane.
    std::vector<Complex> p;
    for (int m = -n + 1; m < n; m += 2)
        p.push_back(-std::exp(Complex(0.0, pi * m / (2.0 * n))));
    // Pre-warp the cut-off for the bilinear transform at a sampling rate of 2.
    const double fs = 2.0;
    const double wn = 2.0 * rfreq;
    // With fs = 2 this is 4 tan(pi rfreq). For rfreq 0.25 it is 4, and the mapping below takes 4i
    // to (4 + 4i) / (4 - 4i) = i, exactly a quarter of the sampling rate.
    const double warped = 2.0 * fs * std::tan(pi * wn / fs);
    std::vector<Complex> z;
    double k = 1.0;
    if (!highpass) {
        for (Complex& pole : p) pole *= warped;
        k = std::pow(warped, n);
    } else {
        Complex prod = 1.0;
        for (const Complex& pole : p) prod *= -pole;
        // Replacing s by warped / s inverts the poles and brings n zeros at s = 0.
        for (Complex& pole : p) pole = warped / pole;
        z.assign(n, Complex(0.0));
        k = (Complex(1.0) / prod).real();
    }
    const double fs2 = 2.0 * fs;
    Complex num = 1.0, den = 1.0;
    for (const Complex& zero : z) num *= fs2 - zero;
    for (const Complex& pole : p) den *= fs2 - pole;
    std::vector<Complex> zd, pd;
    // High-pass zeros at s = 0 land on z = 1 (0 Hz). A low-pass has none here, so the padding puts
    // all n at z = -1, half the sampling rate.
    for (const Complex& zero : z) zd.push_back((fs2 + zero) / (fs2 - zero));
    for (const Complex& pole : p) pd.push_back((fs2 + pole) / (fs2 - pole));
    while (zd.size() < pd.size()) zd.push_back(-1.0);
    k = k * (num / den).real();
    const std::vector<Complex> b = Poly(zd);
    const std::vector<Complex> a = Poly(pd);
    for (int i = 0; i <= n; ++i) {
        taps[i] = k * b[i].real();
        // Poly is monic, so a0 is 1 without a division.
        taps[n + 1 + i] = a[i].real();
    }
    return Status::kOk;
}

}  // namespace

Status FirGenLowpass(double rfreq, double* taps, int tapCount, Window window, bool normalize) {
    return FirGen(rfreq, taps, tapCount, window, normalize, false);
}

Status FirGenHighpass(double rfreq, double* taps, int tapCount, Window window, bool normalize) {
    return FirGen(rfreq, taps, tapCount, window, normalize, true);
}

Status IirGenLowpass(double rfreq, double, int order, double* taps, IirType type) {
    return IirGen(rfreq, order, taps, type, false);
}

Status IirGenHighpass(double rfreq, double, int order, double* taps, IirType type) {
    return IirGen(rfreq, order, taps, type, true);
}

}  // namespace dsp
