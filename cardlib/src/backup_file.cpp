// "HMBACK01.BAK": eight guarded copies of the control header (and of the log record) and the
// vote that repairs a damaged header from them.
#include <algorithm>
#include <cstring>

#include "card_access.h"
#include "cardlib/backup_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/plexmod_api.h"
#include "control_header.h"
#include "core/checksum.h"
#include "library_state.h"
#include "os/bytes.h"

namespace plexmod {

void BackupSet::Reset() {
    drive = 0;
    loaded = false;
    image.assign(backup::kFileSize, 0);
    os::StoreU32(&image[backup::kTagOffset], backup::kTag);
    os::StoreU32(&image[backup::kVersionOffset], backup::kVersion);
}

uint8_t* BackupSet::ControlCopy(size_t i) { return &image[backup::kControlCopies + i * backup::kCopySize]; }
uint8_t* BackupSet::LogCopy(size_t i) { return &image[backup::kLogCopies + i * backup::kCopySize]; }

bool EnsureBackup(CardFiles& files) {
    // One of another size was cut short while it was first written (it cannot be loaded); it
    // gets its clusters now, before the preparation takes the FAT's fingerprint.
    if (files.Size(backup::kFileName) == backup::kFileSize) return true;
    std::vector<uint8_t> zeros(backup::kFileSize, 0);
    return files.Replace(backup::kFileName, zeros);
}

bool DeleteBackup(CardFiles& files) { return files.Remove(backup::kFileName); }

bool LoadBackup(CardFiles& files, BackupSet& set) {
    std::vector<uint8_t> bytes;
    if (!files.Read(backup::kFileName, backup::kFileSize, bytes) || bytes.size() != backup::kFileSize) return false;
    // Created but never completed (zero-filled, or cut short while it was first written).
    if (os::LoadU32(&bytes[backup::kTagOffset]) != backup::kTag) return false;
    set.image = std::move(bytes);
    set.loaded = true;
    set.drive = files.Drive().letter;
    return true;
}

bool SaveBackup(CardFiles& files, BackupSet& set) {
    if (!set.loaded) std::fill(set.image.begin(), set.image.begin() + backup::kHeaderSize, 0);
    // The tag and version are written every time: a backup loaded from the zero-filled file
    // that preparation starts from would otherwise keep a header without them.
    os::StoreU32(&set.image[backup::kTagOffset], backup::kTag);
    os::StoreU32(&set.image[backup::kVersionOffset], backup::kVersion);
    os::StoreU32(&set.image[backup::kControlCrc0], Crc32Update(0, set.ControlCopy(0), backup::kCopySize));
    os::StoreU32(&set.image[backup::kLogCrc0], Crc32Update(0, set.LogCopy(0), backup::kCopySize));
    return files.Replace(backup::kFileName, set.image);
}

bool WrittenTogether(CardFiles& files) {
    if (!files.IsFile(backup::kFileName) || !files.IsFile(cec::kFileName)) return false;
    auto a = files.LastWrite(backup::kFileName);
    auto b = files.LastWrite(cec::kFileName);
    return a && b && (*a > *b ? *a - *b : *b - *a) <= backup::kWrittenTogetherSeconds;
}

int VoteControlCopies(const BackupSet& set) {
    uint32_t crc[backup::kCopies];
    for (size_t i = 0; i < backup::kCopies; ++i)
        crc[i] = Crc32Update(0, &set.image[backup::kControlCopies + i * backup::kCopySize], backup::kCopySize);
    int count[backup::kCopies] = {};
    for (size_t i = 0; i < backup::kCopies; ++i) {
        for (size_t j = 0; j < backup::kCopies; ++j) count[i] += crc[j] == crc[i];
        if (count[i] >= backup::kEarlyStopAgreement) break;
    }
    int best = 0;
    for (size_t i = 1; i < backup::kCopies; ++i)
        if (count[i] > count[best]) best = static_cast<int>(i);
    return count[best] > backup::kWinningAgreement ? best : -1;
}

Restore ApplyRestoreRule(const BackupSet& set, uint8_t* header, bool damaged) {
    if (!set.loaded || !(os::LoadU32(header + cec::kFlags) & cec::kFlagBackupInUse)) return Restore::kKept;
    int w = VoteControlCopies(set);
    if (w < 0) return Restore::kNoWinner;
    const uint8_t* winner = &set.image[backup::kControlCopies + size_t(w) * backup::kCopySize];
    // Preparation only ever stores valid headers of a card family; anything else (zeros from a
    // backup cut short, damage) is no copy of a header.
    const uint32_t tag = os::LoadU32(winner + cec::kFamilyTag);
    if (!HeaderValid(winner) || (tag != cec::kTagTwelveLead && tag != cec::kTagThreeChannel)) return Restore::kNoWinner;
    // A damaged header's counter means nothing: one flipped bit can make it look newest.
    uint32_t wc = os::LoadU32(winner + cec::kCounter), hc = os::LoadU32(header + cec::kCounter);
    if (damaged || wc > hc || (wc == hc && std::memcmp(winner, header, cec::kSize) != 0)) {
        std::memcpy(header, winner, cec::kSize);
        SetBackupUsed(16);
        return Restore::kReplaced;
    }
    return Restore::kKept;
}

}  // namespace plexmod

extern "C" uint32_t CardLoadControlHeader(uint32_t drive) {
    using namespace plexmod;
    return Guard<uint32_t>(0, [&]() -> uint32_t {
        SetBackupUsed(0);
        auto files = OpenCardFiles(drive);
        Record header{};
        if (files) ReadControlHeader(*files, header.data(), true);
        return BackupUsed();
    });
}
