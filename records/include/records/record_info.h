// The record information of one recording and its ".rif" file: names and patient details,
// start time, signal description with channel entries, analysis status, flags, the parts of
// a multi-part recording and further values keyed by number.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/ole_date.h"
#include "records/rif_format.h"

class CMemFileExt;

// One channel entry, stored as a 56-byte block.
struct RecordChannelInfo {
    float zeroLevel = 0.0f;     // (2^bits - 1) / 2
    float channelValue = 0.0f;  // 5.0 for a new record
    int32_t index = 0;
    int32_t gain = 0;
    uint8_t byte16 = 0;
    uint8_t byte17 = 0;
    std::array<char16_t, rif::kLeadNameUnits> leadName{};  // zero-terminated when shorter
    uint16_t padding = 0;

    std::u16string LeadName() const;
    void SetLeadName(std::u16string_view name);  // cut to 17 units, never splitting a pair

    void Encode(uint8_t out[rif::kChannelSize]) const;
    static RecordChannelInfo Decode(const uint8_t in[rif::kChannelSize]);
};

// One view entry per channel, stored as an 8-byte block.
struct RecordViewEntry {
    uint8_t kind = 1;
    uint8_t shown = 1;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    float value = -1.0f;

    void Encode(uint8_t out[rif::kViewEntrySize]) const;
    // Bytes past `size` keep the values already in the entry.
    void DecodeOver(const uint8_t* in, uint32_t size);
    bool operator==(const RecordViewEntry&) const = default;
};

struct RecordSignalParams {
    int32_t leadSetKind = 0;  // not used by Reset
    float samplingRate = 200.0f;
    int32_t bitsPerSample = 12;
    float zeroLevel = 2047.5f;
    float channelValue = 5.0f;
};

struct RecordSignalInfo {
    std::u16string name;
    int64_t startTime = 0;
    uint32_t sampleCount = 0;
    float samplingRate = 200.0f;
    uint32_t leadSetFormat = 0;  // 1 for a standard 12-channel record
    uint32_t modeWord = 2;
    uint32_t bitsPerSample = 12;
    uint32_t channelCount = 0;
    std::vector<RecordChannelInfo> channels;

    void Assign(const RecordSignalInfo& other) { *this = other; }
};

struct RecordPart {
    uint32_t sampleCount = 0;
    int64_t startOffset = 0;  // seconds after the record's start
    uint8_t status = 0;
    uint8_t versionMajor = 0;   // memory only
    uint16_t versionMinor = 0;  // memory only
    std::vector<RecordViewEntry> views;
    int32_t timeOffset = 0;  // milliseconds
    int64_t value = 0;
};

struct RecordInfo;

// The one process-wide listener told about ".rif" writes and record deletions.
class IHolterRecInfoEvent {
public:
    virtual ~IHolterRecInfoEvent() = default;
    // After a ".rif" was written, with the exact bytes written.
    virtual void OnSaved(const RecordInfo& record, const std::vector<uint8_t>& bytes) = 0;
    // After a record's files were deleted.
    virtual void OnDeleted(const RecordInfo& record) = 0;
    // Before a ".rif" is written; may change the path to write. The result is ignored.
    virtual bool OnSaving(const std::u16string& path, std::u16string& pathToWrite) = 0;
};

// Null when nobody listens. The caller keeps ownership.
IHolterRecInfoEvent* GetRecInfoListener();
void SetRecInfoListener(IHolterRecInfoEvent* listener);

// A new record id: creation time, milliseconds since system start and a random word that is
// never 0 and differs from the previous one made in this process.
void MakeRecordId(std::array<uint8_t, rif::kRecordIdSize>& id);

// The local time 2009-01-01 00:00, the start time of a record not yet recorded.
int64_t DefaultRecordStartTime();

struct RecordInfo {
    RecordInfo();

    // --- stored and memory fields, in declaration order ---
    std::u16string name;
    std::array<std::u16string, 12> texts;  // texts[0] is text 1; text 5 the analyst names
    int32_t sex = 2;                        // 0 male, 1 female, 2 unknown
    std::u16string dataFileName;
    std::vector<std::array<uint8_t, rif::kEntrySize>> entries;
    uint8_t option = 0;
    bool loaded = false;  // memory only
    uint8_t status = 0;   // 0 not analysed, 1 not diagnosed, 2 analysed, 3 printed, 4 report only
    std::array<uint8_t, rif::kRecordIdSize> recordId{};
    RecordSignalInfo signal;
    int64_t startTime = 0;
    int64_t importTime = 0;
    std::u16string rifPath;   // memory only
    std::u16string fileName;  // memory only
    std::u16string familyName;
    std::u16string givenName;
    uint32_t formatVersion = rif::kVersionCurrent;
    uint32_t versionRead = 0;  // memory only
    uint32_t analysisValue = 0;
    uint32_t flags = 0;
    int32_t timeOffset = 0;  // milliseconds, mirrors custom value 2
    std::vector<RecordViewEntry> views;
    std::map<uint32_t, std::u16string> customValues;
    std::vector<RecordPart> parts;
    std::array<uint8_t, rif::kRecordBlockSize> recordBlock{};
    int32_t displayValue = rif::kDefaultDisplayValue;  // mirrors custom value 11
    std::u16string extraText;

