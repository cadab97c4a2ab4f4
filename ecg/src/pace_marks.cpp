// The pace-mark file ".pac" and the assignment of spikes to paced beats.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/file.h"
#include "core/memfile.h"
#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "os/bytes.h"

namespace {

// One beat as the spike assignment sees it: the merged code, the sample position and the index in
// the beat table. The end entry of a list carries -1 as its index.
struct PaceBeat {
    uint8_t code;
    int64_t position;
    int32_t beat;
};

// The beats a spike may belong to: every beat with an RR of its own, starting at the first
// "U" that is followed by another code when there is one; an end entry closes the list.
std::vector<PaceBeat> BuildPaceBeatList(const std::vector<BeatInfoRecord>& beats) {
    std::vector<PaceBeat> list;
    size_t from = 0;
    for (size_t i = 0; i + 1 < beats.size(); ++i)
        if (beats[i].code == beatcode::kU && beats[i + 1].code != beatcode::kU) {
            // The position taken is that of the last "U" of the first such group. With codes U U N
            // the entry is index 1 and the main loop starts at index 2, so earlier beats never
            // enter the list.
            list.push_back({beatcode::kU, beats[i].position, static_cast<int32_t>(i)});
            from = i + 1;
            break;
        }
    // The codes are stored merged, so the later tests against "U" and "P" see one code per group
    // of related codes.
    for (size_t i = from; i < beats.size(); ++i)
        if (!(BeatCodeFlags[beats[i].code] & beatcode::kFlagNoRr))
            list.push_back({BeatCodeMergeTable[beats[i].code], beats[i].position, static_cast<int32_t>(i)});
    // Because of this entry the list is never empty, and cursor + 1 stays a valid index even when
    // the cursor stands on the last real beat.
    list.push_back({beatcode::kU, std::numeric_limits<int64_t>::max(), -1});
    return list;
}

// Integer division drops the last digit towards zero: 147 gives 140 and -57 gives -50.
int TruncTo10(int v) { return v / 10 * 10; }

}  // namespace

// Reads whole records only; the division drops a trailing partial record. Positions and delays are
// reinterpreted as signed, so the negative delay of a spike after its beat survives the round
// trip.
std::vector<PaceMarkRecord> ParsePaceMarks(const uint8_t* data, size_t size) {
    std::vector<PaceMarkRecord> out(size / pacemark::kRecordSize);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = data + i * pacemark::kRecordSize;
        out[i] = PaceMarkRecord{static_cast<int32_t>(os::LoadU32(p + pacemark::kOffPosition)),
                                static_cast<int16_t>(os::LoadU16(p + pacemark::kOffDelay)), p[pacemark::kOffFlags],
                                p[pacemark::kOffBeatByte]};
    }
    return out;
}

// The path of the last load is kept. A save after this still does nothing, because
// SavePaceMarkFile refuses an empty list.
void CECGBeatInfoReader::ClearPaceMarks() {
    paceMarks_.clear();
    paceChanged_ = false;
}

// Path and list are emptied before the file is opened, so a failed load leaves nothing that could
// be saved to the old path. Bit 0 of options runs the analysis; its result is not passed on, so
// the load succeeds even without beats.
bool CECGBeatInfoReader::LoadPaceMarkFile(const std::u16string& path, int options) {
    pacePath_.clear();
    paceMarks_.clear();
    paceChanged_ = false;
    std::ifstream in(ToPath(path), std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // An empty file (or one that cannot be read) is a failed load; a file shorter than one
    // record is an empty list.
    if (in.bad() || bytes.empty()) return false;
    paceMarks_ = ParsePaceMarks(bytes.data(), bytes.size());
    pacePath_ = path;
    if (options & 1) AnalysePaceMarks();
    return true;
}

// Returns false both on an error and when there is nothing to save, so a caller cannot tell these
// cases apart from the result.
bool CECGBeatInfoReader::SavePaceMarkFile() {
    if (paceMarks_.empty() || pacePath_.empty() || !paceChanged_) return false;
    // The file must exist (it is never created here); its bytes past the records stay.
    std::ifstream in(ToPath(pacePath_), std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The reading stream is closed before SaveFile writes to the same path.
    in.close();
    const size_t need = paceMarks_.size() * pacemark::kRecordSize;
    if (bytes.size() < need) bytes.resize(need);
    for (size_t i = 0; i < paceMarks_.size(); ++i) {
        uint8_t* p = bytes.data() + i * pacemark::kRecordSize;
        const auto& r = paceMarks_[i];
        os::StoreU32(p + pacemark::kOffPosition, static_cast<uint32_t>(r.position));
        os::StoreU16(p + pacemark::kOffDelay, static_cast<uint16_t>(r.delay));
        p[pacemark::kOffFlags] = r.flags;
        p[pacemark::kOffBeatByte] = r.beatByte;
    }
    // Attach takes a 32-bit size; a longer buffer would be cut by the cast.
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
    try {
        CMemFileExt f(4096);
        if (!f.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), pacePath_, u"")) return false;
        if (!f.SaveFile(pacePath_, false, 0)) return false;
    } catch (...) {
        return false;
    }
    // Reached only after a successful write. After a failure the mark stays set and the save can
    // be tried again.
    paceChanged_ = false;
    return true;
}

