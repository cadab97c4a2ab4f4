/*
 * Checks how the scheme file is loaded, repaired and rewritten, using files put together byte by
 * byte. Some tests go through LoadConfigSchemes with a real file and compare its bytes before and
 * after; others call Read on a memory file to see the result code directly. There 0 means taken as
 * stored, 1 means usable after changes and 2 means the data broke off. The last tests cover which
 * schemes are in force and what the fallbacks are.
 */
#include "settings/config_scheme.h"

#include <gtest/gtest.h>

#include "core/memfile.h"
#include "records/record_analysis_config.h"
#include "settings_test_util.h"

using namespace settings_test;

namespace {

// Starts from the default entry so that the length and the first four bytes are right for the
// list. A size of 0 keeps that length; 80 cuts a display block entry short.
std::vector<uint8_t> Entry(uint32_t list, uint8_t fill, uint32_t size = 0) {
    std::vector<uint8_t> e = ConfigSchemeSet::DefaultEntry(list);
    if (size) e.resize(size);
    std::fill(e.begin() + 4, e.end(), fill);  // name and payload
    // The fill has just overwritten this field as well, so it is set back to 1. Entries too short
    // for the first 100 payload bytes are left out.
    if (list == scheme::kChannelViews && e.size() >= 68 + 100)
        os::StoreU32(e.data() + 68 + scheme::kChannelViewCheckOffset, 1);
    return e;
}

// A stored shortcut entry: head blob, magic and a counted array of `count` slots.
Bytes& ShortcutEntryBytes(Bytes& b, uint32_t count, uint8_t nameByte) {
    std::vector<uint8_t> head(68, 0);
    // The first byte after the leading four marks the entry, so a test can tell which one came
    // back.
    head[4] = nameByte;
    b.Blob(head).U32(shortcut::kStoredMagic).U32(20).U32(count);
    ShortcutTable t;
    GetDefaultShortcutTable(t);
    // Slots below 100 are copies of the defaults, so a full entry gives the merge nothing to fill.
    // Slots from 100 on are filler that should never show up in a loaded table.
    for (uint32_t i = 0; i < count; ++i)
        b.Raw(i < 100 ? std::vector<uint8_t>(t.begin() + i * 20, t.begin() + i * 20 + 20)
                      : std::vector<uint8_t>(20, 0x5A));
    return b;
}

// Magic and lists 1-4 with one entry each as given.
Bytes FourLists(const std::vector<uint8_t>& first = Entry(scheme::kChannelViews, 0x21)) {
    Bytes b;
    // Each list is its current index, its count and then its entries. The shortcut list is left
    // for the caller to append, since its entries have their own format.
    b.U32(scheme::kMagic).U32(0).U32(1).Blob(first);
    for (uint32_t l = scheme::kDisplayBlocks; l <= scheme::kProfiles; ++l)
        b.U32(0).U32(1).Blob(Entry(l, static_cast<uint8_t>(0x30 + l)));
    return b;
}

size_t FreshFileSize() {
    // Four bytes of magic, then for each list 8 bytes of index and count, plus 4 bytes of length
    // before each blob. The shortcut entry is 4 + 68 for the head, 4 for its magic, 8 for size and
    // count, and 73 slots of 20 bytes: 1544. The sum is 2276.
    return 4 + (8 + 4 + 184) + (8 + 4 + 120) + 2 * (8 + 4 + 184) + (8 + 1544);
}

// The bytes in after show whether loading rewrote the file, which the changed flag does not tell.
struct Loaded {
    bool ok;
    bool changed;
    ConfigSchemeSet set;
    std::vector<uint8_t> after;
};

Loaded LoadBytes(const TempFolder& dir, const std::vector<uint8_t>& bytes) {
    const auto path = dir.File("ConfigScheme.cfg");
    WriteAll(path, bytes);
    const auto before = ReadAll(path);
    Loaded l{};
    l.ok = LoadConfigSchemes(l.set, path, l.changed);
    l.after = ReadAll(path);
    return l;
}

bool Rewritten(const TempFolder& dir, const std::vector<uint8_t>& bytes) {
    return LoadBytes(dir, bytes).after != bytes;
}

TEST(ConfigSchemeFile, MissingFileIsCreatedWithOneDefaultPerList) {
    TempFolder dir;
    ConfigSchemeSet set;
    // Starts as true, so the check below proves that loading clears it.
    bool changed = true;
    ASSERT_TRUE(LoadConfigSchemes(set, dir.File("ConfigScheme.cfg"), changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(ReadAll(dir.File("ConfigScheme.cfg")).size(), FreshFileSize());
    for (uint32_t l = 0; l < scheme::kListCount; ++l) {
        ASSERT_EQ(set.List(l).entries.size(), 1u);
        EXPECT_EQ(set.List(l).entries[0], ConfigSchemeSet::DefaultEntry(l));
    }
}

TEST(ConfigSchemeFile, MagicOnlyReadsEmptyListsThatRepairFills) {
    TempFolder dir;
    CMemFileExt f;
    Bytes b;
    b.U32(scheme::kMagic);
    f.Write(b.v.data(), 4);
    // Read expects to begin after the four bytes of magic.
    f.Seek(4, CFile::begin);
    ConfigSchemeSet set;
    // Ending cleanly before the first list is not an error: the lists just stay empty, and Repair
    // then fills them and reports that it did.
    EXPECT_EQ(set.Read(f), 0);
    for (uint32_t l = 0; l < scheme::kListCount; ++l) EXPECT_TRUE(set.List(l).entries.empty());
    EXPECT_TRUE(set.Repair());

    const Loaded l = LoadBytes(dir, b.v);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.after.size(), FreshFileSize());
}

TEST(ConfigSchemeFile, OtherMagicOrEmptyFile) {
    TempFolder dir;
    Bytes other = FourLists();
    // An unknown magic discards the stored lists altogether, so the 0x21 entry must not survive.
    os::StoreU32(other.v.data(), 0x12345678);
    const Loaded l = LoadBytes(dir, other.v);
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.after.size(), FreshFileSize());
    EXPECT_EQ(l.set.List(scheme::kChannelViews).entries[0], ConfigSchemeSet::DefaultEntry(0));

    // A file of no bytes is different from one with a wrong magic: loading fails, the lists stay
    // empty and the file is not touched.
    const Loaded empty = LoadBytes(dir, {});
    EXPECT_FALSE(empty.ok);
    for (uint32_t i = 0; i < scheme::kListCount; ++i) EXPECT_TRUE(empty.set.List(i).entries.empty());
    EXPECT_TRUE(empty.after.empty());
    ActiveSchemes active;
    EXPECT_FALSE(GetActiveSchemes(empty.set, active));
    // Even with no entries the first 116 bytes hold the default channel view, which is the
    // 184-byte entry without its 68-byte head.
    EXPECT_TRUE(std::equal(active.begin(), active.begin() + 116,
                           ConfigSchemeSet::DefaultEntry(0).begin() + 68));
}

TEST(ConfigSchemeFile, StoredSetIsKeptAsItStands) {
    TempFolder dir;
    Bytes b = FourLists();
    // Index 1 of two entries, each with exactly 73 slots, so that neither the index nor the
    // shortcut merge has a reason to change anything.
    b.U32(1).U32(2);
    ShortcutEntryBytes(b, 73, 'a');
    ShortcutEntryBytes(b, 73, 'b');
    const Loaded l = LoadBytes(dir, b.v);
    ASSERT_TRUE(l.ok);
    EXPECT_FALSE(l.changed);
    EXPECT_EQ(l.after, b.v);  // not rewritten
    EXPECT_EQ(l.set.List(scheme::kShortcuts).current, 1);
    EXPECT_EQ(l.set.List(scheme::kShortcuts).entries[1][4], 'b');
    EXPECT_EQ(l.set.List(scheme::kDisplayBlocks).entries[0], Entry(scheme::kDisplayBlocks, 0x31));
}

// Each case is repaired in memory and saved during the load. That is why changed is expected to be
// false although the file's bytes differ.
TEST(ConfigSchemeFile, RepairsThatRewriteTheFile) {
    TempFolder dir;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Bytes b = FourLists();  // index 3 in a list of two
        b.U32(3).U32(2);
        ShortcutEntryBytes(b, 73, 'a');
        ShortcutEntryBytes(b, 73, 'b');
        cases.push_back({"bad index", b});
    }
    {
        Bytes b = FourLists();  // shortcut table of 100 records
        b.U32(0).U32(1);
        ShortcutEntryBytes(b, 100, 'a');
        cases.push_back({"100 shortcut records", b});
    }
    {
        Bytes b = FourLists();  // truncated inside list 5
        b.U32(0).U32(1);
        ShortcutEntryBytes(b, 73, 'a');
        // Removes the last slot and half of the one before it, so the array promises more than the
        // file holds.
        b.v.resize(b.v.size() - 30);
        cases.push_back({"truncated", b});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = LoadBytes(dir, c.bytes.v);
        EXPECT_TRUE(l.ok);
        EXPECT_FALSE(l.changed);
        EXPECT_NE(l.after, c.bytes.v);
        EXPECT_EQ(l.set.List(scheme::kShortcuts).current, 0);
        // What was written reads back unchanged.
        const Loaded again = LoadBytes(dir, l.after);
        EXPECT_EQ(again.after, l.after);
    }
}

