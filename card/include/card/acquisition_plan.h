// How much of a card one acquisition reads and how the recording is cut into records
// ("parts"). Pure 64-bit arithmetic: a 14-day twelve-lead recording overflows 32 bits in
// samples x channels and in sectors x 512, so every amount here is 64-bit.
#pragma once

#include <cstdint>

namespace card {

// The split lengths of the misc settings, each -1 when not set.
struct SplitSettings {
    float splitHours = -1;       // 24, 48 or 72; 48 when not set
    float oneChannelHours = -1;  // 360
    float threeChannelHours = -1;  // 168
    float r48hHours = -1;        // 24
};

// The 48-hour recording kinds of the hookup (two- and three-channel, twelve-lead, area).
bool IsFortyEightHourKind(int recordingKind);

// Default part length in hours. hoursToRead becomes -1 (read by duration) and maxParts 2
// when the 48-hour split applies with 24-hour parts; otherwise they are left as they are.
float GetDefaultPartHours(int leadValue, int recordingKind, const SplitSettings& settings, int& hoursToRead,
                          int& maxParts);

struct PartSplit {
    uint64_t samplesPerPart = 0;  // per channel
    uint64_t sectorsPerPart = 0;
    uint64_t bytesPerPart = 0;
    uint32_t partCount = 1;
    uint64_t samplesToImport = 0;  // per channel, cut to one part when one part remains
    uint32_t wholeHours = 0;
    // A 7-day reading in 48-hour parts keeps its last part to the remaining day: the samples
    // per channel that part may hold, 0 when no such limit applies.
    uint64_t lastPartSamples = 0;
};

// Cuts `recordedSectors` of `samplesPerSectorPerChannel` samples per channel into parts of
// `hours`. Never 0 parts; a zero rate, length or sector size gives one part of everything.
PartSplit PlanParts(double hours, uint32_t rate, uint64_t recordedSectors, int maxParts, bool twelveLead,
                    uint32_t samplesPerSectorPerChannel, uint64_t samplesToImport);

struct ReadingPlanInput {
    int hoursToRead = 24;      // from the sheet: 24, 48, 336, or -1 by duration
    int patientPartHours = 0;  // the patient file's part length (value 102), 0 when absent
    float defaultPartHours = 48;  // GetDefaultPartHours
    int maxParts = 0;
    uint32_t rate = 200;
    uint32_t channels = 3;     // stored channels c
    uint32_t samplesPerSector = 330;  // of all channels
    int64_t recordedSectors = 0;  // from the card; negative when it cannot be told
    bool twelveLead = false;
    // A record in several parts: split by the part hours even when a length is read.
    bool severalParts = false;
};

struct ReadingPlan {
    int resultCode = 0;  // 0 plan made; 1 rate or layout unusable; 2 no recorded length; 3 nothing recorded
    uint64_t recordedSectors = 0;  // after the cut by the patient's part length
    uint64_t bytesToRead = 0;
    uint64_t samplesToImport = 0;  // per channel
    bool byDuration = false;
    PartSplit split;               // one part unless by duration or in several parts
};

ReadingPlan PlanReading(const ReadingPlanInput& in);

// Result code of a successful reading by its sector checks: 5 when the failures make the
// record doubtful, else 0. The area-card rule also takes a failure ratio above 90 %.
int CheckResultCode(uint32_t failed, uint32_t checked, bool areaCard);

// Record-information flag bits the reading sets.
inline constexpr uint32_t kRecordFlagNotch50 = 0x1;
inline constexpr uint32_t kRecordFlagNotch60 = 0x2;
inline constexpr uint32_t kRecordFlagBaseline = 0x4;
inline constexpr uint32_t kRecordFlagSubfolder = 0x8;
inline constexpr uint32_t kRecordFlagSeveralParts = 0x10;
inline constexpr uint32_t kRecordFlagSplit = 0x100;
inline constexpr uint32_t kRecordFlagHalfRate = 0x10000;
inline constexpr uint32_t kRecordFlagMotion = 0x20000;
inline constexpr uint32_t kRecordFlagSideBytes = 0x40000;
inline constexpr uint32_t kRecordFlagEvents = 0x80000;

uint32_t SetRecordFilterFlags(uint32_t flags, int notchChoice, bool baseline);

}  // namespace card
