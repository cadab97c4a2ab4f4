/*
 * Puts the dsp library's 16-bit FIR and IIR states behind one interface, with stateless sample
 * helpers beside them. A filter gets its state either from taps the caller supplies or from a
 * design, which is computed in double, narrowed to float and installed through the same 32-bit
 * init method. Both routes empty the filter before they check anything, so a failed attempt never
 * brings the earlier filter back. Tap kind and tap count are set only after the state has been
 * created, and the other methods read them as a description of that state.
 */
#include "ecg/filters/filter_engine.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "dsp/design.h"
#include "dsp/engine.h"
#include "dsp/fir.h"
#include "dsp/iir.h"
#include "dsp/median.h"
#include "dsp/vector.h"

namespace {

// Far above any filter the program designs; keeps tap-count arithmetic from overflowing.
constexpr int kMaxDesignOrder = 1 << 20;

// Converting an out-of-range double to int is undefined in C++, so NaN becomes 0 and values beyond
// either end are held at that end, for example 3e9 gives 2147483647.
int TruncateToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

bool Ok(dsp::Status s) { return s == dsp::Status::kOk; }

// Designs are computed in double and the filters run on single-precision taps, as the
// acquisition always did; the caller may keep a copy of what was installed.
bool InstallDesignedTaps(FIRIIRCommonFilter& filter, const std::vector<double>& taps64,
                         std::unique_ptr<float[]>* tapsOut) {
    const int n = static_cast<int>(taps64.size());
    std::unique_ptr<float[]> taps32(new float[n]);
    for (int k = 0; k < n; ++k) taps32[k] = static_cast<float>(taps64[k]);
    const bool result = filter.InitFromTaps32f(taps32.get(), n, nullptr);
    // The copy is handed over whatever the installation returned, so tapsOut can be filled
    // although the result is false.
    if (tapsOut) *tapsOut = std::move(taps32);
    return result;
}

}  // namespace

FIRIIRCommonFilter::~FIRIIRCommonFilter() = default;

int FIRIIRCommonFilter::GetTapCount() const { return tap_count_; }

// ---- FIRFilter ----

FIRFilter::FIRFilter() = default;
FIRFilter::~FIRFilter() { Free(); }

// State, kind and count are cleared together, so that no count or kind outlives the state it
// belongs to.
void FIRFilter::Free() {
    state_.reset();
    tap_kind_ = kTapKindNone;
    tap_count_ = 0;
}

// Taps are given back only in the precision they were installed in; asking for the other one fails
// instead of converting. The array must have room for tap_count_ values.
bool FIRFilter::GetTaps64f(double* taps) const {
    if (!state_ || !taps || tap_kind_ != kTapKindDouble) return false;
    return Ok(state_->GetTaps(taps));
}

bool FIRFilter::GetTaps32f(float* taps) const {
    if (!state_ || !taps || tap_kind_ != kTapKindSingle) return false;
    return Ok(state_->GetTaps(taps));
}

bool FIRFilter::Design(bool highpass, float rate, float cutoff, int order,
                       std::unique_ptr<float[]>* tapsOut) {
    Free();
    // The upper bound also keeps order + 1 and the vector size within int.
    if (order < 0 || order > kMaxDesignOrder) return false;
    const int n = TapCountForOrder(order);
    // The cut-off is passed as a fraction of the full sample rate, not of half of it: 40 Hz at 200
    // Hz gives 0.2. The division is done in float and only then widened, so the design sees the
    // float nearest to 0.2.
    const double rfreq = static_cast<double>(cutoff / rate);
    std::vector<double> taps64(n);
    const dsp::Status st = highpass
        ? dsp::FirGenHighpass(rfreq, taps64.data(), n, dsp::Window::kHamming, true)
        : dsp::FirGenLowpass(rfreq, taps64.data(), n, dsp::Window::kHamming, true);
    if (!Ok(st)) return false;
    return InstallDesignedTaps(*this, taps64, tapsOut);
}

bool FIRFilter::DesignHighpass(float rate, float cutoff, int order,
                               std::unique_ptr<float[]>* tapsOut) {
    return Design(true, rate, cutoff, order, tapsOut);
}

bool FIRFilter::DesignLowpass(float rate, float cutoff, int order,
                              std::unique_ptr<float[]>* tapsOut) {
    return Design(false, rate, cutoff, order, tapsOut);
}

// A null delayLine is allowed and goes on to Create as it is; the designs install their taps that
// way.
bool FIRFilter::InitFromTaps64f(const double* taps, int count, const int16_t* delayLine) {
    Free();
    if (!taps || count < 1) return false;
    if (!Ok(dsp::FirState16::Create(taps, count, delayLine, &state_))) return false;
    tap_kind_ = kTapKindDouble;
    tap_count_ = count;
    return true;
}

