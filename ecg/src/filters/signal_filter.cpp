#include "ecg/filters/signal_filter.h"

#include <algorithm>
#include <cmath>

namespace {

enum FillMode { kTailReversed, kHeadReversed, kHead };

int TruncateRate(float rate) {
    if (!(rate == rate)) return 0;
    if (rate >= 2147483647.0f) return 2147483647;
    if (rate <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(rate);
}

bool Overlaps(const int16_t* a, const int16_t* b, int len) {
    return a < b + len && b < a + len;
}

}  // namespace

// ---- EdgePaddingBuffer ----

void EdgePaddingBuffer::Reserve(int n) {
    const size_t need = n > 0 ? 2 * static_cast<size_t>(n) : 0;
    if (samples_.size() < need) samples_ = std::vector<int16_t>(need);
}

void EdgePaddingBuffer::Fill(int n, const int16_t* src, int count, bool reserve, int mode) {
    if (reserve) Reserve(n);
    std::fill(samples_.begin(), samples_.end(), int16_t{0});
    if (!src || count <= 0 || n <= 0) return;
    const int two_n = static_cast<int>(std::min<size_t>(2 * static_cast<size_t>(n), samples_.size()));
    const int m = std::min(two_n, count);
    for (int i = 0; i < m; ++i) {
        switch (mode) {
        case kTailReversed: samples_[i] = src[count - 1 - i]; break;
        case kHeadReversed: samples_[two_n - 1 - i] = src[i]; break;
        default: samples_[i] = src[i]; break;
        }
    }
}

void EdgePaddingBuffer::FillTailReversed(int n, const int16_t* src, int count) {
    Fill(n, src, count, true, kTailReversed);
}

void EdgePaddingBuffer::FillHeadReversed(int n, const int16_t* src, int count) {
    Fill(n, src, count, true, kHeadReversed);
}

void EdgePaddingBuffer::FillHead(int n, const int16_t* src, int count) {
    Fill(n, src, count, true, kHead);
}

void EdgePaddingBuffer::FillForDelayLine(const SampleHistory& history, int n, const int16_t* src,
                                         int count) {
    Reserve(n);
    // The delay line is newest first: the history's last sample leads, and without a history
    // the block's own head in order is the block mirrored before its first sample.
    if (history.samples && history.count > 0)
        Fill(n, history.samples, history.count, false, kTailReversed);
    else
        Fill(n, src, count, false, kHead);
}

// ---- CDigitalSignalFilter ----

CDigitalSignalFilter::CDigitalSignalFilter() { InitSignalProcessing(); }

// ---- CDSFilterCommon ----

bool CDSFilterCommon::DesignHighpass(float rate, float cutoff, int order,
                                     std::unique_ptr<float[]>* tapsOut) {
    FIRIIRCommonFilter* inner = GetInnerFilter();
    if (!inner) return false;
    tap_count_ = 0;
    if (!inner->DesignHighpass(rate, cutoff, order, tapsOut)) return false;
    sample_rate_ = TruncateRate(rate);
    tap_count_ = inner->GetTapCount();
    return true;
}

bool CDSFilterCommon::DesignLowpass(float rate, float cutoff, int order,
                                    std::unique_ptr<float[]>* tapsOut) {
    FIRIIRCommonFilter* inner = GetInnerFilter();
    if (!inner) return false;
    tap_count_ = 0;
    if (!inner->DesignLowpass(rate, cutoff, order, tapsOut)) return false;
    sample_rate_ = TruncateRate(rate);
    tap_count_ = inner->GetTapCount();
    return true;
}

bool CDSFilterCommon::RunFilter(int16_t* samples, int16_t* dst, int count,
                                const SampleHistory* history, bool addOffset) {
    FIRIIRCommonFilter* inner = GetInnerFilter();
    if (count <= 0 || !inner || !samples) return false;
    if (history) {
        padding_.FillForDelayLine(*history, tap_count_, samples, count);
        // A filter without a state refuses the delay line and then the filtering as well.
        inner->SetDelayLine(padding_.Data());
    }
    int16_t* out = dst ? dst : samples;
    const bool ok = dst ? inner->Filter(samples, dst, count, 0)
                        : inner->FilterInPlace(samples, count, 0);
    if (ok && addOffset && dc_offset_ != 0)
        AddConstInPlace16(static_cast<int16_t>(dc_offset_), out, count);
    return ok;
}

bool CDSFilterCommon::FilterBlock(const int16_t* src, int16_t* dst, int len, int level,
                                  uint32_t flags) {
    FIRIIRCommonFilter* inner = GetInnerFilter();
    const int n = tap_count_;
    if (!inner || n <= 0 || !src || !dst || len <= 0) return false;
    int offset = 0;
    if (!inner->GetDcOffset(level, &offset)) return false;
    const int d = GetGroupDelay();
    if (d < 0 || d >= n) return false;
    if (flags & kFilterBlockCentreOnZero) offset -= level;
    SetDcOffset(offset);

    // The passes below read the source after writing the destination, so filtering a block
    // onto itself works on a copy of the source.
    const int16_t* in = src;
    if (Overlaps(src, dst, len)) {
        source_copy_.assign(src, src + len);
        in = source_copy_.data();
    }
    int16_t* mutable_in = const_cast<int16_t*>(in);  // only read: RunFilter gets a destination
    // A recursive filter carries its whole past in its state, which holds no samples: it
    // starts from the steady state of the first sample it is given instead.
    auto* recursive = dynamic_cast<IIRFilter*>(inner);
    bool ok = true;
    if (len >= 2 * n) {
        if (recursive) {
            // Run into the block over its mirrored head, so the main pass continues the
            // mirrored extension exactly and no head pass is needed.
            const int m = std::min(n, len);
            work_.assign(static_cast<size_t>(m + d), 0);
            for (int i = 0; i < m; ++i) work_[i] = in[m - 1 - i];
            std::copy(in, in + d, work_.begin() + m);
            ok = recursive->SetSteadyState(work_[0]) && ok;
            ok = inner->FilterInPlace(work_.data(), static_cast<int>(work_.size()), 0) && ok;
            ok = RunFilter(mutable_in + d, dst, len - d, nullptr, true) && ok;
        } else {
            // Main pass, delayed by d so that output i lines up with input i.
            const SampleHistory empty;
            ok = RunFilter(mutable_in + d, dst, len - d, &empty, true) && ok;
        }
        // Tail: carry on over the block's end mirrored.
        padding_.FillTailReversed(n, in, len);
        ok = RunFilter(padding_.Data(), nullptr, 2 * n, nullptr, true) && ok;
        std::copy(padding_.Data(), padding_.Data() + d, dst + len - d);
        if (!recursive) {
            // Head: restart from the block mirrored before its first sample (newest first,
            // so the head in order) and filter its start again.
            padding_.FillHead(n, in, len);
            ok = inner->SetDelayLine(padding_.Data()) && ok;
            padding_.FillHead(n, in, len);
            ok = RunFilter(padding_.Data(), nullptr, 2 * n, nullptr, true) && ok;
            std::copy(padding_.Data() + d, padding_.Data() + d + n, dst);
        }
    } else {
        // Short block: mirrored about both ends inside one zeroed work array.
        work_.assign(static_cast<size_t>(len) + 2 * static_cast<size_t>(n), 0);
        std::copy(in, in + len, work_.begin() + n);
        for (int i = 0; i < std::min(n, len); ++i) {
            work_[n - 1 - i] = in[i];
            work_[n + len + i] = in[len - 1 - i];
        }
        if (recursive) ok = recursive->SetSteadyState(work_[0]) && ok;
        ok = RunFilter(work_.data(), nullptr, len + 2 * n, nullptr, true) && ok;
        std::copy(work_.begin() + n + d, work_.begin() + n + d + len, dst);
    }
    return ok;
}

bool CDSFilterCommon::FilterInPlace(int16_t* samples, int count, const SampleHistory* history) {
    return RunFilter(samples, nullptr, count, history, true);
}

bool CDSFilterCommon::Filter(const int16_t* src, int16_t* dst, int count,
                             const SampleHistory* history) {
    if (!dst) return false;
    return RunFilter(const_cast<int16_t*>(src), dst, count, history, true);
}

bool CDSFilterCommon::Run8(const uint8_t* src, uint8_t* dst, int len,
                           const SampleHistory8* history) {
    if (len <= 0 || !GetInnerFilter() || !src || !dst) return false;
    std::vector<int16_t> wide(src, src + len);
    std::vector<int16_t> hist;
    SampleHistory h16;
    const SampleHistory* hp = nullptr;
    if (history && history->samples) {
        if (history->count > 0) hist.assign(history->samples, history->samples + history->count);
        h16.samples = hist.data();
        h16.count = static_cast<int>(hist.size());
        hp = &h16;
    }
    if (!RunFilter(wide.data(), nullptr, len, hp, false)) return false;
    const int c = dc_offset_ != 0 ? static_cast<int16_t>(dc_offset_) : (centre_8bit_ ? 127 : 0);
    for (int i = 0; i < len; ++i) dst[i] = static_cast<uint8_t>(wide[i] + c);
    return true;
}

bool CDSFilterCommon::Filter8InPlace(uint8_t* bytes, int len, const SampleHistory8* history) {
    return Run8(bytes, bytes, len, history);
}

bool CDSFilterCommon::Filter8(const uint8_t* src, uint8_t* dst, int len,
                              const SampleHistory8* history) {
    return Run8(src, dst, len, history);
}

// ---- CFIRFilter / CIIRFilter ----

CFIRFilter::CFIRFilter() : inner_(std::make_unique<FIRFilter>()) { filter_kind_ = kFilterKindFir; }
CFIRFilter::~CFIRFilter() = default;
int CFIRFilter::GetOrder() const { return inner_->GetTapCount() - 1; }
int CFIRFilter::GetGroupDelay() const { return (inner_->GetTapCount() - 1) / 2; }
FIRIIRCommonFilter* CFIRFilter::GetInnerFilter() const { return inner_.get(); }

CIIRFilter::CIIRFilter() : inner_(std::make_unique<IIRFilter>()) { filter_kind_ = kFilterKindIir; }
CIIRFilter::~CIIRFilter() = default;
int CIIRFilter::GetOrder() const { return 2 * inner_->OrderFromTaps(); }
int CIIRFilter::GetGroupDelay() const { return inner_->OrderFromTaps(); }
FIRIIRCommonFilter* CIIRFilter::GetInnerFilter() const { return inner_.get(); }
