// Layout of the configuration scheme file ("ConfigScheme.cfg"), shared by its reader and
// writer. See docs/formats/config-scheme.md.
#pragma once

#include <cstdint>

#include "settings/shortcuts.h"

namespace scheme {

inline constexpr uint32_t kMagic = 0xED03F4A7u;
inline constexpr uint32_t kListCount = 5;

// Every entry: 32-bit entry flags, a 64-byte name, then the payload.
inline constexpr uint32_t kHeadSize = 68;
inline constexpr uint32_t kNameOffset = 4;
inline constexpr uint32_t kNameSize = 64;

enum List : uint32_t {
    kChannelViews = 0,
    kDisplayBlocks = 1,
    kThresholds = 2,
    kProfiles = 3,
    kShortcuts = 4,
};

inline constexpr uint32_t kPayloadSize[kListCount] = {116, 52, 116, 116, shortcut::kTableSize};
inline constexpr uint32_t EntrySize(uint32_t list) { return kHeadSize + kPayloadSize[list]; }

static_assert(EntrySize(kChannelViews) == 184);
static_assert(EntrySize(kDisplayBlocks) == 120);
static_assert(EntrySize(kThresholds) == 184);
static_assert(EntrySize(kProfiles) == 184);
static_assert(EntrySize(kShortcuts) == 2068);

// The channel-view payload's check value: 1 in a block of the current layout.
inline constexpr uint32_t kChannelViewCheckOffset = 96;

// A stored shortcut entry: the 68-byte head as a blob, then the stored table (magic and
// counted array of 73 slots): 4 + 68 + 4 + 8 + 73 x 20 = 1544 bytes.
inline constexpr uint32_t kStoredShortcutEntrySize =
    4 + kHeadSize + 4 + 8 + shortcut::kDefinedSlots * shortcut::kSlotSize;
static_assert(kStoredShortcutEntrySize == 1544);

}  // namespace scheme
