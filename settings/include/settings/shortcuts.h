// Keyboard shortcuts and ribbon key tips: one fixed table of 100 slots of 20 bytes, the
// built-in defaults, the ribbon command -> slot map, the stored form inside the scheme file
// and the table in force. Key codes are Windows virtual-key codes, here and in storage; the
// window layer translates them (settings/vk_keys.h).
#pragma once

#include <array>
#include <cstdint>

#include "core/file.h"

namespace shortcut {
inline constexpr uint32_t kSlotSize = 20;
inline constexpr uint32_t kSlotCount = 100;
inline constexpr uint32_t kDefinedSlots = 73;  // slots 0..72; the rest stay zero
inline constexpr uint32_t kTableSize = kSlotSize * kSlotCount;
inline constexpr uint32_t kStoredMagic = 0xAE59324Fu;
inline constexpr uint32_t kKeyTipUnits = 4;  // 3 characters and a terminating zero

// Offsets inside a slot.
inline constexpr uint32_t kOffKey = 0;
inline constexpr uint32_t kOffCtrl = 4;
inline constexpr uint32_t kOffAlt = 5;
inline constexpr uint32_t kOffShift = 6;
inline constexpr uint32_t kOffKind = 8;
inline constexpr uint32_t kOffKeyTip = 12;

enum Kind : uint32_t {
    kRibbonTab = 1,
    kRecordManagementCommand = 2,
    kRecordViewCommand = 3,
    kEventNavigation = 4,
    kSelectAll = 5,
};
}  // namespace shortcut

static_assert(shortcut::kTableSize == 2000);
static_assert(shortcut::kOffKeyTip + 2 * shortcut::kKeyTipUnits == shortcut::kSlotSize);

// The 2000 bytes of a table, little-endian, exactly as stored.
using ShortcutTable = std::array<uint8_t, shortcut::kTableSize>;

// One slot decoded.
struct ShortcutEntry {
    uint32_t key = 0;  // Windows virtual-key code; 0 = empty slot
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    uint32_t kind = 0;
    std::u16string keyTip;  // at most 3 units

    bool operator==(const ShortcutEntry&) const = default;
};

ShortcutEntry GetShortcutEntry(const ShortcutTable& table, uint32_t slot);
// The key tip is cut to 3 units (never inside a surrogate pair) and zero-padded.
void SetShortcutEntry(ShortcutTable& table, uint32_t slot, const ShortcutEntry& entry);

// Copies the built-in defaults into `out` (building them on the first call) and returns it.
ShortcutTable& GetDefaultShortcutTable(ShortcutTable& out);

// Reads the stored form (magic, counted array of slots) into `table`: 2 on a bad magic or
// an array that cannot be read, 1 when defaults had to be merged or the stored table was not
// the complete 73 slots of 20 bytes, 0 when it was taken as it stood. An array with more
// slots than the table is consumed whole, so what follows it in the stream stays in step.
int ReadShortcutFile(ShortcutTable& table, CFile& file);
// Writes magic, element size 20, count 73 and slots 0..72.
void WriteShortcutFile(const ShortcutTable& table, CFile& file);

// Copies every default slot among 0..72 whose slot in `table` is empty. 1 when `incomplete`
// or a slot was copied, else 0.
int MergeDefaultShortcuts(ShortcutTable& table, bool incomplete);

// The slot of a ribbon command id, -1 when the command has no shortcut.
int GetShortcutSlot(uint32_t commandId);

// A key press in virtual-key terms, as the window layer reports it.
struct ShortcutKey {
    uint32_t key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};
bool MatchShortcut(const ShortcutKey& key, const ShortcutEntry& entry);

// The process-wide table in force; holds the defaults until the main frame selects the
// current scheme's table.
ShortcutTable& ActiveShortcutTable();