    // --- record information file ---
    // Clears the record for a new recording of `channelCount` channels (nothing changes when
    // the count, taken as unsigned, is above 12). Parameters none: 200 Hz, 12 bits.
    void Reset(const RecordSignalParams* params, int32_t channelCount, uint32_t flags);
    // False for an empty path or a file that cannot be read or is empty (the record is then
    // left as it was); else the raw bytes go to `raw` and the record is parsed.
    bool Load(std::u16string_view path, std::vector<uint8_t>* raw = nullptr,
              CMemFileExt* mem = nullptr);
    bool LoadFromPath(std::u16string_view path) { return Load(path); }
    // The same for the entry `name` of the open folder `folder` (`path` names it), read with
    // one open and one read into `mem` (CMemFileExt::LoadFileAt), as a folder's scan reads.
    bool LoadAt(int folder, const char* name, std::u16string_view path, CMemFileExt& mem);
    bool ParseStream(CMemFileExt& mem);
    // True when the record was read; a failed read leaves the record reset.
    bool Parse(std::u16string_view path, CMemFileExt& mem);
    bool Save(CMemFileExt* mem = nullptr);
    bool SaveAs(std::u16string_view path, CMemFileExt* mem = nullptr);
    // Whether a save of this record would write the ".rif" a save of `other` would: the same
    // path, and the same fields in the form the file keeps them (the update counter, which
    // every save advances, aside).
    bool StoresAlike(const RecordInfo& other) const;
    bool ReloadIfChanged();
    void Assign(const RecordInfo& other) { *this = other; }

    uint32_t RecordBlockMagic() const;
    void SetRecordBlockMagic(uint32_t magic);
    uint16_t UpdateCounter() const;
    uint32_t RecordIdRandomWord() const;

    // --- custom values ---
    void SetCustomValue(uint32_t key, std::u16string_view text) { customValues[key] = text; }
    bool GetCustomValue(uint32_t key, std::u16string& text) const;
    bool GetCustomInt(uint32_t key, int32_t& value) const;
    bool GetCustomInt64(uint32_t key, int64_t& value) const;  // key 21 only
    void SetCustomInt(uint32_t key, int32_t value);
    bool RemoveCustomValue(uint32_t key) { return customValues.erase(key) != 0; }
    void SetBirthDate(const OleDate& date);
    bool GetBirthDate(OleDate& date) const;
    void SetCustomText14(std::u16string_view text);
    // The mirrored values keep their custom value in step.
    void SetTimeOffset(int32_t milliseconds);
    void SetDisplayValue(int32_t value);

    // --- part-aware accessors, durations and texts ---
    bool IsMultiPart() const { return (flags & rif::kFlagMultiPart) != 0; }
    bool IsValidPart(int index) const;
    uint8_t GetStatus(int index) const;
    void SetAnalysed(int index);
    uint32_t GetPartSampleCount(int index) const;
    void SetPartSampleCount(int index, uint32_t count, bool recomputeOffsets);
    void RecomputePartOffsets();
    int64_t GetPartStartTime(int index) const;
    void SetStartTimeForPart(int index, int64_t time);
    int32_t GetPartTimeOffset(int index) const;
    const std::vector<RecordViewEntry>& GetPartViewEntries(int index) const;
    void GetPartSignalInfo(RecordSignalInfo& out, int index) const;
    int64_t GetDurationSeconds(int index, bool minusOffset) const;
    int64_t GetStartTime() const { return startTime; }
    int64_t GetEndTime() const;
    int64_t GetPartStartTimeAsDate(int index) const;
    int64_t GetPartEndTime(int index) const;
    std::u16string FormatDuration(int index) const;
    std::u16string FormatChannelsAndDuration(int index) const;
    void ResampleTo200Hz();
    std::u16string GetStatusText(int index) const;
    std::u16string GetListPatientName() const;
    std::u16string GetReportPatientName() const;
    const std::u16string& GetPatientName() const { return familyName; }
    bool FixLeadNames();

    // --- names, folders and files ---
    // The ".rif" path up to and including its last separator.
    std::u16string GetFolder() const;
    std::u16string GetDataFolder() const;
    bool GetFilePath(std::u16string& out, std::u16string_view extension, int partIndex) const;
    bool GetDataFilePath(std::u16string& out, int partIndex) const;
    void GetPartName(std::u16string& out, int partIndex) const;
    std::u16string GetIniPath() const;
    void SetNameFromFile(std::u16string_view fileName);
    // Key of section [BuiltIn] of `iniPath` (the record's own ".ini" when empty).
    bool ReadBuiltInValue(std::u16string_view iniPath, std::u16string& out,
                          std::u16string_view key) const;
    bool IsLocked() const;
    // The record's files, as one job (records/record_delete.h): its ".rif" first, so the record
    // is gone as a whole before anything else of it goes, and a delete cut short is finished
    // at its own user's next start. DeleteFiles then tells the list's database; RemoveFiles does
    // not. A record in a subfolder goes with every file of its subfolder, unless `ownFilesOnly`
    // (what else lies there stays).
    void DeleteFiles();
    void RemoveFiles(bool ownFilesOnly = false);
    void DeleteFilesByExtension();
};
