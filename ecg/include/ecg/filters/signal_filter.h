// The program's signal filter family over the filter engine: the abstract
// CDigitalSignalFilter, the block-filtering CDSFilterCommon (DC-offset correction, group-delay
// compensation, mirrored padding at block edges) and the general CFIRFilter and CIIRFilter.
// Failure is a false result. The destructors are not virtual: owners destroy the concrete
// class they made, so the abstract bases keep theirs protected.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ecg/filters/filter_engine.h"

// The samples that precede a block.
struct SampleHistory {
    const int16_t* samples = nullptr;
    int count = 0;
};
struct SampleHistory8 {
    const uint8_t* samples = nullptr;
    int count = 0;
};

// A reusable block of 16-bit samples for padding block edges and building delay lines. Every
// fill zeroes the whole block first, then copies min(2n, count) samples.
class EdgePaddingBuffer {
public:
    // Capacity at least 2n; contents are not kept; the capacity never shrinks.
    void Reserve(int n);
    // buffer[i] = src[count - 1 - i]
    void FillTailReversed(int n, const int16_t* src, int count);
    // buffer[2n - 1 - i] = src[i]
    void FillHeadReversed(int n, const int16_t* src, int count);
    // buffer[i] = src[i]
    void FillHead(int n, const int16_t* src, int count);
    // From the history (newest first) when it has samples, else from the block's head.
    void FillForDelayLine(const SampleHistory& history, int n, const int16_t* src, int count);

    int16_t* Data() { return samples_.data(); }
    int Capacity() const { return static_cast<int>(samples_.size()); }

private:
    void Fill(int n, const int16_t* src, int count, bool reserve, int mode);
    std::vector<int16_t> samples_;
};

// FilterBlock flag: centre the output on 0 instead of on the level.
inline constexpr uint32_t kFilterBlockCentreOnZero = 1;

inline constexpr int kFilterKindNone = 0;
inline constexpr int kFilterKindFir = 1;
inline constexpr int kFilterKindIir = 2;

class CDigitalSignalFilter {
public:
    virtual int GetOrder() const { return 0; }
    virtual int GetGroupDelay() const = 0;
    virtual bool SetSampleRate(int rate) = 0;
    // Filters len samples with mirrored edges so that output i lines up with input i; the
    // output is centred on level, or on 0 with kFilterBlockCentreOnZero.
    virtual bool FilterBlock(const int16_t*, int16_t*, int, int, uint32_t) { return false; }
    virtual bool Filter8InPlace(uint8_t*, int, const SampleHistory8*) { return false; }
    virtual bool FilterInPlace(int16_t*, int, const SampleHistory*) { return false; }
    virtual bool Filter8(const uint8_t* src, uint8_t* dst, int len,
                         const SampleHistory8* history) = 0;
    virtual bool Filter(const int16_t* src, int16_t* dst, int count,
                        const SampleHistory* history) = 0;
    virtual bool GetDcOffset(int, int*) const { return false; }

    int GetSampleRate() const { return sample_rate_; }
    int32_t GetStoredDcOffset() const { return dc_offset_; }
    int GetFilterKind() const { return filter_kind_; }

protected:
    CDigitalSignalFilter();
    ~CDigitalSignalFilter() = default;
    CDigitalSignalFilter(const CDigitalSignalFilter&) = delete;
    CDigitalSignalFilter& operator=(const CDigitalSignalFilter&) = delete;

    int32_t sample_rate_ = 0;
    int32_t dc_offset_ = 0;      // used as a 16-bit value
    uint8_t centre_8bit_ = 0;    // centre 8-bit output on 127 while the offset is 0
    int32_t filter_kind_ = kFilterKindNone;
};

class CDSFilterCommon : public CDigitalSignalFilter {
public:
    int GetOrder() const override = 0;
    int GetGroupDelay() const override = 0;
    bool SetSampleRate(int) override { return false; }
    bool FilterBlock(const int16_t* src, int16_t* dst, int len, int level,
                     uint32_t flags) override;
    bool Filter8InPlace(uint8_t* bytes, int len, const SampleHistory8* history) override;
    bool FilterInPlace(int16_t* samples, int count, const SampleHistory* history) override;
    bool Filter8(const uint8_t* src, uint8_t* dst, int len,
                 const SampleHistory8* history) override;
    bool Filter(const int16_t* src, int16_t* dst, int count,
                const SampleHistory* history) override;
    bool GetDcOffset(int, int*) const override { return false; }

    virtual FIRIIRCommonFilter* GetInnerFilter() const = 0;
    // Filters samples in place, or into dst when given; with a history the inner delay line is
    // rebuilt from it first; adds the stored DC offset (saturating) when asked and not 0.
    virtual bool RunFilter(int16_t* samples, int16_t* dst, int count,
                           const SampleHistory* history, bool addOffset);
    virtual bool DesignHighpass(float rate, float cutoff, int order,
                                std::unique_ptr<float[]>* tapsOut);
    virtual bool DesignLowpass(float rate, float cutoff, int order,
                               std::unique_ptr<float[]>* tapsOut);

    void SetDcOffset(int32_t offset) { dc_offset_ = offset; }
    int GetTapCount() const { return tap_count_; }

protected:
    CDSFilterCommon() = default;
    ~CDSFilterCommon() = default;

    int32_t tap_count_ = 0;
    EdgePaddingBuffer padding_;

private:
    bool Run8(const uint8_t* src, uint8_t* dst, int len, const SampleHistory8* history);
    std::vector<int16_t> work_;
    std::vector<int16_t> source_copy_;
};

class CFIRFilter : public CDSFilterCommon {
public:
    CFIRFilter();
    ~CFIRFilter();

    int GetOrder() const override;
    int GetGroupDelay() const override;
    FIRIIRCommonFilter* GetInnerFilter() const override;

protected:
    std::unique_ptr<FIRFilter> inner_;
};

class CIIRFilter : public CDSFilterCommon {
public:
    CIIRFilter();
    ~CIIRFilter();

    int GetOrder() const override;
    int GetGroupDelay() const override;
    FIRIIRCommonFilter* GetInnerFilter() const override;

protected:
    std::unique_ptr<IIRFilter> inner_;
};
