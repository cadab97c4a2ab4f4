// The data blob of an area card (the serialised patient file): written in full at four
// places, each a 512-byte header followed by the data padded with zeros to whole sectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plexmod::blob {

inline constexpr std::array<uint32_t, 4> kPlaces = {0x202000, 0x202201, 0x212000, 0x212201};  // raw

inline constexpr uint32_t kTag = 0x1A9118AE;
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kLengthLimit = 0x3FE00;  // data must be shorter

inline constexpr size_t kTagOffset = 0;     // u32
inline constexpr size_t kHeaderSizeOff = 4; // u32, 512
inline constexpr size_t kLength = 8;        // u32, data length in bytes
inline constexpr size_t kDataCrc = 12;      // u16, CRC-16 of the data (initial 0xFFFF)
inline constexpr size_t kWriteTime = 14;    // i64, unaligned, seconds since 1970 UTC
// 22-509 zero, 510 CRC-16 of the header

// The whole run written at a place: header and data rounded up to whole sectors.
inline constexpr uint32_t RunBytes(uint32_t length) {
    return length % 512 == 0 ? length + 512 : (length / 512 + 2) * 512;
}
static_assert(RunBytes(1000) == 3 * 512 && RunBytes(1024) == 3 * 512);
static_assert(RunBytes(kLengthLimit - 1) / 512 <= 0x201);

}  // namespace plexmod::blob
