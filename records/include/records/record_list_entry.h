// What the record list keeps of each record: what its rows draw, sort and group by and what a
// search compares. The rest of the record is read from its file when the record is opened,
// saved or exported. The texts a search compares are kept lower-cased (os::ToLowerChar, as a
// search folds its keyword) with a bit for each letter the record writes otherwise, so that a
// search folds nothing; the texts are kept together in one block, a byte a code unit where none
// is above 255.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct RecordInfo;

// What a search looks for, made ready once for the texts of many entries: its code units, and
// their bytes for the texts kept a byte a code unit (none when a unit is above 255).
class EntryNeedle {
public:
    explicit EntryNeedle(std::u16string_view units);
    std::u16string_view Units() const { return units_; }
    // Null when no text of bytes can hold it.
    const std::string* Bytes() const { return narrow_ ? &bytes_ : nullptr; }

private:
    std::u16string units_;
    std::string bytes_;
    bool narrow_ = true;
};

// A text of an entry as it is kept: a view of its code units.
class EntryText {
public:
    static constexpr size_t npos = std::u16string_view::npos;
    EntryText() = default;
    EntryText(const uint8_t* units, uint32_t size, bool wide) : units_(units), size_(size), wide_(wide) {}

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char16_t operator[](size_t i) const {
        return wide_ ? static_cast<char16_t>(units_[2 * i] | (units_[2 * i + 1] << 8)) : units_[i];
    }
    std::u16string ToString() const;
    // The first place of `needle` in the text, npos when there is none (0 for an empty needle).
    size_t Find(std::u16string_view needle) const;
    size_t Find(const EntryNeedle& needle) const;

private:
    const uint8_t* units_ = nullptr;
    uint32_t size_ = 0;
    bool wide_ = false;
};

class RecordListEntry {
public:
    // The entry's texts.
    enum Slot : uint8_t {
        kName,
        kFamilyName,
        kGivenName,
        kText1,                   // texts 1 to 12: kText1 + n - 1
        kExtraText = kText1 + 12,
        kCustom3,                 // custom values 3 to 9: kCustom3 + key - 3
        kCustom15 = kCustom3 + 7,
        kRifExtension,            // the ".rif" file's extension, where it is not ".rif"
        kSlotCount
    };
    // The slots a search compares, kept lower-cased.
    static bool Folded(Slot slot);

    struct Part {
        uint32_t sampleCount = 0;
        uint8_t status = 0;
        int32_t timeOffset = 0;
        int64_t startOffset = 0;
    };

    RecordListEntry() = default;
    explicit RecordListEntry(const RecordInfo& record);
    RecordListEntry(RecordListEntry&&) noexcept = default;
    RecordListEntry& operator=(RecordListEntry&&) noexcept = default;

    // A text as the record writes it.
    std::u16string Text(Slot slot) const;
    // A text as it is kept: lower-cased for a slot a search compares.
    EntryText Kept(Slot slot) const;
    // Whether the kept text of any of `slots` (a bit, 1 << slot, each) holds `needle`: the
    // entry's texts searched in one pass, a place that runs from one text into the next held
    // by neither. False for an empty needle.
    bool AnyKeptHolds(const EntryNeedle& needle, uint32_t slots) const;
    const std::u16string Name() const { return Text(kName); }
    // The list's patient name, as RecordInfo::GetListPatientName makes it.
    std::u16string ListPatientName() const;
    // The same of the kept (lower-cased) names.
    std::u16string FoldedListPatientName() const;
    // The custom value (3 to 9, 15) as RecordInfo::GetCustomValue gives it; false when the
    // record has none.
    bool CustomValue(uint32_t key, std::u16string& text) const;
    // Custom value 21 read as a number, as RecordInfo::GetCustomInt64 reads it.
    bool PrintTime(int64_t& time) const;

    bool Loaded() const { return loaded_; }
    uint8_t Status() const { return status_; }
    // As RecordInfo::GetStatus.
    uint8_t Status(int part) const;
    uint8_t Option() const { return option_; }
    int32_t Sex() const { return sex_; }
    uint32_t Flags() const { return flags_; }
    bool IsMultiPart() const;
    uint16_t UpdateCounter() const { return updateCounter_; }
    int64_t ImportTime() const { return importTime_; }
    int64_t StartTime() const { return startTime_; }
    uint32_t ChannelCount() const { return channelCount_; }
    size_t PartCount() const { return partCount_; }
    const Part& PartAt(size_t i) const { return parts_[i]; }

    // As the RecordInfo functions of the same names.
    int64_t GetEndTime() const;
    int64_t GetPartStartTimeAsDate(int part) const;
    int64_t GetPartEndTime(int part) const;
    int64_t GetDurationSeconds(int part, bool minusOffset) const;
    std::u16string FormatChannelsAndDuration(int part) const;
    std::u16string GetStatusText(int part) const;
    std::u16string PartName(int part) const;
    // The ".rif" file's path in `folder` (with its separator).
    std::u16string RifPath(std::u16string_view folder) const;

private:
    void SetTexts(const RecordInfo& record);
    // Where a slot's units begin in the block, their count and whether letters were folded.
    struct Place {
        uint32_t offset = 0, size = 0, mask = 0;
        bool present = false, folded = false;
    };
    Place Find(Slot slot) const;

    std::unique_ptr<uint8_t[]> texts_;
    std::unique_ptr<Part[]> parts_;
    int64_t importTime_ = 0, startTime_ = 0, printTime_ = 0;
    uint32_t sampleCount_ = 0, channelCount_ = 0, flags_ = 0;
    float samplingRate_ = 200.0f;
    int32_t timeOffset_ = 0, sex_ = 2;
    uint16_t updateCounter_ = 0, partCount_ = 0;
    uint8_t status_ = 0, option_ = 0;
    bool loaded_ = false, hasPrintTime_ = false;
};
