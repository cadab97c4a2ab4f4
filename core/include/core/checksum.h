// The checksums of the system's files: CRC-32 guards memory-file trailers and record files,
// CRC-8 the stored-password prefix.
#pragma once

#include <cstddef>
#include <cstdint>

// The standard reflected CRC-32 (polynomial 0xEDB88320) continued from `initial`: the value
// is inverted, the bytes processed, the result inverted. Initial 0 gives the ordinary CRC-32;
// passing the result over a first part as the initial value for the rest equals one call
// over all. A null pointer gives 0.
uint32_t Crc32Update(uint32_t initial, const void* bytes, size_t length);

// CRC-8 with polynomial 0x07, MSB first, initial 0, no final inversion (CRC-8/SMBUS).
uint8_t Crc8(const void* bytes, size_t length);
