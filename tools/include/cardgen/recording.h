// What a recorder leaves on a card, made from a synthetic ECG whose content is known: the
// sample sectors of an area card or the sample file of a card with files in any layout, the
// motion and event files, and the ground truth a correct reader must produce from them.
// Faults can be asked for: damaged check words or channel numbers in chosen sectors, and a
// sample file that stops short.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "card/smp_sector_format.h"

namespace cardgen {

enum class BeatKind : char { Normal = 'N', Ventricular = 'V', Paced = 'P' };

struct Beat {
    uint32_t timeMs;
    BeatKind kind;
};

struct SyntheticEcg {
    uint32_t sampleRate = 200;
    uint32_t durationMs = 10000;
    std::vector<Beat> beats;
    std::vector<uint32_t> paceTimesMs;   // pacemaker spikes
    std::vector<uint32_t> eventTimesMs;  // event button presses
    uint16_t motionRate = 25;            // Hz of the three-axis motion signal; 0 none
    uint8_t startVoltage = 0xB4;         // battery, volts x 102
    uint8_t endVoltage = 0xA8;
};

// A steady rhythm: a beat every rrMs from rrMs / 2 on; every `ventricularEvery`-th beat is
// ventricular (0: none); with `paced` every beat is paced and carries a spike 40 ms before it.
SyntheticEcg RegularRhythm(uint32_t durationMs, uint32_t sampleRate, uint32_t rrMs, uint32_t ventricularEvery,
                           bool paced);

// 12-bit samples of `channels` channels, `count` per channel: a baseline of 2048 with a
// waveform per beat, shaped and scaled per channel and kind, and each pace spike as a short
// high step.
// `count` samples per channel from sample `firstSample` on, so a long recording can be made
// piece by piece.
std::vector<std::vector<uint16_t>> RenderChannels(const SyntheticEcg& ecg, uint32_t channels, uint32_t count,
                                                   uint64_t firstSample = 0);

struct SectorFaults {
    std::vector<uint32_t> badCheck;    // sectors whose check word is damaged
    std::vector<uint32_t> badChannel;  // Word3 sectors with a wrong channel number in frame 0
    uint32_t stopAfter = UINT32_MAX;   // a sample file that stops after this many sectors
};

// What a correct reader produces: samples per stored channel (a damaged sector as zeros),
// pace positions as sample (frame) indices per channel, event sectors and event times, the
// side bytes (area side bytes, Packed12 extra bytes, motion status bytes).
struct GroundTruth {
    uint32_t sectors = 0;
    std::vector<std::vector<uint16_t>> samples;
    std::vector<uint64_t> pace;
    std::vector<uint32_t> eventSectors;
    std::vector<uint32_t> eventTimesMs;
    std::vector<uint8_t> sideBytes;
    std::vector<uint32_t> damagedSectors;
};

struct EncodedSectors {
    std::vector<uint8_t> bytes;
    GroundTruth truth;
};

// An area card's sample sectors for lead value 1, 3 or 12; empty for any other.
EncodedSectors EncodeAreaRecording(const SyntheticEcg& ecg, int leadValue, const SectorFaults& faults = {});
// The number of sectors of that recording, and `count` of them from `firstSector` on: the
// truth's samples start at the first of them, its pace positions and sectors stay absolute.
uint32_t AreaRecordingSectors(const SyntheticEcg& ecg, int leadValue, const SectorFaults& faults = {});
EncodedSectors EncodeAreaSectors(const SyntheticEcg& ecg, int leadValue, const SectorFaults& faults,
                                 uint32_t firstSector, uint32_t count);
// The sectors a recording of the ECG takes in a sample file of the layout (before a fault
// cuts the file short), and in the motion file (0 without a motion rate).
uint32_t SampleFileSectors(const SyntheticEcg& ecg, card::smp_sector::SmpLayout layout);
uint32_t MotionFileSectors(const SyntheticEcg& ecg);
// A sample file of the layout; check words seeded with `seed` (the control header's record
// count). Events are kept for the event file (EncodeEventFile).
EncodedSectors EncodeSampleFile(const SyntheticEcg& ecg, card::smp_sector::SmpLayout layout, uint16_t seed,
                                const SectorFaults& faults = {});
// The motion file of the ECG's motion signal; truth.samples holds the three axes and
// truth.sideBytes the status bytes. Empty without a motion rate.
EncodedSectors EncodeMotionFile(const SyntheticEcg& ecg);
// "HMMISC01.USD": one record per event sector, checked with `key`.
std::vector<uint8_t> EncodeEventFile(const std::vector<uint32_t>& eventSectors, uint16_t key);

// Ground truth as a file of its own (format in docs/formats/cardgen-ground-truth.md).
bool WriteGroundTruth(const std::filesystem::path& path, const GroundTruth& truth);
bool ReadGroundTruth(const std::filesystem::path& path, GroundTruth& truth);

}  // namespace cardgen