TEST(ConfigSchemeFile, OldChannelViewEntryIsUpgraded) {
    TempFolder dir;
    // A 100-byte entry: head and a 32-byte three-channel block with gains 150, 200, 250.
    std::vector<uint8_t> old(100, 0);
    old[4] = 'x';
    ChannelViewBlock legacy{};
    ResetThreeChannelViewConfig(legacy);
    os::StoreU32(legacy.data() + 0, 150);
    os::StoreU32(legacy.data() + 4, 200);
    os::StoreU32(legacy.data() + 8, 250);
    std::copy_n(legacy.begin(), 32, old.begin() + 68);
    Bytes b = FourLists(old);
    b.U32(0).U32(1);
    ShortcutEntryBytes(b, 73, 'a');

    CMemFileExt f;
    f.Write(b.v.data(), static_cast<uint32_t>(b.v.size()));
    f.Seek(4, CFile::begin);
    ConfigSchemeSet set;
    EXPECT_EQ(set.Read(f), 1);
    const uint8_t* view = set.Payload(scheme::kChannelViews, 0);
    EXPECT_EQ(os::LoadU32(view + 8), 250u);
    // Offset 12 lay outside the three stored gains, so a fourth value of 100 shows that the old
    // fields were not simply taken over in place.
    EXPECT_EQ(os::LoadU32(view + 12), 100u);            // channel 4 from the defaults
    EXPECT_EQ(os::LoadU32(view + cfg::view::kChannelCount), 12u);
    EXPECT_EQ(set.List(scheme::kChannelViews).entries[0][4], 'x');
    EXPECT_TRUE(Rewritten(dir, b.v));
}

