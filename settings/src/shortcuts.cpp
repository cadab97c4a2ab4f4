/*
 * Keeps a shortcut table as one flat byte array of equal slots, each holding a key, three modifier
 * bytes, a kind and a key tip. The default table is built once from kDefaults and is the source
 * for fresh tables, for the table in force and for filling gaps in stored ones. Reading checks the
 * magic, copies the array and hands the table to MergeDefaultShortcuts, whose result tells the
 * caller whether the file needs rewriting. Command ids reach their slot through a separate map.
 * ActiveShortcutTable is the one piece of shared state that callers can change.
 */
#include "settings/shortcuts.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/stream.h"
#include "os/bytes.h"
#include "os/text.h"

using namespace shortcut;

namespace {

// Windows virtual-key codes used by the defaults.
constexpr uint32_t kVkDelete = 0x2E;
constexpr uint32_t kVkInsert = 0x2D;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkDown = 0x28;
// Counts from 1, so VkF(1) is 0x70 and VkF(5) is 0x74.
constexpr uint32_t VkF(int n) { return 0x70u + static_cast<uint32_t>(n - 1); }

// Bit values, so that one mods byte can hold several modifiers at once.
enum Mod : uint8_t { kNone = 0, kCtrl = 1, kAlt = 2, kShift = 4 };

struct DefaultSlot {
    uint32_t slot;
    uint32_t key;
    uint8_t mods;
    uint32_t kind;
    const char16_t* tip;
};

// Each row names its slot, so the order of rows does not matter and gaps are allowed: slots 2 to 9
// and 23 to 29 have no row and stay zero. The same keys may appear twice. F1 is in slot 13 and
// slot 60 with different kinds, while Alt+H is in slots 32 and 56 with the same kind and is told
// apart by the tips HR and HG.
constexpr DefaultSlot kDefaults[] = {
    {0, 'M', kAlt, kRibbonTab, u"M"},
    {1, 'I', kAlt, kRibbonTab, u"I"},
    {10, VkF(5), kNone, kRecordManagementCommand, u"A"},
    {11, VkF(2), kNone, kRecordManagementCommand, u"B"},
    {12, VkF(3), kNone, kRecordManagementCommand, u"L"},
    {13, VkF(1), kNone, kRecordManagementCommand, u"V"},
    {14, VkF(6), kNone, kRecordManagementCommand, u"M"},
    {15, VkF(7), kNone, kRecordManagementCommand, u"E"},
    {16, kVkDelete, kNone, kRecordManagementCommand, u"D"},
    {17, 'H', kCtrl, kRecordManagementCommand, u"H"},
    {18, 'R', kCtrl, kRecordManagementCommand, u"R"},
    {19, 'I', kCtrl, kRecordManagementCommand, u"I"},
    {20, 'O', kCtrl, kRecordManagementCommand, u"O"},
    {21, 'S', kCtrl, kRecordManagementCommand, u"S"},
    {22, 'T', kCtrl, kRecordManagementCommand, u"T"},
    {30, 'C', kAlt, kRecordViewCommand, u"C"},
    {31, 'K', kAlt, kRecordViewCommand, u"K"},
    {32, 'H', kAlt, kRecordViewCommand, u"HR"},
    {33, 'D', kAlt, kRecordViewCommand, u"D"},
    {34, 'F', kAlt, kRecordViewCommand, u"F"},
    {35, 'B', kAlt, kRecordViewCommand, u"B"},
    {36, 'A', kAlt, kRecordViewCommand, u"AI"},
    {37, 'I', kAlt, kRecordViewCommand, u"I"},
    {38, 'N', kAlt, kRecordViewCommand, u"N"},
    {39, 'S', kAlt, kRecordViewCommand, u"SS"},
    {40, 'V', kAlt, kRecordViewCommand, u"V"},
    {41, 'P', kAlt, kRecordViewCommand, u"P"},
    {42, 'X', kAlt, kRecordViewCommand, u"X"},
    {43, 'Q', kAlt, kRecordViewCommand, u"Q"},
    {44, 'V', kShift, kRecordViewCommand, u"EV"},
    {45, 'S', kShift, kRecordViewCommand, u"ES"},
    {46, 'P', kShift, kRecordViewCommand, u"EP"},
    {47, 'R', kShift, kRecordViewCommand, u"ER"},
    {48, 'T', kShift, kRecordViewCommand, u"ET"},
    {49, 'G', kAlt, kRecordViewCommand, u"GT"},
    {50, 'T', kAlt, kRecordViewCommand, u"T"},
    {51, 'O', kAlt, kRecordViewCommand, u"O"},
    {52, 'R', kAlt, kRecordViewCommand, u"R"},
    {53, 'L', kAlt, kRecordViewCommand, u"L"},
    {54, 'U', kAlt, kRecordViewCommand, u"U"},
    {55, 'W', kAlt, kRecordViewCommand, u"W"},
    {56, 'H', kAlt, kRecordViewCommand, u"HG"},
    {57, 'S', kAlt, kRecordViewCommand, u"ST"},
    {58, 'A', kShift, kRecordViewCommand, u"AF"},
    {59, VkF(8), kNone, kRecordManagementCommand, u"F"},
    {60, VkF(1), kNone, kRecordViewCommand, u""},
    {61, kVkUp, kNone, kEventNavigation, u""},
    {62, kVkDown, kNone, kEventNavigation, u""},
    {63, 'A', kCtrl, kSelectAll, u"A"},
    {64, kVkInsert, kNone, kRecordViewCommand, u""},
    {65, 'M', kAlt, kRecordViewCommand, u"M"},
    {66, 'G', kShift, kRecordViewCommand, u"EU"},
    {67, VkF(2), kNone, kRecordViewCommand, u""},
    {68, VkF(3), kNone, kRecordViewCommand, u""},
    {69, '1', kNone, kRecordViewCommand, u"1"},
    {70, '2', kNone, kRecordViewCommand, u"2"},
    {71, '3', kNone, kRecordViewCommand, u"3"},
    {72, '4', kNone, kRecordViewCommand, u"4"},
};

// Pairs of command id and slot, in no sorted order. Some slots with a default have no command
// here, for example 60 to 64 and 67 to 72, so GetShortcutSlot cannot lead to them.
constexpr std::pair<uint32_t, int> kCommandSlots[] = {
    {130, 0},  {220, 1},  {134, 10}, {132, 11}, {133, 12}, {135, 13}, {141, 14}, {142, 15},
    {143, 16}, {144, 59}, {146, 17}, {151, 18}, {147, 19}, {156, 20}, {157, 21}, {158, 22},
    {161, 30}, {162, 31}, {165, 32}, {164, 33}, {163, 34}, {166, 65}, {167, 56}, {168, 57},
    {182, 35}, {181, 36}, {183, 37}, {171, 38}, {176, 39}, {172, 40}, {173, 41}, {174, 42},
    {175, 43}, {191, 44}, {192, 45}, {193, 46}, {194, 47}, {195, 48}, {197, 58}, {196, 66},
    {211, 49}, {212, 50}, {213, 51}, {201, 52}, {202, 53}, {203, 54}, {204, 55},
};
// Adding or removing a row means changing this number too. It does not notice a repeated id; the
// map would keep the first pair and drop the second.
static_assert(std::size(kCommandSlots) == 47);

ShortcutTable BuildDefaultShortcuts() {
    // The braces zero the table. Slots without a row are never written below, and their key must
    // be 0 because the merge takes that as empty.
    ShortcutTable t{};
    for (const auto& d : kDefaults) {
        ShortcutEntry e;
        e.key = d.key;
        // The masked bit turns into a bool, so kAlt gives true although its value is 2.
        e.ctrl = d.mods & kCtrl;
        e.alt = d.mods & kAlt;
        e.shift = d.mods & kShift;
        e.kind = d.kind;
        e.keyTip = d.tip;
        SetShortcutEntry(t, d.slot, e);
    }
    return t;
}

// Built once, on first use; function-local statics make that safe on any thread.
const ShortcutTable& Defaults() {
    static const ShortcutTable table = BuildDefaultShortcuts();
    return table;
}

const std::map<uint32_t, int>& CommandMap() {
    static const std::map<uint32_t, int> map(std::begin(kCommandSlots), std::end(kCommandSlots));
    return map;
}

// Makes no range check: the slot must lie inside the table. MergeDefaultShortcuts keeps to this by
// its loop bound.
uint32_t SlotKey(const ShortcutTable& t, uint32_t slot) {
    return os::LoadU32(t.data() + slot * kSlotSize + kOffKey);
}

}  // namespace

