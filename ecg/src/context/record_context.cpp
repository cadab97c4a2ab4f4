/*
 * Opens a record, one of its parts or the merged view of all parts, and carries it through to
 * saving and closing. OpenRecord copies the list entry, marks the record in use, then loads
 * signal, beats, configuration and events in that order, because later steps use the results of
 * earlier ones. When the entry, signal or beats cannot be loaded, FailOpen leaves no record
 * current. stored_ and opened_ hold earlier states of the list entry, against which the save
 * methods tell unsaved edits from values derived on opening. Index and name are also published
 * under a lock for the crash report.
 */
#include "ecg/record_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "settings/program_settings.h"
#include "core/debuglog.h"
#include "os/bytes.h"
#include "os/format.h"
#include "os/text.h"
#include "records/accounts/account_types.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/db/holter_record_manager.h"
#include "ui/res_string.h"

namespace {

RecordContext* g_context = nullptr;

// Read by the crash report, which may run on another thread.
std::mutex g_crashMutex;
int g_crashIndex = -1;
std::u16string g_crashName;
int64_t g_startTime = 0;

void SetCrashRecord(int index, const std::u16string* name) {
    std::lock_guard lock(g_crashMutex);
    g_crashIndex = index;
    // A null name keeps the previous one: OpenRecord sets the index early and the name only once
    // the record has been read.
    if (name) g_crashName = *name;
}

void StoreWord(uint8_t* block, uint32_t offset, uint32_t value) { os::StoreU32(block + offset, value); }

// A record is this user's own when its ".rif" is; in a folder shared through a group the
// others' records are a colleague's.
bool IsUsersOwn(const RecordInfo& record) {
    struct stat st {};
    // lstat judges a link itself, not its target. An empty path or a failed call counts as not the
    // user's own.
    return !record.rifPath.empty() && ::lstat(os::ToUtf8(record.rifPath).c_str(), &st) == 0 &&
           st.st_uid == ::geteuid();
}

}  // namespace

RecordContext* GetRecordContext() { return g_context; }
void SetRecordContext(RecordContext* context) { g_context = context; }

int CurrentRecordIndex() {
    std::lock_guard lock(g_crashMutex);
    return g_crashIndex;
}

std::u16string CurrentRecordName() {
    std::lock_guard lock(g_crashMutex);
    return g_crashName;
}

int64_t OpenRecordStartTime() { return g_startTime; }

RecordContext::RecordContext(ProgramSettings& settings, IRecordContextHost& host)
    : RecordContext(settings, host, GetMainRecordManager(), CRQExtDBManager::GetInstance()) {}

RecordContext::RecordContext(ProgramSettings& settings, IRecordContextHost& host,
                             CHolterRecordManager& records, CRQExtDBManager& accounts)
    : settings_(settings), host_(host), records_(records), accounts_(accounts) {
    InitRecordAnalysisConfig(config_);
    // The table keeps a raw pointer to this object, so the destructor has to take the callback
    // away again.
    beats_.SetChangeCallback(&RecordContext::OnBeatTableChanged, this);
}

RecordContext::~RecordContext() { beats_.SetChangeCallback(nullptr, nullptr); }

// Notifications raised while loading mark the record changed too, which is why OpenRecord clears
// changed_ again at its end.
void RecordContext::OnBeatTableChanged(void* self, int) { static_cast<RecordContext*>(self)->changed_ = true; }

bool RecordContext::FailOpen(uint32_t textId) {
    inUse_.Release();
    if (textId != 0) host_.ShowFileErrorBox(textId);
    // With the index at -1, another attempt at the same record is not mistaken for one that is
    // already open.
    currentIndex_ = -1;
    currentPart_ = -1;
    changed_ = false;
    // The crash report must not name a record that is not open.
    const std::u16string none;
    SetCrashRecord(-1, &none);
    return false;
}