bool FIRFilter::InitFromTaps32f(const float* taps, int count, const int16_t* delayLine) {
    Free();
    if (!taps || count < 1) return false;
    if (!Ok(dsp::FirState16::Create(taps, count, delayLine, &state_))) return false;
    tap_kind_ = kTapKindSingle;
    tap_count_ = count;
    return true;
}

bool FIRFilter::SetDelayLine(const int16_t* values) {
    if (!state_ || !values) return false;
    return Ok(state_->SetDelayLine(values));
}

// The state lives on between calls. FilterBlock depends on this when its tail pass carries on from
// the main pass without setting a new delay line.
bool FIRFilter::FilterInPlace(int16_t* samples, int count, int scale) {
    if (!state_ || !samples || count < 1) return false;
    return Ok(state_->FilterInPlace(samples, count, scale));
}

bool FIRFilter::Filter(const int16_t* src, int16_t* dst, int count, int scale) {
    if (!state_ || !src || !dst || count < 1) return false;
    return Ok(state_->Filter(src, dst, count, scale));
}

bool FIRFilter::GetDcOffset(int level, int* out) const {
    if (!out) return false;
    // Success without a write: *out keeps what the caller put there, which is why FilterBlock
    // starts its offset at 0.
    if (!state_) return true;
    if (tap_kind_ == kTapKindSingle) {
        std::vector<float> taps(tap_count_);
        if (!GetTaps32f(taps.data())) return true;
        return DcOffsetFromTaps32f(taps.data(), tap_count_, level, out);
    }
    std::vector<double> taps(tap_count_);
    if (!GetTaps64f(taps.data())) return true;
    return DcOffsetFromTaps64f(taps.data(), tap_count_, level, out);
}

int FIRFilter::TapCountForOrder(int order) const { return order + 1; }

// A null count means the installed taps. An empty filter has a count of 0 and so reports order -1.
int FIRFilter::OrderFromTaps(const int* count) const {
    return (count ? *count : tap_count_) - 1;
}

// ---- IIRFilter ----

IIRFilter::IIRFilter() = default;
IIRFilter::~IIRFilter() { Free(); }

void IIRFilter::Free() {
    state_.reset();
    tap_kind_ = kTapKindNone;
    tap_count_ = 0;
}

// Coefficients of a recursive filter are not handed out in either precision; its GetDcOffset works
// without them.
bool IIRFilter::GetTaps64f(double*) const { return false; }
bool IIRFilter::GetTaps32f(float*) const { return false; }

bool IIRFilter::Design(bool highpass, float rate, float cutoff, int order,
                       std::unique_ptr<float[]>* tapsOut) {
    Free();
    if (order < 0 || order > kMaxDesignOrder) return false;
    const int n = TapCountForOrder(order);
    const double rfreq = static_cast<double>(cutoff / rate);
    std::vector<double> taps64(n);
    const dsp::Status st = highpass
        ? dsp::IirGenHighpass(rfreq, 0.0, order, taps64.data(), dsp::IirType::kButterworth)
        : dsp::IirGenLowpass(rfreq, 0.0, order, taps64.data(), dsp::IirType::kButterworth);
    if (!Ok(st)) return false;
    return InstallDesignedTaps(*this, taps64, tapsOut);
}

bool IIRFilter::DesignHighpass(float rate, float cutoff, int order,
                               std::unique_ptr<float[]>* tapsOut) {
    return Design(true, rate, cutoff, order, tapsOut);
}

bool IIRFilter::DesignLowpass(float rate, float cutoff, int order,
                              std::unique_ptr<float[]>* tapsOut) {
    return Design(false, rate, cutoff, order, tapsOut);
}

bool IIRFilter::InitFromTaps64f(const double* taps, int count, const int16_t* delayLine) {
    Free();
    if (!taps || count < 1) return false;
    // Inverse of TapCountForOrder: order 2 takes 2 * 2 + 2 = 6 coefficients, and 6 / 2 - 1 gives 2
    // again.
    const int order = count / 2 - 1;
    std::vector<double> dly;
    // Only the first order values are read, and they are widened because the state takes its delay
    // line in the type of its taps. With order 0 the vector stays empty and Create gets null.
    if (delayLine && order > 0) dly.assign(delayLine, delayLine + order);
    if (!Ok(dsp::IirState16::Create(taps, order, dly.empty() ? nullptr : dly.data(), &state_)))
        return false;
    tap_kind_ = kTapKindDouble;
    tap_count_ = count;
    return true;
}

