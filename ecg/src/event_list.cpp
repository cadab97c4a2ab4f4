/*
 * Keeps a record's events in memory, checks them as they are added, and reads and writes them as a
 * binary file with offset tables. The vector of events is the master copy; the range index and the
 * strip map hold positions in it and must be brought up to date whenever it is replaced or
 * reordered. Loading picks the new or old form by the first word, parses into temporaries, then
 * rebuilds both indexes unless told not to. Adding goes through one validation step that also
 * normalises the event. Merging loads several files into one list, and saving writes the newest
 * form only.
 */
#include "ecg/event_list.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/memfile.h"
#include "core/stream.h"
#include "ecg/evt_format.h"
#include "os/bytes.h"
#include "os/regular_file.h"

namespace {

// Kinds 1 to 3 are ranges that may not overlap, 4 is the strip keyed by its start, 5 has an end
// but stays out of the range index, and 6, 7 and 9 exist once per list. Kind 8 passes validation
// with no attributes, so it is a plain point event.
constexpr std::array<uint8_t, 128> BuildAttributes() {
    std::array<uint8_t, 128> t{};
    t[1] = t[2] = t[3] = kEventInRangeIndex | kEventHasEnd;
    t[4] = kEventPrintable;
    t[5] = kEventPrintable | kEventHasEnd;
    t[6] = t[7] = t[9] = kEventPrintable | kEventSingle;
    return t;
}
constexpr std::array<uint8_t, 128> kAttributes = BuildAttributes();

// Ends are exclusive: 10-20 and 20-30 only touch and do not overlap, while 10-21 and 20-30 do.
bool RangesOverlap(int32_t aStart, int32_t aEnd, int32_t bStart, int32_t bEnd) {
    return aStart < bEnd && bStart < aEnd;
}

// Little-endian scalar reads from the memory file; false on a short read.
template <typename T>
bool ReadScalar(CMemFileExt& f, T& v) {
    uint8_t b[sizeof(T)];
    if (f.Read(b, sizeof(T)) != sizeof(T)) return false;
    if constexpr (sizeof(T) == 1) {
        v = static_cast<T>(b[0]);
    } else if constexpr (sizeof(T) == 4) {
        const uint32_t u = os::LoadU32(b);
        // Copying the bit pattern lets signed and floating-point fields share the unsigned load.
        std::memcpy(&v, &u, 4);
    }
    return true;
}

template <typename T>
void WriteScalar(CMemFileExt& f, T v) {
    uint8_t b[sizeof(T)];
    if constexpr (sizeof(T) == 1) {
        b[0] = static_cast<uint8_t>(v);
    } else {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        os::StoreU32(b, u);
    }
    f.Write(b, sizeof(T));
}

// A text of the event record; an empty text is complete at 4 bytes, a damaged count fails.
bool ReadText(CMemFileExt& f, std::u16string& text) {
    const uint64_t before = f.GetRemaining();
    if (StreamReadString(f, text) == 0) return false;  // a count beyond the end of the file
    const uint64_t used = before - f.GetRemaining();
    return used >= 4 && used == 4 + text.size() * 2;
}

// The order of reads is the file layout, with the second text stored before the first. Later
// versions only append fields, so each version test adds to the tail, and fields an older file
// lacks keep the defaults of EventItem.
bool ReadEventRecord(CMemFileExt& f, uint32_t version, EventItem& e) {
    uint8_t print = 0;
    if (!ReadScalar(f, e.start) || !ReadScalar(f, e.end) || !ReadScalar(f, print) ||
        !ReadScalar(f, e.kind) || !ReadScalar(f, e.optionWord) || !ReadScalar(f, e.marker) ||
        !ReadText(f, e.secondText) || !ReadText(f, e.firstText))
        return false;
    e.printFlag = 0;
    // Must follow the read of the kind, because SetPrintFlag drops the flag for kinds that cannot
    // be printed.
    e.SetPrintFlag(print);
    if (version == 0) return true;  // old form: the rest keeps its defaults
    if (!ReadScalar(f, e.value) || !ReadScalar(f, e.channel)) return false;
    if (version >= evt::kWithAutomaticFlag && !ReadScalar(f, e.automatic)) return false;
    if (version >= evt::kWithSecondTable) {
        if (!ReadScalar(f, e.flags)) return false;
        if (f.Read(e.optionBytes.data(), 4) != 4) return false;
    }
    if (version >= evt::kWithLastOptionByte && !ReadScalar(f, e.lastOptionByte)) return false;
    return true;
}

// Writes the full field set without version tests, so it has to match what ReadEventRecord expects
// for the save version, field by field.
void WriteEventRecord(CMemFileExt& f, const EventItem& e) {
    WriteScalar(f, e.start);
    WriteScalar(f, e.end);
    WriteScalar(f, static_cast<uint8_t>(e.printFlag != 0));
    WriteScalar(f, e.kind);
    WriteScalar(f, e.optionWord);
    WriteScalar(f, e.marker);
    StreamWriteString(f, e.secondText);
    StreamWriteString(f, e.firstText);
    WriteScalar(f, e.value);
    WriteScalar(f, e.channel);
    WriteScalar(f, e.automatic);
    WriteScalar(f, e.flags);
    f.Write(e.optionBytes.data(), 4);
    WriteScalar(f, e.lastOptionByte);
}

// Reads a count and that many 32-bit offsets, the count bounded by what the file holds.
bool ReadOffsetTable(CMemFileExt& f, std::vector<uint32_t>& offsets) {
    uint32_t n = 0;
    if (!ReadScalar(f, n)) return false;
    // Bounding the count before the resize keeps a damaged value from causing a huge allocation:
    // with 100 bytes left, at most 25 offsets are accepted.
    if (n > f.GetRemaining() / 4) return false;
    offsets.resize(n);
    for (auto& o : offsets)
        if (!ReadScalar(f, o)) return false;
    return true;
}

}  // namespace