bool RecordContext::OpenRecord(int index, int part) {
    // ReleaseRecord sets this flag. Forgetting the index forces a full load even when the same
    // record is asked for again.
    if (needsReload_) {
        viewPosition_ = 1;
        currentIndex_ = -1;
        currentPart_ = -1;
        needsReload_ = false;
    }
    if ((index == currentIndex_ && part == currentPart_) || index == -1) {
        UpdateWindowTitle();
        return true;
    }
    changed_ = false;
    GetDisplayDataLayout().Reset();
    // Must run before currentIndex_ changes, since SaveOnLeaving works on the record that
    // currentIndex_ names.
    if (currentIndex_ >= 0) host_.SaveCurrentRecordData(currentIndex_);
    currentIndex_ = index;
    currentPart_ = part;
    SetCrashRecord(index, nullptr);
    // Taken before the open derives anything, so that a later comparison also shows what the open
    // itself changed.
    if (const RecordInfo* entry = records_.GetRecord(index)) stored_ = *entry;

    const uint32_t copyOptions = settings_.IsSystemFlagModeSet() ? (kCopyFixLeadNames | kCopyReloadIfChanged)
                                                                  : kCopyFixLeadNames;
    // Keeping the new index with the previous record's data would let a later save write
    // that data into the new record's files.
    // The list keeps only what it shows of a record: a listed one whose file went since cannot
    // be read, and says so; an index outside the list opens nothing, silently.
    if (!records_.GetRecordCopy(index, record_, copyOptions)) {
        if (!records_.GetEntry(index)) return FailOpen(0);
        return FailOpen(settings_.IsSystemFlagModeSet() ? recordctx::kStrFileNotFound : recordctx::kStrDataFileError);
    }
    // Marked before its files are opened, so that no delete elsewhere comes between. A record
    // that cannot be marked (a folder this user may not write) opens all the same.
    if (std::string why; !inUse_.Take(record_, &why) && !why.empty())
        DebugPrintf(u"RecordContext: %s is open without its mark: %s\n", record_.name, os::FromUtf8(why));

    // A negative part number on a multi-part record selects the merged view of all its parts.
    const bool merged = record_.IsMultiPart() && part < 0;
    const bool reportOnly = record_.GetStatus(-1) == rif::kStatusReportOnly;
    // For a record that is not the user's own, derived results are stored only if the opened
    // record or part was still undiagnosed, and not for a merged view.
    storesDerived_ = IsUsersOwn(record_) || (!merged && record_.GetStatus(part) == rif::kStatusNotDiagnosed);
    if (merged != merged_ || reportOnly != reportOnly_) {
        merged_ = merged;
        reportOnly_ = reportOnly;
        host_.EnableRecordCommands(merged_, reportOnly_);
    }
    twelveChannel_ = record_.signal.channelCount == 12;
    SetCrashRecord(index, &record_.name);

    CECGDataReader& reader = GetECGDataReader();
    // A report-only record succeeds without signal, beats or events. Both readers are closed so
    // that they do not stay on the previous record's files.
    if (reportOnly_) {
        duration_ = record_.GetDurationSeconds(part, false);
        reader.Close();
        beats_.ExtReader().Close();
        changed_ = false;
        TakeOpenedEntry(false);
        return true;
    }

    UpdateWindowTitle();
    SelectDisplayChannels();

    if (!merged_) {
        std::u16string dataPath;
        record_.GetFilePath(dataPath, u".dat", part);
        if (!reader.Open(dataPath)) {
            uint32_t id = recordctx::kStrDataFileError;
            if (settings_.IsSystemFlagModeSet()) {
                if (reader.GetLastError() == ecgdata::kErrorInUse) id = recordctx::kStrFileInUse;
                else if (reader.GetLastError() == ecgdata::kErrorNotFound) id = recordctx::kStrFileNotFound;
            }
            return FailOpen(id);
        }
    }

    record_.GetPartSignalInfo(signal_, part);

    bool firstAnalysis = false;
    bool loaded = false;
    const float rate = signal_.samplingRate;
    if (!merged_) {
        // Has to be read before LoadEvents, which marks the part as analysed.
        firstAnalysis = record_.GetStatus(part) == rif::kStatusNotDiagnosed;
        std::u16string beatPath, extPath;
        record_.GetFilePath(beatPath, u".ebt", part);
        record_.GetFilePath(extPath, u".ebi", part);
        loaded = beats_.LoadBeatTable(beatPath, extPath, static_cast<int>(signal_.modeWord),
                                      static_cast<int>(signal_.channelCount), rate);
        // A record read from its card has no beat table until it is analysed: it opens
        // without beats. A table that exists and cannot be read stays an error, as does a
        // missing one of a record that was analysed.
        const uint8_t status = record_.GetStatus(part);
        std::error_code ec;
        // The error code must be clear as well: a check that failed does not prove that the table
        // is missing.
        if (!loaded && (status == rif::kStatusNotAnalysed || status == rif::kStatusNotDiagnosed) &&
            !std::filesystem::exists(std::filesystem::path(os::ToUtf8(beatPath)), ec) && !ec) {
            beats_.StartEmptyTable(beatPath, static_cast<int>(signal_.modeWord), static_cast<int>(signal_.channelCount),
                                   rate);
            loaded = true;
        }
    } else {
        std::vector<CECGBeatInfoReader::PartFile> parts;
        for (size_t i = 0; i < record_.parts.size(); ++i) {
            CECGBeatInfoReader::PartFile f;
            record_.GetFilePath(f.path, u".ebt", static_cast<int>(i));
            const double offset = static_cast<double>(record_.parts[i].startOffset) * rate;
            // The part offset is in seconds: 3600 at 200 samples per second gives 720000. The
            // range test keeps the cast to int64_t defined, and an offset that fails it is passed
            // as -1.
            f.sampleOffset = std::isfinite(offset) && std::fabs(offset) < 9.0e18 ? static_cast<int64_t>(offset) : -1;
            parts.push_back(std::move(f));
        }
        loaded = beats_.LoadBeatTables(parts, static_cast<int>(signal_.modeWord),
                                       static_cast<int>(signal_.channelCount), rate);
    }
    if (!loaded) return FailOpen(recordctx::kStrAnalysisFileError);

    // A stored 0 counts as not yet computed. The value goes into both the working copy and the
    // list entry, which are separate objects.
    if (record_.analysisValue == 0 || firstAnalysis) {
        const auto value = static_cast<uint32_t>(beats_.FirstBeatDisplayOffset());
        record_.analysisValue = value;
        records_.SetRecordAnalysisValue(index, value);
    }

    std::vector<uint8_t> stChannels;
    // A hidden channel is entered as 0 and not left out, so positions still match the view
    // entries. For a merged view all entries are 0.
    for (const RecordViewEntry& e : record_.GetPartViewEntries(part))
        stChannels.push_back(!merged_ && e.shown != 0 ? e.kind : 0);
    beats_.SetStChannels(stChannels);

    LoadAnalysisConfig(firstAnalysis);
    ApplyViewOptions();

    // Depends on the configuration loaded just above. For a single part LoadEvents later narrows
    // it to records that really have pace marks.
    pacemaker_ = config_.PaceFlag();
    if (!merged_) SyncRecordLength(pacemaker_);
    duration_ = record_.GetDurationSeconds(part, false);

    if (merged_) LoadMergedEvents();
    else LoadEvents(firstAnalysis);

    g_startTime = record_.GetStartTime();
    changed_ = false;
    TakeOpenedEntry(firstAnalysis);
    return true;
}

