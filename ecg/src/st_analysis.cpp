// ST-level series per analysed channel, their median smoothing and the ST episodes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/median.h"
#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "ecg/ebi_format.h"
#include "os/bytes.h"

namespace {

// The low 12 bits hold the magnitude in steps of 10/4096 and the top bit the sign, so 0x8029 gives
// 41 * 10 / 4096, about 0.1, made negative. Bits 13 and 14 take no part here; GetStClass reads
// them from the same word.
float LevelOfWord(uint16_t w) {
    // This test has to come first: 0xFFFF would otherwise decode as a real level near -10.
    if (w == 0xFFFF) return kNoStLevel;
    const float mv = static_cast<float>(w & 0x0FFF) * 10.0f / 4096.0f;
    return (w & 0x8000) ? -mv : mv;
}

}  // namespace

// Marks past kMaxStChannels are dropped, which keeps every listed channel a valid index into the
// per-channel arrays. The list comes out in ascending order: marks {0, 1, 1} give channels {1, 2}.
void CECGBeatInfoReader::SetStChannels(const std::vector<uint8_t>& marks) {
    stSelection_.marks.assign(marks.begin(), marks.begin() + std::min<size_t>(marks.size(), kMaxStChannels));
    stSelection_.channels.clear();
    for (size_t i = 0; i < stSelection_.marks.size(); ++i)
        if (stSelection_.marks[i]) stSelection_.channels.push_back(static_cast<int>(i));
    NotifyBeatChange(beatchange::kStChannels, false);
}

// Rebuilds the series only while edited_ is set, and returns true only if it filled them. With no
// beats or no selected channel the old series are still cleared, but the result is false.
bool CECGBeatInfoReader::BuildStSeries() {
    bool built = false;
    if (edited_) {
        edited_ = false;
        for (auto& s : stSeries_) s.clear();
        stSlotOfChannel_.fill(-1);
        const size_t n = beats_.size();
        if (n > 0 && !stSelection_.channels.empty()) {
            const auto& marks = stSelection_.marks;
            auto marked = [&](int ch) { return static_cast<size_t>(ch) < marks.size() && marks[static_cast<size_t>(ch)] != 0; };
            // With 12 channels the three level words of a beat belong to the first three selected
            // channels in order: a selection of 1, 4, 7, 10 gets slots 0, 1, 2 and -1. With
            // another channel count, word ch belongs to channel ch itself.
            if (channels_ == 12) {
                int slot = 0;
                for (int ch : stSelection_.channels) stSlotOfChannel_[static_cast<size_t>(ch)] = slot < 3 ? slot++ : -1;
            } else {
                for (int ch = 0; ch < 3; ++ch)
                    if (marked(ch)) stSlotOfChannel_[static_cast<size_t>(ch)] = ch;
            }
            // The two entries past the last beat stay at kNoStLevel. A selected channel without a
            // slot keeps that value throughout.
            for (int ch : stSelection_.channels) stSeries_[static_cast<size_t>(ch)].assign(n + 2, kNoStLevel);
            for (size_t i = 0; i < n; ++i) {
                // Beats of other classes keep kNoStLevel, which later steps take as a gap and not
                // as a level of zero.
                if (BeatClassTable[beats_[i].code] != beatcode::kClassNormal) continue;
                for (int ch : stSelection_.channels) {
                    const int slot = stSlotOfChannel_[static_cast<size_t>(ch)];
                    if (slot >= 0) stSeries_[static_cast<size_t>(ch)][i] = LevelOfWord(beats_[i].st[slot]);
                }
            }
            // Further channels from the extension file of the 12-lead kind.
            if (ext_.IsOpen() && ext_.Format() == 2 && ext_.EntrySize() >= ebi::kLevelWordOffset + 2) {
                const uint8_t* entries = ext_.GetEntries();
                const uint32_t extBeats = ext_.BeatCount();
                const uint32_t slots = static_cast<uint32_t>(ext_.GetSlotCount());
                for (int ch = 0; entries && ch < kMaxStChannels && static_cast<size_t>(ch) < marks.size(); ++ch) {
                    // Marked channels were handled from the beat records above, so the extension
                    // fills only unmarked channels that still lie within the marks list.
                    if (marked(ch)) continue;
                    const int slot = ext_.GetSlotOfChannel(ch);
                    if (slot < 0) continue;
                    auto& series = stSeries_[static_cast<size_t>(ch)];
                    series.assign(n + 2, kNoStLevel);
                    for (size_t i = 0; i < n; ++i) {
                        // extIndex comes from the beat record, so it is checked against the
                        // extension's own beat count before it is used to address an entry.
                        if (BeatClassTable[beats_[i].code] != beatcode::kClassNormal || beats_[i].extIndex >= extBeats) continue;
                        // Entries lie beat by beat, with one per slot: with 8 slots, extIndex 2
                        // and slot 3 lead to entry 2 * 8 + 3 = 19. The product is formed in size_t
                        // so that large tables do not wrap at 32 bits.
                        const size_t at = (static_cast<size_t>(beats_[i].extIndex) * slots + static_cast<size_t>(slot)) * ext_.EntrySize() +
                                          ebi::kLevelWordOffset;
                        series[i] = LevelOfWord(os::LoadU16(entries + at));
                    }
                }
            }
            built = true;
        }
    }
    // The notification goes out on every call, even when nothing was rebuilt.
    NotifyBeatChange(beatchange::kStSeries, true);
    return built;
}

