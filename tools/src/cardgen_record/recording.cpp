/*
 * Builds a synthetic ECG and encodes it into the sector formats of area cards, sample files,
 * motion files and event files. A SyntheticEcg goes from RegularRhythm to RenderChannels, which
 * draws the beats as 12-bit samples, and the ECG encoders pack those with pace marks and check
 * words. While they pack, they fill a GroundTruth with what a decoder should find, so bytes and
 * truth must be changed together. ECG sectors listed in badCheck get a wrong check word and zeros
 * in the truth. WriteGroundTruth and ReadGroundTruth store that truth and must agree on one byte
 * layout.
 */
#include "cardgen/recording.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "card/area_sector_format.h"
#include "card/event_record_format.h"
#include "card/motion_sector_format.h"
#include "card/smp_sector_decoder.h"
#include "card/twelve_bit_packing.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"

namespace cardgen {

namespace as = card::area_sector;
namespace ss = card::smp_sector;

// The first beat is at half an interval: with rrMs 800 the beats fall at 400, 1200 and 2000 ms.
// ventricularEvery 4 makes the beats n = 3, 7 and 11 ventricular, and 0 turns them off before the
// division. paced overrides both. rrMs must not be 0, or t would never advance.
SyntheticEcg RegularRhythm(uint32_t durationMs, uint32_t sampleRate, uint32_t rrMs, uint32_t ventricularEvery,
                           bool paced) {
    SyntheticEcg ecg;
    ecg.sampleRate = sampleRate;
    ecg.durationMs = durationMs;
    uint32_t n = 0;
    for (uint32_t t = rrMs / 2; t < durationMs; t += rrMs, ++n) {
        BeatKind kind = paced ? BeatKind::Paced
                        : ventricularEvery && n % ventricularEvery == ventricularEvery - 1 ? BeatKind::Ventricular
                                                                                         : BeatKind::Normal;
        ecg.beats.push_back({t, kind});
        // The spike comes 40 ms ahead of its beat; a beat earlier than that gets none, as the
        // subtraction would wrap.
        if (paced && t >= 40) ecg.paceTimesMs.push_back(t - 40);
    }
    return ecg;
}

namespace {

// A triangle of height `height` and half-width `half` samples, centred on 0.
int Triangle(int64_t x, int64_t half, int height) {
    // Height 600 and half 4 give 600 at x = 0, 450 at 1 and 0 from 4 on. A half of 0 returns
    // before the division.
    const int64_t d = std::llabs(x);
    return d >= half ? 0 : static_cast<int>((half - d) * height / half);
}

// Rounds down: 1003 ms at 200 Hz is sample 200. The product needs 64 bits, since a week of
// milliseconds times 200 is far above what 32 bits hold.
uint64_t SampleOf(uint32_t timeMs, uint32_t rate) { return uint64_t{timeMs} * rate / 1000; }

}  // namespace

// Returns count samples of each channel, starting at firstSample of the recording. A beat's
// position is worked out for the whole recording before firstSample is taken off, so a piece
// rendered alone equals the same stretch of a full rendering.
std::vector<std::vector<uint16_t>> RenderChannels(const SyntheticEcg& ecg, uint32_t channels, uint32_t count,
                                                   uint64_t firstSample) {
    std::vector<std::vector<int>> acc(channels, std::vector<int>(count, 0));
    const int64_t rate = ecg.sampleRate;
    for (const Beat& b : ecg.beats) {
        // Signed, because a beat before this piece has a negative position while its later wave
        // can still reach into the piece.
        const int64_t at = static_cast<int64_t>(SampleOf(b.timeMs, ecg.sampleRate)) - static_cast<int64_t>(firstSample);
        const bool wide = b.kind != BeatKind::Normal;
        // At 200 Hz the half-width is 4 samples, or 12 for a wide beat. The minimum of 1 keeps the
        // peak at rates where the division gives 0.
        const int64_t qrsHalf = std::max<int64_t>(1, rate * (wide ? 60 : 20) / 1000);
        const int qrsHeight = b.kind == BeatKind::Ventricular ? -900 : b.kind == BeatKind::Paced ? 700 : 600;
        const int64_t tAt = at + rate * 250 / 1000, tHalf = std::max<int64_t>(1, rate * 80 / 1000);
        // Covers both waves, as the second one ends about 330 ms after the beat, well past the
        // first. A beat that does not touch the piece gives from >= to and is skipped.
        const int64_t from = std::max<int64_t>(0, at - qrsHalf), to = std::min<int64_t>(count, tAt + tHalf);
        for (int64_t i = from; i < to; ++i) {
            // The channel scales this by one to four quarters, and odd channels are inverted: 600
            // becomes 150, -300, 450 and -600 in channels 0 to 3.
            const int v = Triangle(i - at, qrsHalf, qrsHeight) + Triangle(i - tAt, tHalf, 150);
            for (uint32_t ch = 0; ch < channels; ++ch)
                acc[ch][i] += v * static_cast<int>(ch % 4 + 1) / 4 * (ch % 2 ? -1 : 1);
        }
    }
    for (uint32_t t : ecg.paceTimesMs) {
        const uint64_t i = SampleOf(t, ecg.sampleRate);
        if (i >= firstSample && i - firstSample < count)
            for (auto& c : acc) c[i - firstSample] += 1500;
    }
    std::vector<std::vector<uint16_t>> out(channels, std::vector<uint16_t>(count));
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint32_t i = 0; i < count; ++i) out[ch][i] = static_cast<uint16_t>(std::clamp(2048 + acc[ch][i], 0, 4095));
    return out;
}