void RecordContext::TakeOpenedEntry(bool firstAnalysis) {
    const RecordInfo* entry = records_.GetRecord(currentIndex_);
    if (!entry) return;
    // A first analysis marked the record analysed and named its analyst: a change the user
    // is to know of, should it not be saved.
    opened_ = firstAnalysis ? stored_ : *entry;
    // opened_ is set first because it may need the old stored_. Where derived results are not
    // stored, the entry as it stands after opening becomes the baseline, so those results do not
    // count as unsaved.
    if (!storesDerived_) stored_ = *entry;
}

RecordContext::EntrySave RecordContext::SaveRecordEntry() {
    const RecordInfo* entry = records_.GetRecord(currentIndex_);
    // stored_ is the state last known to be saved, so an entry that would be stored alike needs no
    // write.
    if (!entry || entry->StoresAlike(stored_)) return EntrySave::kUnchanged;
    if (!records_.SaveRecord(currentIndex_)) {
        // What the open derived again is derived at the next open as well: nothing is lost.
        if (entry->StoresAlike(opened_)) return EntrySave::kDerivedUnsaved;
        // The refused edits are taken back to the state at opening, so the list does not go on
        // showing what was not written.
        DropRecordChanges();
        return EntrySave::kRefused;
    }
    stored_ = opened_ = *records_.GetRecord(currentIndex_);
    return EntrySave::kSaved;
}

