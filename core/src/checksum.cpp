#include "core/checksum.h"

#include <array>
#include <zlib.h>

uint32_t Crc32Update(uint32_t initial, const void* bytes, size_t length) {
    if (!bytes) return 0;
    // zlib's crc32 inverts on entry and exit, which is exactly the continuation rule.
    uLong crc = initial;
    auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

namespace {

std::array<uint8_t, 256> BuildCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int k = 0; k < 8; ++k) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        table[i] = c;
    }
    return table;
}

}  // namespace

uint8_t Crc8(const void* bytes, size_t length) {
    // A function-local static is built once and safely, even with several threads.
    static const std::array<uint8_t, 256> table = BuildCrc8Table();
    if (!bytes) return 0;
    uint8_t crc = 0;
    auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) crc = table[crc ^ p[i]];
    return crc;
}
