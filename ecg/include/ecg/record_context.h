// The record that is open for viewing and analysis: its record information and signal
// description, beat table, event list, data layout and ".cfg" analysis parameters. One
// instance, made and owned by the main frame; every view reaches it through
// GetRecordContext(). The samples themselves go through the global data reader.
#pragma once

#include <cstdint>
#include <string>

#include "ecg/beat_info_reader.h"
#include "ecg/data_reader.h"
#include "ecg/event_list.h"
#include "ecg/record_context_host.h"
#include "records/record_analysis_config.h"
#include "records/record_in_use.h"
#include "records/record_info.h"

class CHolterRecordManager;
class CRQExtDBManager;
class ProgramSettings;

namespace recordctx {
// String ids used by the context.
constexpr uint32_t kStrViewRecord = 220;
constexpr uint32_t kStrSeconds = 253;
constexpr uint32_t kStrStLevel = 254;
constexpr uint32_t kStrChannel = 2025;
constexpr uint32_t kStrNoPermission = 2569;
constexpr uint32_t kStrFileNotFound = 3098;
constexpr uint32_t kStrFileInUse = 3099;
constexpr uint32_t kStrAnalysisFileError = 3611;
constexpr uint32_t kStrDataFileError = 3613;

constexpr uint32_t kDefaultThreeChannelMask = 1090;  // channels 1, 6 and 10
constexpr uint32_t kDefaultFirstChannelBit = 2;
// Display block of the ".cfg": the two event-channel words.
constexpr uint32_t kDisplayEventChannel1 = 36;
constexpr uint32_t kDisplayEventChannel2 = 40;
// "MiscFlag" bits the automatic events read.
constexpr uint32_t kMiscHrFilter = 0x1;
constexpr uint32_t kMiscSecondEventChannel = 0x1000;
constexpr uint32_t kMiscEventFlag10 = 0x2000;
// A strip begins this long before the beat it shows.
constexpr int32_t kStripLead = 3500;
constexpr int32_t kHrWindow = 7000;
}  // namespace recordctx

class RecordContext {
public:
    // Services default to the program's main record list and account database.
    RecordContext(ProgramSettings& settings, IRecordContextHost& host);
    RecordContext(ProgramSettings& settings, IRecordContextHost& host, CHolterRecordManager& records,
                  CRQExtDBManager& accounts);
    ~RecordContext();
    RecordContext(const RecordContext&) = delete;
    RecordContext& operator=(const RecordContext&) = delete;

    // What a save of the open record's list entry came to: nothing to save, saved, not saved
    // where only what the open derived again was to be saved (nothing is lost), or not saved
    // with a change (an edit, a first analysis) lost.
    enum class EntrySave { kUnchanged, kSaved, kDerivedUnsaved, kRefused };

    bool OpenRecord(int index, int part);
    void CloseRecord();
    void ReleaseRecord();
    // Saves the open record's list entry when it differs from what its ".rif" holds (as the
    // open found it, or as the last save here left it). A refused save of a change leaves the
    // list and the open record as they were opened (DropRecordChanges).
    EntrySave SaveRecordEntry();
    // What leaving the open record saves: its list entry (SaveRecordEntry), and where the
    // record is this user's own or was first analysed at this open, the event list, beat
    // table and pace marks the analysis keeps, each only when its file holds something else.
    // What viewing a colleague's record derives is nobody's change, and is not written there.
    EntrySave SaveOnLeaving();
    // The list entry and the open record back to the record as it was opened, without any
    // change since (what the open derived stays).
    void DropRecordChanges();
    void UpdateWindowTitle();
    void RecomputeStatistics();
    void ApplyDisplaySettings();
    void ApplyViewOptions();
    std::u16string GetChannelName(int i) const;
    void ShowRecordOptions();
    void SyncRecordLength(bool pacemaker);
    void SelectDisplayChannels();

    // Automatic events.
    void RefreshAutomaticSamples();
    bool EnsureAutomaticEvent(int32_t kind, EventItem* copy = nullptr);
    bool GetHrEventValue(int32_t kind, int32_t& time, float& value);
    bool HrValueAtEvent(const EventItem& event, int32_t& time, float& value);
    bool RelocateHrEvent(int32_t kind, int32_t& time, float& value);
    void UpdateHrRange();
    void RecomputeRangeStatistics();
    int32_t GetEventChannel() const;

