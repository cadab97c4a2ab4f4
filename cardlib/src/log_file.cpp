// "HMHLTR01.LOG": the log records of the 32 recording slots and their accessors, and the
// search for an earlier slot that holds a long enough recording.
#include <algorithm>
#include <cstring>

#include "card_access.h"
#include "card_files.h"
#include "cardlib/backup_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "control_header.h"
#include "error_list.h"
#include "library_state.h"
#include "os/bytes.h"

namespace plexmod {
namespace {

// The length is stored three times and two equal copies win, so one damaged copy does no harm:
// 500, 7, 500 gives 500. If all three differ the smallest is taken, so 500, 7, 9 gives 7.
uint32_t MajorityLength(const uint8_t* r) {
    uint32_t a = os::LoadU32(r + logfile::kLength1), b = os::LoadU32(r + logfile::kLength2),
             c = os::LoadU32(r + logfile::kLength3);
    if (a == b) return a;
    if (b == c) return b;
    if (a == c) return a;
    return std::min({a, b, c});
}

// The counter goes on growing while its masked low bits pick the slot, so the slots are reused as
// a ring.
uint32_t CurrentSlot(const uint8_t* header) { return os::LoadU32(header + cec::kCounter) & cec::kSlotMask; }

// The current slot's log record of a drive, the header read with repair.
bool ReadCurrentRecord(uint32_t drive, uint8_t* record, uint32_t* slot = nullptr,
                       std::unique_ptr<CardFiles>* keep = nullptr) {
    // The record is cleared here and again after a failed read, so a caller sees zeros on failure
    // and not a partly filled record.
    std::memset(record, 0, logfile::kRecordSize);
    auto files = OpenCardFiles(drive);
    Record h{};
    if (!files || !ReadControlHeader(*files, h.data(), true)) return false;
    uint32_t s = CurrentSlot(h.data());
    if (!files->ReadAt(logfile::kFileName, uint64_t{s} * logfile::kRecordSize, record, logfile::kRecordSize)) {
        std::memset(record, 0, logfile::kRecordSize);
        return false;
    }
    if (slot) *slot = s;
    // Hands the open card to a caller that wants to write to the same slot; without `keep` it is
    // closed on return.
    if (keep) *keep = std::move(files);
    return true;
}

// Samples per sector are channels times samples per channel: 8 * 39 = 312, 8 * 31 = 248, 3 * 112 =
// 336 and 3 * 85 = 255. Types -1 and -2 have no layout and leave the outputs alone; other unlisted
// types take the smaller layout. Each output pointer may be null.
bool SectorLayout(bool twelveLead, int32_t type, uint32_t* channels, uint32_t* perSector, uint32_t* perChannel) {
    if (type == -1 || type == -2) return false;
    uint32_t ch, ps, pc;
    if (twelveLead) {
        ch = 8;
        ps = type == 33 ? 312 : 248;
        pc = type == 33 ? 39 : 31;
    } else {
        ch = 3;
        ps = type == 3 ? 336 : 255;
        pc = type == 3 ? 112 : 85;
    }
    if (channels) *channels = ch;
    if (perSector) *perSector = ps;
    if (perChannel) *perChannel = pc;
    return true;
}

// Walks back through the ring from the current slot and takes the first slot that matches, which
// is the most recent one. `log` must hold all 32 records. The outputs are written only on a match,
// and the header is changed only on a match with `rewind` set.
bool SearchSlots(const LogSearchCriteria& crit, const uint8_t* log, uint8_t* header, int32_t* slot,
                 uint32_t* length, bool rewind) {
    uint32_t n = os::LoadU32(header + cec::kCounter);
    uint16_t count = os::LoadU16(header + cec::kRecordCount);
    uint32_t i = n & cec::kSlotMask;
    const bool twelveLead = os::LoadU32(header + cec::kFamilyTag) == cec::kTagTwelveLead;
    // The current slot must have been prepared and left unrecorded.
    if (MajorityLength(log + size_t{i} * logfile::kRecordSize) != 0) return false;
    for (int step = 0; step < 32; ++step) {
        const uint8_t* r = log + size_t{i} * logfile::kRecordSize;
        const uint32_t L = MajorityLength(r);
        bool match = false;
        // With a mode set, the raw length is compared and an equal length passes. With minimum 0
        // the current slot matches at once, as its length is 0.
        if (crit.mode) {
            match = L >= crit.minimum;
        } else {
            int32_t code = static_cast<int32_t>(os::LoadU32(r + logfile::kFormatCode));
            uint32_t perChannel = 0;
            if (code != -1 && code != -2 && SectorLayout(twelveLead, code, nullptr, nullptr, &perChannel)) {
                float rate = crit.defaultRate;
                uint16_t gate = os::LoadU16(r + logfile::kRateGate), stored = os::LoadU16(r + logfile::kSampleRate);
                // The record's own rate counts only if the gate value is at least 16 and the rate
                // is not zero; otherwise the caller's default applies.
                if (gate >= 16 && stored != 0) rate = stored;
                // Rates below 1 are skipped, which also keeps zero out of the division. The length
                // counts sectors: 1000 sectors of 85 samples per channel at rate 250 last 340, so
                // a minimum of 339 passes and 340 does not.
                if (static_cast<int32_t>(rate) > 0) match = double(L) * perChannel / rate > crit.minimum;
            }
        }
        if (match) {
            *length = L;
            *slot = static_cast<int32_t>(i);
            // Turns the header back to the preparation of the found slot. The XOR word depends on
            // the counter and must change with it, and the check bytes are set last, when the
            // other fields have their final values.
            if (rewind) {
                os::StoreU32(header + cec::kCounter, n);
                os::StoreU16(header + cec::kRecordCount, count);
                os::StoreU32(header + cec::kCounterXorTag, n ^ os::LoadU32(header + cec::kFamilyTag));
                SetHeaderCheckBytes(header);
            }
            return true;
        }
        // Slot, counter and record count step back together, so on a match they describe the same
        // preparation.
        i = i == 0 ? 31 : i - 1;
        // Counter 0 is the first preparation and nothing lies before it. Starting from counter 2,
        // slots 2, 1 and 0 are examined and then the search fails.
        if (n == 0) return false;
        --n;
        --count;
    }
    return false;
}

// The outputs start as -1 and 0 and are filled by the search. They keep the match even if a later
// write fails, so only the return value tells success.
bool FindRecord(uint32_t drive, uint32_t minimum, int32_t* slot, uint32_t* length, bool rewrite) {
    *slot = -1;
    *length = 0;
    auto files = OpenCardFiles(drive);
    if (!files) return false;
    std::vector<uint8_t> log;
    if (!files->Read(logfile::kFileName, logfile::kFileSize, log)) return false;
    // Pads a short file with zeros, because SearchSlots indexes all 32 records; the padded ones
    // read as length 0.
    log.resize(logfile::kFileSize, 0);
    std::vector<uint8_t> raw;
    // The control file is read as it stands, without ReadControlHeader and its repair.
    if (!files->Read(cec::kFileName, cec::kSize, raw)) return false;
    Record header{};
    std::copy(raw.begin(), raw.end(), header.begin());
    // Mode 1 compares lengths in sectors, so the default rate of 0 is not used.
    LogSearchCriteria crit{minimum, 1, 0.0f};
    if (!SearchSlots(crit, log.data(), header.data(), slot, length, rewrite)) return false;
    if (rewrite) {
        // Both files are checked before either is written, so a missing one does not leave the
        // rewrite half done.
        if (!files->IsFile(logfile::kFileName) || !files->IsFile(cec::kFileName)) return false;
        if (!files->WriteAt(logfile::kFileName, 0, log.data(), log.size()))
            return WriteFailed(*files, logfile::kFileName, 0);
        // The header goes last: until it is written, the card still points to the old current
        // slot.
        if (!files->WriteAt(cec::kFileName, 0, header.data(), header.size())) return WriteFailed(*files, cec::kFileName, 0);
    }
    // The backup now describes a later preparation than the header; it must not repair it.
    DeleteBackup(*files);
    return true;
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

// `record` must have room for a whole log record; it is zeroed if the read fails.
extern "C" uint8_t CardReadLogRecord(uint32_t drive, uint8_t* record) {
    return Guard<uint8_t>(0, [&] { return record && ReadCurrentRecord(drive, record) ? 1 : 0; });
}

extern "C" uint8_t CardReadLogFile(uint32_t drive, uint8_t* image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!image) return 0;
        // Cleared before the card is opened, so the image is all zero on failure and zero past the
        // end of a short file.
        std::memset(image, 0, logfile::kFileSize);
        auto files = OpenCardFiles(drive);
        std::vector<uint8_t> log;
        if (!files || !files->Read(logfile::kFileName, logfile::kFileSize, log)) return 0;
        std::copy(log.begin(), log.end(), image);
        return 1;
    });
}