uint8_t EventKindAttributes(int32_t kind) {
    // Kinds outside the table get no attributes, so callers can pass a kind straight from a file.
    return (kind >= 0 && kind < 128) ? kAttributes[static_cast<size_t>(kind)] : 0;
}

void EventItem::SetPrintFlag(int32_t flag) {
    printFlag = (EventKindAttributes(kind) & kEventPrintable) ? flag : 0;
}

void EventItem::SetOptionBit(bool on) {
    if (on) flags |= 0x10;
    else flags &= ~0x10u;
}

void EventList::ClearAll() {
    loadedVersion_ = -2;
    events_.clear();
    ranges_.clear();
    rangeEvent_.clear();
    eventRange_.clear();
    stripMap_.clear();
    secondA_.clear();
    secondB_.clear();
}

// Besides checking, this rewrites the event into its stored form, which is why callers pass their
// own copy and store that. inRangeIndex turns true only when the event is accepted and belongs in
// the range index.
int EventList::ValidateEvent(EventItem& e, bool* inRangeIndex) const {
    if (inRangeIndex) *inRangeIndex = false;
    if (e.kind < 1 || e.kind > 9) return kBadKind;
    const uint8_t attr = EventKindAttributes(e.kind);
    if (attr & kEventHasEnd) {
        if (e.end < e.start) return kEndBeforeStart;
        if (e.printFlag) {
            if (e.marker < e.start || e.marker > e.end) return kMarkerOutside;
        } else {
            // An unprinted event with an end loses its print options and gets flag bit 4; its
            // marker is not checked, since only a printed one must lie within start and end.
            e.printFlag = 0;
            e.optionWord = 0;
            e.optionBytes = {0, 0, 0, 0};
            e.flags |= 4;
        }
    } else {
        // A point event has its marker at the start and -1 as its end, a value that merging leaves
        // unshifted because it is negative.
        e.marker = e.start;
        e.end = -1;
    }
    if (!(attr & kEventInRangeIndex)) return kAdded;
    // Compares with the index, not with the events, so ranges_ must be current before a range is
    // added.
    for (const auto& r : ranges_)
        if (RangesOverlap(e.start, e.end, r.first, r.second)) return kOverlaps;
    if (inRangeIndex) *inRangeIndex = true;
    return kAdded;
}

int EventList::AddEvent(const EventItem& event, bool rebuildIndex, bool replaceStrips, int* index) {
    const uint8_t attr = EventKindAttributes(event.kind);
    // Single kinds are refused here because they must go through SetSingleEvent, which updates the
    // existing one instead of adding a second.
    if (attr & kEventSingle) return kNotAdded;
    if (event.kind == 4) return AddStrip(event, replaceStrips, index);
    return AddRangeOrPlainEvent(event, rebuildIndex, index);
}

