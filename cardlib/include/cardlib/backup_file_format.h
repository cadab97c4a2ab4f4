// "HMBACK01.BAK": eight copies of the control header and eight of the log record written at
// preparation; the header copies are voted on when the card's header looks damaged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexmod::backup {

inline constexpr const char* kFileName = "HMBACK01.BAK";
inline constexpr uint32_t kTag = 0xBCD4C4EC;
inline constexpr uint32_t kVersion = 1;

inline constexpr size_t kTagOffset = 0;       // u32
inline constexpr size_t kVersionOffset = 4;   // u32
inline constexpr size_t kControlCrc0 = 8;     // u32, CRC-32 of control copy 0 (written, not used)
inline constexpr size_t kLogCrc0 = 12;        // u32, CRC-32 of log copy 0 (written, not used)
inline constexpr size_t kHeaderSize = 512;
inline constexpr size_t kCopies = 8;
inline constexpr size_t kCopySize = 512;
inline constexpr size_t kControlCopies = 512;
inline constexpr size_t kLogCopies = kControlCopies + kCopies * kCopySize;
inline constexpr size_t kFileSize = kLogCopies + kCopies * kCopySize;

// A copy wins the vote only when more than this many copies agree with it (7 of 8).
inline constexpr int kWinningAgreement = 6;
// Once a copy's agreement reaches this, the copies after it are not counted.
inline constexpr int kEarlyStopAgreement = 6;
// Control file and backup written together: last-write times at most this far apart.
inline constexpr int64_t kWrittenTogetherSeconds = 7;

static_assert(kFileSize == 8704);

}  // namespace plexmod::backup
