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

// Eight tables: table k gives what a byte does to the register when k zero bytes follow it,
// so eight bytes are taken at once. Every sample sector of a reading is checked, and a
// byte-at-a-time loop was a third of the reading's time.
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;
constexpr Crc16Tables MakeCrc16Tables() {
    Crc16Tables t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}
constexpr Crc16Tables kCrc16 = MakeCrc16Tables();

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
    const auto& t = kCrc16;
    uint16_t crc = initial;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8, p += 8)
        crc = static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                    t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; i < length; ++i, ++p) crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
    return crc;
}
