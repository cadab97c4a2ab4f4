// Template groups and class lists, and the RR/HR series of the beat table.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"

namespace {

// One switch serves every reader in the process. BuildTemplateGroups reads it once per build, so a
// change shows only after the next build.
std::atomic<bool> g_statisticsOption{false};

// Template numbers are 16-bit and end at 65535, so numbering from 70000 keeps a derived
// sub-template from colliding with a real one.
constexpr int32_t kFirstSvSubTemplate = 70000;

// A time in ms as stored in the series: 0 .. 2^31 - 1 (a NaN from an unusable rate is 0).
int32_t ToMs(double t) {
    // The negated test also catches NaN. The cap below must come before the cast, because
    // converting an out-of-range double to int32_t is undefined.
    if (!(t > 0.0)) return 0;
    return static_cast<int32_t>(std::min(t, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

int ListOfClass(uint8_t cls) {
    // A class without a list gives -1. Its group still exists, but BuildTemplateGroups puts it in
    // no class list.
    switch (SubclassClassTable[cls]) {
        case beatcode::kClassNormal: return kListNormal;
        case beatcode::kClassVentricular: return kListVentricular;
        case beatcode::kClassPaced: return kListPaced;
        case beatcode::kClass81: return kList81;
        case beatcode::kClass89: return kList89;
        case beatcode::kClassOther: return kList111;
        default: return -1;
    }
}

// The class a template shows for its first beat: the sub-class when the beat's label
// marker asks for it, otherwise the main class.
uint8_t ShownClass(uint8_t code, uint8_t marker) {
    // Markers 127 and 0 select the main class. A sub-class entry of 127 means the code has none,
    // which falls back to the main class as well.
    if (marker != 127 && marker != 0) {
        const uint8_t sub = BeatSubclassTable[code];
        return sub != 127 ? sub : BeatClassTable[code];
    }
    return BeatClassTable[code];
}

}  // namespace

void CECGBeatInfoReader::SetStatisticsOption(bool on) { g_statisticsOption = on; }
bool CECGBeatInfoReader::StatisticsOption() { return g_statisticsOption; }

// rrVersion_ is left alone here: while there are beats, the emptied times_ fails the size check in
// RecomputeRrSeries and forces a new computation.
void CECGBeatInfoReader::ClearDerived() {
    groups_.clear();
    groupOfTemplate_.clear();
    for (auto& l : classLists_) l.clear();
    classSums_.fill(0);
    flags_ = BeatTableFlags{};
    times_.clear();
    rr_.clear();
    hr_.clear();
    listed_.clear();
    saCount_ = 0;
    for (auto& s : stSeries_) s.clear();
    for (auto& e : stEpisodes_) e.clear();
    hasStEpisode_ = false;
    stats_ = BeatStatistics{};
    hourly_ = HourlyStatTable{};
    meanHrFloat_ = -1.0f;
    statsRun_ = false;
    statsStale_ = true;
}

int CECGBeatInfoReader::GroupOfTemplate(uint16_t templateNo) const {
    // The table is either empty or holds 65536 entries, so any 16-bit number is a valid index. -1
    // means the template has no group.
    if (groupOfTemplate_.empty()) return -1;
    return groupOfTemplate_[templateNo];
}

void CECGBeatInfoReader::BuildTemplateGroups() {
    groups_.clear();
    for (auto& l : classLists_) l.clear();
    classSums_.fill(0);
    flags_ = BeatTableFlags{};
    groupOfTemplate_.assign(65536, -1);
    // A merged table drops the lookup altogether, while an empty one keeps it filled with -1.
    // GroupOfTemplate answers -1 in both cases.
    if (merged_ || beats_.empty()) {
        if (merged_) groupOfTemplate_.clear();
        return;
    }
    // Groups come in the order of their first beats, and each lists its beats in ascending order:
    // template numbers 5, 9, 5 give group 0 with beats 0 and 2, and group 1 with beat 1.
    for (size_t i = 0; i < beats_.size(); ++i) {
        const auto& b = beats_[i];
        if (BeatCodeFlags[b.code] & beatcode::kFlagNoTemplate) continue;
        int32_t& g = groupOfTemplate_[b.templateNo];
        if (g < 0) {
            g = static_cast<int32_t>(groups_.size());
            groups_.push_back(TemplateGroup{b.templateNo, {}, 0, static_cast<int32_t>(i)});
        }
        groups_[static_cast<size_t>(g)].beats.push_back(static_cast<int32_t>(i));
    }
    const bool option = StatisticsOption();
    int32_t nextSub = kFirstSvSubTemplate;
    for (auto& g : groups_) {
        // A reference into the beat table: the marker changes below alter the beat itself, not
        // just its group.
        auto& first = beats_[static_cast<size_t>(g.firstBeat)];
        g.cls = ShownClass(first.code, first.labelMarker);
        const int list = ListOfClass(g.cls);
        if (list == kListNormal) {
            std::vector<int32_t> sv;
            for (int32_t b : g.beats)
                if (IsSupraventricularCode(beats_[static_cast<size_t>(b)].code)) sv.push_back(b);
            // A wholly supraventricular group is shown as kS, a mixed one as normal. Either way
            // those beats get a sub-template that names this template as its parent.
            if (!sv.empty()) {
                if (sv.size() == g.beats.size()) {
                    first.labelMarker = beatcode::kS;
                    g.cls = beatcode::kS;
                } else {
                    first.labelMarker = 127;
                    g.cls = beatcode::kClassNormal;
                }
                classLists_[kListSvSub].push_back(TemplateInfo{nextSub++, sv.front(), static_cast<int32_t>(sv.size()),
                                                               beatcode::kClassSvSub, g.templateNo});
                // Without the option the supraventricular beats count in both lists: 3 among 10
                // give 10 normal and 3 in the sub-list. With it the group keeps only the rest,
                // which gives 7 and 3.
                if (option) {
                    std::vector<int32_t> rest;
                    for (int32_t b : g.beats)
                        if (!IsSupraventricularCode(beats_[static_cast<size_t>(b)].code)) rest.push_back(b);
                    g.beats = std::move(rest);
                    if (g.beats.empty()) {
                        // The emptied group stays in groups_ so that the indexes in
                        // groupOfTemplate_ remain right. It only gets no entry in the normal list.
                        g.firstBeat = -1;
                    } else {
                        g.firstBeat = g.beats.front();
                        beats_[static_cast<size_t>(g.firstBeat)].labelMarker = 127;
                        const uint8_t code = beats_[static_cast<size_t>(g.firstBeat)].code;
                        const bool same = std::all_of(g.beats.begin(), g.beats.end(), [&](int32_t b) {
                            return beats_[static_cast<size_t>(b)].code == code;
                        });
                        // ShownClass is given kS and not the beat's own marker, which is now 127
                        // and would pick the main class.
                        g.cls = same ? ShownClass(code, beatcode::kS) : beatcode::kClassNormal;
                    }
                }
            }
            if (!g.beats.empty())
                classLists_[kListNormal].push_back(
                    TemplateInfo{g.templateNo, g.firstBeat, static_cast<int32_t>(g.beats.size()), g.cls, -1});
            continue;
        }
        if (list == kListVentricular) {
            for (int32_t b : g.beats)
                if (beats_[static_cast<size_t>(b)].code == beatcode::kV) flags_.hasVBeat = true;
        }
        if (list >= 0)
            classLists_[static_cast<size_t>(list)].push_back(
                TemplateInfo{g.templateNo, g.firstBeat, static_cast<int32_t>(g.beats.size()), g.cls, -1});
    }
    for (int l = 0; l < kTemplateListCount; ++l)
        for (const auto& t : classLists_[static_cast<size_t>(l)]) classSums_[static_cast<size_t>(l)] += t.beatCount;
    flags_.svSubEmpty = classLists_[kListSvSub].empty();
    flags_.ventricularEmpty = classLists_[kListVentricular].empty();
    flags_.normalEmpty = classLists_[kListNormal].empty();
    flags_.list81Empty = classLists_[kList81].empty();
    flags_.pacedEmpty = classLists_[kListPaced].empty();
    flags_.list89Empty = classLists_[kList89].empty();
    // Sent last, so that a listener finds the lists, sums and flags complete.
    NotifyBeatChange(beatchange::kTemplates, false);
}

// Must use the same formula as RecomputeRrSeries, or a single lookup would disagree with times_.
// At 200 samples per second, position 300 gives 1500 ms before the beat's correction.
int32_t CECGBeatInfoReader::BeatTime(size_t beat) const {
    if (beat >= beats_.size() || !(rate_ > 0.0f)) return 0;
    const double msPerSample = 1000.0 / static_cast<double>(rate_);
    double t = static_cast<double>(beats_[beat].position) * msPerSample + beats_[beat].timeCorrection;
    // ToMs truncates, so this addition rounds the first beat's time: 7.5 ms becomes 8 here but 7
    // for a later beat.
    if (beat == 0) t += 0.501;
    return ToMs(t);
}

bool CECGBeatInfoReader::RecomputeRrSeries() {
    if (!loaded_) return false;
    if (rrVersion_ == dataVersion_ && times_.size() == beats_.size()) return true;
    const size_t n = beats_.size();
    times_.resize(n);
    rr_.assign(n, -1);
    hr_.assign(n, -1.0f);
    listed_.clear();
    listed_.reserve(n + 1);
    saCount_ = 0;
    if (rate_ > 0.0f) {
        const double msPerSample = 1000.0 / static_cast<double>(rate_);
        for (size_t b = 0; b < n; ++b) {
            double t = static_cast<double>(beats_[b].position) * msPerSample + beats_[b].timeCorrection;
            if (b == 0) t += 0.501;
            times_[b] = ToMs(t);
        }
    } else {
        // With all times 0 a measured RR comes out as 0, not -1, while the HR stays -1 because no
        // span is positive.
        std::fill(times_.begin(), times_.end(), 0);
    }

    // Listed entries; `measure` says which get an RR from the entry before (an ordinary
    // beat that does not follow a break).
    std::vector<uint8_t> measure;
    measure.reserve(n);
    size_t i = 0;
    while (i < n && (BeatCodeFlags[beats_[i].code] & beatcode::kFlagNoTemplate)) ++i;
    bool breakPending = false;
    for (; i < n; ++i) {
        const uint8_t code = beats_[i].code;
        const uint8_t f = BeatCodeFlags[code];
        if (f & beatcode::kFlagNoRr) {
            // A stepped-over beat is neither listed nor a break, so the RR bridges it: ordinary
            // beats at 1000 and 1800 ms with one such beat between them give 800 ms.
            if (f & beatcode::kFlagStepOver) {
                if (code == beatcode::kSa) ++saCount_;
                continue;
            }
            // A break is listed without an RR, and the next ordinary beat gets none either, so no
            // interval starts or ends at a break.
            listed_.push_back(ListedBeat{code, static_cast<int32_t>(i), true});
            measure.push_back(0);
            breakPending = true;
            continue;
        }
        listed_.push_back(ListedBeat{code, static_cast<int32_t>(i), false});
        measure.push_back(breakPending ? 0 : 1);
        breakPending = false;
    }
    const size_t m = listed_.size();
    auto beatOf = [&](size_t k) { return static_cast<size_t>(listed_[k].beat); };
    for (size_t k = 1; k < m; ++k) {
        if (!measure[k]) continue;
        const int32_t d = times_[beatOf(k)] - times_[beatOf(k - 1)];
        // The RR is stored at the beat that ends the interval. Times that run backwards give -1,
        // which also splits the HR run.
        rr_[beatOf(k)] = d < 0 ? -1 : d;
    }
    // 8-beat averaged HR over runs of valid RRs; a run shorter than 9 gives none.
    size_t runStart = 0, runLen = 0;
    auto closeRun = [&]() {
        if (runLen >= 9) {
            // The window reaches four entries to each side, so it spans eight intervals, and
            // 480000 is 8 times 60000: a span of 6400 ms gives 75 per minute. A run of nine
            // entries yields one value, at its fifth.
            for (size_t k = runStart + 4; k + 4 < runStart + runLen; ++k) {
                const int32_t span = times_[beatOf(k + 4)] - times_[beatOf(k - 4)];
                hr_[beatOf(k)] = span > 0 ? 480000.0f / static_cast<float>(span) : -1.0f;
            }
        }
        runLen = 0;
    };
    // The extra step at k == m closes a run that reaches the last entry.
    for (size_t k = 0; k <= m; ++k) {
        if (k < m && rr_[beatOf(k)] != -1) {
            if (runLen == 0) runStart = k;
            ++runLen;
        } else {
            closeRun();
        }
    }
    flags_.hasLongRr = false;
    for (size_t k = 1; k < m; ++k)
        if (rr_[beatOf(k)] >= statParams_.pause) {
            flags_.hasLongRr = true;
            break;
        }
    // Stamped before the callback, so a listener that asks for the series again gets the finished
    // one and does not start another computation.
    rrVersion_ = dataVersion_;
    statsStale_ = true;
    Callback(beatchange::kCodeRrSeries);
    return true;
}

bool CECGBeatInfoReader::GetHrExtremes(HrExtremes& out) {
    out = HrExtremes{};
    if (!loaded_ || !RecomputeRrSeries() || hr_.empty()) return false;
    int minBeat = -1, maxBeat = -1;
    for (size_t i = 0; i < hr_.size(); ++i) {
        const float h = hr_[i];
        if (h == -1.0f) continue;
        // The strict comparisons keep the earliest beat among equal rates.
        if (maxBeat < 0 || h > hr_[static_cast<size_t>(maxBeat)]) maxBeat = static_cast<int>(i);
        if (minBeat < 0 || h < hr_[static_cast<size_t>(minBeat)]) minBeat = static_cast<int>(i);
    }
    if (maxBeat >= 0) {
        out.maxTime = times_[static_cast<size_t>(maxBeat)];
        out.maxHr = hr_[static_cast<size_t>(maxBeat)];
    }
    if (minBeat >= 0) {
        out.minTime = times_[static_cast<size_t>(minBeat)];
        out.minHr = hr_[static_cast<size_t>(minBeat)];
    }
    // A time of 0 counts as not found, so one extreme with a non-zero time is enough for success.
    return out.minTime != 0 || out.maxTime != 0;
}

int CECGBeatInfoReader::FirstRrBeat() const {
    for (size_t i = 0; i < beats_.size(); ++i)
        if (!(BeatCodeFlags[beats_[i].code] & beatcode::kFlagNoRr)) return static_cast<int>(i);
    return -1;
}

int32_t CECGBeatInfoReader::FirstBeatDisplayOffset() const {
    const int b = FirstRrBeat();
    if (b < 0 || !(rate_ > 0.0f)) return 1;
    const double t = static_cast<double>(beats_[static_cast<size_t>(b)].position) * 1000.0 / static_cast<double>(rate_);
    auto ms = static_cast<int32_t>(std::min(t, static_cast<double>(std::numeric_limits<int32_t>::max())));
    // The offset lies 400 ms before the beat as long as that leaves at least 1: 1000 gives 600 and
    // 401 gives 1, but 400 stays 400.
    return ms >= 401 ? ms - 400 : ms;
}
