// The scrambler of passwords that the settings files keep: the stored form is lower-case
// hexadecimal of a CRC-8 of the UTF-8 password followed by the password XORed with a fixed
// keystream. It hides a password from a casual look at the file; it is not encryption.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The generator behind the keystream (a 32-bit linear congruential generator); stored
// passwords are only readable by a build with the same values.
inline constexpr uint32_t kKeystreamSeed = 0x2F6B9D41u;
inline constexpr uint32_t kKeystreamMultiplier = 1664525u;
inline constexpr uint32_t kKeystreamIncrement = 1013904223u;

// The 256-byte keystream: bytes 0-254 are bits 16-23 of the generator state after each
// step (state = state * multiplier + increment, from the seed); byte 255 is 0.
std::array<uint8_t, 256> GenerateKeystream();

// Empty gives empty; otherwise 2 x (n + 1) hexadecimal digits for n UTF-8 bytes.
std::u16string ScrambleString(std::u16string_view text);
// Empty gives empty; the CRC-8 prefix is not checked; a stored text that stops being
// hexadecimal gives the bytes decoded before that point.
std::u16string UnscrambleString(std::u16string_view text);

// Two digits "0123456789abcdef" per byte, high nibble first.
std::string HexEncode(std::string_view bytes);
// Letters are taken in either case; false at the first character that is not a digit, with
// the bytes decoded so far in `bytes`; a last single character is ignored.
bool HexDecode(std::string_view text, std::string& bytes);

// UTF-16 -> UTF-8 without trailing zero bytes, and back. Ill-formed input becomes U+FFFD
// (as the system conversion without its strict flag does), so neither fails.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view bytes);
