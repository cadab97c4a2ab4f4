/*
 * Turns text into lower-case hex and back. ScrambleString converts to UTF-8, puts a checksum byte
 * in front and XORs the text bytes with a repeating 256-byte keystream; UnscrambleString undoes
 * these steps in reverse. Both use the same generated stream, so a change to its constants or its
 * generation leaves earlier strings unreadable.
 */
#include "core/scrambler.h"

#include "core/checksum.h"
#include "os/text.h"

std::array<uint8_t, 256> GenerateKeystream() {
    std::array<uint8_t, 256> stream{};
    uint32_t state = kKeystreamSeed;
    for (size_t i = 0; i < 255; ++i) {
        state = state * kKeystreamMultiplier + kKeystreamIncrement;
        // Takes bits 16 to 23 of the state; the 32-bit arithmetic wraps by design of the
        // generator.
        stream[i] = static_cast<uint8_t>(state >> 16);
    }
    stream[255] = 0;
    return stream;
}

namespace {

// Built on the first call and kept, so later strings skip the generation.
const std::array<uint8_t, 256>& Keystream() {
    static const std::array<uint8_t, 256> stream = GenerateKeystream();
    return stream;
}

// Knows lower-case digits only; HexDecode lowers the letters before it calls this.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::u16string ScrambleString(std::u16string_view text) {
    if (text.empty()) return {};
    const std::string utf8 = WideToUtf8(text);
    std::string bytes;
    bytes.reserve(utf8.size() + 1);
    // The checksum covers the plain UTF-8 bytes and is itself not XORed.
    bytes.push_back(static_cast<char>(Crc8(utf8.data(), utf8.size())));
    const auto& key = Keystream();
    for (size_t i = 0; i < utf8.size(); ++i)
        bytes.push_back(static_cast<char>(static_cast<uint8_t>(utf8[i]) ^ key[i % 256]));
    return os::FromUtf8(HexEncode(bytes));
}

std::u16string UnscrambleString(std::u16string_view text) {
    if (text.empty()) return {};
    std::string bytes;
    HexDecode(os::ToUtf8(text), bytes);  // what decoded before a bad character still counts
    // Also keeps the size() - 1 below from wrapping around.
    if (bytes.empty()) return {};
    const auto& key = Keystream();
    std::string utf8;
    utf8.reserve(bytes.size() - 1);
    // Byte 0 is the checksum, so text byte i sits at i + 1 but still pairs with key[i], as when it
    // was scrambled.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        utf8.push_back(static_cast<char>(static_cast<uint8_t>(bytes[i + 1]) ^ key[i % 256]));
    return Utf8ToWide(utf8);
}

std::string HexEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Unsigned first, so a byte above 0x7F does not give a negative index: 0xAF becomes "af".
        const auto b = static_cast<uint8_t>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// Returns false at the first pair with a bad digit and keeps the bytes decoded before it. A single
// character left at the end is ignored: "abc" gives the one byte 0xAB.
bool HexDecode(std::string_view text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const char a = text[i], b = text[i + 1];
        const int hi = HexValue(a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a);
        const int lo = HexValue(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

// Trailing zero characters are dropped, so they do not come back after a round trip.
std::string WideToUtf8(std::u16string_view text) {
    std::string out = os::ToUtf8(text);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::u16string Utf8ToWide(std::string_view bytes) {
    return os::FromUtf8(bytes);
}