// Slots 0 to 2 read the two class bits of the beat's own word: 0xA029 gives (0xA029 >> 13) & 3 =
// 1. Another slot, such as the -1 of an extension channel, asks the extension file by channel. An
// unknown beat or a failed lookup gives 0.
int CECGBeatInfoReader::GetStClass(int beat, int slot, int channel) {
    if (beat < 0 || static_cast<size_t>(beat) >= beats_.size()) return 0;
    const auto& b = beats_[static_cast<size_t>(beat)];
    if (slot >= 0 && slot < 3) return (b.st[slot] >> 13) & 3;
    int code = 0;
    if (ext_.GetChannelCode(b.extIndex, channel, code)) return code;
    return 0;
}

// Returns true at once, with the earlier results kept, when they already belong to the current
// data version and force is not set.
bool CECGBeatInfoReader::AnalyseStChannels(bool recomputeRr, bool force) {
    if (!loaded_) return false;
    if (channelVersion_ == dataVersion_ && !force) return true;
    BuildStSeries();
    // FindStEpisodes gives up on a channel unless times_ has one entry per beat, so a size
    // mismatch forces the recompute even when the caller did not ask for it.
    if (recomputeRr || times_.size() != beats_.size()) RecomputeRrSeries();
    hasStEpisode_ = false;
    // Non-beat marks that interrupt the RR sequence, once for all channels.
    stBreakMarks_.resize(beats_.size());
    for (size_t i = 0; i < beats_.size(); ++i) {
        const uint8_t f = BeatCodeFlags[beats_[i].code];
        stBreakMarks_[i] = (f & beatcode::kFlagNoRr) && !(f & beatcode::kFlagStepOver);
    }
    for (int ch = 0; ch < kMaxStChannels; ++ch) {
        // Everything kept per channel is reset before the search, because FindStEpisodes appends
        // to the episodes and bins and counts upwards without clearing them.
        stChannelParams_[static_cast<size_t>(ch)] = stParams_;
        stEpisodes_[static_cast<size_t>(ch)].clear();
        for (auto& b : stBins_[static_cast<size_t>(ch)]) b.clear();
        stats_.st[static_cast<size_t>(ch)] = StChannelResult{};
        if (!stSeries_[static_cast<size_t>(ch)].empty()) FindStEpisodes(ch);
    }
    // Taken only now, so that a version changed by the notification in BuildStSeries is the one
    // remembered.
    channelVersion_ = dataVersion_;
    return true;
}

