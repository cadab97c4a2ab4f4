// The compiled-resource (.res) layout: the one description shared by the module reader and
// the resource compiler. A module file is a sequence of entries, each a header followed by
// its payload; headers and payloads start on 4-byte boundaries. The file starts with an
// empty entry (data size 0, header size 32, type 0, name 0) that marks the format.
//
// Entry header, little-endian:
//   u32 DataSize, u32 HeaderSize,
//   TYPE, NAME: each either 0xFFFF + u16 ordinal or a NUL-terminated UTF-16 string,
//   padding to a 4-byte boundary,
//   u32 DataVersion, u16 MemoryFlags, u16 LanguageId, u32 Version, u32 Characteristics
// then DataSize bytes of payload and padding to a 4-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit {

// Resource types (ordinals).
inline constexpr uint16_t kRtCursor = 1;
inline constexpr uint16_t kRtBitmap = 2;
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtMenu = 4;
inline constexpr uint16_t kRtDialog = 5;
inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtDlgInit = 240;

inline constexpr uint16_t kOrdinalMarker = 0xFFFF;
inline constexpr size_t kResAlign = 4;
// Fixed part of an entry header after TYPE and NAME.
inline constexpr size_t kResHeaderTail = 16;
// The smallest header: both sizes, ordinal type and ordinal name, the fixed tail.
inline constexpr size_t kResMinHeader = 8 + 4 + 4 + kResHeaderTail;
static_assert(kResMinHeader == 32);

// Usual memory flags of compiled resources (MOVEABLE | PURE | DISCARDABLE).
inline constexpr uint16_t kMemFlagsDefault = 0x1030;

// String tables: 16 counted strings per block; block name = id / 16 + 1.
inline constexpr uint32_t kStringsPerBlock = 16;
inline constexpr uint16_t StringBlockOf(uint32_t id) { return static_cast<uint16_t>(id / kStringsPerBlock + 1); }
// Largest string id a table can hold (block names are 16-bit ordinals).
inline constexpr uint32_t kMaxStringId = 0xFFFE * kStringsPerBlock + 15;

inline constexpr size_t AlignUp(size_t n) { return (n + kResAlign - 1) & ~(kResAlign - 1); }

// A resource type or name: an ordinal, or a text when `text` is not empty.
struct ResName {
    uint16_t ordinal = 0;
    std::u16string text;

    ResName() = default;
    ResName(uint16_t id) : ordinal(id) {}  // NOLINT(google-explicit-constructor)
    ResName(std::u16string name) : text(std::move(name)) {}  // NOLINT(google-explicit-constructor)
    bool IsOrdinal() const { return text.empty(); }
    friend bool operator==(const ResName&, const ResName&) = default;
};

}  // namespace kit