// The list has a full entry of 0xEE before the short one. The tail must come from the default
// entry and not from that neighbour.
TEST(ConfigSchemeFile, ShortEntryTakesItsTailFromTheDefaultEntry) {
    Bytes b;
    b.U32(0).U32(1).Blob(Entry(scheme::kChannelViews, 0));
    b.U32(0).U32(2).Blob(Entry(scheme::kDisplayBlocks, 0xEE)).Blob(Entry(scheme::kDisplayBlocks, 0x11, 80));
    CMemFileExt f;
    f.Write(b.v.data(), static_cast<uint32_t>(b.v.size()));
    // No magic was written in this test, so reading starts at 0.
    f.Seek(0, CFile::begin);
    ConfigSchemeSet set;
    EXPECT_EQ(set.Read(f), 1);
    const auto& second = set.List(scheme::kDisplayBlocks).entries.at(1);
    const auto defaults = ConfigSchemeSet::DefaultEntry(scheme::kDisplayBlocks);
    // Byte 79 is the last one stored; byte 80 is the first from the defaults.
    EXPECT_EQ(second[79], 0x11);
    EXPECT_TRUE(std::equal(second.begin() + 80, second.end(), defaults.begin() + 80));
}

// The 20 filler slots take 400 bytes. If the reader did not step over them, the second entry would
// begin in the middle of 0x5A bytes and the mark b would be lost.
TEST(ConfigSchemeFile, LongShortcutArrayDoesNotShiftTheNextEntry) {
    Bytes b = FourLists();
    b.U32(0).U32(2);
    ShortcutEntryBytes(b, 120, 'a');
    ShortcutEntryBytes(b, 73, 'b');
    CMemFileExt f;
    f.Write(b.v.data(), static_cast<uint32_t>(b.v.size()));
    f.Seek(4, CFile::begin);
    ConfigSchemeSet set;
    EXPECT_EQ(set.Read(f), 1);
    ASSERT_EQ(set.List(scheme::kShortcuts).entries.size(), 2u);
    EXPECT_EQ(set.List(scheme::kShortcuts).entries[1][4], 'b');
    ShortcutTable defaults;
    GetDefaultShortcutTable(defaults);
    EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(),
                           set.Payload(scheme::kShortcuts, 1)));
}

