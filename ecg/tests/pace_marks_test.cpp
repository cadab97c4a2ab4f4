#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "synthetic_beats.h"

using namespace beatcode;
namespace fs = std::filesystem;

namespace {

class PaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("pac_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Spike positions in samples, written as a fresh ".pac".
    std::u16string Spikes(const std::vector<int32_t>& positions, size_t extraBytes = 0) {
        os::ByteWriter w;
        for (int32_t p : positions) {
            w.I32(p);
            w.U32(0);
        }
        w.Zeros(extraBytes);
        const auto path = dir_ / "r.pac";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.Buffer().data()), static_cast<std::streamsize>(w.Size()));
        return os::FromUtf8(path.string());
    }
    fs::path dir_;
};

}  // namespace

TEST_F(PaceTest, FileReadsWholeRecordsAndSavesOnlyAfterAnalysis) {
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadPaceMarkFile(Spikes({100, 300}, 4), 0));
    EXPECT_EQ(r.PaceMarks().size(), 2u);
    EXPECT_FALSE(r.SavePaceMarkFile());  // nothing analysed
    EXPECT_FALSE(r.LoadPaceMarkFile(os::FromUtf8((dir_ / "none.pac").string()), 0));
    EXPECT_TRUE(r.PaceMarks().empty());
}

TEST_F(PaceTest, SpikesAreClassifiedByTheirDelayToThePacedBeat) {
    // 200 Hz: 5 ms per sample. Beats one second apart: an "N" to start, then paced beats.
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kP, 5, 1000).Beat(kN, 1000);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    const auto path = Spikes({
        200 - 20,   // 100 ms before beat 1: ventricular
        300,        // half way between beats 1 and 2: the later one, 500 ms: outside
        400 - 40,   // 200 ms before beat 2: atrial
        600 - 80,   // 400 ms before beat 3: outside both windows
        800 - 40,   // atrial, then
        800 - 20,   // ventricular on the same beat: a pair
        1200 - 20,  // nearest beat is an "N"
    });
    ASSERT_TRUE(r.LoadPaceMarkFile(path, 1));
    const auto& m = r.PaceMarks();
    const uint8_t flags[] = {1, 0, 2, 0, 6, 5, 64};
    ASSERT_EQ(m.size(), 7u);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i].flags, flags[i]) << i;
    EXPECT_EQ(m[0].delay, 100);
    EXPECT_EQ(m[1].beatByte, 2);
    EXPECT_EQ(m[1].delay, 500);
    EXPECT_EQ(m[6].delay, 0);
    EXPECT_TRUE(r.PaceMarksChanged());
    ASSERT_TRUE(r.SavePaceMarkFile());
    std::ifstream in(dir_ / "r.pac", std::ios::binary);
    std::vector<uint8_t> saved{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(saved.size(), 7u * 8);
    EXPECT_EQ(saved[6], 1);
    EXPECT_EQ(os::LoadU16(saved.data() + 4), 100);
}

TEST_F(PaceTest, WindowsAreLearnedFromTheRecording) {
    SyntheticBeats s;
    s.At(kN, 0).Rhythm(kP, 150, 1000);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    std::vector<int32_t> spikes;
    for (int b = 1; b <= 150; ++b) {
        spikes.push_back(200 * b - 40);  // 200 ms before the beat
        spikes.push_back(200 * b - 8);   // 40 ms before
    }
    ASSERT_TRUE(r.LoadPaceMarkFile(Spikes(spikes), 1));
    EXPECT_EQ(r.GetPaceWindows().ventricularLower, -60);
    EXPECT_EQ(r.GetPaceWindows().ventricularUpper, 120);
    EXPECT_EQ(r.GetPaceWindows().atrialUpper, 300);
    EXPECT_EQ(r.PaceMarks()[0].flags, 6);  // atrial and ventricular of one beat
    EXPECT_EQ(r.PaceMarks()[1].flags, 5);
}

TEST_F(PaceTest, TableOfOnlyUnreadableBeats) {
    SyntheticBeats s;
    s.Rhythm(kU, 4, 1000);
    CECGBeatInfoReader r;
    s.LoadInto(r);
    ASSERT_TRUE(r.LoadPaceMarkFile(Spikes({10, 500}), 1));
    for (const auto& m : r.PaceMarks()) {
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.delay, 0);
    }
}
