// The statistics pass over the whole beat table, the hourly table and the automatic-sample
// candidates.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "os/clock.h"

namespace {

constexpr uint8_t kEndCode = beatcode::kEnd;

// Rounds by truncation, so it suits non-negative values. The extra thousandth lifts values just
// under a half: 71.4995 gives 72.
int32_t RoundHr(double v) { return static_cast<int32_t>(v + 0.501); }

// Summed durations of a damaged table can pass 32 bits: they stop at the largest value.
int32_t SaturatedMs(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// Used by the pattern search only; these codes count as the normal beat between ectopic ones.
bool IsNormalForPattern(uint8_t code) {
    return code == beatcode::kN || code == beatcode::kAfSmall || code == beatcode::kAF;
}

}  // namespace

void CECGBeatInfoReader::SetHrFilter(bool on, float low, float high) {
    // Setting the same values again leaves the stored statistics valid; a real change forces the
    // next ComputeRangeStatistics to run the whole pass.
    if (statParams_.hrFilter != on || statParams_.hrLow != low || statParams_.hrHigh != high) statsStale_ = true;
    statParams_.hrFilter = on;
    statParams_.hrLow = low;
    statParams_.hrHigh = high;
}

// The window reaches windowMs to each side: 60000 with 5000 looks from 55 s to 65 s. A true result
// means that a beat was found; hr can still be -1 when that beat has no heart rate.
bool CECGBeatInfoReader::GetHeartRateAt(int32_t timeMs, int32_t windowMs, float& hr) {
    hr = -1.0f;
    if (!loaded_ || beats_.empty() || !(rate_ > 0.0f) || !RecomputeRrSeries()) return false;
    // The sum is formed as a double because two 32-bit times could overflow.
    const int64_t from = SamplesFromMs(static_cast<double>(timeMs) - windowMs, rate_);
    const int64_t to = SamplesFromMs(static_cast<double>(timeMs) + windowMs, rate_);
    int first = 0, last = 0;
    if (!GetBeatRange(from, to, first, last)) return false;
    const int64_t middle = from + (to - from) / 2;
    int best = -1;
    int64_t bestDist = 0;
    for (int i = first; i <= last; ++i) {
        const int64_t d = std::llabs(static_cast<int64_t>(beats_[static_cast<size_t>(i)].position) - middle);
        // The strict comparison keeps the earlier beat when two are equally near.
        if (best < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    if (best < 0) return false;
    hr = hr_[static_cast<size_t>(best)];
    return true;
}

// Clears the old results, walks the listed beats once, searches them for patterns, then derives
// totals and means. Many later figures are read from earlier ones, so the steps cannot be
// reordered freely. recordStart is in seconds and fixes how the hourly columns line up with the
// clock.
bool CECGBeatInfoReader::ComputeRangeStatistics(int64_t recordStart, AutoSampleSettings* collector) {
    if (!loaded_) return false;
    if (collector) collector->ResetCollection();
    // Stored results are reused only without a collector, since a collector has just been emptied
    // and must be filled again.
    if (!collector && statsRun_ && !statsStale_ && recordStart == lastStatsStart_) return true;
    using H = HourlyStatTable;
    const auto& P = statParams_;

    // 1. Preparation.
    {
        // The ST results survive the reset because they come from AnalyseStChannels, which runs
        // again below only when the data version has moved on.
        const auto keepSt = stats_.st;
        stats_ = BeatStatistics{};
        stats_.st = keepSt;
    }
    meanHrFloat_ = -1.0f;
    for (auto& l : vRunLists_) l.clear();
    for (auto& l : sRunLists_) l.clear();
    for (auto& l : longRrBins_) l.clear();
    for (auto& l : tachyBins_) l.clear();
    for (auto& l : bradyBins_) l.clear();
    vRuns_.clear();
    sRuns_.clear();
    fastestVRun_ = fastestSRun_ = -1;
    tachyLongestEp_ = bradyLongestEp_ = EpisodeRecord{};
    const int rrBefore = rrVersion_;
    if (!RecomputeRrSeries()) return false;
    if (channelVersion_ != dataVersion_) AnalyseStChannels(false, false);
    // When the RR series was not rebuilt, the listed entries stay in place and only their code
    // copies are refreshed from the beat table.
    if (rrBefore == rrVersion_)
        for (auto& e : listed_) e.code = beats_[static_cast<size_t>(e.beat)].code;
    for (auto& b : beats_) b.statMark = 0;
    markedBeats_.clear();

    // 10 (set-up): the hourly table, aligned to clock hours.
    hourly_ = HourlyStatTable{};
    {
        const std::tm tm = os::LocalTime(static_cast<time_t>(recordStart));
        // A start at 10:20:30 gives an offset of 1230 s, so the first column covers only the rest
        // of that clock hour.
        hourly_.startOffset = tm.tm_min * 60 + tm.tm_sec;
        const int64_t duration = times_.empty() ? 0 : std::max<int32_t>(times_.back(), 0) / 1000;
        const int64_t span = hourly_.startOffset + duration;
        // Rounds up to whole columns. With an offset of 1230 s and two hours of data, the span of
        // 8430 s touches three clock hours and gives 3.
        hourly_.hourCount = static_cast<int>(std::min<int64_t>((span + 3599) / 3600, H::kHours));
        // A recording whose beats all lie at its first instant still has its first hour.
        if (hourly_.hourCount == 0 && !listed_.empty()) hourly_.hourCount = 1;
        // A start value above any real rate, so that the minimum works. Columns where it remains
        // are turned into -1 at the end.
        for (int c = 0; c < H::kColumns; ++c) hourly_.At(H::kMinHr, c) = 10000;
    }
    auto columnOf = [&](int32_t time) {
        // With an offset of 1230 s, a beat at 2400000 ms gives 3630 / 3600 = 1, the second column.
        // The time of the end entry lies far past the last hour and falls into the outside column.
        const int64_t h = (static_cast<int64_t>(time) / 1000 + hourly_.startOffset) / 3600;
        return (h < 0 || h >= H::kHours) ? H::kOutside : static_cast<int>(h);
    };

    const size_t m = listed_.size();
    const size_t count = beats_.size();
    struct Entry {
        uint8_t code;
        int32_t beat;
        bool brk;
        int32_t rr, time;
        float hr;
    };
    // Past the last listed beat the walk sees end entries (code 207, no RR, no HR).
    auto entry = [&](size_t k) -> Entry {
        if (k >= m) return Entry{kEndCode, static_cast<int32_t>(count), true, -1, std::numeric_limits<int32_t>::max(), -1.0f};
        // k counts listed entries, while e.beat is the index in the beat table. The RR, time and
        // HR arrays go by the latter, so the two must not be mixed.
        const auto& e = listed_[k];
        const auto b = static_cast<size_t>(e.beat);
        return Entry{e.code, e.beat, e.brk, rr_[b], times_[b], hr_[b]};
    };
    // The HR filter leaves out beats whose HR lies outside its limits; a beat without an HR
    // is not outside them.
    auto usable = [&](float hr) { return !P.hrFilter || hr == -1.0f || (hr >= P.hrLow && hr <= P.hrHigh); };

    int64_t rrSum = 0, rrCount = 0, nnSum = 0, nnCount = 0, listedBeats = 0;
    int32_t longestPauseRr = 0;
    std::array<int32_t, 300> pacedHist{};
    int maxHrEntry = -1, minHrEntry = -1;
    float maxHrSeen = 0, minHrSeen = 0;
    float vSlowest = 0, sSlowest = 0;

    // A run in progress. A length of 0 means none is open, and first is a number of a listed
    // entry, not a beat index.
    struct RunState {
        int32_t len = 0;
        size_t first = 0;
        int32_t lastTime = 0;
    } vRun, sRun;
    // Closes a run and files it by length: one beat is a single, two are a pair, three or more a
    // run. Calling it without an open run does nothing, so the walk can call it for every other
    // beat.
    auto endRun = [&](RunState& st, bool ventricular) {
        if (st.len == 0) return;
        const Entry f = entry(st.first);
        // The whole run counts in the hour of its first beat, even if it crosses into the next.
        // Its first beat also goes into a list chosen by length, where list 10 takes all runs of
        // ten or more.
        const int col = columnOf(f.time);
        (ventricular ? vRunLists_ : sRunLists_)[static_cast<size_t>(std::min(st.len, 10))].push_back(f.beat);
        RunStatistics& rs = ventricular ? stats_.v : stats_.s;
        if (st.len == 1) {
            ++rs.singles;
            hourly_.At(ventricular ? H::kVSingles : H::kSSingles, col) += 1;
        } else if (st.len == 2) {
            ++rs.pairs;
            hourly_.At(ventricular ? H::kVCouplets : H::kSPairs, col) += 1;
        } else {
            hourly_.At(ventricular ? H::kVRuns : H::kSRuns, col) += 1;
            // The span runs from the first to the last beat, so a run has one interval fewer than
            // beats: 4 beats over 1500 ms give 3 * 60000 / 1500 = 120.
            const int64_t span = static_cast<int64_t>(st.lastTime) - f.time;
            // Repeated positions give no span: such a run has no rate.
            const float rate = span > 0 ? static_cast<float>((st.len - 1) * 60000.0 / static_cast<double>(span)) : 0.0f;
            // A damaged table (many beats at one position) may give any rate: keep it in range.
            const int32_t rounded = static_cast<int32_t>(std::min(rate, 1.0e9f) + 0.5f);
            auto& runs = ventricular ? vRuns_ : sRuns_;
            int32_t& fastest = ventricular ? fastestVRun_ : fastestSRun_;
            float& slowest = ventricular ? vSlowest : sSlowest;
            ++rs.runs;
            rs.runBeats += st.len;
            if (st.len > rs.longest) {
                rs.longest = st.len;
                rs.longestTime = f.time;
                rs.longestRate = rounded;
            }
            if (span > 0) {
                if (fastest < 0 || rate > runs[static_cast<size_t>(fastest)].rate) {
                    // The size before push_back is the index this run is about to get, so the
                    // append must stay below.
                    fastest = static_cast<int32_t>(runs.size());
                    rs.fastestRate = rounded;
                    rs.fastestTime = f.time;
                    rs.fastestLength = st.len;
                }
                // A slowest rate of 0 means that no run has been measured yet; a run with a span
                // always has a rate above 0.
                if (slowest == 0 || rate < slowest) {
                    slowest = rate;
                    rs.slowestRate = rounded;
                    rs.slowestTime = f.time;
                }
            }
            runs.push_back(RunRecord{f.beat, st.len, rate});
        }
        st.len = 0;
    };

    // Tachycardia and bradycardia episodes.
    struct Episode {
        bool open = false, pending = false;
        int32_t startTime = 0, lastTime = 0, endTime = 0, beats = 0;
        int64_t duration = 0;
        float extremeHr = 0;
        int32_t extremeBeat = 0, extremeTime = 0;
    } tachy, brady;
    auto finalize = [&](Episode& ep, bool isTachy) {
        if (!ep.pending) return;
        ep.pending = false;
        // Values outside the bins go to the first or last one. With a start of 40 and a width of
        // 10, an extreme of 67 falls into bin 2.
        const int bin = std::clamp(static_cast<int>((ep.extremeHr - static_cast<float>(P.episodeBinStart)) / static_cast<float>(P.episodeBinWidth)), 0, 9);
        (isTachy ? tachyBins_ : bradyBins_)[static_cast<size_t>(bin)].push_back(ep.extremeBeat);
        int32_t& episodes = isTachy ? stats_.tachyEpisodes : stats_.bradyEpisodes;
        int32_t& total = isTachy ? stats_.tachyDuration : stats_.bradyDuration;
        int32_t& longest = isTachy ? stats_.tachyLongest : stats_.bradyLongest;
        int32_t& longestTime = isTachy ? stats_.tachyLongestTime : stats_.bradyLongestTime;
        ++episodes;
        total = SaturatedMs(total + ep.duration);
        // The longest episode is the one with the most beats, not the one with the longest
        // duration; among equals the first stays.
        if (ep.beats > longest) {
            longest = ep.beats;
            longestTime = ep.startTime;
            (isTachy ? tachyLongestEp_ : bradyLongestEp_) =
                EpisodeRecord{ep.startTime, ep.beats, ep.extremeBeat, ep.extremeTime, ep.extremeHr};
        }
    };
    auto episodeStep = [&](Episode& ep, bool isTachy, const Entry& e) {
        const bool valid = e.hr != -1.0f;
        // A rate equal to the limit is a tachycardia beat, but not a bradycardia one.
        const bool inRange = valid && (isTachy ? e.hr >= static_cast<float>(P.tachyRate) : e.hr < static_cast<float>(P.bradyRate));
        auto add = [&]() {
            ++ep.beats;
            if (e.rr != -1) ep.duration += e.rr;
            ep.lastTime = e.time;
        };
        if (inRange) {
            if (!ep.open) {
                // The gap runs from the last counted beat of the pending episode. When it is short
                // enough, beats, duration and extreme carry on; the gap itself is not added to the
                // duration.
                if (ep.pending && static_cast<int64_t>(e.time) - ep.endTime < P.episodeMergeGap) {
                    ep.pending = false;  // the previous episode continues
                } else {
                    // The pending episode must be counted before its fields are overwritten.
                    // Without one the call does nothing.
                    finalize(ep, isTachy);
                    ep.startTime = e.time;
                    ep.beats = 0;
                    ep.duration = 0;
                    ep.extremeHr = e.hr;
                    ep.extremeBeat = e.beat;
                    ep.extremeTime = e.time;
                }
                ep.open = true;
            }
            add();
            if (isTachy ? e.hr > ep.extremeHr : e.hr < ep.extremeHr) {
                ep.extremeHr = e.hr;
                ep.extremeBeat = e.beat;
                ep.extremeTime = e.time;
            }
        } else if (valid) {
            // Only a valid rate out of range ends an episode. The end time is that of the last
            // beat counted in, not of the beat that ended it.
            if (ep.open) {
                ep.open = false;
                ep.pending = true;
                ep.endTime = ep.lastTime;
            }
        } else if (ep.open && e.rr != -1 &&
                   (isTachy ? e.rr <= 60000 / P.tachyRate : e.rr > 60000 / P.bradyRate)) {
            // A beat without a heart rate joins an open episode when its own RR fits: at a
            // tachycardia rate of 100 that is 600 ms or less. Otherwise it is passed over and the
            // episode stays open.
            add();
        }
    };

    // The previous merged code starts as the end code, so the first beat can form neither a normal
    // nor a paced pair.
    uint8_t p = kEndCode;
    int32_t nRunOfN = 0;
    // Takes one step more than there are entries. The end entry lets a run that reaches the last
    // beat be closed by endRun; the sentinel tests keep it out of the figures per beat.
    for (size_t k = 0; k <= m; ++k) {
        const Entry e = entry(k);
        const uint8_t c = BeatCodeMergeTable[e.code];
        const bool sentinel = k == m;
        // 2. Beats and hours.
        const int col = columnOf(e.time);
        // An entry with a break is not counted as a beat and gives the hour neither HR nor RR, but
        // the steps below still look at its code and RR.
        if (!sentinel && !e.brk) {
            ++listedBeats;
            hourly_.At(H::kBeats, col) += 1;
            if (usable(e.hr)) {
                if (e.hr != -1.0f) {
                    hourly_.At(H::kMinHr, col) = std::min<double>(hourly_.At(H::kMinHr, col), e.hr);
                    hourly_.At(H::kMaxHr, col) = std::max<double>(hourly_.At(H::kMaxHr, col), e.hr);
                }
                if (e.rr != -1) {
                    hourly_.At(H::kRrSum, col) += e.rr;
                    hourly_.At(H::kRrCount, col) += 1;
                }
            }
        }
        // 3. Per-code counts.
        switch (c) {
            // These counts go by the merged code alone; neither the HR filter nor a break affects
            // them.
            case beatcode::kJ: ++stats_.jBeats; break;
            case beatcode::kJe: ++stats_.jeBeats; hourly_.At(H::kJe, col) += 1; break;
            case beatcode::kVe: ++stats_.veBeats; hourly_.At(H::kVe, col) += 1; break;
            case beatcode::kVa: ++stats_.vaBeats; break;
            case beatcode::kSe: ++stats_.seBeats; hourly_.At(H::kSe, col) += 1; break;
            case beatcode::kB: ++stats_.bBeats; break;
            case beatcode::kF: ++stats_.fBeats; break;
            case beatcode::kN: ++stats_.nBeats; break;
            case beatcode::kX: ++stats_.xBeats; break;
            case beatcode::kAb: ++stats_.abBeats; break;
            case beatcode::kP:
                ++stats_.pacedBeats;
                hourly_.At(H::kPaced, col) += 1;
                // Both this and the previous entry must be paced. A rate below 299 rounds to 299
                // at most, the last of the 300 bins.
                if (p == beatcode::kP && e.hr > 0 && e.hr < 299) ++pacedHist[static_cast<size_t>(e.hr + 0.501f)];
                break;
            default: break;
        }
        // 4. Runs.
        if (c == beatcode::kV) {
            if (vRun.len == 0) vRun.first = k;
            ++vRun.len;
            vRun.lastTime = e.time;
            ++stats_.vBeats;
            hourly_.At(H::kVBeats, col) += 1;
        } else {
            endRun(vRun, true);
        }
        // The code kAb is counted on its own above and here again as a supraventricular beat, so
        // the two counts overlap.
        if (c == beatcode::kS || c == beatcode::kAb) {
            if (sRun.len == 0) sRun.first = k;
            ++sRun.len;
            sRun.lastTime = e.time;
            ++stats_.sBeats;
            hourly_.At(H::kSBeats, col) += 1;
        } else {
            endRun(sRun, false);
        }
        // 5. RR, long RRs and pauses.
        if (e.rr != -1 && !sentinel) {
            // The RR belongs to the beat that ends it, but a long RR is reported at the beat where
            // it starts. The first entry has no predecessor and uses beat 0 and time 0.
            const Entry before = k > 0 ? entry(k - 1) : Entry{0, 0, false, -1, 0, -1.0f};
            if (usable(e.hr)) {
                if (c == beatcode::kN && p == beatcode::kN) {
                    nnSum += e.rr;
                    ++nnCount;
                }
                rrSum += e.rr;
                ++rrCount;
            }
            // The longest RR, long RRs and pauses ignore the HR filter, which covers only the sums
            // for the means.
            if (e.rr > stats_.longestRr) {
                stats_.longestRr = e.rr;
                stats_.longestRrTime = before.time;
            }
            if (e.rr >= P.longRr) {
                // With a start of 2000 and a width of 500, an RR of 3200 goes to bin 2; anything
                // beyond the last bin stays in bin 8.
                const int bin = std::clamp((e.rr - P.longRrBinStart) / P.longRrBinWidth, 0, 8);
                longRrBins_[static_cast<size_t>(bin)].push_back(k > 0 ? before.beat : 0);
                if (e.rr >= P.pause) {
                    ++stats_.pauses;
                    hourly_.At(H::kPauses, col) += 1;
                    if (stats_.longestPauseBeat < 0 || e.rr > longestPauseRr) {
                        longestPauseRr = e.rr;
                        // The first division cuts to tenths of a second before the conversion:
                        // 2780 ms is shown as 2.7.
                        stats_.longestPauseSeconds = static_cast<float>(e.rr / 100) / 10.0f;
                        stats_.longestPauseBeat = k > 0 ? before.beat : 0;
                        stats_.longestPauseTime = before.time;
                    }
                } else {
                    ++stats_.longRrBelowPause;
                }
                if (e.rr >= P.longRrSecond) ++stats_.longRrAboveSecond;
            }
        }
        // 6. Episodes.
        episodeStep(tachy, true, e);
        episodeStep(brady, false, e);
        // 7. Sinus extremes: the HR of the entry three back once seven "N" follow each other.
        if (c == beatcode::kN && !sentinel) {
            ++nRunOfN;
            // Entry k is the last of seven, so k - 3 is their middle, with three normal beats on
            // each side. Each further normal beat moves this window on by one, and k is at least 6
            // here, so the index cannot wrap.
            if (nRunOfN >= 7) {
                const Entry mid = entry(k - 3);
                if (mid.hr != -1.0f && usable(mid.hr)) {
                    const int32_t hr = RoundHr(mid.hr);
                    // Rounded rates are compared, so among beats with the same rounded rate the
                    // earliest gives the time.
                    if (stats_.sinusMaxHr < 0 || hr > stats_.sinusMaxHr) {
                        stats_.sinusMaxHr = hr;
                        stats_.sinusMaxTime = mid.time;
                    }
                    if (stats_.sinusMinHr < 0 || hr < stats_.sinusMinHr) {
                        stats_.sinusMinHr = hr;
                        stats_.sinusMinTime = mid.time;
                    }
                    if (mid.hr >= static_cast<float>(P.tachyRate)) ++stats_.sinusAboveTachy;
                    if (mid.hr < static_cast<float>(P.bradyRate)) ++stats_.sinusBelowBrady;
                }
            }
        } else {
            nRunOfN = 0;
        }
        // 8. Overall HR extremes.
        if (!sentinel && e.hr != -1.0f && usable(e.hr)) {
            if (maxHrEntry < 0 || e.hr > maxHrSeen) {
                maxHrEntry = static_cast<int>(k);
                maxHrSeen = e.hr;
            }
            if (minHrEntry < 0 || e.hr < minHrSeen) {
                minHrEntry = static_cast<int>(k);
                minHrSeen = e.hr;
            }
        }
        p = c;
    }
    // The end entry has neither HR nor RR and therefore does not end an episode. Those still open
    // are closed here, and a pending one is counted.
    for (Episode* ep : {&tachy, &brady}) {
        if (ep->open) {
            ep->open = false;
            ep->pending = true;
            ep->endTime = ep->lastTime;
        }
        finalize(*ep, ep == &tachy);
    }

    // 6 (patterns). Bigeminy and trigeminy marks over the listed entries.
    {
        auto codeAt = [&](size_t k) -> uint8_t {
            // Looking up to three entries ahead is allowed at the end of the list, where the end
            // code matches no pattern.
            const uint8_t code = k < m ? listed_[k].code : kEndCode;
            return IsNormalForPattern(code) ? beatcode::kN : code;
        };
        std::vector<uint8_t> marks(m, 0);  // bits: 1 big, 2 tri, 4 pair; S low nibble, V high
        for (size_t k = 0; k < m; ++k) {
            // Each pattern unit starts at a normal beat: N V is bigeminy, N N V trigeminy and N V
            // V, not followed by a third V, the pair form. The same holds for S.
            const uint8_t c0 = codeAt(k), c1 = codeAt(k + 1), c2 = codeAt(k + 2), c3 = codeAt(k + 3);
            if (c0 != beatcode::kN) continue;
            for (int v = 0; v < 2; ++v) {
                const uint8_t x = v ? beatcode::kV : beatcode::kS;
                const int shift = v ? 4 : 0;
                auto mark = [&](size_t n, uint8_t bit) {
                    // Units that touch form one unbroken stretch of marks: N V N V N V marks all
                    // six entries.
                    for (size_t j = k; j < k + n && j < m; ++j) marks[j] |= static_cast<uint8_t>(bit << shift);
                };
                if (c1 == x) mark(2, 1);
                if (c1 == beatcode::kN && c2 == x) mark(3, 2);
                if (c1 == x && c2 == x && c3 != x) mark(3, 4);
            }
        }
        for (int v = 0; v < 2; ++v) {
            const int shift = v ? 4 : 0;
            for (int kind = 0; kind < 3; ++kind) {
                const uint8_t bit = static_cast<uint8_t>((1 << kind) << shift);
                // A unit has two entries for bigeminy and three for the other kinds, so with
                // minCycles at 3 a stretch needs 6 or 9 entries. Shorter ones, such as the lone N
                // V inside N N V, are dropped.
                const size_t need = static_cast<size_t>(kind == 0 ? 2 * P.minCycles : 3 * P.minCycles);
                size_t k = 0;
                while (k < m) {
                    if (!(marks[k] & bit)) {
                        ++k;
                        continue;
                    }
                    size_t end = k;
                    while (end + 1 < m && (marks[end + 1] & bit)) ++end;
                    const size_t len = end - k + 1;
                    if (len >= need) {
                        int32_t cycles;
                        if (kind == 0) {
                            // A stretch ends on an ectopic beat, so counting back from its end in
                            // steps of two reaches the ectopic beats and skips the normal ones.
                            for (size_t j = end + 1; j-- > k;) {
                                if ((end - j) % 2 == 0) {
                                    beats_[static_cast<size_t>(listed_[j].beat)].statMark = 21;
                                    markedBeats_.push_back(listed_[j].beat);
                                }
                            }
                            cycles = static_cast<int32_t>(len / 2);
                        } else {
                            // These values tell CollectSamples which kind a beat belongs to: 37
                            // for one ectopic beat in three, 53 for two in three.
                            const uint8_t mk = kind == 1 ? 37 : 53;
                            for (size_t j = end + 1; j-- > k;) {
                                // Marks the last two entries of each unit. In N N V this includes
                                // the second normal beat, which is why CollectSamples checks the
                                // code as well.
                                if ((end - j) % 3 != 2) {
                                    beats_[static_cast<size_t>(listed_[j].beat)].statMark = mk;
                                    markedBeats_.push_back(listed_[j].beat);
                                }
                            }
                            // The pair form counts two for each unit: 9 entries give 6, while
                            // plain trigeminy gives 3. Both are added to the trigeminy figures.
                            cycles = static_cast<int32_t>(kind == 1 ? len / 3 : 2 * (len / 3));
                        }
                        const int col = columnOf(times_[static_cast<size_t>(listed_[k].beat)]);
                        const bool big = kind == 0;
                        if (v) {
                            (big ? stats_.vBigeminy : stats_.vTrigeminy) += 1;
                            hourly_.At(big ? H::kVBigeminy : H::kVTrigeminy, col) += 1;
                            hourly_.At(big ? H::kVBigeminyCycles : H::kVTrigeminyCycles, col) += cycles;
                        } else {
                            (big ? stats_.sBigeminy : stats_.sTrigeminy) += 1;
                            hourly_.At(big ? H::kSBigeminy : H::kSTrigeminy, col) += 1;
                            hourly_.At(big ? H::kSBigeminyCycles : H::kSTrigeminyCycles, col) += cycles;
                        }
                    }
                    k = end + 1;
                }
            }
        }
    }

    // The sample walks visit the marked beats in table order.
    std::sort(markedBeats_.begin(), markedBeats_.end());
    // A beat can be marked by more than one kind and then stands in the list several times. Its
    // statMark holds the value written last.
    markedBeats_.erase(std::unique(markedBeats_.begin(), markedBeats_.end()), markedBeats_.end());

    // 3 (end). The most frequent paced rate: the lowest bin holding the largest count.
    {
        int best = 0;
        for (int b = 1; b < 300; ++b)
            if (pacedHist[static_cast<size_t>(b)] > pacedHist[static_cast<size_t>(best)]) best = b;
        stats_.pacedHrMode = pacedHist[static_cast<size_t>(best)] > 0 ? best : 0;
    }
    stats_.saBeats = saCount_;

    // 8. Overall HR.
    if (maxHrEntry >= 0) {
        const Entry e = entry(static_cast<size_t>(maxHrEntry));
        stats_.maxHr = RoundHr(e.hr);
        stats_.maxHrTime = e.time;
    }
    if (minHrEntry >= 0) {
        const Entry e = entry(static_cast<size_t>(minHrEntry));
        stats_.minHr = RoundHr(e.hr);
        stats_.minHrTime = e.time;
    }
    // 7 (end). Sinus mean; a record without an N-N pair (paced, AF) has none.
    if (nnCount > 0 && nnSum > 0) stats_.sinusMeanHr = RoundHr(60000.0 / (static_cast<double>(nnSum) / static_cast<double>(nnCount)));
    if (minHrEntry >= 0 && stats_.sinusMinHr >= 0 && stats_.sinusMinHr < stats_.minHr) {
        stats_.minHr = stats_.sinusMinHr;
        stats_.minHrTime = stats_.sinusMinTime;
    }
    if (maxHrEntry >= 0 && stats_.sinusMaxHr > stats_.maxHr) {
        stats_.maxHr = stats_.sinusMaxHr;
        stats_.maxHrTime = stats_.sinusMaxTime;
    }

    // 10 (end). Totals and per-column figures.
    {
        const int hours = hourly_.hourCount;
        for (int r = 0; r < H::kRowCount; ++r) {
            const auto row = static_cast<H::Row>(r);
            // Means, percentages and escape sums are not added up over the hours. They are worked
            // out in the next loop, which needs the totals written here.
            if (row == H::kMeanHr || row == H::kVPercent || row == H::kSPercent || row == H::kEscape) continue;
            double acc = row == H::kMinHr ? 10000.0 : 0.0;
            // Beats in the outside column are left out of the totals.
            for (int c = 0; c < hours; ++c) {
                const double v = hourly_.At(row, c);
                if (row == H::kMinHr) acc = std::min(acc, v);
                else if (row == H::kMaxHr) acc = std::max(acc, v);
                else acc += v;
            }
            hourly_.At(row, H::kTotals) = acc;
        }
        // Covers every column, so the totals column gets its mean and percentages from summed
        // beats and RRs, weighted by the length of each hour's data.
        for (int c = 0; c < H::kColumns; ++c) {
            hourly_.At(H::kEscape, c) = hourly_.At(H::kJe, c) + hourly_.At(H::kVe, c) + hourly_.At(H::kSe, c);
            const double n = hourly_.At(H::kRrCount, c);
            const double sum = hourly_.At(H::kRrSum, c);
            hourly_.At(H::kMeanHr, c) = (n > 0 && sum > 0) ? 60000.0 / (sum / n) : -1.0;
            const double beats = hourly_.At(H::kBeats, c);
            hourly_.At(H::kVPercent, c) = beats > 0 ? hourly_.At(H::kVBeats, c) * 100.0 / beats : 0.0;
            hourly_.At(H::kSPercent, c) = beats > 0 ? hourly_.At(H::kSBeats, c) * 100.0 / beats : 0.0;
            // The start value is still there, so the column has no heart rate at all; both
            // extremes become -1.
            if (hourly_.At(H::kMinHr, c) >= 10000) {
                hourly_.At(H::kMinHr, c) = -1;
                hourly_.At(H::kMaxHr, c) = -1;
            }
        }
        // The column after the last hour also shows the totals, unless it is the column of
        // beats outside the 72 hours.
        if (hours < H::kHours)
            for (int r = 0; r < H::kRowCount; ++r)
                hourly_.cells[static_cast<size_t>(r)][static_cast<size_t>(hours)] = hourly_.cells[static_cast<size_t>(r)][H::kTotals];
        hourly_.currentColumn = 0;
    }
    // Mean HR; no valid RR gives none.
    if (P.hrFilter) {
        // With the filter on, the mean comes from the hourly totals, which exclude breaks and
        // beats outside the table. Without it the sums of the walk are used, which include them.
        meanHrFloat_ = static_cast<float>(hourly_.At(H::kMeanHr, H::kTotals));
    } else if (rrCount > 0 && rrSum > 0) {
        meanHrFloat_ = static_cast<float>(60000.0 / (static_cast<double>(rrSum) / static_cast<double>(rrCount)));
    }
    stats_.meanHr = meanHrFloat_ > 0 ? RoundHr(meanHrFloat_) : -1;

    // 9. Total beats.
    if (merged_) {
        // When merged, the total is what the walk counted, without breaks. Otherwise it is built
        // from the class sums, with the supraventricular part added only if the option is set.
        stats_.totalBeats = static_cast<int32_t>(listedBeats);
    } else {
        stats_.totalBeats = classSums_[kListNormal] + classSums_[kListVentricular] + classSums_[kListPaced] + classSums_[kList81];
        if (StatisticsOption()) stats_.totalBeats += classSums_[kListSvSub];
    }

    // 11. Flags.
    flags_.hasLongRr = std::any_of(longRrBins_.begin(), longRrBins_.end(), [](const auto& b) { return !b.empty(); });
    flags_.hasTachycardia = std::any_of(tachyBins_.begin(), tachyBins_.end(), [](const auto& b) { return !b.empty(); });

    // 12. Automatic samples.
    if (collector) {
        // Must come after everything above: the candidates are drawn from the run lists, bins,
        // marks and extremes of this pass.
        CollectSamples(*collector);
        collector->FinishCollection();
    }
    statsRun_ = true;
    statsStale_ = false;
    lastStatsStart_ = recordStart;
    return true;
}

// Offers candidates to the collector, category by category. Singles, pairs, bigeminy and trigeminy
// are spread over the recording by a step; the other categories start with their most marked
// finding and go on until the limit is reached.
void CECGBeatInfoReader::CollectSamples(AutoSampleSettings& c) {
    using namespace autosample;
    auto timeOf = [&](int32_t beat) {
        return (beat >= 0 && static_cast<size_t>(beat) < times_.size()) ? times_[static_cast<size_t>(beat)] : 0;
    };
    std::array<uint32_t, kAutoSampleCategoryCount> limits{};
    for (int k = 0; k < kAutoSampleCategoryCount; ++k) limits[static_cast<size_t>(k)] = c.Limit(k);
    // Gives the distance between samples, or -1 when the category has no events or a limit of 0.
    // With 20 events and a limit of 4 the step is 20 / 5 = 4; with fewer events than the limit it
    // is 1.
    auto stepFor = [&](int cat, int64_t events) -> int64_t {
        const uint32_t limit = limits[static_cast<size_t>(cat)];
        if (events <= 0 || limit == 0) return -1;
        return std::max<int64_t>(1, events / (static_cast<int64_t>(limit) + 1));
    };
    auto full = [&](int cat) { return c.TakenCount(cat) >= limits[static_cast<size_t>(cat)]; };

    // Singles and pairs: every step-th run, the next one after a refusal.
    const struct {
        int cat;
        const std::vector<int32_t>* list;
    } runLists[] = {{kPvcSingle, &vRunLists_[1]}, {kPvcPair, &vRunLists_[2]}, {kApbSingle, &sRunLists_[1]}, {kApbPair, &sRunLists_[2]}};
    for (const auto& rl : runLists) {
        const int64_t step = stepFor(rl.cat, static_cast<int64_t>(rl.list->size()));
        if (step < 0) continue;
        // Starts at step - 1, so a step of 4 takes indexes 3, 7, 11 and 15 and leaves out the very
        // beginning.
        for (size_t i = static_cast<size_t>(step - 1); i < rl.list->size() && !full(rl.cat);) {
            const int32_t beat = (*rl.list)[i];
            if (c.AddCandidate({rl.cat, timeOf(beat), beat, 0.0f})) i += static_cast<size_t>(step);
            else ++i;
        }
    }

    // The mark alone does not tell ventricular from supraventricular, and some normal beats carry
    // one too, so the code has to be checked with it.
    auto isKind = [&](size_t i, bool ventricular) {
        const uint8_t code = beats_[i].code;
        return ventricular ? code == beatcode::kV : IsSupraventricularCode(code);
    };
    // Bigeminy: a marked ectopic beat two beats after the previous one continues the pattern.
    for (int v = 0; v < 2; ++v) {
        const int cat = v ? kPvcBigeminy : kApbBigeminy;
        const int64_t step = stepFor(cat, v ? stats_.vBigeminy : stats_.sBigeminy);
        if (step < 0) continue;
        int64_t prev = -1, counted = 0;
        bool fresh = true;
        // Only marked beats can take part: the walk goes over them in table order.
        for (size_t mi = 0; mi < markedBeats_.size() && !full(cat); ++mi) {
            const auto i = static_cast<size_t>(markedBeats_[mi]);
            if (beats_[i].statMark != 21 || !isKind(i, v != 0)) continue;
            if (prev >= 0 && static_cast<int64_t>(i) - prev == 2) {
                // The first match after a gap only shows that the pattern runs. With marked beats
                // at 1, 3, 5 and 7 and a step of 1, beat 3 clears fresh and beat 5 offers the
                // first sample, at the time of beat 3.
                if (fresh) {
                    fresh = false;
                } else if (++counted >= step) {
                    // After a refusal the count goes back by one, so the very next match tries
                    // again instead of waiting for a full step.
                    if (c.AddCandidate(cat, timeOf(static_cast<int32_t>(prev)))) counted = 0;
                    else --counted;
                }
            } else {
                fresh = true;
                counted = 0;
            }
            prev = static_cast<int64_t>(i);
        }
    }
    // Trigeminy: a marked ectopic beat three beats after the previous one.
    for (int v = 0; v < 2; ++v) {
        const int cat = v ? kPvcTrigeminy : kApbTrigeminy;
        const int64_t step = stepFor(cat, v ? stats_.vTrigeminy : stats_.sTrigeminy);
        if (step < 0) continue;
        int64_t prev = -1, counted = 0;
        for (size_t mi = 0; mi < markedBeats_.size() && !full(cat); ++mi) {
            const auto i = static_cast<size_t>(markedBeats_[mi]);
            const uint8_t mk = beats_[i].statMark;
            if ((mk != 37 && mk != 53) || !isKind(i, v != 0)) continue;
            const int64_t here = static_cast<int64_t>(i);
            // The count rises only when the distance is 3, because the test before it must hold
            // first. A gap does not reset the count here, unlike in the bigeminy walk.
            if (prev >= 0 && here - prev == 3 && ++counted >= step) {
                const int32_t t = v ? timeOf(static_cast<int32_t>(prev)) : timeOf(static_cast<int32_t>(here));
                if (c.AddCandidate(cat, t)) counted = 0;
                else --counted;
            }
            // For the pair form this is the first ectopic beat, since the second is stepped over
            // below. In N V V N V V the beats compared are therefore 1 and 4, three apart.
            prev = here;
            // The second ectopic beat of the pair is skipped.
            if (mk == 53 && mi + 1 < markedBeats_.size() && markedBeats_[mi + 1] == markedBeats_[mi] + 1) ++mi;
        }
    }
    // Runs: the fastest first, then the longest lengths down to 3.
    for (int v = 0; v < 2; ++v) {
        const int cat = v ? kPvcVt : kApbSvta;
        const auto& runs = v ? vRuns_ : sRuns_;
        // Only the sign of the step matters from here on: it switches a category off when there
        // are no events or no limit.
        if (stepFor(cat, static_cast<int64_t>(runs.size())) < 0) continue;
        const int32_t fastest = v ? fastestVRun_ : fastestSRun_;
        if (fastest >= 0) {
            const int32_t beat = runs[static_cast<size_t>(fastest)].firstBeat;
            c.AddCandidate({cat, timeOf(beat), beat, 0.0f});
        }
        const auto& lists = v ? vRunLists_ : sRunLists_;
        // List 10 holds runs of ten and more in order of time, so within it a longer run does not
        // come first.
        for (int len = 10; len >= 3 && !full(cat); --len)
            for (int32_t beat : lists[static_cast<size_t>(len)]) {
                if (full(cat)) break;
                c.AddCandidate({cat, timeOf(beat), beat, 0.0f});
            }
    }
    // Pauses: the longest, then the long-RR bins from the longest down.
    if (stepFor(kPause, stats_.pauses) >= 0) {
        if (stats_.longestPauseBeat >= 0)
            c.AddCandidate({kPause, stats_.longestPauseTime, stats_.longestPauseBeat, 0.0f});
        // The bins hold long RRs by their starting beat, in order of time within a bin, and bin 8
        // has the longest.
        for (int b = 8; b >= 0 && !full(kPause); --b)
            for (int32_t beat : longRrBins_[static_cast<size_t>(b)]) {
                if (full(kPause)) break;
                c.AddCandidate({kPause, timeOf(beat), beat, 0.0f});
            }
    }
    // Bradycardia and tachycardia: the extreme of the longest episode, then the bins.
    if (stepFor(kBradycardia, stats_.bradyEpisodes) >= 0) {
        if (bradyLongestEp_.beats > 0) c.AddCandidate({kBradycardia, bradyLongestEp_.extremeTime, bradyLongestEp_.extremeBeat, 0.0f});
        // Starts with the slowest bin. Each bin holds the extreme beat of every episode filed
        // there, so an episode is offered once from the bins.
        for (int b = 0; b < 10 && !full(kBradycardia); ++b)
            for (int32_t beat : bradyBins_[static_cast<size_t>(b)]) {
                // The break leaves only this bin; the outer loop goes on with the next one unless
                // the category is full.
                if (full(kBradycardia) || !(hr_[static_cast<size_t>(beat)] < static_cast<float>(statParams_.bradyRate))) break;
                c.AddCandidate({kBradycardia, timeOf(beat), beat, 0.0f});
            }
    }
    if (stepFor(kTachycardia, stats_.tachyEpisodes) >= 0) {
        if (tachyLongestEp_.beats > 0) c.AddCandidate({kTachycardia, tachyLongestEp_.extremeTime, tachyLongestEp_.extremeBeat, 0.0f});
        for (int b = 9; b >= 0 && !full(kTachycardia); --b)
            for (int32_t beat : tachyBins_[static_cast<size_t>(b)]) {
                // The comparison is strict, so an episode whose highest rate equals the limit is
                // counted in the statistics but not offered from the bins.
                if (full(kTachycardia) || !(hr_[static_cast<size_t>(beat)] > static_cast<float>(statParams_.tachyRate))) break;
                c.AddCandidate({kTachycardia, timeOf(beat), beat, 0.0f});
            }
    }
    // ST: each channel's first episode of the kind, then its bins while past the limit.
    for (int elev = 0; elev < 2; ++elev) {
        const int cat = elev ? kStElevation : kStDepression;
        int64_t events = 0;
        // The events of all channels are added up, because they share one limit per category.
        // Earlier channels are served first.
        for (int ch = 0; ch < kMaxStChannels; ++ch)
            events += elev ? stats_.st[static_cast<size_t>(ch)].elevationCount : stats_.st[static_cast<size_t>(ch)].depressionCount;
        if (stepFor(cat, events) < 0) continue;
        for (int ch = 0; ch < kMaxStChannels && !full(cat); ++ch) {
            const auto& eps = stEpisodes_[static_cast<size_t>(ch)];
            const StParameters& sp = stChannelParams_[static_cast<size_t>(ch)];
            auto passes = [&](float v) { return elev ? v >= sp.elevation : v <= sp.depression; };
            for (const auto& ep : eps)
                if (ep.elevation == (elev != 0)) {
                    // For ST the third field is the channel, not a beat, and the last one carries
                    // the extreme value.
                    c.AddCandidate({cat, ep.extremeTime, ch, ep.extreme});
                    break;
                }
            const auto& bins = stBins_[static_cast<size_t>(ch)];
            for (int i = 0; i < 10 && !full(cat); ++i) {
                // The strongest deviation comes first: elevation goes from bin 9 down, depression
                // from bin 0 up.
                const int b = elev ? 9 - i : i;
                for (int32_t e : bins[static_cast<size_t>(b)]) {
                    const auto& ep = eps[static_cast<size_t>(e)];
                    // The bins hold indexes of episodes of both kinds, so those of the other kind
                    // are passed over without ending the bin.
                    if (ep.elevation != (elev != 0)) continue;
                    if (full(cat) || !passes(ep.extreme)) break;
                    c.AddCandidate({cat, ep.extremeTime, ch, ep.extreme});
                }
            }
        }
    }
    // The single findings, when their limit asks for them.
    if (c.Limit(kMaxHr) != 0 && stats_.maxHr >= 0) c.AddCandidate(kMaxHr, stats_.maxHrTime);
    if (c.Limit(kMinHr) != 0 && stats_.minHr >= 0) c.AddCandidate(kMinHr, stats_.minHrTime);
    if (c.Limit(kLongestRr) != 0 && stats_.longestRr > 0)
        c.AddCandidate({kLongestRr, stats_.longestRrTime, 0, static_cast<float>(stats_.longestRr)});
}