// At most one strip is added per start position. A strip at a known start overwrites the old one
// in place, so positions held by the indexes stay valid.
int EventList::AddStrip(EventItem e, bool replaceStrips, int* index) {
    const int r = ValidateEvent(e);
    if (r != kAdded) return r;
    const int existing = FindStripByStart(e.start);
    if (existing < 0) {
        events_.push_back(e);
        eventRange_.push_back(-1);
        stripMap_[e.start] = static_cast<int>(events_.size()) - 1;
        if (index) *index = static_cast<int>(events_.size()) - 1;
        return kAdded;
    }
    EventItem& old = events_[static_cast<size_t>(existing)];
    // An automatic strip does not displace one that is not automatic, unless the caller asks for
    // replacement.
    if (!replaceStrips && e.automatic && !old.automatic) return kNotAdded;
    old = e;
    stripMap_[e.start] = existing;
    if (index) *index = existing;
    return kAdded;
}

int EventList::AddRangeOrPlainEvent(EventItem e, bool rebuildIndex, int* index) {
    bool inRange = false;
    const int r = ValidateEvent(e, &inRange);
    if (r != kAdded) return r;
    events_.push_back(e);
    const int at = static_cast<int>(events_.size()) - 1;
    // eventRange_ runs parallel to events_, so each append needs an entry here, -1 meaning no
    // range.
    eventRange_.push_back(-1);
    if (inRange) {
        if (rebuildIndex) {
            RebuildRangeIndex();
        } else {
            // Appending gives the same result as a rebuild when the index was current, because the
            // new event is last in both. It also lets the next overlap check see this range.
            ranges_.emplace_back(e.start, e.end);
            rangeEvent_.push_back(at);
            eventRange_.back() = static_cast<int>(ranges_.size()) - 1;
        }
    }
    if (index) *index = at;
    return kAdded;
}

// Mask 0 replaces the whole event. Otherwise bit 1 takes start and marker, 2 the print flag, 4 the
// channel and 8 the flags, while the value is taken every time: mask 5 updates start, marker,
// channel and value. If the kind is absent, the event is added whole and the mask has no effect.
int EventList::SetSingleEvent(const EventItem& event, uint32_t mask) {
    if (!(EventKindAttributes(event.kind) & kEventSingle)) return kNotAdded;
    EventItem e = event;
    const int r = ValidateEvent(e);
    if (r != kAdded) return r;
    for (auto& old : events_) {
        if (old.kind != e.kind) continue;
        if (mask == 0) {
            old = e;
        } else {
            if (mask & 1) {
                old.start = e.start;
                old.marker = e.marker;
            }
            if (mask & 4) old.channel = e.channel;
            if (mask & 2) old.SetPrintFlag(e.printFlag);
            if (mask & 8) old.flags = e.flags;
            old.value = e.value;
        }
        return kAdded;
    }
    events_.push_back(e);
    eventRange_.push_back(-1);
    return kAdded;
}

bool EventList::FindByKind(int32_t kind, EventItem* copy) const {
    for (const auto& e : events_) {
        if (e.kind != kind) continue;
        if (copy) *copy = e;
        return true;
    }
    return false;
}

void EventList::ClearEvents() {
    events_.clear();
    RebuildRangeIndex();
    RebuildStripMap();
}

int EventList::RangeOfEvent(size_t i) const { return i < eventRange_.size() ? eventRange_[i] : -1; }

int EventList::FindStripByStart(int32_t start) const {
    const auto it = stripMap_.find(start);
    return it == stripMap_.end() ? -1 : it->second;
}

// Links events and ranges both ways: kinds 4, 1, 2 give eventRange_ {-1, 0, 1} and rangeEvent_ {1,
// 2}. Overlaps are not checked, so ranges from a file are indexed as they stand.
void EventList::RebuildRangeIndex() {
    ranges_.clear();
    rangeEvent_.clear();
    eventRange_.assign(events_.size(), -1);
    for (size_t i = 0; i < events_.size(); ++i) {
        if (!(EventKindAttributes(events_[i].kind) & kEventInRangeIndex)) continue;
        eventRange_[i] = static_cast<int>(ranges_.size());
        ranges_.emplace_back(events_[i].start, events_[i].end);
        rangeEvent_.push_back(static_cast<int>(i));
    }
}

void EventList::RebuildStripMap() {
    stripMap_.clear();
    // If two strips share a start, the later one wins the map entry; both stay in events_.
    for (size_t i = 0; i < events_.size(); ++i)
        if (events_[i].kind == 4) stripMap_[events_[i].start] = static_cast<int>(i);
}

