/*
 * Checks the table of keyboard shortcuts: its built-in bindings, the map from commands to slots,
 * key matching and the stored file form. The file tests build byte images with Stored, which can
 * vary the head, slot size and slot count, and pass them through Read, which returns the reader's
 * result, the table and whether the reader stopped exactly at the end of the stored slots. Results
 * run from 0 for a table taken as it is, through 1 for one that had to be adapted or completed, to
 * 2 for one that is refused.
 */
#include "settings/shortcuts.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/memfile.h"
#include "os/bytes.h"

namespace {

ShortcutTable Defaults() {
    ShortcutTable t;
    return GetDefaultShortcutTable(t);
}

// magic, element size, count, then `count` slots of `size` bytes taken from `slots` (cut or
// zero-extended), then a 4-byte marker that tells whether the reader stopped in step.
std::vector<uint8_t> Stored(const ShortcutTable& slots, uint32_t size, uint32_t count,
                            uint32_t magic = shortcut::kStoredMagic) {
    // The head takes 12 bytes: magic at 0, element size at 4, count at 8.
    std::vector<uint8_t> out(12);
    os::StoreU32(out.data(), magic);
    os::StoreU32(out.data() + 4, size);
    os::StoreU32(out.data() + 8, count);
    // Bytes that the table does not have are written as 0xAB, so a reader that took them for data
    // would show it. With size 24, each slot is its 20 table bytes and then four of 0xAB.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t b = 0; b < size; ++b)
            out.push_back(i < shortcut::kSlotCount && b < shortcut::kSlotSize ? slots[i * 20 + b] : 0xAB);
    const uint8_t marker[4] = {'E', 'N', 'D', '!'};
    out.insert(out.end(), marker, marker + 4);
    return out;
}

struct ReadOutcome {
    int result;
    ShortcutTable table;
    bool inStep;
};

ReadOutcome Read(const std::vector<uint8_t>& bytes) {
    CMemFileExt f;
    f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Writing leaves the position at the end, so the reader needs a rewind.
    f.Seek(0, CFile::begin);
    ReadOutcome o{0, {}, false};
    o.result = ReadShortcutFile(o.table, f);
    uint8_t marker[4] = {};
    // The marker directly follows the last stored slot. A reader that consumes too few or too many
    // bytes finds something else here, or the end of the file.
    o.inStep = f.Read(marker, 4) == 4 && marker[0] == 'E' && marker[3] == '!';
    return o;
}

TEST(ShortcutDefaults, TableHoldsTheBuiltInBindings) {
    const ShortcutTable t = Defaults();
    struct Case {
        uint32_t slot;
        ShortcutEntry entry;
    };
    const Case cases[] = {
        {0, {'M', false, true, false, 1, u"M"}},
        {16, {0x2E, false, false, false, 2, u"D"}},   // Delete
        {17, {'H', true, false, false, 2, u"H"}},
        {32, {'H', false, true, false, 3, u"HR"}},
        {44, {'V', false, false, true, 3, u"EV"}},
        {59, {0x77, false, false, false, 2, u"F"}},  // F8
        {61, {0x26, false, false, false, 4, u""}},   // Up
        {63, {'A', true, false, false, 5, u"A"}},
        {64, {0x2D, false, false, false, 3, u""}},   // Insert
        {72, {'4', false, false, false, 3, u"4"}},
        {2, {}},                                     // undefined slot
    };
    for (const auto& c : cases) EXPECT_EQ(GetShortcutEntry(t, c.slot), c.entry) << "slot " << c.slot;
    // A key of 0 marks an undefined slot.
    int defined = 0;
    for (uint32_t s = 0; s < shortcut::kSlotCount; ++s) defined += GetShortcutEntry(t, s).key != 0;
    EXPECT_EQ(defined, 2 + 13 + 43);  // slots 0-1, 10-22, 30-72
    // Slot 73 starts at byte 1460; from there on the default table must be zero. ASSERT stops at
    // the first wrong byte instead of reporting each one.
    for (size_t b = 73 * 20; b < t.size(); ++b) ASSERT_EQ(t[b], 0) << b;
}

TEST(ShortcutDefaults, CommandMapPointsAtDefinedSlots) {
    const ShortcutTable t = Defaults();
    EXPECT_EQ(GetShortcutSlot(130), 0);
    EXPECT_EQ(GetShortcutSlot(144), 59);
    EXPECT_EQ(GetShortcutSlot(204), 55);
    EXPECT_EQ(GetShortcutSlot(190), -1);
    int mapped = 0;
    // Commands without a shortcut give -1 and are passed over. The 47 mapped commands can reach at
    // most 47 of the 58 defined slots, so a defined slot need not have a command.
    for (uint32_t id = 0; id < 1000; ++id) {
        const int slot = GetShortcutSlot(id);
        if (slot < 0) continue;
        ++mapped;
        EXPECT_NE(GetShortcutEntry(t, slot).key, 0u) << "command " << id;
    }
    EXPECT_EQ(mapped, 47);
}

// Modifiers must be equal, not merely present: one extra pressed modifier is enough to refuse the
// match.
TEST(ShortcutDefaults, MatchNeedsKeyAndEveryModifier) {
    const ShortcutEntry altM = GetShortcutEntry(Defaults(), 0);
    EXPECT_TRUE(MatchShortcut({'M', false, true, false}, altM));
    EXPECT_FALSE(MatchShortcut({'M', false, true, true}, altM));
    EXPECT_FALSE(MatchShortcut({'M', true, true, false}, altM));
    EXPECT_FALSE(MatchShortcut({'N', false, true, false}, altM));
}

TEST(ShortcutDefaults, KeyTipIsCutToThreeUnits) {
    ShortcutTable t{};
    SetShortcutEntry(t, 5, {'Q', false, false, false, 3, u"ABCDE"});
    EXPECT_EQ(GetShortcutEntry(t, 5).keyTip, u"ABC");
    // Three 2-byte units are kept and the terminator starts at byte 18 of the 20-byte slot, here
    // byte 118 of the table.
    EXPECT_EQ(t[5 * 20 + 18], 0);  // terminator kept
    EXPECT_EQ(GetShortcutEntry(t, 100), ShortcutEntry{});
}

TEST(ShortcutFile, StoredTablesAndTheirOutcome) {
    const ShortcutTable defaults = Defaults();
    // Slot 16 is zeroed, bytes 320 to 339. The read must report 1 and give the slot its default
    // binding back.
    ShortcutTable cleared16 = defaults;
    std::fill_n(cleared16.begin() + 16 * 20, 20, uint8_t{0});
    ShortcutTable custom = defaults;
    SetShortcutEntry(custom, 10, {'Z', true, true, false, 2, u"Z"});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    const Case cases[] = {
        {"complete defaults", Stored(defaults, 20, 73), 0},
        {"user binding kept", Stored(custom, 20, 73), 0},
        {"cleared slot", Stored(cleared16, 20, 73), 1},
        {"60 slots", Stored(defaults, 20, 60), 1},
        {"element size 24", Stored(custom, 24, 73), 1},
        {"100 slots", Stored(defaults, 20, 100), 1},
        {"120 slots", Stored(defaults, 20, 120), 1},
    };
    // Slot 72 is checked because the 60-slot file does not contain it, so it has to come from the
    // defaults. The marker check shows that the longer files are consumed whole: 120 slots are
    // 2400 bytes, even though the table uses fewer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome o = Read(c.bytes);
        EXPECT_EQ(o.result, c.result);
        EXPECT_TRUE(o.inStep);
        EXPECT_EQ(GetShortcutEntry(o.table, 16), GetShortcutEntry(defaults, 16));
        EXPECT_EQ(GetShortcutEntry(o.table, 72), GetShortcutEntry(defaults, 72));
    }
    // A result of 1 does not mean that the user's bindings were replaced: the key in slot 10
    // survives the wider 24-byte slots.
    EXPECT_EQ(GetShortcutEntry(Read(Stored(custom, 24, 73)).table, 10).key, uint32_t{'Z'});
}