RecordContext::EntrySave RecordContext::SaveOnLeaving() {
    if (currentIndex_ < 0) return EntrySave::kUnchanged;
    const EntrySave entry = SaveRecordEntry();
    // A merged view writes no event, beat or pace files, as its tables are put together from
    // several parts. The result returned speaks only for the list entry, not for these files.
    if (!merged_ && storesDerived_) {
        events_.SaveEventList();
        beats_.SaveBeatTable(false);
        if (pacemaker_) beats_.SavePaceMarkFile();
    }
    config_.changed = false;
    return entry;
}

void RecordContext::DropRecordChanges() {
    // The working copy follows only when the list has accepted the old entry, which keeps the two
    // alike.
    if (currentIndex_ < 0 || !records_.SetRecord(currentIndex_, opened_)) return;
    record_ = opened_;
}

void RecordContext::LoadAnalysisConfig(bool firstAnalysis) {
    std::u16string cfgPath;
    record_.GetFilePath(cfgPath, u".cfg", currentPart_);
    const bool ok = LoadRecordAnalysisConfig(config_, cfgPath, false);
    if (!ok) {
        // The defaults go in first, and the active schemes are then applied to them.
        InitRecordAnalysisConfig(config_);
        GetActiveSchemes(settings_.schemes, config_);
    }
    // A first analysis sets up the channel view again even when a configuration file was read.
    if (!ok || firstAnalysis) {
        StoreWord(config_.channelView.data(), cfg::view::kValue92, 0);
        StoreWord(config_.channelView.data(), cfg::view::kValue100, 0);
        if (twelveChannel_) {
            const uint32_t mask =
                settings_.other.useAlyAsFDCh ? threeChannelMask_ : GetEcgDisplaySettings().std12LfdMask;
            SetChannelVisibility(config_.channelView, mask);
            StoreWord(config_.channelView.data(), cfg::view::kLeadMask, threeChannelMask_);
            StoreWord(config_.channelView.data(), cfg::view::kValue84, firstChannelBit_);
            const PrintSettings& print = GetPrintSettings();
            // Mode 1 prints the three channels chosen for display. Otherwise the print settings
            // supply the leads and the second event channel, which GetEventChannel reads back from
            // these words.
            if (print.std12Mode == 1) {
                StoreWord(config_.display.data(), recordctx::kDisplayEventChannel1, threeChannelMask_);
            } else {
                StoreWord(config_.display.data(), recordctx::kDisplayEventChannel1, print.std12LeadMask);
                StoreWord(config_.display.data(), recordctx::kDisplayEventChannel2, print.std12Lspc);
            }
        }
    }
    // Filling in defaults must not count as a change to the configuration.
    config_.changed = false;
}

void RecordContext::AddAnalystName() {
    if (!(accounts_.GetStdFlags() & kStdFlagAnalystName)) return;
    const std::u16string user = accounts_.GetCurrentUserName();
    if (user.empty()) return;
    std::u16string& analyst = record_.texts[4];
    // A text that already contains the name stays as it is, so repeated analyses by one user do
    // not repeat the name. Further names are appended, as in "A , B".
    if (analyst.find(user) != std::u16string::npos) return;
    if (!analyst.empty()) analyst += u" , ";
    analyst += user;
    records_.SetRecordAnalyst(analyst.c_str(), currentIndex_);
}

