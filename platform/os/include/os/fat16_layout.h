// The parts of a FAT16 volume the card library reads and writes itself: directory entries,
// FAT entries and cluster addressing. The boot sector is read by os::ParseFatBootSector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os::fat {

inline constexpr size_t kDirEntrySize = 32;
inline constexpr size_t kNameSize = 11;         // 8.3 name, blank-filled, no dot
inline constexpr size_t kAttr = 11;
inline constexpr size_t kCreateTimeTenths = 13;
inline constexpr size_t kCreateTime = 14;       // u16 DOS time
inline constexpr size_t kCreateDate = 16;       // u16 DOS date
inline constexpr size_t kAccessDate = 18;
inline constexpr size_t kWriteTime = 22;
inline constexpr size_t kWriteDate = 24;
inline constexpr size_t kFirstCluster = 26;     // u16
inline constexpr size_t kFileSize = 28;         // u32

inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrLongName = 0x0F;
inline constexpr uint8_t kEntryEnd = 0x00;
inline constexpr uint8_t kEntryDeleted = 0xE5;

inline constexpr uint16_t kFreeCluster = 0;
inline constexpr uint16_t kFirstDataCluster = 2;
inline constexpr uint16_t kBadCluster = 0xFFF7;
inline constexpr uint16_t kEndOfChainMin = 0xFFF8;
inline constexpr uint16_t kEndOfChain = 0xFFFF;

// Largest buffer the library reads the root directory into.
inline constexpr size_t kSectorBufferSize = 16384;

}  // namespace os::fat