namespace {

// Sector 0 gives 3, sector 1 gives 10, and sector 37 wraps to 6. As 7 is odd, 256 sectors in a row
// get different values.
uint8_t SideByteOf(uint32_t sector) { return static_cast<uint8_t>(sector * 7 + 3); }

std::set<uint64_t> IndexSet(const std::vector<uint32_t>& timesMs, uint32_t rate, uint64_t from = 0,
                            uint64_t to = UINT64_MAX) {
    std::set<uint64_t> s;
    for (uint32_t t : timesMs)
        if (const uint64_t i = SampleOf(t, rate); i >= from && i < to) s.insert(i);
    return s;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Changes the truth, not the card bytes. Callers pack the sector first, because they read the
// samples from this same truth.
void ZeroSector(GroundTruth& truth, uint32_t firstSample, uint32_t perChannel) {
    for (auto& c : truth.samples) std::fill(c.begin() + firstSample, c.begin() + firstSample + perChannel, 0);
}

// Pace positions (relative to the sector) that an area layout can carry, in the order its
// decoder reports them; a spike it cannot hold is left out.
struct AreaPace {
    std::vector<uint8_t> bytes;
    // 1-based place in bytes of the first position above 256; 0 when there is none.
    int highMark = 0;
    bool atStart = false;
    std::vector<uint32_t> positions;
};

// rel arrives ascending. Low positions go first, then the high ones less 256, with highMark
// telling where these start: {10, 300} gives bytes {10, 44} and highMark 2. positions follows the
// bytes, so what does not fit is missing from the truth too. In a layout without a high mark byte,
// high positions are dropped.
AreaPace PlaceAreaPace(const as::AreaLayoutInfo& info, const std::vector<uint32_t>& rel) {
    AreaPace p;
    if (rel.size() == 1 && rel[0] == 0) {
        p.atStart = true;
        p.positions = {0};
        return p;
    }
    std::vector<uint32_t> low, high;
    for (uint32_t r : rel) {
        if (r == 0 || r == as::kHighMarkBase) continue;  // 0 only alone; 256 has no byte value
        (r < as::kHighMarkBase ? low : high).push_back(r);
    }
    for (uint32_t r : low)
        if (p.bytes.size() < info.paceCount) p.bytes.push_back(static_cast<uint8_t>(r)), p.positions.push_back(r);
    if (info.highMarkByte >= 0 && !high.empty() && p.bytes.size() < info.paceCount) {
        p.highMark = static_cast<int>(p.bytes.size()) + 1;
        for (uint32_t r : high)
            if (p.bytes.size() < info.paceCount)
                p.bytes.push_back(static_cast<uint8_t>(r - as::kHighMarkBase)), p.positions.push_back(r);
    }
    return p;
}

}  // namespace

// Rounds up to whole sectors: 250 samples at 100 per sector make 3. Returns 0 for a lead value
// without a layout or a rate of 0, which RecordAreaCard takes as failure.
uint32_t AreaRecordingSectors(const SyntheticEcg& ecg, int leadValue, const SectorFaults& faults) {
    const auto layout = as::LayoutForLeadValue(leadValue);
    if (!layout || ecg.sampleRate == 0) return 0;
    const uint32_t s = as::Info(*layout).samplesPerChannel;
    const uint64_t total = SampleOf(ecg.durationMs, ecg.sampleRate);
    return static_cast<uint32_t>(std::min<uint64_t>((total + s - 1) / s, faults.stopAfter));
}

EncodedSectors EncodeAreaRecording(const SyntheticEcg& ecg, int leadValue, const SectorFaults& faults) {
    return EncodeAreaSectors(ecg, leadValue, faults, 0, AreaRecordingSectors(ecg, leadValue, faults));
}

// Encodes count sectors from firstSector on. Sector numbers, pace positions and event times in the
// truth count from the start of the recording, while truth.samples starts at the piece; a caller
// can therefore append piece after piece in order.
EncodedSectors EncodeAreaSectors(const SyntheticEcg& ecg, int leadValue, const SectorFaults& faults,
                                 uint32_t firstSector, uint32_t count) {
    EncodedSectors out;
    const auto layout = as::LayoutForLeadValue(leadValue);
    if (!layout || ecg.sampleRate == 0) return out;
    const as::AreaLayoutInfo& info = as::Info(*layout);
    const uint32_t s = info.samplesPerChannel, c = info.channels;
    const uint64_t firstSample = uint64_t{firstSector} * s;
    GroundTruth& truth = out.truth;
    truth.sectors = count;
    truth.samples = RenderChannels(ecg, c, count * s, firstSample);
    const uint64_t endSample = firstSample + uint64_t{count} * s;
    const std::set<uint64_t> pace = IndexSet(ecg.paceTimesMs, ecg.sampleRate, firstSample, endSample);
    const std::set<uint64_t> events = IndexSet(ecg.eventTimesMs, ecg.sampleRate, firstSample, endSample);
    static const auto crc = plexmod::Bind<plexmod::ord::CardCrc16>();
    out.bytes.assign(size_t{count} * as::kSectorSize, 0);
    std::vector<uint16_t> interleaved;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = firstSector + k;
        uint8_t* sector = out.bytes.data() + size_t{k} * as::kSectorSize;
        const uint64_t base = uint64_t{i} * s, local = uint64_t{k} * s;
        interleaved.clear();
        for (uint32_t t = 0; t < s; ++t)
            for (uint32_t ch = 0; ch < c; ++ch) interleaved.push_back(truth.samples[ch][local + t]);
        // k counts samples here and hides the sector counter. Two samples take 3 bytes, so the
        // pair at k = 4 goes to byte 6.
        for (size_t k = 0; k + 1 < interleaved.size(); k += 2)
            card::PackTwelveBitPair(interleaved[k], interleaved[k + 1], sector + k / 2 * 3);
        std::vector<uint32_t> rel;
        for (auto it = pace.lower_bound(base); it != pace.end() && *it < base + s; ++it)
            rel.push_back(static_cast<uint32_t>(*it - base));
        const AreaPace placed = PlaceAreaPace(info, rel);
        std::copy(placed.bytes.begin(), placed.bytes.end(), sector + info.paceFirst);
        if (info.highMarkByte >= 0) sector[info.highMarkByte] = static_cast<uint8_t>(placed.highMark);
        const auto ev = events.lower_bound(base);
        const bool event = ev != events.end() && *ev < base + s;
        sector[as::kFlagByte] = static_cast<uint8_t>((event ? as::kFlagEvent : 0) | (placed.atStart ? as::kFlagPaceAtStart : 0));
        sector[as::kSideByte] = SideByteOf(i);
        truth.sideBytes.push_back(SideByteOf(i));
        // Covers the bytes before the check word, so it is computed after samples, marks, flags
        // and side byte are in place.
        uint16_t word = crc(sector, as::kCheckWord, as::kCrcInitial);
        if (Contains(faults.badCheck, i)) {
            // Flipping bits with a nonzero constant is certain to change the word. The sector's
            // pace marks and events are then left out of the truth, but its side byte stays in.
            word ^= 0x5555;
            truth.damagedSectors.push_back(i);
            ZeroSector(truth, static_cast<uint32_t>(local), s);
        } else {
            for (uint32_t r : placed.positions) truth.pace.push_back(base + r);
            if (event) truth.eventSectors.push_back(i);
        }
        os::StoreU16(sector + as::kCheckWord, word);
    }
    const double msPerSector = static_cast<double>(s) * 1000.0 / ecg.sampleRate;
    // The time is where the event's sector starts, not the time asked for: with 100 samples per
    // sector at 200 Hz, an event at 1300 ms is in sector 2 and gives 1000 ms.
    for (uint32_t e : truth.eventSectors) truth.eventTimesMs.push_back(static_cast<uint32_t>(e * msPerSector));
    return out;
}