bool EventList::ParseNewFormat(CMemFileExt& f) {
    uint32_t version = 0;
    if (!ReadScalar(f, version)) return false;
    loadedVersion_ = version;
    if ((version >> 16) != evt::kMajor) return false;
    const uint64_t length = f.GetLength();
    std::vector<uint32_t> offsets;
    if (!ReadOffsetTable(f, offsets)) return false;
    // The second table follows the first directly, but reading the records moves the position, so
    // it is remembered here.
    const uint64_t afterTable = f.GetPosition();
    std::vector<EventItem> read;
    read.reserve(offsets.size());
    bool intact = true;
    for (uint32_t off : offsets) {
        // Unused or out-of-file offsets are skipped without counting as damage; a record that
        // starts inside the file but cannot be read does count.
        if (off == 0 || off >= length) continue;
        f.Seek(off, CFile::begin);
        EventItem e;
        if (ReadEventRecord(f, version, e)) read.push_back(std::move(e));
        else intact = false;
    }
    events_ = std::move(read);
    if (version >= evt::kWithSecondTable && afterTable != 0) {
        f.Seek(static_cast<int64_t>(afterTable), CFile::begin);
        std::vector<uint32_t> second;
        if (!ReadOffsetTable(f, second)) return false;
        for (uint32_t off : second) {
            if (off == 0 || off >= length) continue;
            f.Seek(off, CFile::begin);
            uint8_t b[evt::kSecondRecordSize];
            if (f.Read(b, sizeof b) != sizeof b) {
                intact = false;
                continue;
            }
            EventSecondRecord rec;
            rec.kind = os::LoadU32(b);
            rec.a = static_cast<int32_t>(os::LoadU32(b + 4));
            rec.b = static_cast<int32_t>(os::LoadU32(b + 8));
            std::copy(b + 12, b + 20, rec.extra.begin());
            if (rec.kind == evt::kSecondKindA) secondA_.push_back(rec);
            else if (rec.kind == evt::kSecondKindB) secondB_.push_back(rec);
        }
    }
    return intact;
}

bool EventList::ParseOldFormat(CMemFileExt& f) {
    // The old form has no magic: the word already consumed as one is its event count, so reading
    // starts over.
    f.Seek(0, CFile::begin);
    uint32_t n = 0;
    if (!ReadScalar(f, n)) return false;
    // Divides by the smallest record size, so a false count fails before any memory is reserved.
    if (n > f.GetRemaining() / evt::kMinEventRecord) return false;
    std::vector<EventItem> read;
    read.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        EventItem e;
        if (!ReadEventRecord(f, 0, e)) return false;
        read.push_back(std::move(e));
    }
    events_ = std::move(read);
    loadedVersion_ = 0;
    return true;
}

// Any unreadable record or thrown standard exception, such as a failed allocation, rejects the
// whole file and leaves the list empty and marked damaged.
bool EventList::ParseContent(CMemFileExt& f, bool rebuild) {
    uint32_t magic = 0;
    bool parsed = false;
    try {
        if (ReadScalar(f, magic) && magic == evt::kMagic) parsed = ParseNewFormat(f);
        else parsed = ParseOldFormat(f);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        // Keep nothing half-read: a later save must not replace the file with a fragment.
        events_.clear();
        secondA_.clear();
        secondB_.clear();
        RebuildRangeIndex();
        RebuildStripMap();
        loaded_ = false;
        status_ = LoadStatus::kDamaged;
        return false;
    }
    if (rebuild) {
        RebuildRangeIndex();
        RebuildStripMap();
    } else {
        // Without a rebuild only the parallel vector is sized; range and strip lookups find
        // nothing until the indexes are built.
        eventRange_.assign(events_.size(), -1);
    }
    loaded_ = true;
    status_ = LoadStatus::kLoaded;
    return true;
}

bool EventList::ParseBytes(const uint8_t* bytes, size_t size, bool rebuild) {
    ClearAll();
    CMemFileExt f(4096);
    if (size == 0 || size > UINT32_MAX || !f.Attach(bytes, static_cast<uint32_t>(size), u"", u"x.evt"))
        return false;
    return ParseContent(f, rebuild);
}