TEST(ShortcutFile, DamagedHeadsAreRefused) {
    const ShortcutTable defaults = Defaults();
    EXPECT_EQ(Read(Stored(defaults, 20, 73, 0x12345678)).result, 2);
    std::vector<uint8_t> truncated = Stored(defaults, 20, 73);
    // Leaves 212 bytes: the head still promises 73 slots, but only ten follow.
    truncated.resize(12 + 20 * 10);
    EXPECT_EQ(Read(truncated).result, 2);
    std::vector<uint8_t> headOnly = Stored(defaults, 20, 73);
    // Six bytes end in the middle of the element size.
    headOnly.resize(6);
    EXPECT_EQ(Read(headOnly).result, 2);
    // 120 stored slots of which only 100 are there: the skip cannot be made.
    std::vector<uint8_t> shortTail = Stored(defaults, 20, 120);
    // Leaves 2112 bytes, the head and 105 slots, which is 15 fewer than the count announces.
    shortTail.resize(12 + 20 * 105);
    EXPECT_EQ(Read(shortTail).result, 2);
}

TEST(ShortcutFile, WriteThenReadRoundTrips) {
    ShortcutTable custom = Defaults();
    SetShortcutEntry(custom, 11, {'B', true, false, true, 2, u"XY"});
    CMemFileExt f;
    WriteShortcutFile(custom, f);
    // Only the first 73 slots are stored, 1472 bytes with the head. The whole tables are still
    // compared below, so the slots after them must read back as they were.
    EXPECT_EQ(f.GetLength(), 12u + 73 * 20);
    f.Seek(0, CFile::begin);
    ShortcutTable back{};
    EXPECT_EQ(ReadShortcutFile(back, f), 0);
    EXPECT_EQ(back, custom);
}

// Depends on no earlier test in the same process having changed the active table.
TEST(ShortcutActive, StartsWithTheDefaults) { EXPECT_EQ(ActiveShortcutTable(), Defaults()); }

}  // namespace