// Works in three steps that must stay in this order: learn the delay windows from all usable
// spikes, classify each spike with those windows, then join atrial and ventricular spikes of one
// beat. The list counts as changed even when the analysis stops for lack of beats.
bool CECGBeatInfoReader::AnalysePaceMarks() {
    paceChanged_ = true;
    if (!loaded_ || beats_.empty()) return false;
    const std::vector<PaceBeat> list = BuildPaceBeatList(beats_);
    const size_t real = list.size() - 1;  // entries before the end entry
    if (real == 0) {
        for (auto& s : paceMarks_) {
            s.delay = 0;
            s.flags = 0;
        }
        return true;
    }
    // Usable data start at the entry before the first non-"U" entry (from the second on).
    size_t startEntry = real;
    for (size_t k = 1; k < real; ++k)
        if (list[k].code != beatcode::kU) {
            startEntry = k - 1;
            break;
        }
    // If every entry from the second on is "U", or there is only one entry, startPos becomes the
    // largest value and all spikes end up unassigned.
    const int64_t startPos = startEntry < real ? list[startEntry].position : std::numeric_limits<int64_t>::max();
    // Stops at the first spike that reaches startPos. The later passes take everything from there
    // on, so the spikes are expected in ascending order of position.
    size_t firstSpike = paceMarks_.size();
    for (size_t i = 0; i < paceMarks_.size(); ++i) {
        if (paceMarks_[i].position >= startPos) {
            firstSpike = i;
            break;
        }
        paceMarks_[i].flags = pacemark::kUnassigned;
        paceMarks_[i].delay = 0;
    }
    paceWindows_ = PaceWindows{};
    // Without a usable sampling rate the factor is 0 and every delay comes out as 0 ms.
    const double msPerSample = rate_ > 0.0f ? 1000.0 / static_cast<double>(rate_) : 0.0;

    // Nearest entry of the list to a spike (the later one on a tie), moving a cursor forward.
    auto assign = [&](size_t& cursor, const PaceMarkRecord& s) {
        while (cursor + 1 < real && list[cursor + 1].position < s.position) ++cursor;
        // The cursor belongs to the caller and never moves back, so each pass must reset it before
        // its first spike. With entries at 1000 and 1400 and a spike at 1200 both distances are
        // 200, and the entry at 1400 wins.
        const int64_t dHere = std::llabs(s.position - list[cursor].position);
        // The end entry gets the largest distance directly; subtracting a negative spike position
        // from its position would overflow.
        const int64_t dNext = list[cursor + 1].position == std::numeric_limits<int64_t>::max()
                                  ? std::numeric_limits<int64_t>::max()
                                  : std::llabs(list[cursor + 1].position - s.position);
        return dNext <= dHere ? cursor + 1 : cursor;
    };
    auto delayTo = [&](size_t entry, const PaceMarkRecord& s) {
        // Positive when the spike comes before the beat. At 250 samples per second a spike 50
        // samples ahead gives 200 ms.
        const double d = msPerSample * static_cast<double>(list[entry].position - s.position);
        if (std::isnan(d)) return 0;
        // The limits are those of a 16-bit value, which makes the later cast to the stored delay
        // lossless.
        return static_cast<int>(std::clamp<double>(d, -32768.0, 32767.0));
    };

    // Learning pass: up to three plausible delays per beat.
    std::vector<std::array<int, 3>> delays(real);
    std::vector<uint8_t> kept(real, 0);
    size_t cursor = startEntry < real ? startEntry : 0;
    for (size_t i = firstSpike; i < paceMarks_.size(); ++i) {
        auto& s = paceMarks_[i];
        s.flags = pacemark::kUnassigned;
        s.delay = 0;
        const size_t e = assign(cursor, s);
        if (e >= real) continue;
        // Only the low byte of the entry number fits the record: entry 300 is stored as 44. The
        // pair search compares these bytes, not full numbers.
        s.beatByte = static_cast<uint8_t>(e & 0xFF);
        const int d = delayTo(e, s);
        if (d >= -100 && d <= 500 && kept[e] < 3) delays[e][kept[e]++] = d;
    }
    // n counts the beats with at least one kept delay, k those with two or three. Only the latter
    // add to the sums.
    int64_t n = 0, k = 0, sumLow = 0, sumHigh = 0;
    for (size_t e = 0; e < real; ++e) {
        if (kept[e] == 0) continue;
        ++n;
        if (kept[e] < 2) continue;
        int low, high;
        const auto& d = delays[e];
        if (kept[e] == 2) {
            low = std::min(d[0], d[1]);
            high = std::max(d[0], d[1]);
        } else {
            // A delay greater than both others stands alone as the high one, and the other two are
            // averaged. Delays 180, 30 and 20 give high 180 and low 25.
            const int a = d[0], b = d[1], c = d[2];
            if (b < a && c < a) {
                high = a;
                low = (b + c) / 2;
            } else if (a < b && c < b) {
                high = b;
                low = (a + c) / 2;
            } else {
                high = c;
                low = (a + b) / 2;
            }
        }
        ++k;
        sumLow += low;
        sumHigh += high;
    }
    // The windows are adapted only when more than 100 beats have several spikes and these make up
    // at least 2 percent. With k = 101, n = 5050 passes, while n = 5051 gives 1 and fails.
    if (k > 100 && n > 0 && k * 100 / n > 1) {
        const int L = static_cast<int>(sumLow / k);
        const int H = static_cast<int>(sumHigh / k);
        if (H - L > 50) {
            // With L = 20 and H = 180 the ventricular window ends at 100 and the atrial one at
            // 280.
            paceWindows_.ventricularUpper = std::min(TruncTo10((L + H) / 2), 200);
            paceWindows_.atrialUpper = std::max(TruncTo10(H + 100), 250);
            // The lower limit can only move down here, and not below -100.
            if (L - 100 < paceWindows_.ventricularLower) {
                const int lower = TruncTo10(L - 100);
                paceWindows_.ventricularLower = lower <= -100 ? -100 : lower;
            }
        }
    }

    // Classification pass.
    cursor = startEntry < real ? startEntry : 0;
    for (size_t i = firstSpike; i < paceMarks_.size(); ++i) {
        auto& s = paceMarks_[i];
        const size_t e = assign(cursor, s);
        // A spike nearest to a beat that is not paced gets no class, although its delay did take
        // part in the learning pass.
        if (e >= real || list[e].code != beatcode::kP) {
            s.flags = pacemark::kUnassigned;
            s.delay = 0;
            continue;
        }
        const int d = delayTo(e, s);
        s.delay = static_cast<int16_t>(d);
        s.beatByte = static_cast<uint8_t>(e & 0xFF);
        const auto& w = paceWindows_;
        // Each window excludes its lower limit and includes its upper one, so a delay on the
        // shared limit is ventricular. Flags of 0 mean a paced beat was found but the delay fits
        // neither window.
        if (d > w.ventricularLower && d <= w.ventricularUpper) s.flags = pacemark::kVentricular;
        else if (d > w.ventricularUpper && d <= w.atrialUpper) s.flags = pacemark::kAtrial;
        else s.flags = 0;
    }

    // Atrial-ventricular pairs on the same beat.
    size_t first = paceMarks_.size();
    for (size_t i = 0; i < paceMarks_.size(); ++i)
        if (paceMarks_[i].flags != pacemark::kUnassigned) {
            first = i;
            break;
        }
    for (size_t i = first; i < paceMarks_.size(); ++i) paceMarks_[i].flags &= static_cast<uint8_t>(~pacemark::kPair);
    bool havePrev = false;
    size_t prevIdx = 0;
    uint8_t prevFlags = 0, prevBeat = 0;
    for (size_t i = first; i < paceMarks_.size(); ++i) {
        auto& s = paceMarks_[i];
        // Copied before the pair bit is added, so prevFlags holds the class alone.
        const uint8_t f = s.flags;
        if ((f & pacemark::kVentricular) && havePrev && s.beatByte == prevBeat && (prevFlags & pacemark::kAtrial)) {
            s.flags |= pacemark::kPair;
            paceMarks_[prevIdx].flags |= pacemark::kPair;
            // Carries the pair mark back to earlier spikes of the same beat, up to one without a
            // class. The test comes before the decrement, which keeps the unsigned index from
            // wrapping when first is 0.
            for (size_t j = prevIdx; j-- > first;) {
                if (paceMarks_[j].beatByte != s.beatByte || paceMarks_[j].flags == 0) break;
                paceMarks_[j].flags |= pacemark::kPair;
            }
        }
        prevBeat = s.beatByte;
        if (f != 0) {
            prevFlags = f;
            prevIdx = i;
            havePrev = true;
        }
    }
    return true;
}
