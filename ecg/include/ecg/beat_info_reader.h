// The beat table of the open record: one 24-byte record per detected beat, read from the
// record's ".ebt" (or merged from the files of a multi-part record), written back in the type
// it came from, with a coarse index for sample and time look-ups and change notifications to
// its owner. The analysis built on the table (templates, RR/HR series, statistics, ST, pace
// marks) lives in the same object; its parts are declared further down.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ecg/auto_sample_settings.h"
#include "ecg/beat_analysis.h"
#include "ecg/beat_info_ext_reader.h"

struct BeatInfoRecord {
    uint32_t position = 0;    // sample position (a merged table includes the part's offset)
    int16_t sampleCount = 0;
    uint8_t code = 0;
    uint8_t labelMarker = 0;  // 127 or 0: none
    uint16_t templateNo = 0;
    uint16_t st[3] = {0, 0, 0};
    uint8_t statMark = 0;
    uint8_t spare = 0;
    int8_t timeCorrection = 0;  // ms added to the beat's time
    uint8_t flags = 0;
    uint32_t extIndex = 0;  // record of the beat in the ".ebi"
};

// Decoding and encoding of the 24-byte record; `available` bytes of a shorter stored record
// fill its start and the rest stays zero.
BeatInfoRecord DecodeBeatRecord(const uint8_t* p, size_t available);
void EncodeBeatRecord(const BeatInfoRecord& r, uint8_t* out);

// The records of a table file's bytes appended to `out`: false for a file type other than
// 0, 1 or 2 and for a header whose record size is 0 or above the largest; a short file gives
// no records. `keptValue` receives the header's kept value when there is a header.
bool ParseBeatTable(const uint8_t* data, size_t size, int fileType, std::vector<BeatInfoRecord>& out,
                    uint32_t* keptValue);

// The whole records of a ".pac" file's bytes (a partial last record is ignored).
std::vector<PaceMarkRecord> ParsePaceMarks(const uint8_t* data, size_t size);

// Samples at `rate` in `ms` milliseconds, truncated toward zero (0 for an unusable rate).
int64_t SamplesFromMs(double ms, float rate);

// Look-up of the beats of a time range, the one operation the views need of the reader.
class IFindDataRange {
public:
    virtual ~IFindDataRange() = default;
    virtual bool FindRange(int fromMs, int toMs, int& first, int& last) = 0;
};

namespace beatchange {
// Kinds of NotifyBeatChange.
constexpr int kLoaded = 32;
constexpr int kTemplates = 16;
constexpr int kStSeries = 8192;
constexpr int kStChannels = 512;
// Codes the owner's callback receives.
constexpr int kCodeRrSeries = 3;
constexpr int kCodeTemplates = 4;
constexpr int kCodeStSeries = 5;
}  // namespace beatchange

class CECGBeatInfoReader : public IFindDataRange {
public:
    using ChangeCallback = void (*)(void* context, int code);
    struct PartFile {
        std::u16string path;
        int64_t sampleOffset = 0;
    };
    static constexpr int kIndexStep = 200;  // samples per coarse-index slot

    CECGBeatInfoReader();
    ~CECGBeatInfoReader() override;
    CECGBeatInfoReader(const CECGBeatInfoReader&) = delete;
    CECGBeatInfoReader& operator=(const CECGBeatInfoReader&) = delete;

    // --- the table and its file ---
    bool LoadBeatTable(const std::u16string& tablePath, const std::u16string& extPath, int fileType,
                       int channels, float rate);
    bool LoadBeatTables(const std::vector<PartFile>& parts, int fileType, int channels, float rate);
    // A table without beats for a record that has none yet: written to `tablePath` only once
    // it holds beats (or a save is forced).
    void StartEmptyTable(const std::u16string& tablePath, int fileType, int channels, float rate);
    bool SaveBeatTable(bool force);
    void ClearBeatTable();
    void BuildBeatIndex();
    bool BeatIndexAt(int64_t sample, bool clamp, int& index) const;
    bool GetBeatRange(int64_t from, int64_t to, int& first, int& last) const;
    bool FindRange(int fromMs, int toMs, int& first, int& last) override;