// A slot outside the table gives a default-constructed entry instead of an error, so callers
// cannot tell the two apart from the result.
ShortcutEntry GetShortcutEntry(const ShortcutTable& table, uint32_t slot) {
    ShortcutEntry e;
    if (slot >= kSlotCount) return e;
    const uint8_t* p = table.data() + slot * kSlotSize;
    e.key = os::LoadU32(p + kOffKey);
    e.ctrl = p[kOffCtrl] != 0;
    e.alt = p[kOffAlt] != 0;
    e.shift = p[kOffShift] != 0;
    e.kind = os::LoadU32(p + kOffKind);
    // Stops one unit before the end of the field, so a stored tip that lacks its closing zero
    // cannot run into the next slot.
    for (uint32_t i = 0; i + 1 < kKeyTipUnits; ++i) {
        const char16_t c = static_cast<char16_t>(os::LoadU16(p + kOffKeyTip + 2 * i));
        if (c == 0) break;
        e.keyTip.push_back(c);
    }
    return e;
}

// Writes a whole slot from scratch; a slot outside the table is silently ignored.
void SetShortcutEntry(ShortcutTable& table, uint32_t slot, const ShortcutEntry& entry) {
    if (slot >= kSlotCount) return;
    uint8_t* p = table.data() + slot * kSlotSize;
    // Clearing first leaves zeros after a short tip. Without it the end of a longer old tip would
    // still be read back, and tables with equal entries could differ in their bytes.
    std::fill(p, p + kSlotSize, uint8_t{0});
    os::StoreU32(p + kOffKey, entry.key);
    p[kOffCtrl] = entry.ctrl ? 1 : 0;
    p[kOffAlt] = entry.alt ? 1 : 0;
    p[kOffShift] = entry.shift ? 1 : 0;
    os::StoreU32(p + kOffKind, entry.kind);
    // One unit is held back for the closing zero that GetShortcutEntry looks for.
    const std::u16string tip(os::TruncateUnits(entry.keyTip, kKeyTipUnits - 1));
    for (size_t i = 0; i < tip.size(); ++i) os::StoreU16(p + kOffKeyTip + 2 * i, tip[i]);
}

