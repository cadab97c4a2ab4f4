// The events of one record: sample strips, range events and the single automatic events,
// with the checks applied when an event is added, and the ".evt" file they live in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Attribute bits of an event kind.
enum EventKindBits : uint8_t {
    kEventInRangeIndex = 0x1,
    kEventPrintable = 0x2,
    kEventSingle = 0x4,
    kEventHasEnd = 0x8,
};

// The attribute of a kind (0 for every kind without one, including kinds beyond the table).
uint8_t EventKindAttributes(int32_t kind);

struct EventItem {
    int32_t start = -1;
    int32_t end = -1;
    int32_t printFlag = 0;
    int32_t marker = -1;
    int32_t optionWord = 7;
    int32_t kind = 4;
    std::u16string firstText;
    std::u16string secondText;
    float value = -1.0f;
    int32_t channel = -1;
    uint8_t automatic = 0;
    uint32_t flags = 4;
    std::array<uint8_t, 4> optionBytes{1, 0, 0, 0};
    uint8_t lastOptionByte = 255;

    void Assign(const EventItem& other) { *this = other; }
    // Kinds that cannot be printed keep the flag at 0.
    void SetPrintFlag(int32_t flag);
    void SetOptionBit(bool on);
    bool operator==(const EventItem&) const = default;
};

// One opaque 20-byte record of the file's second table.
struct EventSecondRecord {
    uint32_t kind = 0;  // 100 or 200
    int32_t a = -1;
    int32_t b = -1;
    std::array<uint8_t, 8> extra{};
    bool operator==(const EventSecondRecord&) const = default;
};

class EventList {
public:
    // Results of adding or validating an event.
    enum AddResult {
        kBadKind = 0,
        kAdded = 1,
        kOverlaps = 2,
        kMarkerOutside = 3,
        kEndBeforeStart = 4,
        kNotAdded = 5,
    };
    // What the last load found; only a missing file may be replaced by a new empty one.
    enum class LoadStatus { kNone, kLoaded, kMissing, kUnreadable, kDamaged };

    // Reads an ".evt" (old or new form). False when the file is missing, unreadable or its
    // content could not be parsed; LastLoadStatus tells which.
    bool LoadEventList(const std::u16string& path, bool rebuildIndexes);
    // The same on bytes already in memory (no path is kept).
    bool ParseBytes(const uint8_t* bytes, size_t size, bool rebuildIndexes);
    // Loads the part files, shifting their times by each part's offset (in ms). Events of
    // the single kinds go to `singles` instead of the list. True when any file was loaded.
    bool MergeEventLists(const std::vector<std::pair<std::u16string, int32_t>>& parts,
                         std::vector<EventItem>& singles);
    // Writes the new form (temporary file + rename). False for a merged list (no path) or
    // when the file cannot be written.
    bool SaveEventList();

    // Normalises the event for its kind and checks it; `inRangeIndex` tells whether it
    // belongs in the range index.
    int ValidateEvent(EventItem& event, bool* inRangeIndex = nullptr) const;
    int AddEvent(const EventItem& event, bool rebuildIndex, bool replaceStrips, int* index = nullptr);
    int SetSingleEvent(const EventItem& event, uint32_t fieldMask);
    bool FindByKind(int32_t kind, EventItem* copy = nullptr) const;
    void ClearEvents();
    void ClearKind200Records() { secondB_.clear(); }

    const std::vector<EventItem>& Events() const { return events_; }
    size_t GetEventCount() const { return events_.size(); }
    const std::u16string& GetPath() const { return path_; }
    void SetPath(const std::u16string& path) { path_ = path; }
    int64_t GetLoadedVersion() const { return loadedVersion_; }
    bool IsLoaded() const { return loaded_; }
    LoadStatus LastLoadStatus() const { return status_; }
    const std::vector<EventSecondRecord>& Kind100Records() const { return secondA_; }
    const std::vector<EventSecondRecord>& Kind200Records() const { return secondB_; }
    // Range index of an event (-1 when it has none).
    int RangeOfEvent(size_t eventIndex) const;
    int FindStripByStart(int32_t start) const;

    void RebuildRangeIndex();
    void RebuildStripMap();

private:
    void ClearAll();
    bool ParseContent(class CMemFileExt& file, bool rebuildIndexes);
    bool ParseNewFormat(class CMemFileExt& file);
    bool ParseOldFormat(class CMemFileExt& file);
    int AddStrip(EventItem event, bool replaceStrips, int* index);
    int AddRangeOrPlainEvent(EventItem event, bool rebuildIndex, int* index);

    int64_t loadedVersion_ = -2;
    std::u16string path_;
    std::map<int32_t, int> stripMap_;
    std::vector<EventItem> events_;
    std::vector<std::pair<int32_t, int32_t>> ranges_;
    std::vector<int> rangeEvent_;
    std::vector<int> eventRange_;
    std::vector<EventSecondRecord> secondA_;
    std::vector<EventSecondRecord> secondB_;
    bool loaded_ = false;
    LoadStatus status_ = LoadStatus::kNone;
};
