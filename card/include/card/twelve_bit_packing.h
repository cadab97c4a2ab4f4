// The recorders store 12-bit samples two to a byte triple, most significant nibble first:
// (b0, b1, b2) holds b0 x 16 + (b1 >> 4) and (b1 & 0x0F) x 256 + b2. Area sectors, the
// packed sample-file layouts and the motion file all use it, so reader and writer share it.
#pragma once

#include <cstdint>

namespace card {

inline void UnpackTwelveBitPair(const uint8_t* triple, uint16_t& first, uint16_t& second) {
    first = static_cast<uint16_t>((triple[0] << 4) | (triple[1] >> 4));
    second = static_cast<uint16_t>(((triple[1] & 0x0F) << 8) | triple[2]);
}

// Values above 4095 keep their low 12 bits.
inline void PackTwelveBitPair(uint16_t first, uint16_t second, uint8_t* triple) {
    triple[0] = static_cast<uint8_t>(first >> 4);
    triple[1] = static_cast<uint8_t>(((first & 0x0F) << 4) | ((second >> 8) & 0x0F));
    triple[2] = static_cast<uint8_t>(second);
}

}  // namespace card
