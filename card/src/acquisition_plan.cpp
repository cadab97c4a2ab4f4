/*
 * Works out how much of a recording to read and where to cut it, in pure arithmetic without
 * touching a card. PlanReading first bounds the sectors and samples, then hands them to PlanParts
 * when the reading is cut into parts. GetDefaultPartHours supplies the part length beforehand when
 * the patient has none. Samples are counted per channel, while sectors hold all channels together.
 */
#include "card/acquisition_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace card {

namespace {
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kSectorBytes = 512;
}  // namespace

bool IsFortyEightHourKind(int kind) { return kind == 1 || kind == 3 || kind == 6 || kind == 8; }

float GetDefaultPartHours(int leadValue, int recordingKind, const SplitSettings& s, int& hoursToRead, int& maxParts) {
    // A channel setting wins over the one for the recording kind. Only the latter changes
    // hoursToRead: -1 makes PlanReading plan by duration.
    if (leadValue == 1 && s.oneChannelHours > 0) return s.oneChannelHours;
    if (leadValue == 3 && s.threeChannelHours > 0) return s.threeChannelHours;
    if (s.r48hHours > 0 && IsFortyEightHourKind(recordingKind)) {
        hoursToRead = -1;
        if (s.r48hHours == 24.0f) maxParts = 2;
        return s.r48hHours;
    }
    return s.splitHours > 0 ? s.splitHours : 48.0f;
}

PartSplit PlanParts(double hours, uint32_t rate, uint64_t recordedSectors, int maxParts, bool twelveLead,
                    uint32_t s, uint64_t samplesToImport) {
    PartSplit p;
    p.samplesToImport = samplesToImport;
    const double n = std::trunc(hours * 3600.0 * rate);
    // Written as a negation so that a NaN length also ends up here.
    if (!(n >= 1) || s == 0 || rate == 0) {
        // Nothing to cut by: one part of everything read.
        p.samplesPerPart = samplesToImport;
        p.sectorsPerPart = recordedSectors;
        p.bytesPerPart = recordedSectors * kSectorBytes;
        p.wholeHours = rate ? static_cast<uint32_t>(samplesToImport / rate / 3600) : 0;
        return p;
    }
    p.samplesPerPart = static_cast<uint64_t>(n);
    // Rounded up, so the sectors of a part hold at least its samples.
    p.sectorsPerPart = (p.samplesPerPart + s - 1) / s;
    p.bytesPerPart = p.sectorsPerPart * kSectorBytes;
    uint64_t count;
    if (recordedSectors % p.sectorsPerPart == 0) {
        count = recordedSectors / p.sectorsPerPart;
    } else {
        const uint64_t whole = recordedSectors / p.sectorsPerPart;
        const double remainder = double(recordedSectors % p.sectorsPerPart) * s / rate;
        // The remainder, in seconds, becomes a part of its own from 20 seconds per 24 recorded
        // hours. At 100 Hz, 100 samples per sector and 24-hour parts, a part is 86400 sectors:
        // 90000 sectors leave 3600 s against about 20.8 s and give two parts, while 86410 leave 10
        // s and give one.
        double threshold = (double(recordedSectors) * s / rate / 3600.0) / 24.0 * 20.0;
        if (twelveLead) threshold = std::max(threshold, 200.0);
        if (std::floor(hours + 0.5) >= 168) threshold = 600;
        count = remainder >= threshold ? whole + 1 : whole;
    }
    if (count == 0) count = 1;
    // A single part drops the short remainder: the 86410 sectors above are cut to 8640000 samples.
    if (count == 1) p.samplesToImport = std::min(p.samplesToImport, p.samplesPerPart);
    if (maxParts > 0 && count > uint64_t(maxParts)) count = uint64_t(maxParts);
    p.partCount = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
    p.wholeHours = static_cast<uint32_t>(p.samplesToImport / rate / 3600);
    return p;
}

