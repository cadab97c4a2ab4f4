// The time-zone record of an area card: the computer's time-zone rules as the recorder wants
// them (bias in minutes with UTC = local time + bias, and the two yearly transitions).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexmod::tzrecord {

inline constexpr uint32_t kSector = 0x206000;  // raw; one copy

inline constexpr uint32_t kTag = 0xC6EBC00A;
inline constexpr size_t kTagOffset = 0;       // u32
inline constexpr size_t kZero4 = 4;           // u32, 0
inline constexpr size_t kByte8 = 8;           // u8, 1
inline constexpr size_t kByte9 = 9;           // u8, 1
inline constexpr size_t kValue10 = 10;        // u16, 32
inline constexpr size_t kBias = 32;           // i16, minutes
inline constexpr size_t kFirstDate = 34;      // 6 bytes: month, day of week, week, hour, minute, second
inline constexpr size_t kFirstBias = 40;      // i16, added during the period the first date starts
inline constexpr size_t kSecondDate = 42;
inline constexpr size_t kSecondBias = 48;
inline constexpr size_t kTimeLessBias = 50;   // u32: given time - bias x 60, or 0

}  // namespace plexmod::tzrecord
