/*
 * Checks how ST level words become millivolt series and how those series become elevation and
 * depression episodes. Most tests load one beat a second with chosen words in slot 0, mark channel
 * 0 and let the reader analyse it, so that beat counts translate directly into seconds. The last
 * test writes its own beat table and extension file, since unmarked channels take their levels
 * from the latter. Channels have to be marked after loading and before the series are built.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ecg/ebi_format.h"
#include "synthetic_beats.h"

using namespace beatcode;

namespace {

// Level words carry the sign in the top bit and the size below it, in steps of 10/4096 mV: 164 x
// 10 / 4096 = 0.4004. The word 0xFFFF means no level.
constexpr uint16_t kZero = 0x0000;
constexpr uint16_t kUp04 = 164;            // +0.4004 mV
constexpr uint16_t kUp05 = 205;            // +0.5005 mV
constexpr uint16_t kDown02 = 0x8000 | 82;  // -0.2002 mV

// One beat a second on channel 0, stretches of (seconds, word).
void Stretches(CECGBeatInfoReader& r, std::initializer_list<std::pair<int, uint16_t>> parts) {
    SyntheticBeats s;
    // This beat comes on top of the listed parts, so a first part of 10 zero beats gives 11, and
    // the next part starts at beat 11.
    s.At(kN, 0).St(kZero);
    for (auto [n, w] : parts)
        for (int i = 0; i < n; ++i) s.Beat(kN, 1000).St(w);
    s.LoadInto(r);
    r.SetStChannels({1, 0, 0});
    ASSERT_TRUE(r.AnalyseStChannels(true, true));
}

}  // namespace

TEST(StSeries, WordsTurnIntoMillivolts) {
    SyntheticBeats s;
    s.At(kN, 0).St(0x8064).Beat(kN, 1000).St(0x0064).Beat(kN, 1000).St(0xFFFF).Beat(kV, 1000).St(0x0064);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    r.SetStChannels({1, 0, 0});
    ASSERT_TRUE(r.BuildStSeries());
    const auto& v = r.StSeries(0);
    EXPECT_NEAR(v[0], -0.244, 1e-3);
    EXPECT_NEAR(v[1], 0.244, 1e-3);
    EXPECT_EQ(v[2], kNoStLevel);
    EXPECT_EQ(v[3], kNoStLevel);  // only normal beats carry levels
    // An unmarked channel has no series at all here, because the table was loaded without an
    // extension file.
    EXPECT_TRUE(r.StSeries(1).empty());
    EXPECT_FALSE(r.BuildStSeries());  // nothing edited since
}

TEST(StEpisodes, NeedSixtySeconds) {
    struct Case {
        int seconds, episodes;
    } cases[] = {{59, 0}, {61, 1}};
    for (const auto& c : cases) {
        CECGBeatInfoReader r;
        // A stretch of n+1 beats one second apart lasts n seconds.
        Stretches(r, {{10, kZero}, {c.seconds + 1, kUp04}, {10, kZero}});
        ASSERT_EQ(r.StEpisodes(0).size(), static_cast<size_t>(c.episodes)) << c.seconds;
        if (c.episodes) {
            EXPECT_TRUE(r.StEpisodes(0)[0].elevation);
            // For 61 seconds there are 62 raised beats, and the duration runs from the first to
            // the last of them: 61000 ms.
            EXPECT_EQ(r.StEpisodes(0)[0].duration, c.seconds * 1000);
            EXPECT_EQ(r.Statistics().st[0].elevationCount, 1);
            EXPECT_NEAR(r.Statistics().st[0].highest, 0.4, 1e-3);
            EXPECT_TRUE(r.HasStEpisode());
        }
    }
}

TEST(StEpisodes, CloseOnesOfOneKindMerge) {
    struct Case {
        int gapBeats;
        size_t episodes;
        int firstDuration;
    } cases[] = {{30, 1, 140000}, {90, 2, 70000}};
    for (const auto& c : cases) {
        CECGBeatInfoReader r;
        // With gapBeats - 1 zero beats between them, the last low beat and the next low one are
        // gapBeats seconds apart. Each stretch of 71 beats lasts 70 s.
        Stretches(r, {{10, kZero}, {71, kDown02}, {c.gapBeats - 1, kZero}, {71, kDown02}, {10, kZero}});
        ASSERT_EQ(r.StEpisodes(0).size(), c.episodes) << c.gapBeats;
        // A merged episode adds up its parts and leaves out the gap: 70 + 70 = 140 s, not 170 s.
        EXPECT_EQ(r.StEpisodes(0)[0].duration, c.firstDuration);
        EXPECT_FALSE(r.StEpisodes(0)[0].elevation);
    }
}

TEST(StEpisodes, ElevationTurnsStraightIntoDepression) {
    CECGBeatInfoReader r;
    Stretches(r, {{10, kZero}, {70, kUp05}, {70, kDown02}, {10, kZero}});
    const auto& e = r.StEpisodes(0);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].elevation);
    EXPECT_FALSE(e[1].elevation);
    // The raised beats are 11 to 80, so the depression starts at beat 81, with no zero level
    // needed in between. Each stretch lasts 69 s, long enough to count.
    EXPECT_EQ(e[1].startBeat, e[0].startBeat + 70);
    EXPECT_EQ(r.Statistics().st[0].depressionCount, 1);
}

TEST(StSeries, UnmarkedChannelsOfATwelveLeadRecordComeFromTheExtensionFile) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::path(::testing::TempDir()) / ("stebi_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Three beats; beat b's extension record is 2 - b, channel 5 holds level word 40 + b,
    // and the middle beat points past the file's records.
    os::ByteWriter w;
    w.U32(ebi::kMagic);
    w.U32(ebi::kVersion12Lead);
    w.U16(16);
    w.U16(0);
    w.U32(0);
    for (int rec = 0; rec < 2; ++rec)
        for (int slot = 0; slot < 12; ++slot) {
            // A slot takes 16 bytes, with the level word at offset 12. Only slot 5 gets a level;
            // the others hold 0xFFFF.
            w.Zeros(12);
            w.U16(static_cast<uint16_t>(slot == 5 ? 40 + rec : 0xFFFF));
            w.U16(0);
        }
    const fs::path ebiPath = dir / "r.ebi";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(ebiPath, std::ios::binary).write(reinterpret_cast<const char*>(w.Buffer().data()), static_cast<std::streamsize>(w.Size()));

    SyntheticBeats s;
    s.At(kN, 0).St(0x0010).Beat(kN, 1000).St(0x0020).Beat(kN, 1000).St(0x0030);
    // The records are assigned in reverse to show that the lookup follows extIndex and not the
    // beat's position: beat 0 reads record 1 (word 41) and beat 2 reads record 0 (word 40). Index
    // 7 lies beyond the two records, so beat 1 gets no level.
    s.Beats()[0].extIndex = 1;
    s.Beats()[1].extIndex = 7;
    s.Beats()[2].extIndex = 0;
    const auto bytes = s.Bytes();
    const fs::path ebtPath = dir / "r.ebt";
    std::ofstream(ebtPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(os::FromUtf8(ebtPath.string()), os::FromUtf8(ebiPath.string()), 2, 12, 200.0f));
    std::vector<uint8_t> marks(12, 0);
    marks[3] = 1;  // the first marked channel takes slot 0 of the table
    r.SetStChannels(marks);
    ASSERT_TRUE(r.BuildStSeries());
    EXPECT_NEAR(r.StSeries(3)[1], 0x20 * 10.0 / 4096, 1e-6);
    const auto& ch5 = r.StSeries(5);
    ASSERT_FALSE(ch5.empty());
    EXPECT_NEAR(ch5[0], 41 * 10.0 / 4096, 1e-6);
    EXPECT_EQ(ch5[1], kNoStLevel);
    EXPECT_NEAR(ch5[2], 40 * 10.0 / 4096, 1e-6);
    EXPECT_EQ(r.StSeries(6)[0], kNoStLevel);  // the file has no level there
    EXPECT_EQ(r.StSeries(0)[2], kNoStLevel);  // held by the file, without levels
    // Closed first so that the extension file is no longer open when its folder is removed.
    r.ExtReader().Close();
    fs::remove_all(dir);
}