bool IIRFilter::InitFromTaps32f(const float* taps, int count, const int16_t* delayLine) {
    Free();
    if (!taps || count < 1) return false;
    const int order = count / 2 - 1;
    std::vector<float> dly;
    if (delayLine && order > 0) dly.assign(delayLine, delayLine + order);
    if (!Ok(dsp::IirState16::Create(taps, order, dly.empty() ? nullptr : dly.data(), &state_)))
        return false;
    tap_kind_ = kTapKindSingle;
    tap_count_ = count;
    return true;
}

// Reads as many values as the state's order, far fewer than the tap count that RunFilter pads for.
// They are converted to the precision the state was created with, since the state takes its delay
// line in that type.
bool IIRFilter::SetDelayLine(const int16_t* values) {
    if (!state_ || !values) return false;
    const int order = state_->Order();
    if (tap_kind_ == kTapKindDouble) {
        std::vector<double> dly(values, values + order);
        return Ok(state_->SetDelayLine(dly.data()));
    }
    std::vector<float> dly(values, values + order);
    return Ok(state_->SetDelayLine(dly.data()));
}

// FilterBlock calls this with the first sample it is about to feed, in place of a sample history,
// before it runs a recursive filter.
bool IIRFilter::SetSteadyState(int16_t x) { return state_ && Ok(state_->SetSteadyState(x)); }

bool IIRFilter::FilterInPlace(int16_t* samples, int count, int scale) {
    if (!state_ || !samples || count < 1) return false;
    return Ok(state_->FilterInPlace(samples, count, scale));
}

bool IIRFilter::Filter(const int16_t* src, int16_t* dst, int count, int scale) {
    if (!state_ || !src || !dst || count < 1) return false;
    return Ok(state_->Filter(src, dst, count, scale));
}

// The offset is 0 at every level, so for a recursive filter FilterBlock adds nothing unless it is
// asked to centre on zero, when the offset becomes -level.
bool IIRFilter::GetDcOffset(int, int* out) const {
    if (!out) return false;
    *out = 0;
    return true;
}

int IIRFilter::TapCountForOrder(int order) const { return 2 * order + 2; }

int IIRFilter::OrderFromTaps(const int* count) const {
    return (count ? *count : tap_count_) / 2 - 1;
}

// ---- DC offsets and helpers ----

bool DcOffsetFromTaps32f(const float* taps, int count, int level, int* out) {
    if (!taps || !out) return false;
    // The tap sum is the filter's gain for a constant input, so level - level * sum is what must
    // be added to bring such an input back to its level. For level 1000, a sum of 0 gives 1000.501
    // and so 1000, while a sum of 1 gives 0.501 and so 0.
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) sum += taps[k];
    const float lv = static_cast<float>(level);
    const float v = lv - lv * sum + 0.501f;
    *out = TruncateToInt(v);
    return true;
}

// Same formula as the float version, but summed in double, so a result close to a rounding step
// can come out one apart from it.
bool DcOffsetFromTaps64f(const double* taps, int count, int level, int* out) {
    if (!taps || !out) return false;
    double sum = 0.0;
    for (int k = 0; k < count; ++k) sum += taps[k];
    const double lv = level;
    *out = TruncateToInt(lv - lv * sum + 0.501);
    return true;
}

bool AddConstInPlace16(int16_t value, int16_t* samples, int count) {
    return dsp::Succeeded(dsp::AddC16(value, samples, count));
}

bool AddSamples16(const int16_t* a, const int16_t* b, int16_t* dst, int count) {
    return dsp::Succeeded(dsp::Add16(a, b, dst, count));
}

bool AddSamplesInPlace16(const int16_t* src, int16_t* srcDst, int count) {
    return dsp::Succeeded(dsp::Add16Sfs(src, srcDst, count, 0));
}

bool DivideSamplesByConst16(int16_t* samples, int16_t divisor, int count) {
    return dsp::Succeeded(dsp::DivC16Sfs(divisor, samples, count, 0));
}

bool AbsSamplesInPlace16(int16_t* samples, int count) {
    return dsp::Succeeded(dsp::Abs16(samples, count));
}

bool MedianFilterInPlace32f(float* values, int count, int mask) {
    return dsp::Succeeded(dsp::FilterMedianInPlace(values, count, mask));
}

void InitSignalProcessing() {
    // Every CDigitalSignalFilter constructor comes through here. Threads that arrive together wait
    // until the one initialisation has finished, so none goes on with the library half set up.
    static std::once_flag once;
    std::call_once(once, [] { dsp::Initialize(); });
}