namespace {

void StoreBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

uint32_t SampleFileSectors(const SyntheticEcg& ecg, ss::SmpLayout layout) {
    const uint32_t fps = ss::Info(layout).framesPerSector;
    return static_cast<uint32_t>((SampleOf(ecg.durationMs, ecg.sampleRate) + fps - 1) / fps);
}

EncodedSectors EncodeSampleFile(const SyntheticEcg& ecg, ss::SmpLayout layout, uint16_t seed,
                                const SectorFaults& faults) {
    EncodedSectors out;
    if (ecg.sampleRate == 0) return out;
    const ss::SmpLayoutInfo& info = ss::Info(layout);
    const uint32_t fps = info.framesPerSector, c = info.channels;
    const uint32_t allSectors = SampleFileSectors(ecg, layout);
    const uint32_t sectors = std::min(allSectors, faults.stopAfter);
    GroundTruth& truth = out.truth;
    truth.sectors = sectors;
    truth.samples = RenderChannels(ecg, c, sectors * fps);
    const std::set<uint64_t> pace = IndexSet(ecg.paceTimesMs, ecg.sampleRate);
    out.bytes.assign(size_t{sectors} * ss::kSectorSize, 0);
    const bool words = layout == ss::SmpLayout::Word3 || layout == ss::SmpLayout::Word12;
    for (uint32_t i = 0; i < sectors; ++i) {
        uint8_t* sector = out.bytes.data() + size_t{i} * ss::kSectorSize;
        const uint32_t base = i * fps;
        auto sample = [&](uint32_t ch, uint32_t f) { return truth.samples[ch][base + f]; };
        std::vector<uint32_t> marks;
        for (auto it = pace.lower_bound(base); it != pace.end() && *it < base + fps; ++it)
            marks.push_back(static_cast<uint32_t>(*it - base));
        // A Packed3 sector has a fixed number of mark bytes. Extra marks are cut here, before both
        // the sector and the truth are made from marks.
        if (layout == ss::SmpLayout::Packed3 && marks.size() > ss::kPacked3PaceCount) marks.resize(ss::kPacked3PaceCount);
        auto paced = [&](uint32_t f) { return Contains(marks, f); };
        switch (layout) {
            case ss::SmpLayout::Word3:
            case ss::SmpLayout::Word12:
                for (uint32_t f = 0; f < fps; ++f)
                    for (uint32_t ch = 0; ch < c; ++ch) {
                        uint16_t w = sample(ch, f);
                        if (layout == ss::SmpLayout::Word3) {
                            // The fault makes the first word of channel 1 claim channel 2. The
                            // check word is computed later over the altered word, so it does not
                            // reveal the fault, and the truth keeps the sample.
                            const bool wrong = f == 0 && ch == 1 && Contains(faults.badChannel, i);
                            w |= static_cast<uint16_t>((wrong ? 2 : ch) << ss::kWordChannelShift);
                        }
                        if (ch == 1 && paced(f)) w |= ss::kWordPace;
                        StoreBigEndian16(sector + 2 * (f * c + ch), w);
                    }
                if (layout == ss::SmpLayout::Word12) std::fill(sector + info.sampleBytes, sector + ss::kCheckWord, 0xA5);
                break;
            case ss::SmpLayout::Packed3:
                for (uint32_t g = 0; g < fps / 2; ++g) {
                    uint8_t* p = sector + g * ss::kPacked3GroupBytes;
                    const uint32_t f = 2 * g;
                    card::PackTwelveBitPair(sample(0, f), sample(1, f), p);
                    card::PackTwelveBitPair(sample(2, f), sample(0, f + 1), p + 3);
                    card::PackTwelveBitPair(sample(1, f + 1), sample(2, f + 1), p + 6);
                }
                // Stored plus 1, so that a mark at frame 0 differs from an unused byte, which is
                // 0.
                for (size_t k = 0; k < marks.size(); ++k) sector[ss::kPacked3PaceFirst + k] = static_cast<uint8_t>(marks[k] + 1);
                break;
            case ss::SmpLayout::Packed12:
                for (uint32_t f = 0; f < fps; ++f) {
                    uint8_t* b = sector + f * ss::kPacked12FrameBytes;
                    b[0] = static_cast<uint8_t>(sample(0, f) >> 8);
                    b[1] = static_cast<uint8_t>(sample(0, f));
                    b[2] = static_cast<uint8_t>((sample(1, f) >> 8) | (paced(f) ? ss::kPacked12Pace : 0));
                    b[3] = static_cast<uint8_t>(sample(1, f));
                    card::PackTwelveBitPair(sample(2, f), sample(3, f), b + 4);
                    card::PackTwelveBitPair(sample(4, f), sample(5, f), b + 7);
                    card::PackTwelveBitPair(sample(6, f), sample(7, f), b + 10);
                }
                sector[ss::kPacked12ExtraByte] = SideByteOf(i);
                break;
        }
        uint16_t word = SmpSectorCheckWord(sector, words ? info.samplesPerSector : ss::kPackedCheckWords, seed);
        const bool damaged = Contains(faults.badCheck, i);
        if (damaged) {
            word ^= 0x5555;
            truth.damagedSectors.push_back(i);
            ZeroSector(truth, base, fps);
        } else {
            // Marks come out in frame order, except Packed3's, which keep their byte order.
            for (uint32_t f : marks) truth.pace.push_back(base + f);
        }
        // Unlike in the area encoder, a damaged sector reports 0 here, though the card bytes hold
        // the real value.
        if (layout == ss::SmpLayout::Packed12) truth.sideBytes.push_back(damaged ? 0 : SideByteOf(i));
        os::StoreU16(sector + ss::kCheckWord, word);
    }
    // Events belong to the event file; their sectors count in the whole sample file.
    const double msPerSector = static_cast<double>(fps) * 1000.0 / ecg.sampleRate;
    for (uint64_t e : IndexSet(ecg.eventTimesMs, ecg.sampleRate)) {
        const uint32_t sector = static_cast<uint32_t>(e / fps);
        // Tested against the full length, so events after stopAfter and those in damaged sectors
        // are kept. Several events in one sector count once.
        if (sector >= allSectors || Contains(truth.eventSectors, sector)) continue;
        truth.eventSectors.push_back(sector);
        truth.eventTimesMs.push_back(static_cast<uint32_t>(sector * msPerSector));
    }
    return out;
}

uint32_t MotionFileSectors(const SyntheticEcg& ecg) {
    namespace ms = card::motion_sector;
    const uint64_t count = uint64_t{ecg.durationMs} * ecg.motionRate / 1000;
    return static_cast<uint32_t>((count + ms::kValuesPerAxis - 1) / ms::kValuesPerAxis);
}

EncodedSectors EncodeMotionFile(const SyntheticEcg& ecg) {
    namespace ms = card::motion_sector;
    EncodedSectors out;
    if (ecg.motionRate == 0) return out;
    const uint32_t sectors = MotionFileSectors(ecg);
    const uint32_t n = sectors * ms::kValuesPerAxis;
    GroundTruth& truth = out.truth;
    truth.sectors = sectors;
    truth.samples.assign(3, std::vector<uint16_t>(n));
    const uint32_t r = ecg.motionRate;
    for (uint32_t i = 0; i < n; ++i) {
        truth.samples[0][i] = static_cast<uint16_t>(2048 + ((i / r) % 2 ? 400 : -400));  // 0.5 Hz steps
        // A 4-second triangle: at 25 Hz it rises from 2048 at i = 0 to 2348 at i = 50 and is back
        // at 2048 at i = 100.
        truth.samples[1][i] = static_cast<uint16_t>(2048 + Triangle(static_cast<int64_t>(i % (4 * r)) - 2 * r, 2 * r, 300));
        truth.samples[2][i] = static_cast<uint16_t>(2248);
    }
    out.bytes.assign(size_t{sectors} * ms::kSectorSize, 0);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* sector = out.bytes.data() + size_t{s} * ms::kSectorSize;
        for (uint32_t g = 0; g < ms::kGroups; ++g) {
            const uint32_t t = s * ms::kValuesPerAxis + 2 * g;
            uint8_t* p = sector + g * ms::kGroupBytes;
            card::PackTwelveBitPair(truth.samples[0][t], truth.samples[1][t], p);
            card::PackTwelveBitPair(truth.samples[2][t], truth.samples[0][t + 1], p + 3);
            card::PackTwelveBitPair(truth.samples[1][t + 1], truth.samples[2][t + 1], p + 6);
        }
        sector[ms::kStatusByte] = SideByteOf(s);
        truth.sideBytes.push_back(SideByteOf(s));
    }
    return out;
}

