/*
 * Loads beat tables from one file or several parts, finds the beats within a sample range, and
 * saves the table. The loading methods drop the old state, fill beats_ and then call
 * BuildBeatIndex, which the range queries depend on; code that changes positions or the number of
 * beats has to build it again. Queries expect beats in ascending position. NotifyBeatChange
 * records changes and decides whether the table needs saving, which SaveBeatTable checks.
 */
#include "ecg/beat_info_reader.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <new>

#include "core/file.h"
#include "core/memfile.h"
#include "ecg/beat_codes.h"
#include "ecg/ebt_format.h"
#include "os/bytes.h"

namespace {

// The coarse index keeps at most this many slots per beat (and never fewer than
// kIndexFloorSlots); slots beyond are answered by a binary search, so one damaged position
// near 2^32 cannot make the index allocate tens of megabytes.
constexpr size_t kIndexSlotsPerBeat = 64;
constexpr size_t kIndexFloorSlots = 1u << 16;

// A read-only private mapping of a whole file: no copy and no zeroing of a buffer.
class MappedFile {
public:
    explicit MappedFile(const std::u16string& path) {
        const int fd = ::open(ToPath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<size_t>(st.st_size);
            ok_ = true;
            // mmap refuses a length of 0, so an empty file stays Ok with null data and size 0.
            // Callers can thus tell it from a file that could not be read.
            if (size_ > 0) {
                void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
                if (p == MAP_FAILED) {
                    ok_ = false;
                    size_ = 0;
                } else {
                    data_ = static_cast<const uint8_t*>(p);
                    ::madvise(p, size_, MADV_SEQUENTIAL);
                }
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    // A copy would unmap the same memory a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool Ok() const { return ok_; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

// Integer division cuts toward zero, which would put samples just before 0 into slot 0. For -1 and
// 100 the quotient is 0 with remainder -1; the signs differ, so the result becomes -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

BeatInfoRecord DecodeBeatRecord(const uint8_t* p, size_t available) {
    // The zeroed buffer lets a shorter stored record decode with its absent fields as 0, while the
    // surplus of a longer one is ignored.
    uint8_t b[ebt::kRecordSize] = {};
    std::copy(p, p + std::min<size_t>(available, ebt::kRecordSize), b);
    BeatInfoRecord r;
    r.position = os::LoadU32(b + ebt::kOffPosition);
    r.sampleCount = static_cast<int16_t>(os::LoadU16(b + ebt::kOffSampleCount));
    r.code = b[ebt::kOffCode];
    r.labelMarker = b[ebt::kOffLabelMarker];
    r.templateNo = os::LoadU16(b + ebt::kOffTemplate);
    for (int i = 0; i < 3; ++i) r.st[i] = os::LoadU16(b + ebt::kOffSt + 2 * i);
    r.statMark = b[ebt::kOffStatMark];
    r.spare = b[ebt::kOffSpare];
    r.timeCorrection = static_cast<int8_t>(b[ebt::kOffTimeCorrection]);
    r.flags = b[ebt::kOffFlags];
    r.extIndex = os::LoadU32(b + ebt::kOffExtIndex);
    return r;
}

// Counterpart of DecodeBeatRecord: a field added to one must be added to the other at the same
// offset. The caller provides at least ebt::kRecordSize bytes.
void EncodeBeatRecord(const BeatInfoRecord& r, uint8_t* b) {
    os::StoreU32(b + ebt::kOffPosition, r.position);
    os::StoreU16(b + ebt::kOffSampleCount, static_cast<uint16_t>(r.sampleCount));
    b[ebt::kOffCode] = r.code;
    b[ebt::kOffLabelMarker] = r.labelMarker;
    os::StoreU16(b + ebt::kOffTemplate, r.templateNo);
    for (int i = 0; i < 3; ++i) os::StoreU16(b + ebt::kOffSt + 2 * i, r.st[i]);
    b[ebt::kOffStatMark] = r.statMark;
    b[ebt::kOffSpare] = r.spare;
    b[ebt::kOffTimeCorrection] = static_cast<uint8_t>(r.timeCorrection);
    b[ebt::kOffFlags] = r.flags;
    os::StoreU32(b + ebt::kOffExtIndex, r.extIndex);
}

CECGBeatInfoReader::CECGBeatInfoReader() = default;

CECGBeatInfoReader::~CECGBeatInfoReader() = default;

// Leaves ext_, fileType_ and rate_ alone, so the loading methods close ext_ themselves and set the
// other two once the load has succeeded.
void CECGBeatInfoReader::ClearBeatTable() {
    beats_.clear();
    loaded_ = false;
    startedEmpty_ = false;
    merged_ = false;
    path_.clear();
    keptValue_ = 0;
    channels_ = 0;
    index_.clear();
    indexAllocated_ = indexFilled_ = 0;
    saveNeeded_ = false;
    ClearDerived();
}

bool CECGBeatInfoReader::ReadTableFile(const std::u16string& path, int fileType,
                                       std::vector<BeatInfoRecord>& out, uint32_t* keptValue) const {
    MappedFile file(path);
    if (!file.Ok()) return false;
    // A file shrunk by someone else while mapped would fault; tables are not shared that way.
    return ParseBeatTable(file.Data(), file.Size(), fileType, out, keptValue);
}

// Appends to out without clearing it, which lets LoadBeatTables gather several parts in one array.
// Running out of memory is thrown to the caller, and both loading methods catch it.
bool ParseBeatTable(const uint8_t* data, size_t n, int fileType, std::vector<BeatInfoRecord>& out,
                    uint32_t* keptValue) {
    if (fileType == 0 || fileType == 1) {
        // An incomplete record at the end of the file is dropped by the division.
        const size_t count = n / ebt::kLegacyRecordSize;
        if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        out.reserve(out.size() + count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = data + i * ebt::kLegacyRecordSize;
            BeatInfoRecord r;
            uint32_t pos = os::LoadU32(p + ebt::kLegacyOffPosition);
            // Type 1 files store positions doubled: 1000 in the file is sample 500 here.
            // SaveBeatTable multiplies by 2 again.
            if (fileType == 1) pos /= 2;
            r.position = pos;
            r.templateNo = p[ebt::kLegacyOffTemplate];
            r.code = ebt::LegacyToCode(p[ebt::kLegacyOffCode]);
            r.labelMarker = ebt::kNoLabel;
            r.st[0] = ebt::kNoStLevel;
            out.push_back(r);
        }
        return true;
    }
    if (fileType != 2) return false;
    if (n < ebt::kHeaderSize) return true;  // too short for a record: an empty table
    // Without the magic number the records are taken to start at byte 0 with the headerless size.
    size_t recordSize = ebt::kHeaderlessRecordSize;
    size_t start = 0;
    if (os::LoadU32(data) == ebt::kMagic) {
        const uint32_t stored = os::LoadU32(data + ebt::kHeaderOffRecordSize);
        // A record size of 0 has no count and one above the largest cannot be a beat table
        // of ours: both are damaged files, refused so that a save cannot replace them.
        if (stored == 0 || stored > ebt::kLargestRecordSize) return false;
        // The stored size is the distance between records, so tables with shorter or longer
        // records than ours can still be read; DecodeBeatRecord evens out the difference.
        recordSize = stored;
        start = ebt::kHeaderSize;
        if (keptValue) *keptValue = os::LoadU32(data + ebt::kHeaderOffKeptValue);
    }
    const size_t count = (n - start) / recordSize;
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(DecodeBeatRecord(data + start + i * recordSize, recordSize));
    return true;
}

// After a failure the reader is empty and not loaded, so SaveBeatTable refuses and cannot
// overwrite a file that could not be read.
bool CECGBeatInfoReader::LoadBeatTable(const std::u16string& tablePath, const std::u16string& extPath,
                                       int fileType, int channels, float rate) {
    ClearBeatTable();
    ext_.Close();
    // Sent before the read, so that what was derived from the former table is marked out of date
    // even if the load fails.
    NotifyBeatChange(beatchange::kLoaded, false);
    uint32_t kept = 0;
    bool ok = false;
    try {
        // Into the cleared array, so that reopening a record reuses its memory.
        ok = ReadTableFile(tablePath, fileType, beats_, &kept);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!ok) {
        beats_.clear();
        return false;
    }
    keptValue_ = kept;
    fileType_ = fileType;
    path_ = tablePath;
    rate_ = rate;
    channels_ = channels;
    loaded_ = true;
    // The extension file is optional: the beat table counts as loaded even when it cannot be
    // opened.
    if (!extPath.empty()) ext_.Open(extPath);
    BuildBeatIndex();
    // Must follow BuildBeatIndex, because rebuilding derived data can mark the table for saving
    // although nothing was edited.
    saveNeeded_ = false;
    return true;
}

void CECGBeatInfoReader::StartEmptyTable(const std::u16string& tablePath, int fileType, int channels, float rate) {
    ClearBeatTable();
    ext_.Close();
    NotifyBeatChange(beatchange::kLoaded, false);
    fileType_ = fileType;
    path_ = tablePath;
    rate_ = rate;
    channels_ = channels;
    loaded_ = true;
    // Lets SaveBeatTable avoid creating a file while the table still has no beats.
    startedEmpty_ = true;
    BuildBeatIndex();
}

// Joins the parts into one table, all or nothing: they gather in a local array that replaces
// beats_ only when every part was read. The former table is gone even on failure. path_ stays
// empty, so a merged table that needs saving makes SaveBeatTable return false.
bool CECGBeatInfoReader::LoadBeatTables(const std::vector<PartFile>& parts, int fileType, int channels,
                                        float rate) {
    ClearBeatTable();
    ext_.Close();
    NotifyBeatChange(beatchange::kLoaded, false);
    if (fileType != 2) return false;
    std::vector<BeatInfoRecord> beats;
    try {
        for (const auto& part : parts) {
            if (part.sampleOffset < 0 || part.sampleOffset > std::numeric_limits<uint32_t>::max()) return false;
            const size_t first = beats.size();
            if (!ReadTableFile(part.path, fileType, beats, nullptr)) return false;
            // A part at offset 0 has nothing before it, so its leading beatcode::kU marks stay and
            // its positions need no shift.
            if (part.sampleOffset == 0) continue;
            const auto offset = static_cast<uint32_t>(part.sampleOffset);
            // The part's leading unreadable stretch is where it was cut from the one before:
            // an artefact mark there, not a gap in the recording.
            for (size_t i = first; i < beats.size() && beats[i].code == beatcode::kU; ++i)
                beats[i].code = beatcode::kX;
            for (size_t i = first; i < beats.size(); ++i) {
                // Positions are 32-bit; a part that would pass the end is a damaged list.
                if (beats[i].position > std::numeric_limits<uint32_t>::max() - offset) return false;
                // A beat at 500 in a part with offset 1000000 ends up at 1000500.
                beats[i].position += offset;
            }
        }
        if (beats.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    beats_ = std::move(beats);
    fileType_ = fileType;
    rate_ = rate;
    channels_ = channels;
    merged_ = true;
    loaded_ = true;
    BuildBeatIndex();
    saveNeeded_ = false;
    return true;
}

// True means the file needs no further write, which includes the cases where nothing was written.
// With force the table is written even if it is empty or equal to its file.
bool CECGBeatInfoReader::SaveBeatTable(bool force) {
    if (!loaded_) return false;
    // The extension file keeps its own modified flag, so it is flushed even when the table itself
    // needs no save.
    if (ext_.IsOpen()) ext_.Flush();
    if (force) saveNeeded_ = true;
    if (!saveNeeded_) return true;
    // A record that had no table gets none for its derived data alone.
    if (startedEmpty_ && beats_.empty() && !force) return true;
    if (path_.empty()) return false;

    std::vector<uint8_t> out;
    try {
        if (fileType_ == 0 || fileType_ == 1) {
            out.resize(beats_.size() * ebt::kLegacyRecordSize);
            const uint32_t factor = fileType_ == 1 ? 2 : 1;
            for (size_t i = 0; i < beats_.size(); ++i) {
                const auto& r = beats_[i];
                // A doubled position that no longer fits would be written wrong: refuse.
                if (r.position > std::numeric_limits<uint32_t>::max() / factor) return false;
                uint8_t* p = out.data() + i * ebt::kLegacyRecordSize;
                p[ebt::kLegacyOffCode] = ebt::CodeToLegacy(r.code);
                p[ebt::kLegacyOffTemplate] = static_cast<uint8_t>(r.templateNo);
                // The product is cut to 16 bits, which keeps the sign of negative counts: -1 is
                // 65535, doubled 131070, stored as 65534, which reads back as -2.
                os::StoreU16(p + ebt::kLegacyOffSampleCount,
                             static_cast<uint16_t>(static_cast<uint16_t>(r.sampleCount) * factor));
                os::StoreU32(p + ebt::kLegacyOffPosition, r.position * factor);
                os::StoreU32(p + ebt::kLegacyOffFill1, 0xFFFFFFFFu);
                os::StoreU32(p + ebt::kLegacyOffFill2, 0xFFFFFFFFu);
            }
        } else {
            // Always writes the header and the current record size, so a table read without a
            // header, or with another record size, changes its layout on its first real save.
            out.resize(ebt::kHeaderSize + beats_.size() * ebt::kRecordSize);
            os::StoreU32(out.data(), ebt::kMagic);
            os::StoreU32(out.data() + ebt::kHeaderOffVersion, ebt::kVersion);
            os::StoreU32(out.data() + ebt::kHeaderOffRecordSize, ebt::kRecordSize);
            os::StoreU32(out.data() + ebt::kHeaderOffKeptValue, keptValue_);
            for (size_t i = 0; i < beats_.size(); ++i)
                EncodeBeatRecord(beats_[i], out.data() + ebt::kHeaderSize + i * ebt::kRecordSize);
        }
        if (out.size() > std::numeric_limits<uint32_t>::max()) return false;
        // A table its file holds already, byte for byte, is left as it is: rebuilding what is
        // derived from it marks it for saving, and a copy would make the file this user's.
        if (!force) {
            // The sizes are compared first because std::equal reads out.size() bytes from the
            // mapping. The enclosing block unmaps the file before it is replaced below.
            const MappedFile held(path_);
            if (held.Ok() && held.Size() == out.size() && std::equal(out.begin(), out.end(), held.Data())) {
                saveNeeded_ = false;
                return true;
            }
        }
        // The memory file writes a temporary file and renames it over the table, so a
        // failed save leaves the old table as it was.
        CMemFileExt f(4096);
        if (!f.Attach(out.data(), static_cast<uint32_t>(out.size()), path_, u"")) return false;
        if (!f.SaveFile(path_, false, 0)) return false;
    } catch (...) {
        // saveNeeded_ stays set on failure, so the next call tries again.
        return false;
    }
    saveNeeded_ = false;
    return true;
}

// Slot k holds the first beat that lies after sample k * kIndexStep. If the step were 100, beats
// at 50, 150 and 420 would give five slots: 0, 1, 2, 2, 2. An empty table leaves indexFilled_ at
// 0, which makes BeatIndexAt fail.
void CECGBeatInfoReader::BuildBeatIndex() {
    index_.clear();
    indexAllocated_ = indexFilled_ = 0;
    if (!beats_.empty()) {
        const uint64_t last = beats_.back().position;
        indexAllocated_ = static_cast<size_t>(last / kIndexStep + 1);
        // Rounded up, so a last beat exactly on an edge gets no slot for that edge, since no beat
        // follows it. With a step of 100 and a last beat at 400, four slots are filled, for edges
        // 0 to 300.
        indexFilled_ = static_cast<size_t>((last + kIndexStep - 1) / kIndexStep);
        // For 1000 beats, 64 slots each make 64000, so the floor of 65536 applies.
        const size_t bound = std::max(kIndexFloorSlots, beats_.size() * kIndexSlotsPerBeat);
        const size_t stored = std::min(indexFilled_, bound);
        index_.resize(stored);
        // Not reset between slots: the edges only grow, so one pass over the beats serves the
        // whole index.
        size_t j = 0;
        const size_t count = beats_.size();
        for (size_t k = 0; k < stored; ++k) {
            const uint64_t edge = static_cast<uint64_t>(k) * kIndexStep;
            while (j < count && beats_[j].position <= edge) ++j;
            // Positions out of order (a damaged table) may run past the end: stay inside.
            index_[k] = static_cast<uint32_t>(std::min(j, count - 1));
        }
    }
    BuildTemplateGroups();
}

// Gives the same answer for slots beyond the stored part as the index would, provided the
// positions ascend. beats_ must not be empty, or size() - 1 would wrap; BeatIndexAt ensures this
// by checking indexFilled_.
uint32_t CECGBeatInfoReader::SlotValue(size_t slot) const {
    if (slot < index_.size()) return index_[slot];
    const uint64_t edge = static_cast<uint64_t>(slot) * kIndexStep;
    auto it = std::upper_bound(beats_.begin(), beats_.end(), edge,
                               [](uint64_t e, const BeatInfoRecord& r) { return e < r.position; });
    const size_t j = static_cast<size_t>(it - beats_.begin());
    return static_cast<uint32_t>(std::min(j, beats_.size() - 1));
}

// Works to the slot and not to the sample: with a step of 100, sample 250 gives the first beat
// after 200. Callers needing an exact border must scan on from there. With clamp, a sample outside
// the index takes the nearest end slot.
bool CECGBeatInfoReader::BeatIndexAt(int64_t sample, bool clamp, int& index) const {
    index = 0;
    if (indexFilled_ == 0) return false;
    const int64_t slot = FloorDiv(sample, kIndexStep);
    if (slot < 0) {
        if (!clamp) return false;
        index = static_cast<int>(SlotValue(0));
        return true;
    }
    if (static_cast<uint64_t>(slot) >= indexFilled_) {
        if (!clamp) return false;
        index = static_cast<int>(SlotValue(indexFilled_ - 1));
        return true;
    }
    index = static_cast<int>(SlotValue(static_cast<size_t>(slot)));
    return true;
}

// Finds the beats after from and up to and including to. The index gives rough borders, then two
// scans make them exact. With a step of 100 and beats at 50, 150 and 420, the range 100 to 300
// starts with beats 1 and 2; the scans leave first = last = 1. When it returns false, first and
// last carry no answer.
bool CECGBeatInfoReader::GetBeatRange(int64_t from, int64_t to, int& first, int& last) const {
    first = last = 0;
    if (!loaded_ || beats_.empty() || from >= to) return false;
    const int count = static_cast<int>(beats_.size());
    const bool firstOk = BeatIndexAt(FloorDiv(from, kIndexStep) * kIndexStep, false, first);
    // Looks up the edge after to, so the rough last beat is not too early; the backward scan then
    // drops beats past to.
    const bool lastOk = BeatIndexAt(FloorDiv(to, kIndexStep) * kIndexStep + kIndexStep, false, last);
    if (!firstOk) first = 0;
    if (!firstOk && !lastOk) {
        // Neither border is in the index. The range may still span the whole table, so only a
        // range wholly after the last beat or before sample 0 is refused.
        if (static_cast<int64_t>(beats_.back().position) < from || to < 0) return false;
        first = 0;
        last = count - 1;
    } else if (!lastOk) {
        last = count - 1;
    }
    bool found = false;
    for (int i = first; i <= last; ++i) {
        const int64_t p = beats_[static_cast<size_t>(i)].position;
        // With ascending positions, a beat past to met before any match means the range has no
        // beats.
        if (p > to) return false;
        if (p > from) {
            first = i;
            found = true;
            break;
        }
    }
    if (!found) return false;
    int l = -1;
    for (int i = last; i >= first; --i) {
        if (static_cast<int64_t>(beats_[static_cast<size_t>(i)].position) <= to) {
            l = i;
            break;
        }
    }
    last = l >= 0 ? l : count - 1;
    return true;
}

int64_t SamplesFromMs(double ms, float rate) {
    // Truncated toward zero; a rate that is not a finite positive number gives no samples.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    // 1500 ms at a rate of 250 gives 375 samples.
    const double v = ms * static_cast<double>(rate) / 1000.0;
    // Converting a double outside the 64-bit range is undefined, so the value is first held within
    // limits that fit.
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// The -1 values remain only when the rate is unusable, since GetBeatRange sets both to 0 first;
// callers should test the result. Times that fall on the same sample give false: 1 ms and 3 ms at
// rate 250 both become 0.
bool CECGBeatInfoReader::FindRange(int fromMs, int toMs, int& first, int& last) {
    first = last = -1;
    if (!(rate_ > 0.0f) || !std::isfinite(rate_)) return false;
    const int64_t from = SamplesFromMs(fromMs, rate_);
    const int64_t to = SamplesFromMs(toMs, rate_);
    return GetBeatRange(from, to, first, last) && last >= 0;
}

void CECGBeatInfoReader::Callback(int code) {
    if (callback_) callback_(callbackContext_, code);
}

// Counts each call as a change, then lets the kind overrule the caller's notify: loading and
// beatchange::kStChannels turn it off, beatchange::kStSeries turns it on, other kinds keep it.
// Only with notify on are the statistics marked stale and the table marked for saving.
bool CECGBeatInfoReader::NotifyBeatChange(int kind, bool notify) {
    ++changeCounter_;
    int code = 0;
    switch (kind) {
        case beatchange::kLoaded:
            edited_ = true;
            dataVersion_ = -1;
            rrVersion_ = -2;
            channelVersion_ = -2;
            // Otherwise merely opening a record would mark its table for saving.
            notify = false;
            break;
        case beatchange::kTemplates:
            code = beatchange::kCodeTemplates;
            break;
        case beatchange::kStSeries:
            code = beatchange::kCodeStSeries;
            notify = true;
            break;
        case beatchange::kStChannels:
            edited_ = true;
            notify = false;
            break;
        default:
            break;
    }
    if (notify) {
        // Kinds without a code still set both flags but call nobody. The callback runs before the
        // flags are set, so it sees their earlier values.
        if (code != 0) Callback(code);
        statsStale_ = true;
        saveNeeded_ = true;
    }
    return true;
}
