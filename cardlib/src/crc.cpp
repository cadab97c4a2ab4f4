// CRC-8/MAXIM (reflected 0x8C, initial 0) of the card formats, and CRC-16/CCITT (0x1021, MSB
// first, caller's initial value) of the raw information area.
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

uint16_t Crc16Tables8(const uint8_t* p, uint32_t length, uint16_t crc) {
    const auto& t = kCrc16;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8, p += 8)
        crc = static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                    t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; i < length; ++i, ++p) crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)
// x^n mod the polynomial, for the folding constants.
constexpr uint64_t Crc16PowerMod(int n) {
    uint32_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

// Carry-less multiplication folds 16 bytes at a time: the message so far, as a polynomial of
// 128 bits that leaves the same remainder, is moved 128 bits up by multiplying its halves by
// x^192 and x^128 (mod the polynomial) and takes in the next block. The table loop's chain of
// dependent look-ups was a quarter of a card reading's time.
__attribute__((target("pclmul,sse4.1"))) uint16_t Crc16Folded(const uint8_t* p, uint32_t length, uint16_t initial) {
    const __m128i k = _mm_set_epi64x(static_cast<int64_t>(Crc16PowerMod(192)), static_cast<int64_t>(Crc16PowerMod(128)));
    // A block as a 128-bit number whose top bit is its first byte's top bit.
    auto load = [](const uint8_t* q) {
        uint64_t hi, lo;
        std::memcpy(&hi, q, 8);
        std::memcpy(&lo, q + 8, 8);
        return _mm_set_epi64x(static_cast<int64_t>(__builtin_bswap64(hi)), static_cast<int64_t>(__builtin_bswap64(lo)));
    };
    // The register's starting value acts as if it were xored into the message's first 16 bits.
    __m128i acc = _mm_xor_si128(load(p), _mm_set_epi64x(static_cast<int64_t>(uint64_t(initial) << 48), 0));
    uint32_t i = 16;
    for (; i + 16 <= length; i += 16) {
        const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
        const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
        acc = _mm_xor_si128(_mm_xor_si128(lo, hi), load(p + i));
    }
    // The register after the folded bytes is the folded value's CRC from zero; the rest goes
    // through the tables.
    uint8_t folded[16];
    const uint64_t hi = __builtin_bswap64(static_cast<uint64_t>(_mm_extract_epi64(acc, 1)));
    const uint64_t lo = __builtin_bswap64(static_cast<uint64_t>(_mm_extract_epi64(acc, 0)));
    std::memcpy(folded, &hi, 8);
    std::memcpy(folded + 8, &lo, 8);
    return Crc16Tables8(p + i, length - i, Crc16Tables8(folded, 16, 0));
}

const bool kHasClmul = [] {
    __builtin_cpu_init();  // this may run before the library's own start-up code
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

}  // namespace

extern "C" uint16_t CardCrc16(const void* bytes, uint32_t length, uint16_t initial) {
    if (!bytes) return initial;
    auto* p = static_cast<const uint8_t*>(bytes);
#if defined(__x86_64__)
    if (length >= 64 && kHasClmul) return Crc16Folded(p, length, initial);
#endif
    return Crc16Tables8(p, length, initial);
}
