// CRC-8/MAXIM (reflected 0x8C, initial 0) of the card formats, and CRC-16/CCITT (0x1021, MSB
// first, caller's initial value) of the raw information area.
#include <array>

#include "cardlib/plexmod_api.h"

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>((c & 1) ? (c >> 1) ^ 0x8C : c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kCrc8 = MakeCrc8Table();

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kCrc16 = MakeCrc16Table();

}  // namespace

extern "C" uint8_t CardCrc8(const void* bytes, uint32_t length) {
    if (!bytes) return 0;
    auto* p = static_cast<const uint8_t*>(bytes);
    uint8_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) crc = kCrc8[crc ^ p[i]];
    return crc;
}

extern "C" uint16_t CardCrc16(const void* bytes, uint32_t length, uint16_t initial) {
    if (!bytes) return initial;
    auto* p = static_cast<const uint8_t*>(bytes);
    uint16_t crc = initial;
    for (uint32_t i = 0; i < length; ++i) crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}
