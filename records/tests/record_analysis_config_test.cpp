/*
 * Checks how the analysis settings of a record are given defaults, written to a ".cfg" file and
 * read back, including old, short, overlong and cut files. A file is a magic number followed by
 * four blocks, each with its length in front: channel view, display, thresholds and parameters.
 * CfgFile builds such files by hand, so a test can give a block a length that
 * SaveRecordAnalysisConfig would not write. The tests read values at byte offsets inside the
 * blocks, which pins the layout as well as the values. CfgTest resets the shared defaults around
 * each test.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "records/record_analysis_config.h"
#include "record_test_util.h"

using namespace rectest;

namespace {

// The blocks are plain byte arrays, so values are put together from bytes; casting the pointer
// would break the alignment and aliasing rules.
int32_t I32(const uint8_t* b, uint32_t at) { return static_cast<int32_t>(os::LoadU32(b + at)); }
float F32(const uint8_t* b, uint32_t at) {
    const uint32_t u = os::LoadU32(b + at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
double F64(const uint8_t* b, uint32_t at) {
    const uint64_t u = os::LoadU64(b + at);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// A ".cfg" made of the given blocks, byte by byte.
std::vector<uint8_t> CfgFile(const std::vector<std::vector<uint8_t>>& blocks, uint32_t magic = cfg::kMagic) {
    // The length in front of a block is its real size; a test that needs a false length appends it
    // by hand.
    os::ByteWriter w;
    w.U32(magic);
    for (const auto& b : blocks) {
        w.U32(static_cast<uint32_t>(b.size()));
        w.Bytes(b.data(), b.size());
    }
    return w.Buffer();
}

std::vector<uint8_t> Filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

class CfgTest : public ::testing::Test {
protected:
    // The defaults are shared by the whole process, so they are reset before a test, and
    // afterwards so that its settings do not reach the next one.
    void SetUp() override { SetRecordConfigDefaults({}); }
    void TearDown() override { SetRecordConfigDefaults({}); }
    // The base name "N" matters to the pacemaker test, whose pace files are found by it.
    std::u16string Path() const { return dir_.File("N.cfg"); }
    TempDir dir_{"cfg"};
};

}  // namespace

TEST_F(CfgTest, DefaultsOfTheFourBlocks) {
    RecordAnalysisConfig c;
    InitRecordAnalysisConfig(c);
    // Layout of the view: twelve 4-byte gains from 0, twelve inversion bytes from 48, twelve
    // visibility bytes from 60, the view byte at 72 and the channel count at 76.
    const uint8_t* v = c.channelView.data();
    EXPECT_EQ(I32(v, 0), 100);
    EXPECT_EQ(I32(v, 44), 100);
    EXPECT_EQ(v[48], 0);
    EXPECT_EQ(v[71], 1);
    EXPECT_EQ(v[72], 21);
    EXPECT_EQ(I32(v, 76), 12);
    EXPECT_EQ(I32(v, 80), 1090);
    EXPECT_EQ(I32(v, 84), 2);
    EXPECT_EQ(I32(v, 88), 2);
    EXPECT_EQ(I32(v, 92), 0);
    EXPECT_EQ(I32(v, 96), 1);
    const uint8_t* d = c.display.data();
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[6], d[7]}), (std::vector<int>{1, 1, 0, 1, 0}));
    EXPECT_EQ(I32(d, 36), -1);
    EXPECT_EQ(I32(d, 40), -1);
    EXPECT_EQ(d[44], 255);
    const uint8_t* t = c.thresholds.data();
    EXPECT_EQ(I32(t, 0), 0);
    EXPECT_EQ(F32(t, 4), 25.0f);
    // Exact comparison works because the stored value is the same float constant, not the result
    // of a calculation.
    EXPECT_EQ(F32(t, 28), -0.1f);
    EXPECT_EQ(F32(t, 36), 60.0f);
    EXPECT_EQ(I32(t, 48), 50);
    EXPECT_EQ(F32(t, 52), 7.6f);
    EXPECT_EQ(F32(t, 64), 2.5f);
    EXPECT_EQ(I32(t, 88), 7);
    EXPECT_EQ(static_cast<int16_t>(os::LoadU16(t + 96)), -10);
    EXPECT_EQ(static_cast<int16_t>(os::LoadU16(t + 102)), 45);
    const uint8_t* p = c.params.data();
    EXPECT_EQ(I32(p, 4), 64);
    EXPECT_EQ(I32(p, 16), 3000);
    EXPECT_EQ(F64(p, 24), 0.5);
    EXPECT_EQ(F64(p, 32), 0.0033);
    EXPECT_EQ(F64(p, 72), 0.4);
    EXPECT_EQ(I32(p, 80), 300);
    EXPECT_EQ(I32(p, 100), 5);
    EXPECT_EQ(I32(p, 108), 0);
}

TEST_F(CfgTest, WriteThenReadKeepsEveryBlock) {
    RecordAnalysisConfig c;
    InitRecordAnalysisConfig(c);
    // One byte is changed in each block, so a block that is lost or swapped shows. params[111] is
    // the last byte of its block and would also reveal a write that stops early.
    c.channelView[0] = 55;
    c.display[10] = 9;
    c.thresholds[50] = 8;
    c.params[111] = 7;
    ASSERT_TRUE(SaveRecordAnalysisConfig(c, Path()));
    RecordAnalysisConfig back;
    // Set beforehand to show that loading a file that needs no repair clears it.
    back.changed = true;
    ASSERT_TRUE(LoadRecordAnalysisConfig(back, Path(), true));
    EXPECT_FALSE(back.changed);
    EXPECT_EQ(back.path, Path());
    EXPECT_EQ(back.channelView, c.channelView);
    EXPECT_EQ(back.display, c.display);
    EXPECT_EQ(back.thresholds, c.thresholds);
    EXPECT_EQ(back.params, c.params);
}

TEST_F(CfgTest, LegacyThreeChannelViewBecomesATwelveChannelView) {
    // The old view is 32 bytes long: 12 for the gains, 3 + 3 + 1 + 1 single bytes, 4 for the
    // channel count and 8 of zeros.
    os::ByteWriter legacy;
    for (int32_t g : {150, 200, 250}) legacy.I32(g);
    // The length is given because the text holds a zero byte, which would otherwise end it.
    legacy.Bytes("\x01\x00\x01", 3);  // inversion
    legacy.Bytes("\x01\x02\x01", 3);  // visibility
    legacy.U8(7);                     // view byte
    legacy.U8(0);
    legacy.U32(3);
    legacy.Zeros(8);
    WriteRaw(Path(), CfgFile({legacy.Buffer(), Filled(52, 0), Filled(116, 0), Filled(112, 0)}));
    RecordAnalysisConfig c;
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    // Tells the caller that the settings in memory no longer match the file.
    EXPECT_TRUE(c.changed);
    const uint8_t* v = c.channelView.data();
    EXPECT_EQ(I32(v, 0), 150);
    EXPECT_EQ(I32(v, 8), 250);
    // Channels 4 to 12 are not in the old view and take the defaults: gain 100, not inverted,
    // shown.
    EXPECT_EQ(I32(v, 12), 100);
    EXPECT_EQ((std::vector<int>{v[48], v[49], v[50], v[51]}), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ((std::vector<int>{v[60], v[61], v[62], v[63]}), (std::vector<int>{1, 2, 1, 1}));
    EXPECT_EQ(v[72], 7);
    // The file says 3 channels, but the converted view holds 12.
    EXPECT_EQ(I32(v, 76), 12);
    EXPECT_EQ(I32(v, 96), 1);
}

TEST_F(CfgTest, ChannelViewRepairs) {
    RecordAnalysisConfig defaults;
    InitRecordAnalysisConfig(defaults);

    // Unchecked twelve-channel view with zeroed view values: repaired, the rest kept.
    auto view = std::vector<uint8_t>(defaults.channelView.begin(), defaults.channelView.end());
    view[0] = 42;
    // Offset 84 is left alone, so its 2 below comes from the file's own bytes.
    for (uint32_t at : {80u, 88u, 96u}) os::StoreU32(view.data() + at, 0);
    WriteRaw(Path(), CfgFile({view, Filled(52, 3), Filled(116, 0), Filled(112, 0)}));
    RecordAnalysisConfig c;
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.channelView[0], 42);
    EXPECT_EQ(I32(c.channelView.data(), 80), 1090);
    EXPECT_EQ(I32(c.channelView.data(), 84), 2);
    EXPECT_EQ(I32(c.channelView.data(), 88), 2);
    EXPECT_EQ(I32(c.channelView.data(), 96), 1);
    EXPECT_EQ(c.display[0], 3);

    // An unchecked view of three channels is replaced by the defaults.
    os::StoreU32(view.data() + 76, 3);
    WriteRaw(Path(), CfgFile({view, Filled(52, 3), Filled(116, 0), Filled(112, 0)}));
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_EQ(c.channelView, defaults.channelView);
}

TEST_F(CfgTest, ShortLongAndCutBlocks) {
    RecordAnalysisConfig defaults;
    InitRecordAnalysisConfig(defaults);
    auto view = std::vector<uint8_t>(defaults.channelView.begin(), defaults.channelView.end());

    // A parameter block of 108 bytes keeps the default in its last four bytes.
    WriteRaw(Path(), CfgFile({view, Filled(52, 3), Filled(116, 4), Filled(108, 0xAB)}));
    RecordAnalysisConfig c;
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_TRUE(c.changed);
    // Byte 107 is the last one the file supplies; the four from 108 on come from the defaults.
    EXPECT_EQ(c.params[107], 0xAB);
    EXPECT_EQ(I32(c.params.data(), 108), 0);

    // A block longer than its field is skipped, never read into it; the next ones still read.
    WriteRaw(Path(), CfgFile({view, Filled(5000, 0xCC), Filled(116, 4), Filled(112, 5)}));
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.display, defaults.display);
    // The reader must step over the full 5000 bytes, or it would take block contents for the next
    // length.
    EXPECT_EQ(c.thresholds[0], 4);
    EXPECT_EQ(c.params[0], 5);

    // A count beyond the end of the file: the rest keeps the defaults.
    auto cut = CfgFile({view, Filled(52, 3)});
    os::ByteWriter tail;
    // The count claims about 2 GB where three bytes follow, so it has to be checked against what
    // is left of the file before anything is read or reserved.
    tail.U32(0x7FFFFFFF);
    tail.Bytes("abc", 3);
    cut.insert(cut.end(), tail.Buffer().begin(), tail.Buffer().end());
    WriteRaw(Path(), cut);
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.display[0], 3);
    // The previous load left 4 in the thresholds of the same object, so this also shows that each
    // load starts from the defaults.
    EXPECT_EQ(c.thresholds, defaults.thresholds);
    EXPECT_EQ(c.params, defaults.params);
}

TEST_F(CfgTest, OtherMagicReadsAsDefaultsAndMissingFileFails) {
    WriteRaw(Path(), CfgFile({Filled(116, 9)}, 0x12345678));
    RecordAnalysisConfig defaults, c;
    InitRecordAnalysisConfig(defaults);
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    // An unknown format counts as success with plain defaults, and nothing is marked as changed.
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(c.channelView, defaults.channelView);
    EXPECT_EQ(c.params, defaults.params);

    // Two bytes are too few even for the magic number, and the result is again the defaults.
    WriteRaw(Path(), {0xD0, 0x6C});
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_EQ(c.thresholds, defaults.thresholds);

    // A marker that shows that a missing file leaves the contents as they were; only the path is
    // taken over.
    c.display[0] = 77;
    EXPECT_FALSE(LoadRecordAnalysisConfig(c, dir_.File("missing.cfg"), true));
    EXPECT_EQ(c.display[0], 77);
    EXPECT_EQ(c.path, dir_.File("missing.cfg"));
}

TEST_F(CfgTest, PacemakerFlagFollowsThePaceFiles) {
    RecordAnalysisConfig c;
    InitRecordAnalysisConfig(c);
    ASSERT_TRUE(SaveRecordAnalysisConfig(c, Path()));
    // A pace file of one part, "N_1.pac", is enough to set the flag for the record.
    Touch(dir_.File("N_1.pac"));

    // By default the settings skip the check.
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), true));
    EXPECT_FALSE(c.PaceFlag());

    RecordConfigDefaults d;
    d.otherFlags = 0;
    SetRecordConfigDefaults(d);
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), false));
    EXPECT_FALSE(c.PaceFlag());  // not asked to check
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), true));
    EXPECT_TRUE(c.PaceFlag());
    // The file was saved without the flag, so the check makes the settings differ from it; after
    // the save below both agree and nothing is marked.
    EXPECT_TRUE(c.changed);

    ASSERT_TRUE(SaveRecordAnalysisConfig(c, Path()));
    ASSERT_TRUE(LoadRecordAnalysisConfig(c, Path(), true));
    EXPECT_TRUE(c.PaceFlag());
    EXPECT_FALSE(c.changed);

    std::filesystem::remove(os::ToUtf8(dir_.File("N_1.pac")));
    Touch(dir_.File("N.pac"));
    EXPECT_TRUE(PaceFileExists(dir_.File("N")));
    std::filesystem::remove(os::ToUtf8(dir_.File("N.pac")));
    // With both pace files gone the flag is cleared, and the return value reports that it changed.
    EXPECT_TRUE(UpdatePaceFlag(Path(), c));
    EXPECT_FALSE(c.PaceFlag());
}

TEST_F(CfgTest, GainsAndVisibilityFromTheSettings) {
    RecordConfigDefaults d;
    d.threeChannelGains = {50, 60, 70};
    d.threeChannelInversion = {1, 0, 1};
    // Bits 0 and 11 show the first and the last channel; in the visibility bytes 1 means shown and
    // 2 hidden.
    d.std12LeadMask = 0x801;
    SetRecordConfigDefaults(d);
    // Zeroed, so that a visibility byte that was not written would be neither 1 nor 2.
    ChannelViewBlock b{};
    SetDefaultChannelGains(b);
    EXPECT_EQ(I32(b.data(), 4), 60);
    // Only three gains are set, so the fourth channel gets 100.
    EXPECT_EQ(I32(b.data(), 12), 100);
    EXPECT_EQ((std::vector<int>{b[48], b[49], b[50], b[51]}), (std::vector<int>{1, 0, 1, 0}));
    SetChannelVisibilityFromDefaults(b);
    EXPECT_EQ(b[60], 1);
    EXPECT_EQ(b[61], 2);
    EXPECT_EQ(b[71], 1);

    // The new mask replaces the old one: channels 1 and 12, shown above, must be hidden again.
    SetChannelVisibility(b, cfg::view::kDefaultLeadMask);
    std::vector<int> shown;
    for (int i = 0; i < 12; ++i)
        if (b[60 + i] == 1) shown.push_back(i + 1);
    EXPECT_EQ(shown, (std::vector<int>{2, 7, 11}));
}
