// The packet in which the drop helper hands dropped file names to the running program
// (frame kind 1 of the instance channel). Layout: docs/formats/open-files-packet.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace os {

constexpr uint32_t kOpenFilesFrame = 1;
constexpr uint32_t kOpenFilesMagic = 0x3F1584FF;
constexpr size_t kOpenFilesHeaderBytes = 32;
constexpr size_t kOpenFilesEntryBytes = 8;

// Header, one (offset, byte length) entry per name, then the names as UTF-16LE, each with
// its terminator. Empty for no names (or names too long to count in 32 bits).
std::vector<uint8_t> BuildOpenFilesPacket(const std::vector<std::u16string>& names, uint32_t senderHandle = 0);

// The names of a packet, in order; nothing when the packet is malformed: a wrong magic or
// header size, sizes that disagree with the bytes there, an entry outside the name area,
// a name of odd length or without its terminator.
std::optional<std::vector<std::u16string>> ParseOpenFilesPacket(std::span<const uint8_t> packet);

}  // namespace os