void RecordContext::LoadEvents(bool firstAnalysis) {
    std::u16string evtPath;
    record_.GetFilePath(evtPath, u".evt", currentPart_);
    const bool loaded = events_.LoadEventList(evtPath, true);
    if (pacemaker_) {
        std::u16string pacPath;
        record_.GetFilePath(pacPath, u".pac", currentPart_);
        beats_.LoadPaceMarkFile(pacPath, firstAnalysis ? 1 : 0);
    } else {
        beats_.ClearPaceMarks();
    }
    // A record with the pace flag but no marks is treated as unpaced from here on, so
    // SaveOnLeaving writes no pace mark file for it.
    pacemaker_ = pacemaker_ && !beats_.PaceMarks().empty();

    if (firstAnalysis) {
        AddAnalystName();
        record_.SetAnalysed(currentPart_);
        // record_ is a copy, so the list entry has to be marked as well.
        records_.SetRecordAnalysed(currentIndex_, currentPart_);
        // With a collector set, this replaces the loaded events by newly sampled ones. Later opens
        // keep the stored list and only see to it that the two heart-rate events exist.
        RefreshAutomaticSamples();
    } else {
        beats_.ComputeRangeStatistics(record_.GetStartTime(), nullptr);
        EnsureAutomaticEvent(6);
        EnsureAutomaticEvent(7);
    }
    // Only a missing list is written now: a damaged one stays on disk for recovery.
    if (!loaded && events_.LastLoadStatus() == EventList::LoadStatus::kMissing && storesDerived_)
        events_.SaveEventList();
}

void RecordContext::LoadMergedEvents() {
    beats_.ComputeRangeStatistics(record_.GetStartTime(), nullptr);
    std::vector<std::pair<std::u16string, int32_t>> parts;
    for (size_t i = 0; i < record_.parts.size(); ++i) {
        std::u16string path;
        record_.GetFilePath(path, u".evt", static_cast<int>(i));
        // Seconds become milliseconds: 86400 gives 86400000. The clamp keeps the cast in range, as
        // int32_t holds a little under 25 days of milliseconds.
        const int64_t offset = record_.parts[i].startOffset * 1000;
        parts.emplace_back(std::move(path), static_cast<int32_t>(std::clamp<int64_t>(
                                                offset, 0, std::numeric_limits<int32_t>::max())));
    }
    std::vector<EventItem> singles;
    events_.MergeEventLists(parts, singles);
    // These point into singles, which therefore must not be changed until the chosen events have
    // been stored.
    const EventItem* best[2] = {nullptr, nullptr};  // kind 6 highest, kind 7 lowest
    float rating[2] = {0.0f, 0.0f};
    for (const EventItem& e : singles) {
        if (e.kind != 6 && e.kind != 7) continue;
        float hr = e.value;
        // An event with neither a stored nor a measurable rate cannot be compared and is passed
        // over.
        if (hr == -1.0f && !beats_.GetHeartRateAt(e.start + recordctx::kStripLead, recordctx::kHrWindow, hr)) continue;
        if (hr == -1.0f) continue;
        const int k = e.kind == 6 ? 0 : 1;
        // The strict comparison keeps the first of equal rates. With kind 6 events at 140 and 155
        // the second one is kept.
        if (!best[k] || (k == 0 ? hr > rating[k] : hr < rating[k])) {
            best[k] = &e;
            rating[k] = hr;
        }
    }
    for (const EventItem* e : best)
        if (e) events_.SetSingleEvent(*e, 0);
    // Only fills a gap: an event chosen from the parts is found and left as it is.
    EnsureAutomaticEvent(6);
    EnsureAutomaticEvent(7);
}

void RecordContext::CloseRecord() {
    if (host_.IsRecordTabCurrent()) return;
    GetECGDataReader().Close();
    beats_.ExtReader().Close();
    ReleaseRecord();
    // Dropped only after ReleaseRecord has had the record saved, so the mark covers that last
    // write too.
    inUse_.Release();
    currentIndex_ = -1;
    currentPart_ = -1;
}

void RecordContext::ReleaseRecord() {
    // Set even when no record is open, so the next OpenRecord starts from a clean index in any
    // case.
    needsReload_ = true;
    if (currentIndex_ < 0) return;
    host_.SaveCurrentRecordData(currentIndex_);
    currentIndex_ = -1;
    currentPart_ = -1;
    host_.HideRecordTab();
}