    int CurrentIndex() const { return currentIndex_; }
    // The list took entries out before the open record's (a load's end): its entry is at
    // `index` now.
    void SetCurrentIndexAfterMove(int index) { currentIndex_ = index; }
    int CurrentPart() const { return currentPart_; }
    int ViewPosition() const { return viewPosition_; }
    void SetViewPosition(int position) { viewPosition_ = position; }
    CECGBeatInfoReader& Beats() { return beats_; }
    EventList& Events() { return events_; }
    const RecordInfo& Record() const { return record_; }
    // The patient view writes its edits through here; the list entry is saved by the caller.
    RecordInfo& MutableRecord() { return record_; }
    const RecordSignalInfo& Signal() const { return signal_; }
    const DataLayout& Layout() const { return layout_; }
    RecordAnalysisConfig& AnalysisConfig() { return config_; }
    int64_t DurationSeconds() const { return duration_; }
    uint32_t ThreeChannelMask() const { return threeChannelMask_; }
    uint32_t FirstChannelBit() const { return firstChannelBit_; }

    bool NeedsReload() const { return needsReload_; }
    bool IsPacemaker() const { return pacemaker_; }
    bool IsTwelveChannel() const { return twelveChannel_; }
    bool IsMerged() const { return merged_; }
    bool IsReportOnly() const { return reportOnly_; }
    bool IsChanged() const { return changed_; }
    void SetChanged(bool on) { changed_ = on; }
    void SetRecordLengthSync(bool on) { lengthSync_ = on; }
    bool AutomaticEventsEnabled() const { return autoEvents_; }

    // The patient-information view showing the record (set by the workspace view).
    void* PatientView() const { return patientView_; }
    void SetPatientView(void* view) { patientView_ = view; }

private:
    static void OnBeatTableChanged(void* self, int code);
    bool FailOpen(uint32_t textId);
    // The entry as the open left it: the measure of what is a change. In a colleague's record
    // only viewed, what the open derived into it counts as stored: no save writes it.
    void TakeOpenedEntry(bool firstAnalysis);
    void LoadAnalysisConfig(bool firstAnalysis);
    void LoadEvents(bool firstAnalysis);
    void LoadMergedEvents();
    void AddAnalystName();
    EventItem MakeAutomaticEvent(int32_t kind) const;
    bool CategoryLimitAbove0(int category) const;

    ProgramSettings& settings_;
    IRecordContextHost& host_;
    CHolterRecordManager& records_;
    CRQExtDBManager& accounts_;

    int viewPosition_ = 1;
    int currentIndex_ = -1;
    int currentPart_ = -1;
    CECGBeatInfoReader beats_;
    EventList events_;
    RecordInfo record_;
    RecordSignalInfo signal_;
    DataLayout layout_;
    bool needsReload_ = false;
    bool lengthSync_ = true;
    bool pacemaker_ = false;
    bool twelveChannel_ = false;
    bool autoEvents_ = true;
    bool merged_ = false;
    bool reportOnly_ = false;
    bool changed_ = false;
    // The list entry as its ".rif" holds it, the measure of what a save has to write; in a
    // colleague's record only viewed, the entry as the open left it.
    RecordInfo stored_;
    // The open record's mark, which every workstation sharing the folder sees: no delete takes
    // a record open here.
    records::RecordInUseMark inUse_;
    // The entry as the open left it (before a first analysis, as stored): what differs from it
    // is a change, told when its save is refused.
    RecordInfo opened_;
    // The open stores what it derives: the record is this user's own, or this open is its
    // first analysis.
    bool storesDerived_ = true;
    int64_t duration_ = 0;
    RecordAnalysisConfig config_;
    uint32_t threeChannelMask_ = recordctx::kDefaultThreeChannelMask;
    uint32_t firstChannelBit_ = recordctx::kDefaultFirstChannelBit;
    void* patientView_ = nullptr;
};

// The one context of the program (null before the main frame made it).
RecordContext* GetRecordContext();
void SetRecordContext(RecordContext* context);

// What the crash report and the patient view read of the open record.
int CurrentRecordIndex();
std::u16string CurrentRecordName();
int64_t OpenRecordStartTime();

// The frame-theme state: the last applied "EnableAero" value (0 at start) and whether the
// first application is still to come. Tests restore the start state.
void ResetFrameThemeState();
