/*
 * Converts bytes to base64 text in UTF-16 and back. Encoding turns three bytes into four
 * characters and pads the last group with "="; decoding looks each character up in a reverse table
 * built at compile time and gathers four at a time into a 24-bit accumulator.
 */
#include "core/xml/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, so they cannot be mistaken for a six-bit value.
constexpr uint8_t kPad = 0xFE;
constexpr uint8_t kSkip = 0xFF;

constexpr std::array<uint8_t, 256> MakeReverseTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kSkip;
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    table['='] = kPad;
    return table;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

}  // namespace

void Base64Encode(const void* bytes, size_t count, std::u16string& text) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    text.clear();
    if (in == nullptr || count == 0) return;
    // Rounds up to whole groups: 4 bytes make 2 groups, hence 8 characters.
    text.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        text += kAlphabet[b2 & 63];
    }
    if (count - i == 1) {
        const uint8_t b0 = in[i];
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[(b0 & 3) << 4];
        text += u"==";
    } else if (count - i == 2) {
        const uint8_t b0 = in[i], b1 = in[i + 1];
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += kAlphabet[(b1 & 15) << 2];
        text += u'=';
    }
}

// On entry length is the room in buffer (taken as 0 for a null buffer), on success the bytes
// written. It is unchanged on failure, though earlier groups may already be in the buffer.
// Characters outside the alphabet are skipped, and an incomplete last group is dropped.
bool Base64Decode(std::u16string_view text, uint8_t* buffer, uint32_t& length) {
    const uint32_t capacity = buffer != nullptr ? length : 0;
    uint32_t written = 0;
    uint32_t accumulator = 0;
    int accepted = 0;
    int yield = 3;  // bytes a completed group gives: three, one fewer for every "=" so far
    for (const char16_t c : text) {
        if (c > 0xFF) continue;
        const uint8_t value = kReverse[c];
        if (value == kSkip) continue;
        if (value == kPad) {
            // Padding still shifts, so the data bits end up at the top: "TQ==" gives 0x4D0000 with
            // a yield of 1, and only 0x4D is written.
            accumulator <<= 6;
            if (yield > 0) --yield;
        } else {
            accumulator = (accumulator << 6) | value;
        }
        if (++accepted < 4) continue;
        accepted = 0;
        // A group made only of padding yields nothing, not even its top byte.
        if (yield > 0) {
            if (written + static_cast<uint32_t>(yield) > capacity) return false;
            buffer[written++] = static_cast<uint8_t>(accumulator >> 16);
            if (yield >= 2) buffer[written++] = static_cast<uint8_t>(accumulator >> 8);
            if (yield >= 3) buffer[written++] = static_cast<uint8_t>(accumulator);
        }
        accumulator = 0;
    }
    length = written;
    return true;
}
