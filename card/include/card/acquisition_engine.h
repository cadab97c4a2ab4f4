// The card-reading engine of an acquisition: reads an area card's sample window, or a card
// with files' sample file (or any source of their sectors), part by part into each part's
// ".dat", ".beq", ".pac" and ".pef" (".acc" too from a card with files), runs on a thread
// of its own, answers the read-state word after every device read and
// reports to whoever watches through IAcquisitionReport. It never waits for a window,
// except for the one question it asks after a read error. The card is not marked here:
// the records are not made yet (see acquisition_records.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/acquisition_plan.h"
#include "card/card_file_source.h"
#include "card/read_state.h"
#include "card/reading_context.h"
#include "core/file.h"

class CRQDataCacheManager;
struct RecordInfo;

namespace card {

// Result codes of a reading.
inline constexpr int kAcqStored = 0;
inline constexpr int kAcqUnsupported = 1;
inline constexpr int kAcqFailed = 2;
inline constexpr int kAcqNoData = 3;
inline constexpr int kAcqReadError = 4;
inline constexpr int kAcqManyBadSectors = 5;
inline constexpr int kAcqCacheCopyFailed = 6;
// Not a code of the card: the reading was stopped through the read-state word.
inline constexpr int kAcqStopped = -1;

// Where the sectors come from, read from the window's start in file order.
class ISectorSource {
public:
    virtual ~ISectorSource() = default;
    // Up to n bytes; 0 at the end; nullopt when the card cannot be read.
    virtual std::optional<size_t> Read(void* out, size_t n) = 0;
};

// A window reader or any other CFile (an image file, a device): its exceptions become
// read errors.
class CFileSectorSource : public ISectorSource {
public:
    explicit CFileSectorSource(CFile& file) : file_(file) {}
    std::optional<size_t> Read(void* out, size_t n) override;

private:
    CFile& file_;
};

class CardFileReader;

// A part file written into the local import cache and the place it is copied to.
struct AcquisitionCachePair {
    std::u16string destination;
    std::u16string cached;
};

// Removes each cached copy, and with destinations each destination file; a folder goes only
// when it is left empty, never because of its name.
void CleanCacheCopies(const std::vector<AcquisitionCachePair>& pairs, bool withDestinations);

// A card's sample file read through the card-file reader (mounted or straight from the
// volume).
class CardFileSectorSource : public ISectorSource {
public:
    explicit CardFileSectorSource(std::unique_ptr<CardFileReader> reader);
    ~CardFileSectorSource() override;
    std::optional<size_t> Read(void* out, size_t n) override;

private:
    std::unique_ptr<CardFileReader> reader_;
};

// What the reading tells its watcher. Called on the reading thread; an implementation posts
// to its window and returns at once, except AskKeepAfterReadError, whose answer it waits for.
class IAcquisitionReport {
public:
    virtual ~IAcquisitionReport() = default;
    virtual void OnProgress(float percent) = 0;
    // Every part is read; cancelling is no longer offered.
    virtual void OnReadingFinished() = 0;
    // A read failed in the middle of a part: keep what was read of it (true), or drop it.
    virtual bool AskKeepAfterReadError() = 0;
    // Exactly once, last: a result code, or kAcqStopped.
    virtual void OnEnd(int resultCode) = 0;
};

// The named steps a test may make fail (return false) or end the process at.
enum class AcqStep { BlockRead, Flush, PaceSave, RifSave, IniSave, CardMark, CfgSave };
using AcqFaultHook = std::function<bool(AcqStep)>;

struct AcquisitionPart {
    std::u16string name;
    std::u16string folder;  // with a trailing separator
    uint64_t samplesPerChannel = 0;
};

struct AreaAcquisitionJob {
    int leadValue = 3;
    // The record's rate in whole Hz, which the record's files are timed by (not the card's
    // own rate field).
    uint32_t rate = 200;
    int cardKind = 2;        // 2 a raw area card, 3 an image card: the reading's log line
    // The new record, for the log line of each part (start time and patient); none leaves
    // them out. Only read while the reading runs.
    const RecordInfo* record = nullptr;
    int notch = 0;           // 0 off, 1 50 Hz, 2 60 Hz
    bool baseline = false;
    int zeroLevel = 2047;    // the baseline filter's DC offset
    bool paceMarks = false;
    bool motionData = false;
    const uint8_t* cardInfo = nullptr;  // for the event file; none writes no ".pef"
    uint8_t startVoltage = 0, endVoltage = 0;
    ReadingPlan plan;
    // One entry per planned part (name and folder); samples are filled in.
    std::vector<AcquisitionPart> parts;
    // The import cache, when the record folder lies on a network drive and the settings
    // turn the cache on (CRQDataCacheManager::IsRemotePath); none writes straight.
    CRQDataCacheManager* cache = nullptr;
    size_t blockSectors = 2048;  // 1 MiB per device read
    AcqFaultHook fault;
};

// A card with files: its sample file, checked and unpacked sector by sector in the layout
// that the record's channel count and the recording's format code choose.
struct FileAcquisitionJob {
    int recordChannels = 3;   // 1 to 3 keep that many of three stored channels; 12 keeps 8
    int formatCode = 0;       // of the recording (the card's LOG record)
    uint16_t checkSeed = 0;   // the control header's record count
    uint32_t rate = 200;      // the record's, whole Hz; 100 is stored at 200 Hz
    int notch = 0;            // 0 off, 1 50 Hz, 2 60 Hz
    bool baseline = false;
    int zeroLevel = 2047;
    bool paceMarks = false;
    const RecordInfo* record = nullptr;  // as for an area card
    // The card's current LOG record (512 bytes): which side files the recorder left, the
    // battery voltages and the event file's size. None: no side files.
    const uint8_t* logRecord = nullptr;
    // The card's motion and event files; none converts neither.
    ICardFileSource* cardFiles = nullptr;
    // Planned with FileCardPlanInput; by its split when it has more than one part.
    ReadingPlan plan;
    std::vector<AcquisitionPart> parts;
    CRQDataCacheManager* cache = nullptr;  // as for an area card
    size_t blockSectors = 2048;  // 1 MiB per read
    AcqFaultHook fault;
};

// The layout's stored channels and samples per sector in `in` (and the twelve-lead flag);
// false when the channel count has no layout.
bool FileCardPlanInput(int recordChannels, int formatCode, ReadingPlanInput& in);

struct AcquisitionOutcome {
    int resultCode = kAcqFailed;
    bool success = false;
    // A read error ended the reading and the operator kept what was read: the records are
    // made but the card must be read again.
    bool keptAfterReadError = false;
    std::vector<AcquisitionPart> parts;  // the complete parts, with their sample counts
    uint32_t recordFlagsSet = 0;         // filter, side-byte, event and motion bits
    uint32_t recordFlagsCleared = 0;
    // The layout read: samples per sector of all stored channels, and those channels (the
    // card's error log is timed by them).
    uint32_t samplesPerSector = 0;
    uint32_t storedChannels = 0;
};

// The whole reading, on the calling thread. Begins the read-state word; `out` is complete
// before the word ends and the report's OnEnd comes.
void RunAreaAcquisition(const AreaAcquisitionJob& job, ISectorSource& source, IAcquisitionReport& report,
                        ReadStateWord& state, CardReadingContext& context, AcquisitionOutcome& out);

// The same for a card with files.
void RunFileAcquisition(const FileAcquisitionJob& job, ISectorSource& source, IAcquisitionReport& report,
                        ReadStateWord& state, CardReadingContext& context, AcquisitionOutcome& out);

// The reading on a std::thread. The page sets the word to stopped before Start; the
// outcome may be read once the report's OnEnd came (or after Join).
class AcquisitionThread {
public:
    ~AcquisitionThread() { Join(); }
    void Start(AreaAcquisitionJob job, std::unique_ptr<ISectorSource> source, IAcquisitionReport& report,
               ReadStateWord& state, CardReadingContext& context);
    void Start(FileAcquisitionJob job, std::unique_ptr<ISectorSource> source, IAcquisitionReport& report,
               ReadStateWord& state, CardReadingContext& context);
    void Join();
    const AcquisitionOutcome& Outcome() const { return outcome_; }

private:
    // Joins the last reading, takes the source and runs `run` on a new thread.
    void Launch(std::unique_ptr<ISectorSource> source, std::function<void()> run);

    std::thread thread_;
    std::unique_ptr<ISectorSource> source_;
    AreaAcquisitionJob job_;
    FileAcquisitionJob fileJob_;
    AcquisitionOutcome outcome_;
};

// "Check Error" summary and the part-end debug lines use this.
void LogCardReadError(int state, uint64_t position, std::u16string_view name);

// The event-log line of a part about to be read: "Read Card!" (card kind 1), "Read ZIZE_Card!"
// (2) or "Read VUZO_Card!" (3), then "RecInfo=" and the part's name; with a record also its
// start time (date-time format 7) and, in the Chinese interface, the patient's name.
void LogReadCardLine(const RecordInfo* record, int cardKind, std::u16string_view name);

}  // namespace card
