/*
 * Holds a record's list data in compact form: numbers in plain fields, the texts packed into one
 * heap block. The constructor copies the numbers and parts, then has SetTexts write the block.
 * Find decodes the block's header to locate one slot; on it rest Kept, which lends the stored
 * units as they lie (lower-cased in some slots) for searching, and Text, which restores the
 * original letters for showing. AnyKeptHolds walks the block itself to search several slots in one
 * pass. The time and status methods take a part index from 0 and fall back to the whole record
 * when there is no such part.
 */
#include "records/record_list_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "os/format.h"
#include "os/text.h"
#include "record_shown.h"
#include "records/record_fields.h"
#include "records/record_info.h"
#include "records/record_texts.h"

namespace shown = records::shown;

// The block of an entry's texts:
//   uint32  the slots present (a bit a slot, the empty ones left out)
//   uint32  the present slots kept lower-cased whose record writes some letter otherwise
//   uint8   1 when the units take two bytes (little-endian), else 0
//   varint  the length in code units of each present slot, in slot order
//   units   the code units of each present slot, in slot order
//   masks   for each slot of the second set, a bit a code unit (the unit's letter is written
//           otherwise: os::ToUpperChar gives it back), ceil(length / 8) bytes
namespace {

// Two 32-bit sets and the width byte: 4 + 4 + 1. The varint lengths start here.
constexpr uint32_t kHeader = 9;

uint32_t Bit(RecordListEntry::Slot slot) { return 1u << slot; }

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02,
// and a length below 128 takes one byte.
void PutVarint(std::vector<uint8_t>& out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Moves the caller's pointer past the number, so calls in a row read successive lengths. The
// pointer must stand at a number PutVarint wrote, since only a byte without the high bit ends the
// loop.
uint32_t GetVarint(const uint8_t*& at) {
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *at++;
        v |= static_cast<uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}

// The top byte is cast before its shift: promoted to int, a value of 0x80 or more would be shifted
// into the sign bit.
uint32_t Load32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::u16string CustomText(const RecordInfo& r, uint32_t key) {
    std::u16string text;
    r.GetCustomValue(key, text);
    return text;
}

}  // namespace

std::u16string EntryText::ToString() const {
    std::u16string out(size_, u'\0');
    for (uint32_t i = 0; i < size_; ++i) out[i] = (*this)[i];
    return out;
}

// Prepares the needle once for many searches. The byte copy is filled even when a unit does not
// fit, cut to its low byte; narrow_ then records that those bytes do not stand for the needle.
EntryNeedle::EntryNeedle(std::u16string_view units) : units_(units), bytes_(units.size(), '\0') {
    for (size_t i = 0; i < units.size(); ++i) {
        narrow_ = narrow_ && units[i] <= 0xFF;
        bytes_[i] = static_cast<char>(units[i]);
    }
}

size_t EntryText::Find(std::u16string_view needle) const { return Find(EntryNeedle(needle)); }

// Compares units exactly, without folding case, so a needle meant for a lower-cased slot must be
// lower-cased by the caller. An empty needle is found at 0.
size_t EntryText::Find(const EntryNeedle& n) const {
    const std::u16string_view needle = n.Units();
    if (needle.empty()) return 0;
    if (needle.size() > size_) return npos;
    if (!wide_) {
        // Bytes: a needle with a unit above 255 is in no such text.
        if (!n.Bytes()) return npos;
        const size_t at = std::string_view(reinterpret_cast<const char*>(units_), size_).find(*n.Bytes());
        return at == std::string_view::npos ? npos : at;
    }
    // Cannot wrap below zero, as longer needles have already returned.
    const size_t last = size_ - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        size_t k = 0;
        while (k < needle.size() && (*this)[i + k] == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return npos;
}

// Names the slots SetTexts stores lower-cased. Each one needs a source in the lambda there that
// hands back the original text, or its mask would be built from the wrong string.
bool RecordListEntry::Folded(Slot slot) {
    using namespace record_field;
    switch (slot) {
        case kName: case kFamilyName: case kGivenName: return true;
        default: break;
    }
    if (slot < kText1 || slot >= kText1 + 12) return false;
    switch (slot - kText1) {
        case kAge: case kPatientNumber: case kAnalyst: case kRecorderModel: case kRemarks: case kConclusion:
        case kBedNumber: case kCustom1: case kCustom1 + 1: case kCustom1 + 2: return true;
        default: return false;
    }
}

RecordListEntry::RecordListEntry(const RecordInfo& r)
    : importTime_(r.importTime),
      startTime_(r.startTime),
      sampleCount_(r.signal.sampleCount),
      channelCount_(r.signal.channelCount),
      flags_(r.flags),
      samplingRate_(r.signal.samplingRate),
      timeOffset_(r.timeOffset),
      sex_(r.sex),
      updateCounter_(r.UpdateCounter()),
      status_(r.status),
      option_(r.option),
      loaded_(r.loaded) {
    hasPrintTime_ = r.GetCustomInt64(rif::kKeyValue64, printTime_);
    if (!r.parts.empty()) {
        // The count is capped at 65535 to fit its field; parts beyond that are dropped, and an
        // index to one is then treated like no part at all.
        partCount_ = static_cast<uint16_t>(std::min<size_t>(r.parts.size(), UINT16_MAX));
        parts_ = std::make_unique<Part[]>(partCount_);
        for (size_t i = 0; i < partCount_; ++i)
            parts_[i] = {r.parts[i].sampleCount, r.parts[i].status, r.parts[i].timeOffset, r.parts[i].startOffset};
    }
    SetTexts(r);
}

void RecordListEntry::SetTexts(const RecordInfo& r) {
    std::u16string texts[kSlotCount];
    texts[kName] = r.name;
    texts[kFamilyName] = r.familyName;
    texts[kGivenName] = r.givenName;
    for (int i = 0; i < 12; ++i) texts[kText1 + i] = r.texts[static_cast<size_t>(i)];
    texts[kExtraText] = r.extraText;
    for (uint32_t key = 3; key <= 9; ++key) texts[kCustom3 + key - 3] = CustomText(r, key);
    texts[kCustom15] = CustomText(r, 15);
    // The extension the file's name has (the record's name is the file's title).
    const size_t dot = r.fileName.rfind(u'.');
    // An extension of exactly ".rif" is left out, and RifPath adds it again. The comparison minds
    // case, so ".RIF" is kept as written.
    if (dot != std::u16string::npos && r.fileName.compare(dot, std::u16string::npos, u".rif") != 0)
        texts[kRifExtension] = r.fileName.substr(dot);
    uint32_t present = 0, changed = 0;
    bool wide = false;
    for (int s = 0; s < kSlotCount; ++s) {
        std::u16string& t = texts[s];
        if (t.empty()) continue;
        present |= Bit(Slot(s));
        if (Folded(Slot(s)))
            for (char16_t& c : t)
                if (const char16_t low = os::ToLowerChar(c); low != c) {
                    c = low;
                    changed |= Bit(Slot(s));
                }
        // Measured after folding, because the folded units are what is stored. A single unit above
        // 0xFF makes the whole block two bytes a unit.
        for (char16_t c : t) wide = wide || c > 0xFF;
    }
    // With no text at all texts_ stays null, which readers of the block have to check before they
    // touch its header.
    if (present == 0) return;
    std::vector<uint8_t> block;
    Put32(block, present);
    Put32(block, changed);
    block.push_back(wide ? 1 : 0);
    for (int s = 0; s < kSlotCount; ++s)
        if (present & Bit(Slot(s))) PutVarint(block, static_cast<uint32_t>(texts[s].size()));
    for (int s = 0; s < kSlotCount; ++s)
        for (char16_t c : texts[s]) {
            block.push_back(static_cast<uint8_t>(c));
            if (wide) block.push_back(static_cast<uint8_t>(c >> 8));
        }
    // The letters written otherwise: the original texts again, compared unit by unit.
    const auto original = [&r](int s) -> std::u16string_view {
        switch (s) {
            case kName: return r.name;
            case kFamilyName: return r.familyName;
            case kGivenName: return r.givenName;
            default: return r.texts[static_cast<size_t>(s - kText1)];
        }
    };
    for (int s = 0; s < kSlotCount; ++s) {
        if (!(changed & Bit(Slot(s)))) continue;
        const std::u16string_view o = original(s);
        const size_t at = block.size();
        // Rounded up to whole bytes: a text of 10 units gets 2, and unit 9 is bit 1 of the second.
        // Folding works unit by unit, so the original and the stored text have equal lengths and
        // share indices.
        block.resize(at + (o.size() + 7) / 8, 0);
        for (size_t i = 0; i < o.size(); ++i)
            if (o[i] != texts[s][i]) block[at + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    texts_ = std::make_unique<uint8_t[]>(block.size());
    std::memcpy(texts_.get(), block.data(), block.size());
}

// Works out byte offsets from the start of the block. With 5 and 3 units in the slots before this
// one and two-byte units, the text starts 16 bytes after the first unit.
RecordListEntry::Place RecordListEntry::Find(Slot slot) const {
    Place place;
    if (!texts_) return place;
    const uint8_t* block = texts_.get();
    const uint32_t present = Load32(block), changed = Load32(block + 4);
    const bool wide = block[8] != 0;
    const uint8_t* at = block + kHeader;
    uint32_t units = 0, lengths[kSlotCount] = {};
    for (int s = 0; s < kSlotCount; ++s)
        if (present & Bit(Slot(s))) {
            // Lengths after the wanted slot are read too: only past the last one does the pointer
            // stand at the first unit, and the masks lie behind the units of all slots.
            lengths[s] = GetVarint(at);
            if (s < slot) units += lengths[s];
        }
    uint32_t total = 0;
    for (uint32_t n : lengths) total += n;
    const uint32_t unitBytes = wide ? 2 : 1;
    const uint32_t unitsStart = static_cast<uint32_t>(at - block);
    place.present = (present & Bit(slot)) != 0;
    place.size = lengths[slot];
    place.offset = unitsStart + units * unitBytes;
    place.folded = (changed & Bit(slot)) != 0;
    if (place.folded) {
        uint32_t mask = unitsStart + total * unitBytes;
        // Only slots in the changed set have a mask, so the others add nothing to the offset.
        for (int s = 0; s < slot; ++s)
            if (changed & Bit(Slot(s))) mask += (lengths[s] + 7) / 8;
        place.mask = mask;
    }
    return place;
}

// The result points into this entry's block, so it must not outlive the entry. Letters come as
// stored; Text gives the original ones.
EntryText RecordListEntry::Kept(Slot slot) const {
    const Place p = Find(slot);
    if (!p.present) return {};
    return EntryText(texts_.get() + p.offset, p.size, texts_[8] != 0);
}

// Tells whether one of the slots in the given bit set contains the needle. An empty needle matches
// nothing here, unlike in EntryText::Find.
bool RecordListEntry::AnyKeptHolds(const EntryNeedle& needle, uint32_t slots) const {
    const size_t size = needle.Units().size();
    if (!texts_ || size == 0) return false;
    const uint8_t* block = texts_.get();
    const uint32_t present = Load32(block);
    if (!(present & slots)) return false;
    const bool wide = block[8] != 0;
    const uint8_t* at = block + kHeader;
    // Where each present text ends among the units, in slot order.
    uint32_t ends[kSlotCount];
    Slot slotOf[kSlotCount];
    int count = 0;
    uint32_t total = 0;
    for (int s = 0; s < kSlotCount; ++s)
        if (present & Bit(Slot(s))) {
            total += GetVarint(at);
            ends[count] = total;
            slotOf[count++] = Slot(s);
        }
    if (wide) {
        // Texts of wide units are few (names in scripts beyond Latin): each searched apart.
        uint32_t start = 0;
        for (int i = 0; i < count; start = ends[i++])
            if ((slots & Bit(slotOf[i])) &&
                EntryText(at + size_t(start) * 2, ends[i] - start, true).Find(needle) != EntryText::npos)
                return true;
        return false;
    }
    // A needle with a unit above 255 cannot occur in a block of one-byte units.
    if (!needle.Bytes()) return false;
    const std::string_view units(reinterpret_cast<const char*>(at), total);
    int i = 0;  // the text the last place found lies in; places only grow
    for (size_t place = units.find(*needle.Bytes()); place != std::string_view::npos;
         place = units.find(*needle.Bytes(), place + 1)) {
        while (ends[i] <= place) ++i;
        // The texts lie end to end without separators, so a hit may straddle two. With "ab" and
        // "bc" stored, "bb" is found at 1 but would end at 3, past the first text's end at 2, and
        // is passed over. The search resumes one unit on, so overlapping hits are seen.
        if (place + size <= ends[i] && (slots & Bit(slotOf[i]))) return true;
    }
    return false;
}

std::u16string RecordListEntry::Text(Slot slot) const {
    const Place p = Find(slot);
    if (!p.present) return {};
    std::u16string text = EntryText(texts_.get() + p.offset, p.size, texts_[8] != 0).ToString();
    // The mask offset is set only for a folded slot, so it may be read only here.
    if (p.folded)
        for (uint32_t i = 0; i < p.size; ++i)
            if (texts_[p.mask + i / 8] & (1u << (i % 8))) text[i] = os::ToUpperChar(text[i]);
    return text;
}

std::u16string RecordListEntry::ListPatientName() const {
    return shown::PatientName(Text(kFamilyName), Text(kGivenName), GetRecordNameOptions().listNameStyle1);
}

// Joins the names as ListPatientName does, but from the stored lower-cased units, skipping the
// masks.
std::u16string RecordListEntry::FoldedListPatientName() const {
    return shown::PatientName(Kept(kFamilyName).ToString(), Kept(kGivenName).ToString(),
                              GetRecordNameOptions().listNameStyle1);
}

bool RecordListEntry::CustomValue(uint32_t key, std::u16string& text) const {
    Slot slot;
    // Keys 3 to 9 lie in consecutive slots: key 5 is kCustom3 + 2. For a key not kept here the
    // caller's text is left untouched, while an empty value clears it.
    if (key >= 3 && key <= 9) slot = Slot(kCustom3 + key - 3);
    else if (key == 15) slot = kCustom15;
    else return false;
    // The entry keeps a value's text; an empty value counts as one the record does not have.
    text = Text(slot);
    return !text.empty();
}

bool RecordListEntry::PrintTime(int64_t& time) const {
    time = printTime_;
    return hasPrintTime_;
}

// Gives 0 until the record is loaded. GetStatusText does not make that check and passes on the
// stored status.
uint8_t RecordListEntry::Status(int part) const {
    if (!loaded_) return 0;
    return IsMultiPart() && part >= 0 && static_cast<size_t>(part) < partCount_ ? parts_[part].status : status_;
}

bool RecordListEntry::IsMultiPart() const { return (flags_ & rif::kFlagMultiPart) != 0; }

int64_t RecordListEntry::GetEndTime() const {
    return shown::AddTime(startTime_, shown::WholeSeconds(sampleCount_, samplingRate_));
}

int64_t RecordListEntry::GetPartStartTimeAsDate(int part) const {
    if (part >= 0 && static_cast<size_t>(part) < partCount_) return shown::AddTime(startTime_, parts_[part].startOffset);
    return startTime_;
}

int64_t RecordListEntry::GetPartEndTime(int part) const {
    if (part >= 0 && static_cast<size_t>(part) < partCount_)
        return shown::AddTime(shown::AddTime(startTime_, parts_[part].startOffset),
                              shown::WholeSeconds(parts_[part].sampleCount, samplingRate_));
    return GetEndTime();
}

int64_t RecordListEntry::GetDurationSeconds(int part, bool minusOffset) const {
    const bool valid = IsMultiPart() && part >= 0 && static_cast<size_t>(part) < partCount_;
    // A part index that is not valid counts the whole record's samples, and the offset below then
    // comes from the record as well.
    const uint32_t samples = part < 0 || !valid ? sampleCount_ : parts_[part].sampleCount;
    int64_t d = shown::WholeSeconds(samples, samplingRate_);
    // The offset is divided as an integer, dropping the fraction: 2500 takes off 2 seconds.
    if (minusOffset) d -= (valid ? parts_[part].timeOffset : timeOffset_) / 1000;
    return d;
}

std::u16string RecordListEntry::FormatChannelsAndDuration(int part) const {
    return shown::ChannelsAndDuration(channelCount_, GetDurationSeconds(part, true));
}

std::u16string RecordListEntry::GetStatusText(int part) const {
    return shown::StatusText(part >= 0 && static_cast<size_t>(part) < partCount_ ? parts_[part].status : status_, flags_);
}

std::u16string RecordListEntry::PartName(int part) const {
    // Parts are numbered from 1 in names, so part 0 of "abc" is "abc_1"; a negative index gives
    // the plain name.
    return IsMultiPart() && part >= 0 ? os::Format(u"%s_%d", Text(kName), part + 1) : Text(kName);
}

std::u16string RecordListEntry::RifPath(std::u16string_view folder) const {
    std::u16string path(folder);
    // No separator is put in between, so the folder has to end with one.
    path += Text(kName);
    const std::u16string extension = Text(kRifExtension);
    path += extension.empty() ? u".rif" : extension;
    return path;
}
