// A recorder card whose sample file holds sectors with broken check words, read through the
// built program. A reading with some broken sectors keeps going and stores them as silence;
// one where most sectors are broken still stores what it could, but the card is left as the
// recorder left it, so that it can be read again, even when the settings ask for a hookup
// after every acquisition.
#include "card_fixture.h"
#include "road_fixture.h"

namespace road {
namespace {

// Five minutes of three channels: 706 sectors of 85 frames on the card.
constexpr uint32_t kRecordingMs = 5 * 60 * 1000;
constexpr uint32_t kSectors = 706;
// "MiscFlag": a hookup of the same card follows every completed acquisition.
constexpr uint32_t kHookupAfterAcquisition = 0x100;
constexpr int kHookupDialog = 197;
// The debug log names at most this many broken sectors in one reading.
constexpr size_t kCheckLinesAtMost = 99;

class BrokenSectors : public MainRoad {
protected:
    // The card as an initialisation leaves it (no hookup through the program, so the
    // operation log shows only the reading), then recorded with the `broken` sectors' check
    // words damaged.
    void Record(const std::vector<uint32_t>& broken) {
        ASSERT_NO_FATAL_FAILURE(InitialiseCard());
        cardgen::FileRecordingOptions options;
        options.faults.badCheck = broken;
        recording_ = cardgen::RecordFileCard(card_, cardgen::RegularRhythm(kRecordingMs, 200, 800, 0, false), options);
        ASSERT_TRUE(recording_);
        ASSERT_EQ(recording_->recordedSectors, kSectors);
        ASSERT_EQ(recording_->samples.damagedSectors.size(), broken.size());
    }

    void SetMiscFlagBits(uint32_t bits) {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        settings.other.miscFlag |= bits;
        // As in the fixture: the program takes the user's language.
        settings.languageName.clear();
        ASSERT_TRUE(WriteConfigXml(settings));
    }

    // Login, then the acquisition without filters, so the record holds the card's samples as
    // they are; `after` answers what follows the reading.
    void Acquire(const std::vector<std::string>& after) {
        std::vector<std::string> steps = {
            "wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
            "wait-idle", "wait-frame", "wait-title , " + std::string(kAccount),
            "command 151", "wait-dialog 0", "select 5061 0", "select 1203 0", "shot 31-acquire-patient",
            "click 12324",
        };
        steps.insert(steps.end(), after.begin(), after.end());
        steps.push_back("close");
        Start(steps, "en_US.UTF-8");
    }

    // The texts of the boxes the steps waited for, in order.
    static std::vector<std::string> Boxes(const std::vector<std::string>& lines) {
        std::vector<std::string> texts;
        for (const auto& l : lines)
            if (l.rfind("ok wait-box", 0) == 0) texts.push_back(l.substr(l.find('\t') + 1));
        return texts;
    }

    // The positions the debug log names as broken, in the order written.
    std::vector<std::string> CheckErrorPositions() const {
        std::vector<std::string> at;
        const std::string log = os_testing::ReadWholeFile(program_ / "FileDbg.txt");
        const std::string mark = "Check Error!=0x";
        for (size_t p = log.find(mark); p != std::string::npos; p = log.find(mark, p + 1)) {
            const size_t from = p + mark.size();
            at.push_back(log.substr(from, log.find_first_of("\r\n", from) - from));
        }
        return at;
    }

    std::string KernelLine(const std::string& record, size_t broken) const {
        return "ReadCardData:" + record + " : Detect Card Check Error!Check Error Sector Count=" +
               std::to_string(broken) + ",Total Sector=" + std::to_string(kSectors) + "!";
    }

