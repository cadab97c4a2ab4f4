// The filter engine: FIR and IIR filter objects over the signal-processing engine, filter
// design, DC offsets and the 16-bit vector helpers. Every operation reports failure by a false
// result; nothing here throws except the allocator.
#pragma once

#include <cstdint>
#include <memory>

namespace dsp {
class FirState16;
class IirState16;
}  // namespace dsp

// Tap kinds of a filter state.
inline constexpr uint32_t kTapKindNone = 0;
inline constexpr uint32_t kTapKindDouble = 1;
inline constexpr uint32_t kTapKindSingle = 2;

// A FIR or IIR state on 16-bit samples. FIR taps are the impulse response h[0..n-1]; IIR taps
// are order+1 numerator then order+1 denominator coefficients (2*order+2 taps). The state
// exists exactly when the tap kind and count are not 0.
class FIRIIRCommonFilter {
public:
    virtual ~FIRIIRCommonFilter();

    virtual void Free() = 0;
    virtual int GetTapCount() const;
    virtual bool GetTaps64f(double* taps) const = 0;
    virtual bool GetTaps32f(float* taps) const = 0;
    // rate and cutoff in Hz; tapsOut, when given, receives the designed single-precision taps
    // (TapCountForOrder(order) of them).
    virtual bool DesignHighpass(float rate, float cutoff, int order,
                                std::unique_ptr<float[]>* tapsOut) = 0;
    virtual bool DesignLowpass(float rate, float cutoff, int order,
                               std::unique_ptr<float[]>* tapsOut) = 0;
    // A null delay line means zeros (FIR: tap-count values newest first; IIR: order values).
    virtual bool InitFromTaps64f(const double* taps, int count, const int16_t* delayLine) = 0;
    virtual bool InitFromTaps32f(const float* taps, int count, const int16_t* delayLine) = 0;
    virtual bool SetDelayLine(const int16_t* values) = 0;
    virtual bool FilterInPlace(int16_t* samples, int count, int scale) = 0;
    virtual bool Filter(const int16_t* src, int16_t* dst, int count, int scale) = 0;
    // The amount that brings a constant input at level back to level after this filter.
    virtual bool GetDcOffset(int level, int* out) const = 0;
    virtual int TapCountForOrder(int order) const = 0;
    // From the given tap count, or from the stored one when none is given.
    virtual int OrderFromTaps(const int* count = nullptr) const = 0;

    uint32_t GetTapKind() const { return tap_kind_; }

protected:
    uint32_t tap_kind_ = kTapKindNone;
    int32_t tap_count_ = 0;
};

class FIRFilter : public FIRIIRCommonFilter {
public:
    FIRFilter();
    ~FIRFilter() override;

    void Free() override;
    bool GetTaps64f(double* taps) const override;
    bool GetTaps32f(float* taps) const override;
    bool DesignHighpass(float rate, float cutoff, int order,
                        std::unique_ptr<float[]>* tapsOut) override;
    bool DesignLowpass(float rate, float cutoff, int order,
                       std::unique_ptr<float[]>* tapsOut) override;
    bool InitFromTaps64f(const double* taps, int count, const int16_t* delayLine) override;
    bool InitFromTaps32f(const float* taps, int count, const int16_t* delayLine) override;
    bool SetDelayLine(const int16_t* values) override;
    bool FilterInPlace(int16_t* samples, int count, int scale) override;
    bool Filter(const int16_t* src, int16_t* dst, int count, int scale) override;
    bool GetDcOffset(int level, int* out) const override;
    int TapCountForOrder(int order) const override;
    int OrderFromTaps(const int* count = nullptr) const override;

private:
    bool Design(bool highpass, float rate, float cutoff, int order,
                std::unique_ptr<float[]>* tapsOut);
    std::unique_ptr<dsp::FirState16> state_;
};

class IIRFilter : public FIRIIRCommonFilter {
public:
    IIRFilter();
    ~IIRFilter() override;

    void Free() override;
    bool GetTaps64f(double* taps) const override;  // always false
    bool GetTaps32f(float* taps) const override;   // always false
    bool DesignHighpass(float rate, float cutoff, int order,
                        std::unique_ptr<float[]>* tapsOut) override;
    bool DesignLowpass(float rate, float cutoff, int order,
                       std::unique_ptr<float[]>* tapsOut) override;
    bool InitFromTaps64f(const double* taps, int count, const int16_t* delayLine) override;
    bool InitFromTaps32f(const float* taps, int count, const int16_t* delayLine) override;
    bool SetDelayLine(const int16_t* values) override;
    // The state after a long run of the constant input x (see dsp::IirState16).
    bool SetSteadyState(int16_t x);
    bool FilterInPlace(int16_t* samples, int count, int scale) override;
    bool Filter(const int16_t* src, int16_t* dst, int count, int scale) override;
    bool GetDcOffset(int level, int* out) const override;  // 0
    int TapCountForOrder(int order) const override;
    int OrderFromTaps(const int* count = nullptr) const override;

private:
    bool Design(bool highpass, float rate, float cutoff, int order,
                std::unique_ptr<float[]>* tapsOut);
    std::unique_ptr<dsp::IirState16> state_;
};

// out = truncate-toward-zero(level - level * sum + 0.501), the sum taken in the taps' own
// precision (and the whole expression in it). False only for a null pointer.
bool DcOffsetFromTaps32f(const float* taps, int count, int level, int* out);
bool DcOffsetFromTaps64f(const double* taps, int count, int level, int* out);

// One-line helpers over the engine's vector operations; true when the engine reports no
// error. Integer results saturate to 16 bits.
bool AddConstInPlace16(int16_t value, int16_t* samples, int count);
bool AddSamples16(const int16_t* a, const int16_t* b, int16_t* dst, int count);
bool AddSamplesInPlace16(const int16_t* src, int16_t* srcDst, int count);
bool DivideSamplesByConst16(int16_t* samples, int16_t divisor, int count);
bool AbsSamplesInPlace16(int16_t* samples, int count);
bool MedianFilterInPlace32f(float* values, int count, int mask);

// Prepares the engine once per process; later calls do nothing.
void InitSignalProcessing();