// Smooths the channel's series in place, gathers stretches beyond the thresholds into episodes,
// then derives bins, counts and extremes from the finished list.
void CECGBeatInfoReader::FindStEpisodes(int channel) {
    if (channel < 0 || channel >= kMaxStChannels) return;
    auto& series = stSeries_[static_cast<size_t>(channel)];
    const size_t n = beats_.size();
    if (series.size() < n || times_.size() != n) return;
    const StParameters& sp = stChannelParams_[static_cast<size_t>(channel)];
    // The unsmoothed levels are kept because close() needs them to find the beat an extreme came
    // from.
    const std::vector<float> raw(series.begin(), series.begin() + static_cast<std::ptrdiff_t>(n));

    // 1. A 5-point running median over the valid levels; the last five, mirrored, pad the end.
    {
        // Valid levels are packed together, with at[] remembering their beats, so a gap neither
        // enters a median window nor receives a value.
        std::vector<uint32_t> at;
        std::vector<float> v;
        at.reserve(n);
        v.reserve(n + 5);
        for (size_t i = 0; i < n; ++i)
            if (series[i] != kNoStLevel) {
                at.push_back(static_cast<uint32_t>(i));
                v.push_back(series[i]);
            }
        const size_t valid = v.size();
        // With five valid levels or fewer the series stays unsmoothed.
        if (valid > 5) {
            for (size_t j = 0; j < 5; ++j) v.push_back(v[valid - 1 - j]);
            dsp::FilterMedianInPlace(v.data(), static_cast<int>(v.size()), 5);
            // Only the first valid results go back; the five padding values are dropped.
            for (size_t j = 0; j < valid; ++j) series[at[j]] = v[j];
        }
    }

    auto& episodes = stEpisodes_[static_cast<size_t>(channel)];
    StChannelResult& res = stats_.st[static_cast<size_t>(channel)];
    const int slot = stSlotOfChannel_[static_cast<size_t>(channel)];
    int32_t lastEnd[2] = {0, 0};  // end time of the last recorded episode of each kind
    int lastKind = -1;            // kind of the last recorded episode

    struct Open {
        bool on = false, elevation = false;
        size_t first = 0, last = 0, extremeBeat = 0;
        float extreme = 0;
    } open;

    // Ends the open stretch at its last beat beyond the threshold. It is recorded, merged into the
    // previous episode, or dropped if shorter than minDuration; a dropped one leaves lastKind and
    // lastEnd alone, so it does not stop its neighbours from merging.
    auto close = [&]() {
        if (!open.on) return;
        open.on = false;
        const int32_t start = times_[open.first];
        const int32_t end = times_[open.last];
        const int32_t duration = end - start;
        if (duration < sp.minDuration) return;
        // The extreme stands at a beat whose raw level equals the smoothed extreme.
        size_t xb = open.extremeBeat;
        // A median of five is one of its inputs, so exact float comparison can find the source
        // beat. If no raw level within two beats matches, the beat of the smoothed extreme stays.
        if (raw[xb] != open.extreme) {
            const size_t lo = xb >= 2 ? xb - 2 : 0;
            const size_t hi = std::min(n - 1, xb + 2);
            for (size_t j = lo; j <= hi; ++j)
                if (raw[j] == open.extreme) {
                    xb = j;
                    break;
                }
        }
        const int kind = open.elevation ? 1 : 0;
        const bool moreExtreme = [&] {
            if (episodes.empty()) return false;
            return open.elevation ? open.extreme > episodes.back().extreme : open.extreme < episodes.back().extreme;
        }();
        // Merging needs the last recorded episode to be of the same kind; a recorded one of the
        // other kind in between prevents it.
        if (lastKind == kind && !episodes.empty() && start - lastEnd[kind] <= sp.mergeGap) {
            auto& prev = episodes.back();
            // The durations are added without the gap: 60000 and 45000 separated by 20000 give
            // 105000. The sum is formed in 64 bits and capped, so it cannot overflow.
            prev.duration = static_cast<int32_t>(std::min<int64_t>(int64_t{prev.duration} + duration, std::numeric_limits<int32_t>::max()));
            if (moreExtreme) {
                prev.extreme = open.extreme;
                prev.extremeBeat = static_cast<int32_t>(xb);
                prev.extremeTime = times_[xb];
                prev.stClass = GetStClass(static_cast<int>(xb), slot, channel);
            }
        } else {
            StEpisode ep;
            ep.startBeat = static_cast<int32_t>(open.first);
            ep.startTime = start;
            ep.duration = duration;
            ep.extreme = open.extreme;
            ep.extremeBeat = static_cast<int32_t>(xb);
            ep.extremeTime = times_[xb];
            ep.stClass = GetStClass(static_cast<int>(xb), slot, channel);
            ep.elevation = open.elevation;
            episodes.push_back(ep);
        }
        lastKind = kind;
        lastEnd[kind] = end;
    };

    for (size_t i = 0; i < n; ++i) {
        const float L = series[i];
        if (L == kNoStLevel) {
            bool mark;
            if (stBreakMarks_.size() == n) {
                mark = stBreakMarks_[i] != 0;
            } else {
                const uint8_t f = BeatCodeFlags[beats_[i].code];
                mark = (f & beatcode::kFlagNoRr) && !(f & beatcode::kFlagStepOver);
            }
            // A break mark counts only at the ends of the table or next to another beat without a
            // level. A single mark between two valid levels leaves the stretch open.
            const bool edge = i == 0 || i + 1 == n || (i > 0 && series[i - 1] == kNoStLevel) ||
                              (i + 1 < n && series[i + 1] == kNoStLevel);
            if (mark && edge) open.on = false;  // an interrupted stretch is not an episode
            continue;
        }
        const bool up = L >= sp.elevation;
        const bool down = L <= sp.depression;
        // A level between the thresholds ends the stretch, and so does a jump to the other side.
        // In the second case the next test opens a new stretch at the same beat.
        if (open.on && ((!up && !down) || (up && !open.elevation) || (down && open.elevation))) close();
        if (!open.on && (up || down)) {
            open = Open{true, up, i, i, i, L};
        } else if (open.on) {
            open.last = i;
            if (open.elevation ? L > open.extreme : L < open.extreme) {
                open.extreme = L;
                open.extremeBeat = i;
            }
        }
    }
    // A stretch that runs up to the last beat is still open here.
    close();

    // This runs after the last close() because merging can still change an episode's extreme, and
    // with it the bin.
    for (size_t e = 0; e < episodes.size(); ++e) {
        const auto& ep = episodes[e];
        // Bins are 0.1 wide with zero at the lower edge of bin 5: 0.25 gives 7.5 and so bin 7,
        // -0.32 gives 1.8 and so bin 1. Extremes beyond the range fall into bins 0 and 9.
        const int bin = std::clamp(static_cast<int>(ep.extreme / 0.1f + 5.0f), 0, 9);
        stBins_[static_cast<size_t>(channel)][static_cast<size_t>(bin)].push_back(static_cast<int32_t>(e));
        int32_t& countOfKind = ep.elevation ? res.elevationCount : res.depressionCount;
        // The first episode of a kind sets the value whatever the result held before. The strict
        // comparison keeps the earlier episode on a tie.
        if (ep.elevation && (countOfKind == 0 || ep.extreme > res.highest)) {
            res.highest = ep.extreme;
            res.highestTime = ep.extremeTime;
        }
        if (!ep.elevation && (countOfKind == 0 || ep.extreme < res.deepest)) {
            res.deepest = ep.extreme;
            res.deepestTime = ep.extremeTime;
        }
        ++countOfKind;
        hasStEpisode_ = true;
    }
}
