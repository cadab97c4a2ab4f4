// Internal operations on the control header and the backup file, shared by the control-file,
// log-file and backup code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "card_files.h"

namespace plexmod {

using Record = std::array<uint8_t, 512>;

bool LinkWordConsistent(const uint8_t* header);
bool HeaderValid(const uint8_t* header);
void SetHeaderCheckBytes(uint8_t* header);
// Reads "HMHLTR01.CEC" into `header` (zeroed first); with `repair` applies the repair step,
// in memory only.
bool ReadControlHeader(CardFiles& files, uint8_t* header, bool repair);

// The backup file in memory.
struct BackupSet {
    char16_t drive = 0;
    bool loaded = false;
    std::vector<uint8_t> image;
    BackupSet() { Reset(); }
    void Reset();
    uint8_t* ControlCopy(size_t i);
    uint8_t* LogCopy(size_t i);
};
bool EnsureBackup(CardFiles& files);
bool DeleteBackup(CardFiles& files);
// False also for a file that was never completed (its tag missing): it holds no copy to trust.
bool LoadBackup(CardFiles& files, BackupSet& set);
bool SaveBackup(CardFiles& files, BackupSet& set);
bool WrittenTogether(CardFiles& files);
// Index of the control copy at least 7 of the 8 copies agree with, or -1.
int VoteControlCopies(const BackupSet& set);
enum class Restore {
    kKept,      // the rule does not apply, or the header is newer or the same
    kReplaced,  // the header now holds the vote's winner
    kNoWinner,  // the backup applies but holds no copy that could replace the header
};
// Replaces `header` by the vote's winner when the rule allows it. A winner must itself be a
// valid header of a card family; a `damaged` header (HeaderDamaged) always yields to it.
Restore ApplyRestoreRule(const BackupSet& set, uint8_t* header, bool damaged);
// Whether a header as read from the card fails its validity check, its check bytes taken as in
// use whenever it carries them (as the repair step takes them).
bool HeaderDamaged(const uint8_t* header);

}  // namespace plexmod

namespace plexmod {
// The control header of a drive, read with the repair step; false (and zeros) when unreadable.
bool ReadControlHeaderOfDrive(uint32_t drive, uint8_t* header);
}  // namespace plexmod
