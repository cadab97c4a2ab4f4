// Layout of a record archive (".rqz"): the archive data, a summary block and a 48-byte
// trailer, shared by the writer and the reader. All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace records::rqz {

// Summary block: tag, version, three counted UTF-16LE texts (byte count, then bytes),
// then the fixed fields below.
inline constexpr uint32_t kSummaryTag = 0x1BBEDDD2;
inline constexpr uint32_t kSummaryVersion = 1;
// Bytes of the summary block besides the three texts' bytes:
// tag 4 + version 4 + three counts 12 + sex 4 + start 8 + import 8 + option 1
// + channels 4 + duration 8 + status 4 + flags 4.
inline constexpr size_t kSummaryFixedSize = 61;

// Trailer, always the file's last bytes.
inline constexpr size_t kTrailerSize = 48;
inline constexpr size_t kTrailerTotalLength = 0;   // u64: length of the whole file
inline constexpr size_t kTrailerCheck = 8;         // u32: R
inline constexpr size_t kTrailerCheckKeyed = 12;   // u32: R ^ K
inline constexpr size_t kTrailerFlags = 16;        // u32
inline constexpr size_t kTrailerSummaryLength = 20;  // u32: S
inline constexpr size_t kTrailerReserved = 24;     // 20 zero bytes
inline constexpr size_t kTrailerKey = 44;          // u32: K
static_assert(kTrailerKey + 4 == kTrailerSize);
static_assert(kTrailerReserved + 20 == kTrailerKey);

inline constexpr uint32_t kFlagHasSummary = 0x1;

// K: the program's trailer constant, the same in every archive (see docs/decisions.md).
inline constexpr uint32_t kTrailerConstant = 0x7C3E91A5;

}  // namespace records::rqz
