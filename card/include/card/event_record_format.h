// The 8-byte event record: an area card's event-flagged sectors and the card file
// "HMMISC01.USD" of cards with files share it. Little-endian.
//   0  u32  sector number, from the first sector of the part (or of the sample file)
//   4  u16  check = ((low 16 bits + high 16 bits of the sector number) mod 65536) XOR key
//   6  u16  0
// The key is 0 for area cards and the sample-file check seed for cards with files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card::event_record {

inline constexpr size_t kSize = 8;
inline constexpr size_t kSector = 0;
inline constexpr size_t kCheck = 4;
inline constexpr size_t kReserved = 6;

inline constexpr uint16_t Check(uint32_t sector, uint16_t key) {
    return static_cast<uint16_t>(((sector & 0xFFFF) + (sector >> 16)) ^ key);
}

}  // namespace card::event_record
