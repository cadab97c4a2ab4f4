// A recording longer than a card with files holds is refused before anything is written, with
// the length that fits and the card that would hold it: the card holds that length and not a
// second more, and the card named has room for the whole recording.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cardgen/cardgen.h"
#include "cardgen/record_card.h"
#include "cardgen/record_command.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"
#include "os/fat16_volume.h"
#include "os/raw_device.h"

namespace {

namespace fs = std::filesystem;
namespace lf = plexmod::logfile;
namespace cec = plexmod::cec;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A card as `cardgen files` makes it, hooked up as the program leaves it: the log record of the
// next recording carries the record tag. A filler file takes all but a few hundred KiB of the
// smallest card, so that a recording fills it in a few hundred writes.
bool MakeHookedUpCard(const fs::path& image, uint32_t sampleBytes, bool filled) {
    cardgen::FileCardSpec spec;
    if (sampleBytes != 0) spec.sampleBytes = sampleBytes;
    if (filled) spec.files.emplace_back("FILLER.BIN", std::vector<uint8_t>(7900 * 1024, 0x5A));
    if (!cardgen::MakeFileCard(image, spec)) return false;
    auto volume = os::Fat16Volume::Open(os::RawDevice::Open(image.string(), true));
    if (!volume || !volume->LoadFat() || !volume->LoadRoot()) return false;
    uint8_t cecName[11], logName[11];
    if (!os::MakeShortName(cec::kFileName, cecName) || !os::MakeShortName(lf::kFileName, logName)) return false;
    const auto cecIndex = volume->Find(cecName);
    const auto logIndex = volume->Find(logName);
    uint8_t header[cec::kSize];
    if (!cecIndex || !logIndex || !volume->ReadFileAt(*cecIndex, 0, header, sizeof header)) return false;
    const uint64_t slot = os::LoadU32(header + cec::kCounter) & cec::kSlotMask;
    uint8_t tag[4];
    os::StoreU32(tag, lf::kRecordTag);
    return volume->WriteFileAt(*logIndex, slot * lf::kRecordSize + lf::kTag, tag, sizeof tag, false) &&
           volume->FlushFat() && volume->FlushRoot() && cardgen::FileCardHookedUp(image);
}

class CardRoom : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "cgroom_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    cardgen::SyntheticEcg Ecg(uint32_t seconds) const {
        return cardgen::RegularRhythm(seconds * 1000, GetParam(), 800, 0, false);
    }
    fs::path dir_;
};

// 200 Hz, the recorder's rate, and 50 Hz, at which the motion file takes a larger share.
INSTANTIATE_TEST_SUITE_P(Rates, CardRoom, ::testing::Values(200u, 50u));

TEST_P(CardRoom, ALongerRecordingIsRefusedWithTheLengthThatFitsAndTheCardThatHoldsIt) {
    const fs::path small = dir_ / "small.img";
    ASSERT_TRUE(MakeHookedUpCard(small, 0, true));
    const std::string before = ReadAll(small);
    // The hookup's 24 hours.
    const uint32_t asked = 86400;
    std::vector<std::string> args = {"record", "files", small.string(), "--seconds", std::to_string(asked),
                                     "--rate", std::to_string(GetParam()), "--truth", (dir_ / "truth").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cardgen::RunRecordCommand(static_cast<int>(argv.size()), argv.data()), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadAll(small), before) << "a refused card is left as it was";
    std::smatch room, bytes;
    ASSERT_TRUE(std::regex_search(said, room, std::regex(R"(has room for [0-9hmins ]+ \(([0-9]+) s\))"))) << said;
    ASSERT_TRUE(std::regex_search(said, bytes, std::regex(R"(cardgen files \S+ --sample-bytes ([0-9]+))"))) << said;
    const uint32_t fits = static_cast<uint32_t>(std::stoul(room[1]));
    ASSERT_GT(fits, 10u) << said;

    // The card holds the length it names, and not a second more.
    for (const uint32_t seconds : {fits, fits + 1}) {
        const fs::path card = dir_ / "card.img";
        ASSERT_TRUE(MakeHookedUpCard(card, 0, true));
        EXPECT_EQ(cardgen::RecordFileCard(card, Ecg(seconds)).has_value(), seconds == fits) << seconds << " s";
    }

    // The card it names has room for the whole recording (as the recordings above show that
    // room to be true).
    const fs::path large = dir_ / "large.img";
    ASSERT_TRUE(MakeHookedUpCard(large, static_cast<uint32_t>(std::stoul(bytes[1])), false));
    EXPECT_GE(cardgen::FileCardRoomSeconds(large, Ecg(asked)).value_or(0), asked);
}

// The README's card steps give these figures for three channels at 200 Hz: what the default
// card holds, and the cards for the hookup's 24 and 48 hours.
TEST(CardRoomOfTheReadme, TheDefaultCardAndTheCardsForADayAndTwo) {
    std::string tmpl = (fs::path(::testing::TempDir()) / "cgreadme_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl, image = dir / "card.img";
    ASSERT_TRUE(MakeHookedUpCard(image, 0, false));
    // 1 h 44 min
    EXPECT_EQ(cardgen::FileCardRoomSeconds(image, cardgen::RegularRhythm(1000, 200, 800, 0, false)), 6282u);
    for (const auto& [seconds, bytes] : {std::pair{86400, "104857600"}, std::pair{172800, "208666624"}}) {
        std::vector<std::string> args = {"record", "files", image.string(), "--seconds", std::to_string(seconds)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cardgen::RunRecordCommand(static_cast<int>(argv.size()), argv.data()), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("has room for 1 h 44 min 42 s (6282 s) of 3 channels at 200 Hz"), std::string::npos)
            << said;
        EXPECT_NE(said.find("--sample-bytes " + std::string(bytes) + ","), std::string::npos) << said;
    }
    fs::remove_all(dir);
}

}  // namespace