extern "C" uint8_t CardGetLogSlots(uint32_t drive, int32_t* current, int32_t* previous) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!current) return 0;
        Record h{};
        if (!ReadControlHeaderOfDrive(drive, h.data())) return 0;
        const uint32_t s = CurrentSlot(h.data());
        *current = static_cast<int32_t>(s);
        // The slot before 0 is 31. Only the slot number is looked at, so this holds even if the
        // ring has not gone round yet.
        if (previous) *previous = s == 0 ? 31 : static_cast<int32_t>(s - 1);
        return 1;
    });
}

// 0 stands both for an unrecorded slot and for a record that could not be read.
extern "C" uint32_t CardGetRecordedLength(uint32_t drive) {
    return Guard<uint32_t>(0, [&]() -> uint32_t {
        Record r{};
        return ReadCurrentRecord(drive, r.data()) ? MajorityLength(r.data()) : 0;
    });
}

extern "C" uint8_t CardSetLogState(uint32_t drive, int32_t state) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        // 1 is the recorder's own mark; values above 2 (negative ones too) mean nothing.
        if (state == 1 || static_cast<uint32_t>(state) > 2) return 0;
        Record r{};
        uint32_t slot = 0;
        // Receives the card opened by the read, so that the write goes to the same open card.
        std::unique_ptr<CardFiles> files;
        if (!ReadCurrentRecord(drive, r.data(), &slot, &files)) return 0;
        const uint8_t b = static_cast<uint8_t>(state);
        // Only the state byte within the slot's record is written; the rest of the record is left
        // untouched.
        const uint64_t at = uint64_t{slot} * logfile::kRecordSize + logfile::kState;
        return files->WriteAt(logfile::kFileName, at, &b, 1) || WriteFailed(*files, logfile::kFileName, at) ? 1 : 0;
    });
}