bool EventList::LoadEventList(const std::u16string& path, bool rebuild) {
    path_ = path;
    ClearAll();
    CMemFileExt f(4096);
    if (!f.LoadFile(path)) {
        std::error_code ec;
        // Tells a file that is there but cannot be loaded from one that does not exist, so callers
        // can treat the two differently.
        const bool exists = std::filesystem::exists(ToPath(path), ec);
        loaded_ = false;
        status_ = exists ? LoadStatus::kUnreadable : LoadStatus::kMissing;
        // An empty file holds no events; it is as good as missing.
        if (exists && std::filesystem::file_size(ToPath(path), ec) == 0 && !ec)
            status_ = LoadStatus::kMissing;
        return false;
    }
    return ParseContent(f, rebuild);
}

bool EventList::MergeEventLists(const std::vector<std::pair<std::u16string, int32_t>>& parts,
                                std::vector<EventItem>& singles) {
    // With no path, SaveEventList refuses the merged list until a path is set.
    path_.clear();
    ClearAll();
    singles.clear();
    bool any = false;
    for (const auto& [partPath, offset] : parts) {
        EventList part;
        // Parts need no indexes, since only their events are walked; a part that fails to load is
        // left out.
        if (!part.LoadEventList(partPath, false)) continue;
        any = true;
        for (EventItem e : part.events_) {
            if (offset != 0) {
                // Moves positions into the merged timeline: with offset 1000, start 200 becomes
                // 1200 and an end of -1 stays -1.
                if (e.start >= 0) e.start += offset;
                if (e.end >= 0) e.end += offset;
                if (e.marker >= 0) e.marker += offset;
            }
            // Single kinds go to the caller, as several parts may each bring one. Other events
            // pass validation again, so a range overlapping an earlier part's is dropped, and a
            // strip at the same start replaces the earlier one.
            if (EventKindAttributes(e.kind) & kEventSingle) singles.push_back(e);
            else AddEvent(e, false, true);
        }
    }
    if (any) {
        RebuildRangeIndex();
        RebuildStripMap();
        loaded_ = true;
    }
    return any;
}

bool EventList::SaveEventList() {
    if (path_.empty()) return false;
    CMemFileExt f(4096);
    WriteScalar(f, evt::kMagic);
    WriteScalar(f, evt::kSaveVersion);
    const auto n = static_cast<uint32_t>(events_.size());
    const auto m = static_cast<uint32_t>(secondA_.size() + secondB_.size());
    WriteScalar(f, n);
    const uint32_t firstTable = static_cast<uint32_t>(f.GetPosition());
    // Zeros hold the table's place until the record positions are known. With two events and one
    // second record, the first table starts at 12, the second at 24 and the first event at 28.
    for (uint32_t i = 0; i < n; ++i) WriteScalar(f, uint32_t{0});
    WriteScalar(f, m);
    const uint32_t secondTable = static_cast<uint32_t>(f.GetPosition());
    for (uint32_t i = 0; i < m; ++i) WriteScalar(f, uint32_t{0});

    std::vector<uint32_t> eventOffsets, secondOffsets;
    for (const auto& e : events_) {
        eventOffsets.push_back(static_cast<uint32_t>(f.GetPosition()));
        WriteEventRecord(f, e);
    }
    // Both lists share one table; the stored kind sorts the records back into their lists on
    // loading.
    for (const auto* list : {&secondA_, &secondB_}) {
        for (const auto& rec : *list) {
            secondOffsets.push_back(static_cast<uint32_t>(f.GetPosition()));
            uint8_t b[evt::kSecondRecordSize];
            os::StoreU32(b, rec.kind);
            os::StoreU32(b + 4, static_cast<uint32_t>(rec.a));
            os::StoreU32(b + 8, static_cast<uint32_t>(rec.b));
            std::copy(rec.extra.begin(), rec.extra.end(), b + 12);
            f.Write(b, sizeof b);
        }
    }
    // Offsets were collected in write order and match the reserved slots in number, so filling
    // them in cannot run into the records.
    f.Seek(firstTable, CFile::begin);
    for (uint32_t o : eventOffsets) WriteScalar(f, o);
    f.Seek(secondTable, CFile::begin);
    for (uint32_t o : secondOffsets) WriteScalar(f, o);

    // A file that holds the list already is left as it is: a save of a list nobody changed
    // makes no new file (which would be this user's, in a colleague's record).
    std::string held;
    const auto* bytes = reinterpret_cast<const char*>(f.GetBufferPtr());
    if (os::ReadSmallRegularFile(ToPath(path_), f.GetLength(), held) &&
        std::string_view(held) == std::string_view(bytes, f.GetLength())) {
        loaded_ = true;
        return true;
    }
    if (!f.SaveFile(path_, false, 0)) return false;
    loaded_ = true;
    return true;
}
