// The 512-byte sectors of the motion file "HMHLTR01.XLD": 56 groups of 9 bytes, each two
// 12-bit triples (twelve_bit_packing.h) giving X, Y, Z, X, Y, Z, so 112 values per axis; byte
// 504 is the sector's status byte (its ".beq" entry); bytes 505-511 are not read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card::motion_sector {

inline constexpr char16_t kFileName[] = u"HMHLTR01.XLD";
inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kGroupBytes = 9;
inline constexpr size_t kGroups = 56;
inline constexpr size_t kValuesPerAxis = 112;
inline constexpr size_t kStatusByte = 504;
static_assert(kGroups * kGroupBytes == kStatusByte);
static_assert(kGroups * 2 == kValuesPerAxis);

}  // namespace card::motion_sector