ShortcutTable& GetDefaultShortcutTable(ShortcutTable& out) {
    out = Defaults();
    return out;
}

// Fills empty slots from the defaults. Returns 1 if something was filled or the caller already
// knows the stored array was incomplete, else 0.
int MergeDefaultShortcuts(ShortcutTable& table, bool incomplete) {
    const ShortcutTable& defaults = Defaults();
    bool copied = false;
    for (uint32_t slot = 0; slot < kDefinedSlots; ++slot) {
        // Key 0 means empty, so a slot stored with key 0 gets its default back. Slot 5 has no
        // default either, so it is left alone and does not count as a change.
        if (SlotKey(table, slot) == 0 && SlotKey(defaults, slot) != 0) {
            // The whole slot is taken, not just the key, so that modifiers, kind and tip belong
            // together.
            std::copy_n(defaults.data() + slot * kSlotSize, kSlotSize, table.data() + slot * kSlotSize);
            copied = true;
        }
    }
    return (incomplete || copied) ? 1 : 0;
}

// Returns 0 when the table stands as stored, 1 when it is usable but was completed or has another
// layout, and 2 when it cannot be read. After a 2 the table may already hold some stored slots.
int ReadShortcutFile(ShortcutTable& table, CFile& file) {
    uint8_t head[4];
    if (file.Read(head, 4) != 4 || os::LoadU32(head) != kStoredMagic) return 2;
    const uint64_t arrayStart = file.GetPosition();
    uint32_t storedSize = 0, storedCount = 0;
    const uint32_t copied =
        StreamReadArray(file, table.data(), kSlotSize, kSlotCount, &storedSize, &storedCount);
    // The header promised records but none arrived. An array that says it is empty goes on to the
    // merge instead.
    if (copied == 0 && storedCount != 0 && storedSize != 0) return 2;
    if (file.GetPosition() - arrayStart < 8) return 2;  // the header itself was short
    if (storedCount > kSlotCount) {
        // The slots beyond the table are not ours to keep, but they belong to this array:
        // step over them so the next entry of the scheme file starts where it should.
        const uint64_t rest = static_cast<uint64_t>(storedCount - kSlotCount) * storedSize;
        // The product is taken in 64 bits so that a huge stored count cannot wrap round. With 20
        // surplus slots of 20 bytes, 400 bytes must still be there to step over.
        if (rest > file.GetRemaining()) return 2;
        file.Seek(static_cast<int64_t>(rest), CFile::current);
    }
    // Another record size reports 1 even if no slot was filled, because the stored layout differs
    // from what WriteShortcutFile produces.
    if (storedSize != kSlotSize) return MergeDefaultShortcuts(table, true);
    return MergeDefaultShortcuts(table, storedCount != kDefinedSlots);
}

// Slots from kDefinedSlots upward are not saved. This count is also the one ReadShortcutFile
// accepts without reporting a change.
void WriteShortcutFile(const ShortcutTable& table, CFile& file) {
    uint8_t head[4];
    os::StoreU32(head, kStoredMagic);
    file.Write(head, 4);
    StreamWriteArray(file, table.data(), kSlotSize, kDefinedSlots);
}

// Returns -1 for an unknown command. Slot 0 is a real result, for id 130, so test against -1 and
// not for zero.
int GetShortcutSlot(uint32_t commandId) {
    const auto& map = CommandMap();
    const auto it = map.find(commandId);
    return it == map.end() ? -1 : it->second;
}

// Modifiers must agree exactly: Ctrl+Alt+M does not match an entry for Alt+M. The kind is not
// compared, so F1 matches both slot 13 and slot 60 and the caller has to choose by kind.
bool MatchShortcut(const ShortcutKey& key, const ShortcutEntry& entry) {
    return key.key == entry.key && key.alt == entry.alt && key.ctrl == entry.ctrl &&
           key.shift == entry.shift;
}

// Starts as a copy of the defaults, so changes made through the reference leave the defaults
// intact.
ShortcutTable& ActiveShortcutTable() {
    static ShortcutTable active = Defaults();
    return active;
}