    bool HasBeatTable() const { return loaded_; }
    int GetBeatCount() const { return loaded_ ? static_cast<int>(beats_.size()) : 0; }
    const std::vector<BeatInfoRecord>& Beats() const { return beats_; }
    // Direct access for editing; the editor raises NotifyBeatChange afterwards.
    std::vector<BeatInfoRecord>& MutableBeats() { return beats_; }
    int FileType() const { return fileType_; }
    const std::u16string& FilePath() const { return path_; }
    float SamplingRate() const { return rate_; }
    int ChannelCount() const { return channels_; }
    uint32_t HeaderKeptValue() const { return keptValue_; }
    bool IsMerged() const { return merged_; }
    CECGBeatInfoExtReader& ExtReader() { return ext_; }

    // Coarse index: slots allocated and slots filled (the filled ones kept in memory may be
    // fewer; the rest are answered by a search).
    size_t IndexSlotsAllocated() const { return indexAllocated_; }
    size_t IndexSlotsFilled() const { return indexFilled_; }
    size_t IndexSlotsStored() const { return index_.size(); }

    // --- change notification ---
    void SetChangeCallback(ChangeCallback fn, void* context) {
        callback_ = fn;
        callbackContext_ = context;
    }
    bool NotifyBeatChange(int kind, bool notify);
    bool SaveNeeded() const { return saveNeeded_; }
    bool Edited() const { return edited_; }
    bool StatisticsStale() const { return statsStale_; }
    int DataVersion() const { return dataVersion_; }
    uint32_t ChangeCounter() const { return changeCounter_; }

    // --- templates and RR/HR series ---
    // Process-wide: statistics option from the misc settings; takes "S" beats out of the
    // normal templates and into the total beat count.
    static void SetStatisticsOption(bool on);
    static bool StatisticsOption();
    bool RecomputeRrSeries();
    bool GetHrExtremes(HrExtremes& out);
    int FirstRrBeat() const;
    int32_t FirstBeatDisplayOffset() const;
    const std::vector<TemplateGroup>& TemplateGroups() const { return groups_; }
    const std::vector<TemplateInfo>& ClassList(TemplateList list) const { return classLists_[list]; }
    int32_t ClassListBeatSum(TemplateList list) const { return classSums_[list]; }
    int GroupOfTemplate(uint16_t templateNo) const;
    const BeatTableFlags& Flags() const { return flags_; }
    const std::vector<int32_t>& Times() const { return times_; }
    const std::vector<int32_t>& RrSeries() const { return rr_; }
    const std::vector<float>& HrSeries() const { return hr_; }
    const std::vector<ListedBeat>& ListedBeats() const { return listed_; }
    // Beat time in ms from the record start (double arithmetic, so long recordings keep
    // their precision).
    int32_t BeatTime(size_t beat) const;

    // --- pace marks ---
    bool LoadPaceMarkFile(const std::u16string& path, int options);
    bool SavePaceMarkFile();
    void ClearPaceMarks();
    bool AnalysePaceMarks();
    const std::vector<PaceMarkRecord>& PaceMarks() const { return paceMarks_; }
    const PaceWindows& GetPaceWindows() const { return paceWindows_; }
    bool PaceMarksChanged() const { return paceChanged_; }

    // --- ST ---
    void SetStChannels(const std::vector<uint8_t>& marks);
    const StChannelSelection& StChannels() const { return stSelection_; }
    bool BuildStSeries();
    bool AnalyseStChannels(bool recomputeRr, bool force);
    void FindStEpisodes(int channel);
    int GetStClass(int beat, int slot, int channel);
    const std::vector<float>& StSeries(int channel) const { return stSeries_[static_cast<size_t>(channel)]; }
    const std::vector<StEpisode>& StEpisodes(int channel) const { return stEpisodes_[static_cast<size_t>(channel)]; }
    bool HasStEpisode() const { return hasStEpisode_; }
    StParameters& StParams() { return stParams_; }