    std::optional<cardgen::FileCardRecording> recording_;
};

std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%X", v);
    return s;
}

// Every fifth sector broken: too few for a warning. The reading goes on past each one, the
// record holds silence in its place, the debug log names the first 99, and the hookup the
// settings ask for follows.
TEST_F(BrokenSectors, SomeBrokenSectorsAreReadAsSilence) {
    std::vector<uint32_t> broken;
    for (uint32_t s = 2; s < kSectors; s += 5) broken.push_back(s);
    ASSERT_GT(broken.size(), kCheckLinesAtMost);
    ASSERT_NO_FATAL_FAILURE(SetMiscFlagBits(kHookupAfterAcquisition));
    ASSERT_NO_FATAL_FAILURE(Record(broken));
    Acquire({"wait-box", "shot 32-acquired", "click 1",
             // The hookup the settings ask for; left without a change.
             "wait-dialog " + std::to_string(kHookupDialog), "shot 33-hookup-follows", "click 1162", "wait-idle"});
    const auto lines = Finish(std::chrono::seconds(120));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_EQ(Boxes(lines), std::vector<std::string>{"Data acquisition succeeded!"});

    const fs::path records = program_ / "HRDATA";
    const std::string name = OnlyRecord(records);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"1"});
    {
        // Every frame of the card, the broken sectors' as zeros.
        const auto& samples = recording_->samples.samples;
        std::vector<uint16_t> want(samples[0].size() * samples.size());
        for (size_t f = 0; f < samples[0].size(); ++f)
            for (size_t ch = 0; ch < samples.size(); ++ch) want[f * samples.size() + ch] = samples[ch][f];
        const std::string dat = os_testing::ReadWholeFile(records / (name + ".dat"));
        ASSERT_EQ(dat.size(), want.size() * 2);
        EXPECT_EQ(std::memcmp(dat.data(), want.data(), dat.size()), 0) << "the samples differ from the recording";
    }

    // The first 99 broken sectors by their byte positions in the sample file.
    std::vector<std::string> named;
    for (size_t i = 0; i < kCheckLinesAtMost; ++i) named.push_back(Hex(broken[i] * 512));
    EXPECT_EQ(CheckErrorPositions(), named);
    const std::string kernel = ReadLog(program_ / "KernelError.log");
    EXPECT_NE(kernel.find(KernelLine(name, broken.size())), std::string::npos) << kernel;

    // Read, and not hooked up: the dialog was left with Cancel.
    const CardView seen = ReadCard(program_ / "DriveMap.txt", u'G');
    ASSERT_TRUE(seen.detected);
    EXPECT_EQ(seen.state, 2);
    EXPECT_EQ(OperationLog(), (std::vector<int>{kEventLogin, kEventAcquire, kEventExit}));
}

// Most sectors broken: the record is stored with the warning, and the hookup the settings ask
// for is left out with a word why, so the card keeps the recording to be read again.
TEST_F(BrokenSectors, MostBrokenLeaveTheCardUnreadAndNotHookedUp) {
    std::vector<uint32_t> broken;
    for (uint32_t s = 50; s < 650; ++s) broken.push_back(s);
    ASSERT_NO_FATAL_FAILURE(SetMiscFlagBits(kHookupAfterAcquisition));
    ASSERT_NO_FATAL_FAILURE(Record(broken));
    const std::string cardBefore = os_testing::ReadWholeFile(card_);
    ASSERT_FALSE(cardBefore.empty());
    Acquire({"wait-box", "shot 34-many-broken", "layout 34-many-broken", "click 1", "wait-box", "shot 35-no-hookup",
             "layout 35-no-hookup", "click 1", "wait-idle"});
    const auto lines = Finish(std::chrono::seconds(120));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    // Both boxes show their whole texts.
    std::printf("%s", LayoutTable(lines, "English", {"34-many-broken", "35-no-hookup"}).c_str());
    const auto boxes = Boxes(lines);
    ASSERT_EQ(boxes.size(), 2u) << Join(lines);
    EXPECT_NE(boxes[0].find("Many data check failures were detected"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("The card was not hooked up or initialised automatically"), std::string::npos) << boxes[1];
    for (const auto& l : lines) EXPECT_NE(l, "ok wait-dialog " + std::to_string(kHookupDialog));

    const fs::path records = program_ / "HRDATA";
    const std::string name = OnlyRecord(records);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"1"});
    EXPECT_EQ(CheckErrorPositions().size(), kCheckLinesAtMost);
    const std::string kernel = ReadLog(program_ / "KernelError.log");
    EXPECT_NE(kernel.find(KernelLine(name, broken.size())), std::string::npos) << kernel;

    // Nothing touched the card: still recorded and unread, byte for byte.
    const CardView seen = ReadCard(program_ / "DriveMap.txt", u'G');
    ASSERT_TRUE(seen.detected);
    EXPECT_EQ(seen.state, 1);
    EXPECT_TRUE(os_testing::ReadWholeFile(card_) == cardBefore) << "the card image changed";
    EXPECT_EQ(ReadLog(program_ / "EvtLog.log").find("HookupCard"), std::string::npos);
    EXPECT_EQ(OperationLog(), (std::vector<int>{kEventLogin, kEventAcquire, kEventExit}));
}

}  // namespace
}  // namespace road
