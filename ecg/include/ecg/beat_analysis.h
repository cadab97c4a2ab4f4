// Value types of the beat analysis kept by CECGBeatInfoReader: template groups and class
// lists, the RR/HR series, pace marks, ST series and episodes, statistics and the hourly table.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ecg/pac_format.h"

// --- templates and RR/HR series ---
struct TemplateGroup {
    int32_t templateNo = 0;
    std::vector<int32_t> beats;  // indices in table order
    uint8_t cls = 0;
    int32_t firstBeat = -1;
};

struct TemplateInfo {
    int32_t templateNo = 0;
    int32_t firstBeat = -1;
    int32_t beatCount = 0;
    uint8_t cls = 0;
    int32_t parent = -1;  // group of a supraventricular sub-template
};

enum TemplateList : int {
    kListNormal = 0, kListVentricular, kListPaced, kList81, kList89, kList111, kListSvSub, kTemplateListCount
};

struct BeatTableFlags {
    bool svSubEmpty = true;
    bool ventricularEmpty = true;
    bool hasVBeat = false;
    bool normalEmpty = true;
    bool list81Empty = true;
    bool pacedEmpty = true;
    bool list89Empty = true;
    bool hasLongRr = false;
    bool hasTachycardia = false;
};

struct ListedBeat {
    uint8_t code = 0;
    int32_t beat = 0;
    bool brk = false;  // a non-beat mark that interrupts the RR sequence
};

struct HrExtremes {
    int32_t minTime = 0, maxTime = 0;
    float minHr = -1.0f, maxHr = -1.0f;
};

// --- pace marks (".pac") ---
struct PaceMarkRecord {
    int32_t position = 0;
    int16_t delay = 0;  // beat time - spike time, ms
    uint8_t flags = 0;  // pacemark::k*
    uint8_t beatByte = 0;
};

struct PaceWindows {
    int ventricularLower = -10;
    int ventricularUpper = 150;
    int atrialUpper = 320;
};

// --- ST ---
constexpr int kMaxStChannels = 12;
constexpr float kNoStLevel = -100.0f;

struct StChannelSelection {
    std::vector<uint8_t> marks;  // per record channel, non-zero = analysed
    std::vector<int> channels;   // the marked channels, ascending
};

struct StEpisode {
    int32_t startBeat = 0;
    int32_t startTime = 0;
    int32_t duration = 0;
    int32_t stClass = 0;
    float extreme = 0.0f;
    int32_t extremeBeat = 0;
    int32_t extremeTime = 0;
    bool elevation = false;
};

struct StChannelResult {
    int32_t depressionCount = 0, elevationCount = 0;
    int32_t deepestTime = 0, highestTime = 0;
    float deepest = 0.0f, highest = 0.0f;
};

struct StParameters {
    float elevation = 0.3f;
    float depression = -0.1f;
    int32_t minDuration = 60000;
    int32_t mergeGap = 60000;
};

// --- statistics ---
struct RunStatistics {
    int32_t singles = 0, pairs = 0, runs = 0, runBeats = 0;
    int32_t longest = 0, longestTime = 0, longestRate = 0;
    int32_t fastestRate = 0, fastestTime = 0, fastestLength = 0;
    int32_t slowestRate = 0, slowestTime = 0;
};

struct BeatStatistics {
    int32_t totalBeats = 0;
    int32_t vBeats = 0, sBeats = 0, pacedBeats = 0;
    int32_t jBeats = 0, jeBeats = 0, veBeats = 0, vaBeats = 0, seBeats = 0, bBeats = 0, fBeats = 0,
            nBeats = 0, xBeats = 0, abBeats = 0, saBeats = 0;
    int32_t meanHr = -1, maxHr = -1, maxHrTime = 0, minHr = -1, minHrTime = 0;
    int32_t sinusMaxHr = -1, sinusMaxTime = 0, sinusMinHr = -1, sinusMinTime = 0, sinusMeanHr = -1;
    int32_t sinusAboveTachy = 0, sinusBelowBrady = 0;
    int32_t pacedHrMode = 0;
    RunStatistics v, s;
    int32_t vBigeminy = 0, vTrigeminy = 0, sBigeminy = 0, sTrigeminy = 0;
    int32_t pauses = 0;
    float longestPauseSeconds = 0.0f;
    int32_t longestPauseTime = 0, longestPauseBeat = -1;
    int32_t longRrBelowPause = 0, longRrAboveSecond = 0;
    int32_t longestRr = 0, longestRrTime = 0;
    int32_t tachyEpisodes = 0, tachyDuration = 0, tachyLongest = 0, tachyLongestTime = 0;
    int32_t bradyEpisodes = 0, bradyDuration = 0, bradyLongest = 0, bradyLongestTime = 0;
    std::array<StChannelResult, kMaxStChannels> st{};
};

struct StatisticsParameters {
    int32_t longRr = 2000;
    int32_t pause = 2000;
    int32_t longRrSecond = 0;
    int32_t longRrBinStart = 500, longRrBinWidth = 500;
    int32_t tachyRate = 120;
    int32_t bradyRate = 50;
    int32_t episodeMergeGap = 30000;
    int32_t episodeBinStart = 20, episodeBinWidth = 20;
    int32_t minCycles = 3;
    bool hrFilter = false;
    float hrLow = 0.0f, hrHigh = 0.0f;
};

// Hour by hour from the record start. Columns 0-71 are clock hours and column 72 takes the
// beats outside them; the totals have a column of their own (kTotals), so a recording of
// 72 hours or more keeps both. The totals are also copied into the column whose index is
// the hour count when that column is one of the 72 hours.
struct HourlyStatTable {
    static constexpr int kHours = 72;
    static constexpr int kOutside = 72;
    static constexpr int kTotals = 73;
    static constexpr int kColumns = 74;
    enum Row : int {
        kBeats, kMeanHr, kMinHr, kMaxHr, kVSingles, kVCouplets, kVRuns, kVBeats, kSSingles, kSPairs,
        kSRuns, kSBeats, kPauses, kVPercent, kSPercent, kRrSum, kRrCount, kPaced, kEscape, kJe, kVe,
        kSe, kVBigeminy, kVTrigeminy, kSBigeminy, kSTrigeminy, kVBigeminyCycles, kVTrigeminyCycles,
        kSBigeminyCycles, kSTrigeminyCycles, kRowCount
    };
    // Rows kMeanHr, kMinHr, kMaxHr, kVPercent and kSPercent hold floats, kRrSum may pass
    // 2^31 over the totals: all cells are doubles here.
    std::array<std::array<double, kColumns>, kRowCount> cells{};
    int currentColumn = 0;
    int startOffset = 0;  // seconds into the first clock hour
    int hourCount = 0;
    double& At(Row r, int column) { return cells[static_cast<size_t>(r)][static_cast<size_t>(column)]; }
    double At(Row r, int column) const { return cells[static_cast<size_t>(r)][static_cast<size_t>(column)]; }
};