    // --- statistics ---
    bool ComputeRangeStatistics(int64_t recordStart, AutoSampleSettings* collector);
    void SetHrFilter(bool on, float low, float high);
    bool GetHeartRateAt(int32_t timeMs, int32_t windowMs, float& hr);
    const BeatStatistics& Statistics() const { return stats_; }
    const HourlyStatTable& HourlyTable() const { return hourly_; }
    const StatisticsParameters& StatisticsParams() const { return statParams_; }
    float MeanHr() const { return meanHrFloat_; }
    // First beats of V and S runs by length (index 1-10, 10 = ten or more).
    const std::vector<int32_t>& VRunList(int length) const { return vRunLists_[static_cast<size_t>(length)]; }
    const std::vector<int32_t>& SRunList(int length) const { return sRunLists_[static_cast<size_t>(length)]; }

private:
    bool ReadTableFile(const std::u16string& path, int fileType, std::vector<BeatInfoRecord>& out,
                       uint32_t* keptValue) const;
    uint32_t SlotValue(size_t slot) const;
    void Callback(int code);
    // Empties everything derived from the table (templates, series, statistics, ST).
    void ClearDerived();
    void BuildTemplateGroups();

    std::vector<BeatInfoRecord> beats_;
    bool loaded_ = false;
    bool startedEmpty_ = false;  // StartEmptyTable made it: no file stood behind it
    bool merged_ = false;
    int fileType_ = 2;
    std::u16string path_;
    float rate_ = 200.0f;
    int channels_ = 0;
    uint32_t keptValue_ = 0;

    std::vector<uint32_t> index_;
    size_t indexAllocated_ = 0;
    size_t indexFilled_ = 0;

    ChangeCallback callback_ = nullptr;
    void* callbackContext_ = nullptr;
    int dataVersion_ = 0;
    int rrVersion_ = -2;
    int channelVersion_ = -2;
    uint32_t changeCounter_ = 0;
    bool saveNeeded_ = false;
    bool edited_ = false;
    bool statsStale_ = true;

    CECGBeatInfoExtReader ext_;

    // templates and series
    std::vector<TemplateGroup> groups_;
    std::vector<int32_t> groupOfTemplate_;  // 65536 entries, -1 none
    std::array<std::vector<TemplateInfo>, kTemplateListCount> classLists_;
    std::array<int32_t, kTemplateListCount> classSums_{};
    BeatTableFlags flags_;
    std::vector<int32_t> times_;
    std::vector<int32_t> rr_;
    std::vector<float> hr_;
    std::vector<ListedBeat> listed_;
    int32_t saCount_ = 0;

    // pace marks
    std::vector<PaceMarkRecord> paceMarks_;
    std::u16string pacePath_;
    bool paceChanged_ = false;
    PaceWindows paceWindows_;

    // ST
    StChannelSelection stSelection_;
    StParameters stParams_;
    std::array<std::vector<float>, kMaxStChannels> stSeries_;
    std::array<int, kMaxStChannels> stSlotOfChannel_{};
    std::array<std::vector<StEpisode>, kMaxStChannels> stEpisodes_;
    std::array<std::array<std::vector<int32_t>, 10>, kMaxStChannels> stBins_;
    std::array<StParameters, kMaxStChannels> stChannelParams_;
    bool hasStEpisode_ = false;
    std::vector<uint8_t> stBreakMarks_;  // per beat: a mark that interrupts the ST walk

    // statistics
    StatisticsParameters statParams_;
    BeatStatistics stats_;
    HourlyStatTable hourly_;
    float meanHrFloat_ = -1.0f;
    int64_t lastStatsStart_ = 0;
    bool statsRun_ = false;
    std::array<std::vector<int32_t>, 11> vRunLists_, sRunLists_;
    std::array<std::vector<int32_t>, 9> longRrBins_;
    std::array<std::vector<int32_t>, 10> tachyBins_, bradyBins_;
    struct RunRecord {
        int32_t firstBeat;
        int32_t length;
        float rate;
    };
    std::vector<RunRecord> vRuns_, sRuns_;
    struct EpisodeRecord {
        int32_t startTime, beats, extremeBeat, extremeTime;
        float extremeHr;
    };
    EpisodeRecord tachyLongestEp_{}, bradyLongestEp_{};
    int32_t fastestVRun_ = -1, fastestSRun_ = -1;
    std::vector<int32_t> markedBeats_;  // beats given a statistics mark in the last pass
    void CollectSamples(AutoSampleSettings& c);
};