// key enters the check of each record. RecordFileCard passes the seed it also gives to the sample
// file, so the two files belong together. An empty list gives an empty result.
std::vector<uint8_t> EncodeEventFile(const std::vector<uint32_t>& eventSectors, uint16_t key) {
    namespace er = card::event_record;
    std::vector<uint8_t> bytes(eventSectors.size() * er::kSize, 0);
    for (size_t i = 0; i < eventSectors.size(); ++i) {
        os::StoreU32(bytes.data() + i * er::kSize + er::kSector, eventSectors[i]);
        os::StoreU16(bytes.data() + i * er::kSize + er::kCheck, er::Check(eventSectors[i], key));
    }
    return bytes;
}

namespace {

constexpr uint32_t kTruthMagic = 0x54475748;  // "HWGT"
// ReadGroundTruth accepts no other version, so raise it when the byte layout changes.
constexpr uint32_t kTruthVersion = 1;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    os::StoreU32(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

// Layout: nine 32-bit header words, samples channel by channel, pace positions, pairs of event
// sector and time, side bytes, damaged sectors. The sample count is taken from channel 0, so the
// channels must be of equal length.
bool WriteGroundTruth(const std::filesystem::path& path, const GroundTruth& truth) {
    std::vector<uint8_t> out;
    const uint32_t perChannel = truth.samples.empty() ? 0 : static_cast<uint32_t>(truth.samples[0].size());
    for (uint32_t v : {kTruthMagic, kTruthVersion, truth.sectors, static_cast<uint32_t>(truth.samples.size()), perChannel,
                       static_cast<uint32_t>(truth.pace.size()), static_cast<uint32_t>(truth.eventSectors.size()),
                       static_cast<uint32_t>(truth.sideBytes.size()), static_cast<uint32_t>(truth.damagedSectors.size())})
        PutU32(out, v);
    for (const auto& c : truth.samples)
        for (uint16_t v : c) out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
    for (uint64_t p : truth.pace) PutU32(out, static_cast<uint32_t>(p));
    for (size_t i = 0; i < truth.eventSectors.size(); ++i) {
        PutU32(out, truth.eventSectors[i]);
        PutU32(out, i < truth.eventTimesMs.size() ? truth.eventTimesMs[i] : 0);
    }
    out.insert(out.end(), truth.sideBytes.begin(), truth.sideBytes.end());
    for (uint32_t d : truth.damagedSectors) PutU32(out, d);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

bool ReadGroundTruth(const std::filesystem::path& path, GroundTruth& truth) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty and fails at the first header word.
    std::vector<uint8_t> in{std::istreambuf_iterator<char>(file), {}};
    size_t at = 0;
    auto u32 = [&](uint32_t& v) {
        if (in.size() - at < 4) return false;
        v = os::LoadU32(in.data() + at);
        at += 4;
        return true;
    };
    uint32_t h[9];
    for (uint32_t& v : h)
        if (!u32(v)) return false;
    if (h[0] != kTruthMagic || h[1] != kTruthVersion) return false;
    // Must match exactly, so a cut or lengthened file is refused. The reads below depend on it:
    // they no longer test for the end, and the result of u32 is ignored.
    const uint64_t need = uint64_t{h[3]} * h[4] * 2 + uint64_t{h[5]} * 4 + uint64_t{h[6]} * 8 + h[7] + uint64_t{h[8]} * 4;
    if (need != in.size() - at) return false;
    truth = GroundTruth{};
    truth.sectors = h[2];
    truth.samples.assign(h[3], std::vector<uint16_t>(h[4]));
    for (auto& c : truth.samples)
        for (uint16_t& v : c) v = os::LoadU16(in.data() + at), at += 2;
    uint32_t v = 0;
    for (uint32_t i = 0; i < h[5]; ++i) u32(v), truth.pace.push_back(v);
    for (uint32_t i = 0; i < h[6]; ++i) {
        u32(v), truth.eventSectors.push_back(v);
        u32(v), truth.eventTimesMs.push_back(v);
    }
    truth.sideBytes.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + h[7]));
    at += h[7];
    for (uint32_t i = 0; i < h[8]; ++i) u32(v), truth.damagedSectors.push_back(v);
    return true;
}

}  // namespace cardgen