// Reading must end where the data ends instead of trusting the count. The entry that was complete
// is kept although the result is 2.
TEST(ConfigSchemeFile, HugeCountStopsAtTheFirstMissingEntry) {
    Bytes b;
    b.U32(scheme::kMagic).U32(0).U32(0xFFFFFFFF).Blob(Entry(scheme::kChannelViews, 0));
    CMemFileExt f;
    f.Write(b.v.data(), static_cast<uint32_t>(b.v.size()));
    f.Seek(4, CFile::begin);
    ConfigSchemeSet set;
    EXPECT_EQ(set.Read(f), 2);
    EXPECT_EQ(set.List(scheme::kChannelViews).entries.size(), 1u);
}

TEST(ConfigSchemeActive, CurrentSchemesAndFallbacks) {
    ConfigSchemeSet set;
    set.ResetAll();
    set.List(scheme::kDisplayBlocks).entries.push_back(Entry(scheme::kDisplayBlocks, 0x44));
    set.List(scheme::kDisplayBlocks).current = 1;
    ActiveSchemes a;
    EXPECT_TRUE(GetActiveSchemes(set, a));
    // The channel view fills bytes 0 to 115. The display block is 120 - 68 = 52 bytes long, so it
    // runs from 116 to 167 and the thresholds start at 168.
    EXPECT_EQ(a[116], 0x44);
    EXPECT_EQ(a[116 + 51], 0x44);
    // An index of -1 selects nothing. The call reports that, yet still supplies the default
    // payload for this list.
    set.List(scheme::kThresholds).current = -1;
    EXPECT_FALSE(GetActiveSchemes(set, a));
    EXPECT_TRUE(std::equal(a.begin() + 168, a.end(),
                           ConfigSchemeSet::DefaultEntry(scheme::kThresholds).begin() + 68));
}

TEST(ConfigSchemeActive, ShortcutsInForceFollowTheCurrentScheme) {
    ConfigSchemeSet set;
    set.ResetAll();
    std::vector<uint8_t> custom = ConfigSchemeSet::DefaultEntry(scheme::kShortcuts);
    ShortcutTable t;
    std::copy_n(custom.begin() + 68, t.size(), t.begin());
    // Slot 16 is Delete (0x2E) by default; 0x2D is Insert, so the key alone shows which table is
    // in force.
    SetShortcutEntry(t, 16, {0x2D, false, false, false, 2, u"D"});
    std::copy(t.begin(), t.end(), custom.begin() + 68);
    set.List(scheme::kShortcuts).entries.push_back(custom);
    set.List(scheme::kShortcuts).current = 1;
    EXPECT_TRUE(SelectActiveShortcuts(set));
    EXPECT_EQ(GetShortcutEntry(ActiveShortcutTable(), 16).key, 0x2Du);
    // Losing the selection must bring the defaults back and not leave the custom table active. It
    // also returns the process-wide table to its default key for slot 16.
    set.List(scheme::kShortcuts).current = -1;
    EXPECT_FALSE(SelectActiveShortcuts(set));
    EXPECT_EQ(GetShortcutEntry(ActiveShortcutTable(), 16).key, 0x2Eu);
}

TEST(ConfigSchemeDefaults, ProfileEntryPinsItsValues) {
    std::vector<uint8_t> e;
    InitAnalysisProfileEntry(e);
    ASSERT_EQ(e.size(), 184u);
    const uint8_t* p = e.data() + 68;
    EXPECT_EQ(os::LoadU32(p + 4), 64u);  // HRV settings
    const uint32_t tail[] = {300, 3000, 13, 17, 23, 5, 0};
    // The seven values lie one after another in payload bytes 80 to 107.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(os::LoadU32(p + 80 + 4 * i), tail[i]);
    EXPECT_TRUE(std::all_of(e.begin(), e.begin() + 68, [](uint8_t x) { return x == 0; }));
}

}  // namespace