ReadingPlan PlanReading(const ReadingPlanInput& in) {
    ReadingPlan plan;
    if (in.rate == 0 || in.channels == 0 || in.samplesPerSector < in.channels) {
        plan.resultCode = 1;
        return plan;
    }
    const uint64_t r = in.rate, c = in.channels, spp = in.samplesPerSector;
    const uint32_t s = in.samplesPerSector / in.channels;
    const int v = in.patientPartHours;
    const double h = v >= 1 ? double(v) : double(in.defaultPartHours);
    // At least 1, as it is a divisor below. With patient hours set it equals them, so that
    // quotient adds exactly one sector.
    const uint64_t hWhole = h >= 1 ? static_cast<uint64_t>(h) : 1;
    uint64_t n = kUnlimited, limit = kUnlimited;
    if (in.hoursToRead >= 0) {
        n = uint64_t(in.hoursToRead) * 3600 * r;
        // The division rounds down, so one more sector covers the rest.
        limit = ((n * c) / spp + 1) * kSectorBytes;
    } else {
        plan.byDuration = true;
        if (v >= 1) {
            n = uint64_t(v) * 3600 * r;
            limit = ((n * c) / spp + uint64_t(v) / hWhole + 1) * kSectorBytes;
        }
    }
    if (in.recordedSectors < 0) {
        plan.resultCode = 2;
        return plan;
    }
    uint64_t recorded = uint64_t(in.recordedSectors);
    if (v >= 1) recorded = std::min(recorded, (n * c) / spp + uint64_t(v) / hWhole + 1);
    plan.recordedSectors = recorded;
    if (recorded == 0) {
        plan.resultCode = 3;
        return plan;
    }
    plan.bytesToRead = std::min(recorded * kSectorBytes, limit);
    // Whole sectors are read, but n cuts surplus samples off the last one. Without a time limit n
    // is the largest integer and changes nothing.
    plan.samplesToImport = std::min(uint64_t(s) * (plan.bytesToRead / kSectorBytes), n);
    if (plan.byDuration || in.severalParts) {
        // Parts of what is read: a length shorter than the recording leaves no empty part.
        const uint64_t read = plan.bytesToRead / kSectorBytes;
        plan.split = PlanParts(h, in.rate, read, in.maxParts, in.twelveLead, s, plan.samplesToImport);
        plan.samplesToImport = plan.split.samplesToImport;
        // Seven days in 48-hour parts are 3 * 48 + 24 = 168 hours, so the fourth part is only 24
        // hours long.
        if (std::trunc(h + 0.501) == 48 && plan.split.partCount == 4 && plan.split.wholeHours == 168)
            plan.split.lastPartSamples = 24ull * 3600 * r;
    } else {
        plan.split.samplesPerPart = plan.samplesToImport;
        plan.split.sectorsPerPart = plan.bytesToRead / kSectorBytes;
        plan.split.bytesPerPart = plan.bytesToRead;
        plan.split.samplesToImport = plan.samplesToImport;
        plan.split.wholeHours = static_cast<uint32_t>(plan.samplesToImport / r / 3600);
    }
    return plan;
}

int CheckResultCode(uint32_t failed, uint32_t checked, bool areaCard) {
    // No checked sectors means no ratio, and this also keeps the division from a zero divisor.
    if (failed == 0 || checked == 0) return 0;
    const float ratio = float(failed) * 100.0f / float(checked);
    if (areaCard && ratio > 90.0f) return 5;
    // Both limits must be passed: 501 failed of 1000 is 50.1 percent and gives 5, while 500 of 600
    // gives 0.
    if (failed > 500 && ratio > 50.0f) return 5;
    return 0;
}

uint32_t SetRecordFilterFlags(uint32_t flags, int notchChoice, bool baseline) {
    // Old filter bits are cleared first, so a changed choice never leaves both notch flags set.
    // Other flags pass through.
    flags &= ~(kRecordFlagNotch50 | kRecordFlagNotch60 | kRecordFlagBaseline);
    if (notchChoice == 1) flags |= kRecordFlagNotch50;
    if (notchChoice == 2) flags |= kRecordFlagNotch60;
    if (baseline) flags |= kRecordFlagBaseline;
    return flags;
}

}  // namespace card
