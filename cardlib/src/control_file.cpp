// "HMHLTR01.CEC": the control header, its check bytes, its reading with the repair step, and
// the preparation of a card for a new recording.
#include <cstring>
#include <ctime>

#include "card_access.h"
#include "card_files.h"
#include "card_volume.h"
#include "cardlib/backup_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "config_files.h"
#include "control_header.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/text.h"

namespace plexmod {

namespace {

uint16_t LinkValue(const uint8_t* h) {
    return static_cast<uint16_t>(os::LoadU16(h + cec::kFirstCluster) ^ os::LoadU16(h + cec::kRecordCount));
}

bool CheckBytesInUse(const uint8_t* h) {
    return LinkWordConsistent(h) && (os::LoadU32(h + cec::kFlags) & cec::kFlagCheckBytes);
}

void ComputeCheckBytes(const uint8_t* h, uint8_t out[4]) {
    uint8_t tmp[cec::kSize];
    std::memcpy(tmp, h, cec::kSize);
    for (int i = 0; i < 4; ++i) tmp[cec::kCheckBytes + i] = CardCrc8(tmp, static_cast<uint32_t>(cec::kCheckBytes - 1 + i));
    std::memcpy(out, tmp + cec::kCheckBytes, 4);
}

// The process's standard offset from UTC in seconds west, as the C library knows it.
long TimeZoneSecondsWest() {
    tzset();
    return timezone;
}

}  // namespace

bool LinkWordConsistent(const uint8_t* h) { return LinkValue(h) == os::LoadU16(h + cec::kLinkWord); }

bool HeaderValid(const uint8_t* h) {
    if ((os::LoadU32(h + cec::kFamilyTag) ^ os::LoadU32(h + cec::kCounter)) != os::LoadU32(h + cec::kCounterXorTag))
        return false;
    if (!CheckBytesInUse(h)) return true;
    uint8_t check[4];
    ComputeCheckBytes(h, check);
    return std::memcmp(check, h + cec::kCheckBytes, 4) == 0;
}

bool HeaderDamaged(const uint8_t* h) {
    Record copy;
    std::memcpy(copy.data(), h, cec::kSize);
    // A link word that no longer matches (a flipped record count or first cluster) would
    // otherwise switch the check off.
    if (!LinkWordConsistent(copy.data()) && os::LoadU16(copy.data() + cec::kLinkWord) != 0 &&
        os::LoadU32(copy.data() + cec::kCheckBytes) != 0) {
        os::StoreU32(copy.data() + cec::kFlags, os::LoadU32(copy.data() + cec::kFlags) | cec::kFlagCheckBytes);
        os::StoreU16(copy.data() + cec::kLinkWord, LinkValue(copy.data()));
    }
    return !HeaderValid(copy.data());
}

void SetHeaderCheckBytes(uint8_t* h) {
    if (CheckBytesInUse(h)) {
        for (int i = 0; i < 4; ++i)
            h[cec::kCheckBytes + i] = CardCrc8(h, static_cast<uint32_t>(cec::kCheckBytes - 1 + i));
    } else {
        std::memset(h + cec::kCheckBytes, 0, 4);
    }
}

bool ReadControlHeader(CardFiles& files, uint8_t* h, bool repair) {
    std::memset(h, 0, cec::kSize);
    if (!files.ReadAt(cec::kFileName, 0, h, cec::kSize)) {
        std::memset(h, 0, cec::kSize);
        return false;
    }
    if (!repair) return true;
    const bool damaged = HeaderDamaged(h);
    const uint32_t flags = os::LoadU32(h + cec::kFlags);
    const bool a = LinkWordConsistent(h) && (flags & cec::kFlagBackupInUse);
    const bool b = LinkWordConsistent(h) && (flags & cec::kFlagCheckBytes);
    const bool c = h[504] || h[505] || h[506] || h[507];
    if (!a && WrittenTogether(files)) {
        os::StoreU32(h + cec::kFlags, os::LoadU32(h + cec::kFlags) | cec::kFlagBackupInUse);
        os::StoreU16(h + cec::kLinkWord, LinkValue(h));
    }
    if (!b && os::LoadU16(h + cec::kLinkWord) != 0 && c) {
        os::StoreU32(h + cec::kFlags, os::LoadU32(h + cec::kFlags) | cec::kFlagCheckBytes);
        os::StoreU16(h + cec::kLinkWord, LinkValue(h));
    }
    const bool backupInUse = LinkWordConsistent(h) && (os::LoadU32(h + cec::kFlags) & cec::kFlagBackupInUse);
    if (backupInUse || !HeaderValid(h)) {
        BackupSet set;
        // A damaged header with no agreeing backup to mend it is refused, not guessed at.
        if (LoadBackup(files, set) && ApplyRestoreRule(set, h, damaged) == Restore::kNoWinner && damaged) {
            std::memset(h, 0, cec::kSize);
            return false;
        }
    }
    return true;
}

namespace {

bool ReadHeaderOfDrive(uint32_t drive, uint8_t* h) {
    auto files = OpenCardFiles(drive);
    if (!files) {
        std::memset(h, 0, cec::kSize);
        return false;
    }
    return ReadControlHeader(*files, h, true);
}

// The control file that recreation writes: its counter makes the next one 0.
Record RecreatedHeader() {
    Record h{};
    os::StoreU32(h.data() + cec::kCounter, 0xFFFFFFFFu);
    return h;
}

// A card file that is there must be readable whole (a damaged chain is refused), so that the
// preparation fails before its first write rather than part-way.
bool ReadableIfPresent(CardFiles& files, const char* name, size_t limit) {
    std::vector<uint8_t> bytes;
    return !files.IsFile(name) || files.Read(name, limit, bytes);
}

bool Prepare(CardPrepareRequest& req) {
    req.resultFlags = 0;
    const char16_t letter = DriveLetter(req.drive);
    // State 1 means "recorded, not read back"; refused before anything reaches the card.
    if (letter == 0 || req.state == logfile::kStateRecorded) return false;
    auto files = OpenCardFiles(req.drive);
    if (!files) return false;

    // Everything that can refuse the card is asked before the first write: the raw volume
    // (a mounted card's too), the sample file and the files the preparation rewrites.
    CardVolume volume;
    if (!OpenCardVolume(letter, volume)) return false;
    CloseCardVolume(volume);
    const char16_t* sample = SampleFileNameOf(*files);
    if (!sample || !files->IsFile(os::ToUtf8(sample))) return false;
    // A card whose last preparation was stopped part-way (pulled, or the program killed) may
    // hold clusters that no file reaches and FAT copies that differ; they are put right
    // before this preparation writes anything of its own, so they never stay on the card.
    if (!MendCardVolume(*files)) return false;
    if (!ReadableIfPresent(*files, logfile::kFileName, logfile::kFileSize) ||
        !ReadableIfPresent(*files, cec::kFileName, cec::kSize) ||
        !ReadableIfPresent(*files, backup::kFileName, backup::kFileSize))
        return false;
    const bool recreate = req.recreate == 1;
    Record old{};
    if (recreate) {
        // What recreation writes is what the preparation counts on; a backup of the card's
        // earlier life must not carry its counter on.
        old = RecreatedHeader();
    } else if (!files->IsFile(logfile::kFileName) || !ReadControlHeader(*files, old.data(), true) ||
               !files->IsFile(cec::kFileName)) {
        return false;
    }

    const bool changesFiles = recreate || files->Size(backup::kFileName) != backup::kFileSize;
    if (!EnsureBackup(*files)) return WriteFailed(*files, backup::kFileName, 0);
    if (recreate) {
        std::vector<uint8_t> log(logfile::kFileSize, 0);
        if (!files->Replace(logfile::kFileName, log)) return WriteFailed(*files, logfile::kFileName, 0);
        if (!files->Replace(cec::kFileName, old)) return WriteFailed(*files, cec::kFileName, 0);
    }

    const uint32_t counter = os::LoadU32(old.data() + cec::kCounter) + 1;
    const uint16_t recordCount = static_cast<uint16_t>(os::LoadU16(old.data() + cec::kRecordCount) + 1);
    const uint32_t tag = (req.flags & kPrepareTwelveLead) ? cec::kTagTwelveLead : cec::kTagThreeChannel;

    Record h{};
    os::StoreU32(h.data() + cec::kCounter, counter);
    os::StoreU32(h.data() + cec::kCounterXorTag, counter ^ tag);
    os::StoreU16(h.data() + cec::kRecordCount, recordCount);
    os::StoreU32(h.data() + cec::kControlValue, req.controlValue);
    std::memcpy(h.data() + cec::kFixedBlock, cec::kFixedBlockStart, sizeof cec::kFixedBlockStart);

    // Taken after recreation, which may have placed the log and control files; when it fails
    // after files were written, the header is the write that did not happen.
    FatFingerprint fp;
    if (!FatFingerprintOf(letter, os::ToUtf8(sample), fp))
        return changesFiles ? WriteFailed(*files, cec::kFileName, 0) : false;
    uint32_t sectors = fp.size;
    if ((req.flags & kPrepareCapSampleSize) && sectors > cec::kSampleSectorCap) sectors = cec::kSampleSectorCap;
    os::StoreU32(h.data() + cec::kSampleSectors, sectors);
    std::memcpy(h.data() + cec::kFatSectorCrcs, fp.sectorCrcs, cec::kFatSectorCrcCount);
    h[cec::kCrcOfFatCrcs] = CardCrc8(fp.sectorCrcs, cec::kFatSectorCrcCount);
    h[cec::kOne] = 1;
    h[cec::kPartialFatCrc] = fp.partialCrc;
    os::StoreU16(h.data() + cec::kFirstCluster, fp.firstCluster);
    uint32_t flags = cec::kFlagCheckBytes | ((req.flags & kPrepareBackupInUse) ? cec::kFlagBackupInUse : 0);
    os::StoreU32(h.data() + cec::kFlags, flags);
    os::StoreU16(h.data() + cec::kLinkWord, static_cast<uint16_t>(fp.firstCluster ^ recordCount));
    os::StoreU32(h.data() + cec::kFamilyTag, tag);
    SetHeaderCheckBytes(h.data());

    Record rec{};
    rec[logfile::kState] = static_cast<uint8_t>(req.state);
    os::StoreU32(rec.data() + logfile::kCardValue, static_cast<uint32_t>(req.cardValue));
    os::StoreU32(rec.data() + logfile::kFormatCode, static_cast<uint32_t>(req.cardValue));
    rec[logfile::kTimeZone] = static_cast<uint8_t>(static_cast<int8_t>(TimeZoneSecondsWest() / 360));
    os::StoreU32(rec.data() + logfile::kFlags, logfile::kFlagTimeZoneValid);
    os::StoreU64(rec.data() + logfile::kStartTime, static_cast<uint64_t>(os::NowUnix()));
    if (req.patientId) {
        std::u16string_view id = os::TruncateUnits(req.patientId, logfile::kPatientIdUnits - 1);
        for (size_t i = 0; i < id.size(); ++i) os::StoreU16(rec.data() + logfile::kPatientId + 2 * i, id[i]);
    }
    os::StoreU32(rec.data() + logfile::kNumber, req.number);
    os::StoreU32(rec.data() + logfile::kTag, logfile::kRecordTag);

    // The log record goes first: should the header write fail, the header still names the
    // previous slot, whose record is intact, and never a slot holding an older recording.
    // A write whose read-back differs counts only once the rewrite has landed.
    const uint64_t slotOffset = uint64_t{counter & cec::kSlotMask} * logfile::kRecordSize;
    if (!files->WriteAt(logfile::kFileName, slotOffset, rec.data(), rec.size()))
        return WriteFailed(*files, logfile::kFileName, slotOffset);
    bool changed = false;
    const bool logLanded = files->VerifiedWrite(logfile::kFileName, slotOffset, rec.data(), changed);
    if (changed) req.resultFlags |= kPrepareLogDiffered | (logLanded ? kPrepareLogRewritten : 0);
    if (!logLanded) return WriteFailed(*files, logfile::kFileName, slotOffset);

    if (!files->WriteAt(cec::kFileName, 0, h.data(), h.size())) return WriteFailed(*files, cec::kFileName, 0);
    changed = false;
    const bool headerLanded = files->VerifiedWrite(cec::kFileName, 0, h.data(), changed);
    if (changed) req.resultFlags |= kPrepareHeaderDiffered | (headerLanded ? kPrepareHeaderRewritten : 0);
    if (!headerLanded) return WriteFailed(*files, cec::kFileName, 0);

    BackupSet set;
    LoadBackup(*files, set);
    for (size_t i = 0; i < backup::kCopies; ++i) {
        std::memcpy(set.ControlCopy(i), h.data(), h.size());
        std::memcpy(set.LogCopy(i), rec.data(), rec.size());
    }
    // The card is prepared whatever becomes of the backup; a failure is only reported.
    if (!SaveBackup(*files, set)) WriteFailed(*files, backup::kFileName, 0);
    return true;
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

extern "C" uint8_t CardPrepare(CardPrepareRequest* request) {
    return Guard<uint8_t>(0, [&] { return request && Prepare(*request) ? 1 : 0; });
}

extern "C" uint8_t CardPrepareFromValues(uint32_t drive, int32_t state, int32_t cardValue, uint32_t controlValue,
                                         uint32_t flags, uint8_t recreate) {
    return Guard<uint8_t>(0, [&] {
        CardPrepareRequest r{drive, state, cardValue, controlValue, flags, recreate, nullptr, 0, 0};
        return Prepare(r) ? 1 : 0;
    });
}

extern "C" uint8_t CardValidateControlHeader(uint32_t drive) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        auto files = OpenCardFiles(drive);
        Record h{};
        return files && ReadControlHeader(*files, h.data(), false) && HeaderValid(h.data()) ? 1 : 0;
    });
}

extern "C" uint8_t* CardSetHeaderCheckBytes(uint8_t* header) {
    if (header) SetHeaderCheckBytes(header);
    return header;
}

extern "C" uint8_t CardGetRecordCount(uint32_t drive, uint16_t* count) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!count) return 0;
        *count = 0;
        Record h{};
        if (!ReadHeaderOfDrive(drive, h.data())) return 0;
        *count = os::LoadU16(h.data() + cec::kRecordCount);
        return 1;
    });
}

extern "C" uint8_t CardIsTwelveLeadCard(uint32_t drive, uint8_t* twelveLead) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!twelveLead) return 0;
        *twelveLead = 0;
        Record h{};
        if (!ReadHeaderOfDrive(drive, h.data())) return 0;
        *twelveLead = os::LoadU32(h.data() + cec::kFamilyTag) == cec::kTagTwelveLead;
        return 1;
    });
}

extern "C" uint32_t CardIsTwelveLeadTag(uint32_t value) { return value == cec::kTagTwelveLead ? 1 : 0; }

namespace plexmod {
bool ReadControlHeaderOfDrive(uint32_t drive, uint8_t* header) { return ReadHeaderOfDrive(drive, header); }
}  // namespace plexmod
