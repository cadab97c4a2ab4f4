// The text form of binary blocks: base64 with the standard alphabet and without padding,
// so 24 bytes take exactly 32 characters. Decoding accepts only what encoding produces:
// no padding, white space or other alphabets, and no stray bits in the last character, so
// every byte string has one text and every text one byte string.
#include "entries.h"

namespace morlin_impl {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int32_t EncodeText(const uint8_t* bytes, uint32_t count, char* out, uint32_t outSize) noexcept {
    if (out == nullptr || (bytes == nullptr && count != 0)) return 0;
    uint64_t chars = (uint64_t{count} * 4 + 2) / 3;
    if (chars + 1 > outSize) return 0;
    char* p = out;
    uint32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    if (count - i == 1) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
    } else if (count - i == 2) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
    }
    *p = '\0';
    return 1;
}

int32_t DecodeText(const char* text, uint32_t length, uint8_t* out, uint32_t outSize,
                   uint32_t* outCount) noexcept {
    if (outCount != nullptr) *outCount = 0;
    if ((text == nullptr && length != 0) || length % 4 == 1) return 0;
    uint64_t bytes = uint64_t{length} * 3 / 4;
    if (bytes > outSize || (out == nullptr && bytes != 0)) return 0;
    uint32_t n = 0;
    uint32_t acc = 0;
    int bits = 0;
    bool bad = false;
    for (uint32_t i = 0; i < length; ++i) {
        int v = Value(static_cast<unsigned char>(text[i]));
        if (v < 0) {
            bad = true;
            break;
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<uint8_t>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    // Bits left over from the last character must be zero, or two texts would decode to
    // the same bytes.
    if (bad || acc != 0) {
        for (uint32_t i = 0; i < n; ++i) out[i] = 0;  // nothing half-decoded is left behind
        return 0;
    }
    if (outCount != nullptr) *outCount = n;
    return 1;
}

}  // namespace morlin_impl