// After a failed read the state is -65538, which cannot be confused with a stored state, as that
// is a single byte from 0 to 255.
extern "C" uint8_t CardGetLogState(uint32_t drive, int32_t* state) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!state) return 0;
        *state = -65538;
        Record r{};
        if (!ReadCurrentRecord(drive, r.data())) return 0;
        *state = r[logfile::kState];
        return 1;
    });
}

// `count` holds the list's capacity on entry and the number of copied entries on success. If the
// record cannot be read it keeps the capacity, while the list is already zeroed.
extern "C" uint8_t CardGetErrorLog(uint32_t drive, CardErrorEntry* list, uint32_t* count) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!list || !count || *count == 0) return 0;
        const uint32_t capacity = *count;
        std::memset(list, 0, sizeof(CardErrorEntry) * capacity);
        Record r{};
        if (!ReadCurrentRecord(drive, r.data())) return 0;
        *count = CopyErrorList(r.data() + logfile::kErrors, list, capacity);
        return 1;
    });
}

extern "C" uint8_t CardGetLogCardPv(uint32_t drive, int32_t* value) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!value) return 0;
        *value = -1;
        Record r{};
        if (!ReadCurrentRecord(drive, r.data())) return 0;
        // A card value of 0 counts as not set, and the format code is returned in its place.
        uint32_t pv = os::LoadU32(r.data() + logfile::kCardValue);
        *value = static_cast<int32_t>(pv ? pv : os::LoadU32(r.data() + logfile::kFormatCode));
        return 1;
    });
}

extern "C" uint8_t CardGetLogFileVer(uint32_t drive, int32_t* value) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!value) return 0;
        *value = 0;
        Record r{};
        if (!ReadCurrentRecord(drive, r.data())) return 0;
        *value = static_cast<int32_t>(os::LoadU32(r.data() + logfile::kFormatCode));
        return 1;
    });
}

extern "C" uint8_t CardGetSectorLayout(uint8_t twelveLead, int32_t type, uint32_t* channels,
                                       uint32_t* samplesPerSector, uint32_t* samplesPerChannel) {
    // Needs no Guard, since SectorLayout only does arithmetic and stores through pointers.
    return SectorLayout(twelveLead != 0, type, channels, samplesPerSector, samplesPerChannel) ? 1 : 0;
}

extern "C" uint8_t CardGetCardSectorLayout(uint32_t drive, uint32_t* channels, uint32_t* samplesPerSector,
                                           uint32_t* samplesPerChannel) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        // Reads header and record itself because the family tag is needed too, and
        // ReadCurrentRecord does not hand the header out.
        auto files = OpenCardFiles(drive);
        Record h{}, r{};
        if (!files || !ReadControlHeader(*files, h.data(), true)) return 0;
        if (!files->ReadAt(logfile::kFileName, uint64_t{CurrentSlot(h.data())} * logfile::kRecordSize, r.data(),
                           r.size()))
            return 0;
        const bool twelve = os::LoadU32(h.data() + cec::kFamilyTag) == cec::kTagTwelveLead;
        const int32_t type = static_cast<int32_t>(os::LoadU32(r.data() + logfile::kFormatCode));
        return SectorLayout(twelve, type, channels, samplesPerSector, samplesPerChannel) ? 1 : 0;
    });
}

extern "C" uint8_t CardSearchLogSlots(const LogSearchCriteria* criteria, const uint8_t* logImage, uint8_t* header,
                                      int32_t* slot, uint32_t* length, uint8_t rewind) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        // The outputs are reset before the other arguments are checked, so a refused call also
        // leaves slot -1 and length 0.
        if (!slot || !length) return 0;
        *length = 0;
        *slot = -1;
        if (!criteria || !logImage || !header) return 0;
        return SearchSlots(*criteria, logImage, header, slot, length, rewind != 0) ? 1 : 0;
    });
}

extern "C" uint8_t CardFindRecord(uint32_t drive, uint32_t minimum, int32_t* slot, uint32_t* length,
                                  uint8_t rewrite) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!slot || !length) return 0;
        return FindRecord(drive, minimum, slot, length, rewrite != 0) ? 1 : 0;
    });
}

extern "C" uint8_t CardFindLastRecord(uint32_t drive, int32_t* slot, uint32_t* length, uint8_t rewrite) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!slot || !length) return 0;
        // Minimum 1 accepts any recorded length, so this finds the latest recorded slot. Like any
        // search, it fails if the current slot is itself recorded.
        return FindRecord(drive, 1, slot, length, rewrite != 0) ? 1 : 0;
    });
}