void RecordContext::UpdateWindowTitle() {
    const std::u16string patient = record_.GetReportPatientName();
    host_.SetMainWindowTitle(ui::LoadResStringCopy(recordctx::kStrViewRecord), patient + u" , " + record_.name);
    host_.SetDocumentTitle(record_.name + u"_" + patient);
}

void RecordContext::RecomputeStatistics() {
    changed_ = true;
    RecomputeRangeStatistics();
}

std::u16string RecordContext::GetChannelName(int i) const {
    if (i >= 0 && static_cast<size_t>(i) < record_.signal.channels.size()) {
        std::u16string name = record_.signal.channels[static_cast<size_t>(i)].LeadName();
        if (!name.empty()) return name;
    }
    return os::Format(ui::LoadResStringCopy(recordctx::kStrChannel), i + 1);
}

void RecordContext::ShowRecordOptions() {
    if (accounts_.HasRight(kRightRecordOptions)) host_.ShowRecordOptionsSheet();
    else host_.ShowInformationBox(recordctx::kStrNoPermission);
}

void RecordContext::SyncRecordLength(bool pacemaker) {
    if (!lengthSync_) return;
    layout_.SetFromSignalInfo(static_cast<int64_t>(GetECGDataReader().GetFileSize()), signal_, 0);
    int64_t n = layout_.SampleCount();
    // Counts are stored as uint32_t, so a larger one is treated as unknown. An unknown count
    // passes as unchanged below and overwrites nothing.
    if (n > std::numeric_limits<uint32_t>::max()) n = -1;
    const uint8_t paceByte = pacemaker ? 1 : 0;
    const bool countKnown = n >= 0;
    const bool countSame = !countKnown || static_cast<uint32_t>(n) == record_.GetPartSampleCount(currentPart_);
    if (record_.option == paceByte && countSame) return;
    // A layout without a count says nothing about the samples: keep the stored count.
    if (countKnown) {
        // A part of a multi-part record has its own count; otherwise the count belongs to the
        // record's signal.
        if (currentPart_ >= 0 && record_.IsMultiPart()) record_.SetPartSampleCount(currentPart_, static_cast<uint32_t>(n), true);
        else record_.signal.sampleCount = static_cast<uint32_t>(n);
    }
    record_.option = paceByte;
    records_.SetRecord(currentIndex_, record_);
    // A save refused here is tried again, and told, on leaving the record.
    if (storesDerived_ && records_.SaveRecord(currentIndex_)) stored_ = *records_.GetRecord(currentIndex_);
    if (countKnown) signal_.sampleCount = static_cast<uint32_t>(n);
}

void RecordContext::SelectDisplayChannels() {
    threeChannelMask_ = recordctx::kDefaultThreeChannelMask;
    firstChannelBit_ = recordctx::kDefaultFirstChannelBit;
    // Records without twelve channels keep the default masks set above.
    if (!twelveChannel_) return;
    uint32_t mask = 0, first = 0;
    int taken = 0;
    const auto& entries = record_.GetPartViewEntries(currentPart_);
    const size_t limit = std::min<size_t>(entries.size(), record_.signal.channelCount);
    for (size_t i = 0; i < limit && taken < 3; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, so such kinds are skipped along with
        // hidden entries.
        if (entries[i].shown == 0 || entries[i].kind >= 32) continue;
        const uint32_t bit = 1u << entries[i].kind;
        // A repeated kind would use up one of the three places without adding a channel.
        if (mask & bit) continue;
        mask |= bit;
        if (taken++ == 0) first = bit;
    }
    // Fills the free places from bits 1, 6 and 10. With kinds 1 and 7 shown the mask is 2 + 128 =
    // 130; bit 1 is already in, so 64 is added, giving 194, and the first channel stays 2.
    for (uint32_t bit : {2u, 64u, 1024u}) {
        if (taken >= 3) break;
        if (mask & bit) continue;
        mask |= bit;
        if (taken++ == 0) first = bit;
    }
    threeChannelMask_ = mask;
    firstChannelBit_ = first;
}
