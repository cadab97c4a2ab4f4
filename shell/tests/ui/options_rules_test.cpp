// The options pages' decisions without windows.
#include <gtest/gtest.h>

#include "shell/ui/options_rules.h"

using namespace shell;

TEST(OptionsRules, NavigatorWidthAndStartPages) {
    // The width is the widest text plus 28, but at least 95: 67 gives exactly 95, 68 gives 96 and
    // 100 gives 128.
    const struct {
        int widest, width;
    } cases[] = {{0, 95}, {40, 95}, {66, 95}, {67, 95}, {68, 96}, {100, 128}};
    for (const auto& c : cases) EXPECT_EQ(OptionsNavigatorWidth(c.widest), c.width) << c.widest;

    // Ids 2, 3, 9 and 10 are the four pages in order. Any other id tried here, -1 included, falls
    // back to the first page.
    const struct {
        int id, index;
    } pages[] = {{2, 0}, {3, 1}, {9, 2}, {10, 3}, {1, 0}, {6, 0}, {4, 0}, {-1, 0}};
    for (const auto& p : pages) EXPECT_EQ(OptionsStartPageIndex(p.id), p.index) << p.id;
}

TEST(OptionsRules, RecordListWidthsAreStoredRelativeToTheNarrowest) {
    // Each width is multiplied by 80 and divided by the narrowest, dropping the fraction: 100
    // beside 70 is 8000 / 70, stored as 114. A single column is its own narrowest and always
    // becomes 80.
    const struct {
        std::vector<int> shown;
        std::vector<uint32_t> stored;
    } cases[] = {
        {{60, 120, 150}, {80, 160, 200}},
        {{70, 100}, {80, 114}},
        {{80, 180, 80}, {80, 180, 80}},
        {{200}, {80}},
        // A column squeezed to nothing counts as one pixel wide: no division by zero.
        {{0, 100}, {80, 8000}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ScaleRecordListWidths(c.shown), c.stored);
}

TEST(OptionsRules, FolderTexts) {
    const std::u16string app = u"/opt/holter/";
    // The program folder's own folders are stored by name (the record folder as empty).
    EXPECT_EQ(StoredFolderChoice(u"/opt/holter/HRDATA", app, u"HRDATA", true), u"");
    // Case and a trailing slash make no difference to the comparison.
    EXPECT_EQ(StoredFolderChoice(u"/OPT/Holter/hrdata/", app, u"HRDATA", true), u"");
    EXPECT_EQ(StoredFolderChoice(u"/opt/holter/Backup", app, u"Backup", false), u"Backup");
    EXPECT_EQ(StoredFolderChoice(u"/data/ecg", app, u"HRDATA", true), u"/data/ecg");
    // A folder whose name merely begins with the default's is a different folder and keeps its
    // full path.
    EXPECT_EQ(StoredFolderChoice(u"/opt/holter/HRDATA2", app, u"HRDATA", true), u"/opt/holter/HRDATA2");

    // An empty text is the program folder's default, never the working directory.
    EXPECT_EQ(ResolveFolderText(u"", app, u"HRDATA"), u"/opt/holter/HRDATA");
    // A bare name is taken as relative to the program folder, the reverse of how such a choice is
    // stored.
    EXPECT_EQ(ResolveFolderText(u"Backup", app, u"Backup"), u"/opt/holter/Backup");
    EXPECT_EQ(ResolveFolderText(u"/data/ecg", app, u"HRDATA"), u"/data/ecg");
}

TEST(OptionsRules, CustomListEditing) {
    using L = std::vector<std::u16string>;
    L items{u"A", u"B", u"C"};
    // Add: after the selection, or at the end without one.
    EXPECT_EQ(ListAdd(items, 0, std::u16string(u"X")), 1);
    // The new item goes behind the selected one, and the result is its index, to be selected next.
    EXPECT_EQ(items, (L{u"A", u"X", u"B", u"C"}));
    // Index -1 means no selection; the item lands at the end of the four, at index 4.
    EXPECT_EQ(ListAdd(items, -1, std::u16string(u"Y")), 4);
    EXPECT_EQ(items.back(), u"Y");

    // Delete keeps the position, or takes the new last item when it ran past the end.
    EXPECT_EQ(ListDelete(items, 1), 1);
    // The list is A, B, C, Y here; removing the last one moves the selection back to C at 2.
    EXPECT_EQ(ListDelete(items, 3), 2);
    EXPECT_EQ(items, (L{u"A", u"B", u"C"}));
    // An index outside the list changes nothing and gives nullopt. This differs from the -1 below,
    // which says that the deletion succeeded and left the list empty.
    EXPECT_EQ(ListDelete(items, 5), std::nullopt);
    L one{u"Z"};
    EXPECT_EQ(ListDelete(one, 0), -1);

    // Moves stop at the ends.
    EXPECT_EQ(ListMove(items, 0, true), std::nullopt);
    EXPECT_EQ(ListMove(items, 2, false), std::nullopt);
    // The flag is true for a move up and false for a move down; the result is the item's new
    // index.
    EXPECT_EQ(ListMove(items, 0, false), 1);
    EXPECT_EQ(items, (L{u"B", u"A", u"C"}));
    EXPECT_EQ(ListMove(items, 2, true), 1);
    EXPECT_EQ(items, (L{u"B", u"C", u"A"}));
}

TEST(OptionsRules, GdtChecksInOrder) {
    using T = std::array<std::u16string, kGdtFieldCount>;
    // In the order of the field constants: folder, local long and short, remote long and short,
    // import, export.
    const T good{u"/gdt", u"Holter01", u"HT01", u"Remote01", u"RS01", u"HT01RS01", u"RS01HT01"};
    EXPECT_EQ(CheckGdtFields(good), std::nullopt);
    // An empty folder or file name gives string 2180 without a length. Ids of the wrong length
    // give 2181 with the length required, 8 for long and 4 for short ones. Too long fails like too
    // short, and an empty id counts as a wrong length.
    const struct {
        GdtField field;
        std::u16string text;
        uint32_t stringId;
        int length;
    } cases[] = {
        {kGdtFolder, u"", 2180, 0},        {kGdtLocalLong, u"Holter1", 2181, 8},
        {kGdtLocalShort, u"HT1", 2181, 4}, {kGdtRemoteLong, u"Remote012", 2181, 8},
        {kGdtRemoteShort, u"", 2181, 4},   {kGdtImport, u"", 2180, 0},
        {kGdtExport, u"", 2180, 0},
    };
    for (const auto& c : cases) {
        // Starts from the good set each time, so that exactly one field is wrong.
        T texts = good;
        texts[c.field] = c.text;
        const auto f = CheckGdtFields(texts);
        // ASSERT rather than EXPECT, since the result is dereferenced below.
        ASSERT_TRUE(f.has_value()) << c.field;
        EXPECT_EQ(f->field, c.field);
        EXPECT_EQ(f->stringId, c.stringId);
        EXPECT_EQ(f->requiredLength, c.length);
    }
    // The first failing field wins.
    T two = good;
    // Spoiled first but later in the field order, so the short id must be the one reported.
    two[kGdtExport] = u"";
    two[kGdtLocalShort] = u"X";
    EXPECT_EQ(CheckGdtFields(two)->field, kGdtLocalShort);
}

TEST(OptionsRules, GdtTextsNamingAndEndpoint) {
    EXPECT_EQ(GdtDefaultImportName(u"AAAA", u"BBBB"), u"AAAABBBB");
    EXPECT_EQ(GdtDefaultExportName(u"AAAA", u"BBBB"), u"BBBBAAAA");
    // Eleven forbidden characters, the tab among them, are dropped from between the letters. A
    // limit of 0 means no limit.
    EXPECT_EQ(FilterGdtText(u"a%b'c*d\"e+f?g>h<i:j\\k\tl", 0), u"abcdefghijkl");
    EXPECT_EQ(FilterGdtText(u"ABCDEFGHIJ", 8), u"ABCDEFGH");
    // Dropped characters do not count towards the limit: four letters remain, where cutting the
    // raw text at four would leave "AB".
    EXPECT_EQ(FilterGdtText(u"A:B:C:D:E", 4), u"ABCD");

    // The whole text must be a number that fits 16 bits, so 65536 and "8o" are refused. Leading
    // zeros are accepted, and 0 is a valid result, distinct from no result.
    const struct {
        std::u16string text;
        std::optional<uint16_t> port;
    } ports[] = {{u"0", 0}, {u"65535", 65535}, {u"65536", std::nullopt}, {u"", std::nullopt},
                 {u"-1", std::nullopt}, {u"8o", std::nullopt}, {u"00080", 80}};
    for (const auto& p : ports) EXPECT_EQ(ParsePortText(p.text), p.port) << std::string(p.text.begin(), p.text.end());

    // The first field is the highest byte: 127 becomes 0x7F at the top.
    EXPECT_EQ(ParseAddressFields({u"127", u"0", u"0", u"1"}), 0x7F000001u);
    // An empty field makes the address incomplete; it is not read as 0.
    EXPECT_EQ(ParseAddressFields({u"192", u"168", u"", u"1"}), std::nullopt);
    EXPECT_EQ(ParseAddressFields({u"256", u"0", u"0", u"1"}), std::nullopt);
    EXPECT_EQ(AddressFields(0xC0A80A01), (std::array<std::u16string, 4>{u"192", u"168", u"10", u"1"}));
}

TEST(OptionsRules, OtherOptionsShownAndRead) {
    // A mains filter the list cannot show is shown as off and written back as 0.
    OtherOptions stored;
    stored.mainFreq = 7;
    OtherPageValues v = ShowOtherOptions(stored);
    EXPECT_EQ(v.mainFreqIndex, 0);
    EXPECT_TRUE(v.repaired);
    ReadOtherOptions(v, stored);
    EXPECT_EQ(stored.mainFreq, 0);
    // Default options need no repair, so a page showing them does not start out as modified.
    EXPECT_FALSE(ShowOtherOptions(OtherOptions{}).repaired);

    // After an acquisition: at most one of hook-up and initialise; hook-up wins when both.
    const struct {
        uint32_t flag;
        bool checked;
        int index;
    } shown[] = {{0, false, 0}, {0x100, true, 0}, {0x200, true, 1}, {0x300, true, 0}};
    for (const auto& s : shown) {
        OtherOptions b;
        b.miscFlag = s.flag;
        const auto got = ShowOtherOptions(b);
        EXPECT_EQ(got.afterAcquisition, s.checked) << s.flag;
        EXPECT_EQ(got.afterAcquisitionIndex, s.index) << s.flag;
    }
    OtherOptions b;
    b.miscFlag = 0x100 | 0x10 | 0x400;
    v = ShowOtherOptions(b);
    // Picks initialise instead of hook-up, which must clear 0x100 and set 0x200.
    v.afterAcquisitionIndex = 1;
    v.trayIcon = true;
    ReadOtherOptions(v, b);
    // The tray icon adds 0x40, while 0x10 and 0x400 pass through, as the page does not edit them.
    EXPECT_EQ(b.miscFlag, 0x200u | 0x40 | 0x10 | 0x400 | 0x0);
    v.afterAcquisition = false;
    // The index is still 1, but without the tick both choice bits are cleared.
    ReadOtherOptions(v, b);
    EXPECT_EQ(b.miscFlag & 0x300, 0u);

    // The further dialog's defaults: real-time baseline on (0x10 clear), EMG off.
    uint32_t flag = 0x10 | 0x400 | 0x2;
    ApplyRealtimeFilterBoxes(true, false, flag);
    EXPECT_EQ(flag, 0x2u);
    // The baseline bit is inverted: false sets 0x10, while true for EMG sets 0x400. The unrelated
    // 0x2 stays in both calls.
    ApplyRealtimeFilterBoxes(false, true, flag);
    EXPECT_EQ(flag, 0x2u | 0x10 | 0x400);

    OtherOptions x, y;
    EXPECT_TRUE(SameOtherOptions(x, y));
    y.emgFilter = true;
    EXPECT_FALSE(SameOtherOptions(x, y));
}
