// The payload another process sends with files for the program to open (the drop helper's
// dropped archives), and the path payload of a GDT hand-over. Both come from another process
// and are read only after every count, offset and length was checked against the bytes there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell {

inline constexpr uint32_t kOpenFilesMagic = 0x3F1584FFu;
inline constexpr uint32_t kOpenFilesHeaderSize = 32;
inline constexpr uint32_t kOpenFilesEntrySize = 8;
// Fields of the header.
inline constexpr size_t kOffMagic = 0, kOffHeaderSize = 4, kOffSender = 8, kOffRestSize = 12, kOffCount = 16;

// The names of a packet, in order; nothing when any check fails, so a damaged packet is
// refused whole: the magic; a header that holds at least the fields up to the count; a rest
// that is not empty and lies within the bytes; an entry table within the header and rest;
// each name within the bytes after the entry table and after the name before it, of an even
// byte length of at least 2, ending in its NUL and holding no other NUL. A packet of no names
// gives an empty list.
std::optional<std::vector<std::u16string>> ParseOpenFilesPacket(std::span<const uint8_t> packet);

// Builds a packet in the sender's layout (tests and the fuzz seeds).
std::vector<uint8_t> BuildOpenFilesPacket(const std::vector<std::u16string>& names);

// A GDT path handed over: the bytes as UTF-16LE up to the first NUL (an odd last byte is left
// out); nothing for less than one character.
std::optional<std::u16string> PathFromCopyData(std::span<const uint8_t> bytes);

}  // namespace shell
