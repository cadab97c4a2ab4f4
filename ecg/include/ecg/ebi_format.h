// Layout of the beat extension file ".ebi", shared by its reader and the tests that write it.
#pragma once

#include <cstdint>

namespace ebi {

constexpr uint32_t kMagic = 0xBE312DC0;
constexpr uint32_t kVersion12Lead = 0x11000000;  // format 2; any other version is format 1
constexpr uint32_t kVersion3Channel = 0x01000000;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kOffVersion = 4;
constexpr uint32_t kOffEntrySize = 8;
constexpr uint32_t kOffChannelMask = 10;
constexpr uint32_t kMaxChannels = 12;
constexpr uint32_t kLevelWordOffset = 12;  // format 2: signed 16-bit level word of an entry
constexpr uint16_t kNoLevel = 0xFFFF;

}  // namespace ebi
