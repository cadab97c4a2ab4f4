/*
 * Records synthetic ECGs into the files of a FAT16 card and checks the result with tools
 * independent of the recorder: mkfs.fat and mtools prepare the volume and copy files in and out,
 * and DecodeSmpSector turns the sample file back into channels. The control header written in
 * SetUp ties the files together, as its counter picks the LOG record and its record count becomes
 * the seed of the sector checks. RecordFileCard takes such a card as it is, while the command also
 * demands the record tag in that LOG record.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "card/smp_sector_decoder.h"
#include "cardgen/record_card.h"
#include "cardgen/record_command.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"

namespace {

namespace fs = std::filesystem;
namespace lf = plexmod::logfile;
namespace ss = card::smp_sector;

// True only for exit status 0, which also makes "command -v" a test for an installed tool. The
// output is dropped, so a failing step shows up just as a failed assertion.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A prepared card with files as mkfs.fat and mtools make it: control header naming slot 5
// and record count 0x0203, an empty LOG, a 64 KiB sample file.
class FileCardRecording : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves dir_ empty and the test body unrun, but TearDown still runs, hence
        // its check of dir_.
        if (!Shell("command -v mkfs.fat") || !Shell("command -v mcopy")) GTEST_SKIP() << "mkfs.fat or mtools missing";
        std::string tmpl = (fs::path(::testing::TempDir()) / "cgfile_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        image_ = dir_ / "card.img";
        // The size is in KiB, so this is an 8 MiB volume of 16384 sectors. With one sector per
        // cluster that gives enough clusters for FAT16.
        ASSERT_TRUE(Shell("mkfs.fat -F 16 -s 1 -n CARD -C " + image_.string() + " 8192"));
        std::vector<uint8_t> cec(512, 0), log(lf::kFileSize, 0), smp(64 * 1024, 0);
        os::StoreU32(cec.data() + plexmod::cec::kCounter, 5);
        os::StoreU16(cec.data() + plexmod::cec::kRecordCount, 0x0203);
        log[5 * 512 + lf::kFileFlags] = 0x40;  // a flag the recording leaves alone
        Put("HMHLTR01.CEC", cec);
        Put("HMHLTR01.LOG", log);
        Put("HMHLTR01.SMP", smp);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Goes through a temporary file because mcopy copies between files; -o overwrites an existing
    // one without asking. The stream is closed by the end of its statement, before mcopy reads the
    // file. A failed ASSERT_TRUE ends only Put, and the calling test goes on.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path f = dir_ / name;
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(Shell("mcopy -o -i " + image_.string() + " " + f.string() + " ::" + name));
        fs::remove(f);
    }
    // Returns an empty vector when the copy fails, which looks the same as an empty file; a size
    // check in the test tells either from real content.
    std::vector<uint8_t> Get(const std::string& name) {
        const fs::path f = dir_ / ("got_" + name);
        if (!Shell("mcopy -o -i " + image_.string() + " ::" + name + " " + f.string())) return {};
        std::ifstream in(f, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_, image_;
};

TEST_F(FileCardRecording, FilesAndLogRecordAsARecorderLeavesThem) {
    cardgen::SyntheticEcg ecg = cardgen::RegularRhythm(10000, 200, 750, 5, true);
    ecg.eventTimesMs = {3000, 7000};
    cardgen::FileRecordingOptions options;
    options.channels = 12;
    options.formatCode = 33;
    options.sectorBytes = true;
    const auto rec = cardgen::RecordFileCard(image_, ecg, options);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->seed, 0x0203);
    // 10 s at 200 Hz are 2000 frames, and 2000 / 39 is 51.3, so 52 sectors.
    EXPECT_EQ(rec->recordedSectors, 52u);  // 2000 frames of 39
    // Passes when fsck.fat accepts the volume or is not installed.
    ASSERT_TRUE(Shell("fsck.fat -n " + image_.string()) || !Shell("command -v fsck.fat"));

    const auto log = Get("HMHLTR01.LOG");
    ASSERT_EQ(log.size(), lf::kFileSize);
    const uint8_t* r = log.data() + 5 * 512;
    EXPECT_EQ(os::LoadU32(r + lf::kLength1), 52u);
    EXPECT_EQ(os::LoadU32(r + lf::kLength3), 52u);
    EXPECT_EQ(r[lf::kState], lf::kStateRecorded);
    EXPECT_EQ(os::LoadU16(r + lf::kSampleRate), 200);
    EXPECT_EQ(os::LoadU32(r + lf::kFormatCode), 33u);
    EXPECT_EQ(os::LoadU32(r + lf::kMotionSectors), rec->motion.sectors);
    EXPECT_EQ(os::LoadU16(r + lf::kMotionRate), 25);
    EXPECT_EQ(os::LoadU16(r + lf::kEventLimit), 2);
    // An exact comparison: 0x40 from SetUp has to survive, and no flag beyond the three named may
    // be added.
    EXPECT_EQ(os::LoadU32(r + lf::kFileFlags), 0x40u | lf::kFileFlagMotion | lf::kFileFlagSectorByte | lf::kFileFlagEvents);
    EXPECT_EQ(r[lf::kBatteryStart], ecg.startVoltage);

    // The sample file keeps its prepared size and decodes to the truth.
    auto smp = Get("HMHLTR01.SMP");
    ASSERT_EQ(smp.size(), 64u * 1024);
    CardReadingContext context;
    context.samplesPerSector = ss::kPacked12.samplesPerSector;
    // The checks are computed with the seed, so a decoder given another value could count intact
    // sectors as failed.
    context.sectorCheckSeed = rec->seed;
    std::vector<std::vector<uint16_t>> got(8, std::vector<uint16_t>(52 * 39));
    uint16_t* channels[8];
    for (int c = 0; c < 8; ++c) channels[c] = got[c].data();
    SmpErrorState errors;
    SmpSectorMarks marks;
    // Sector i supplies frames from i * 39 on. The last one, i = 51, starts at frame 1989 and byte
    // 26112 and ends at frame 2027, so 28 frames lie past the 2000 recorded and are compared as
    // well.
    for (uint32_t i = 0; i < 52; ++i)
        DecodeSmpSector(smp.data() + i * 512, ss::SmpLayout::Packed12, channels, i * 39, i * 512, context, errors, marks);
    EXPECT_EQ(got, rec->samples.samples);
    EXPECT_EQ(context.sectorsFailed, 0u);

    EXPECT_EQ(Get("HMHLTR01.XLD").size(), rec->motion.sectors * 512u);
    const auto usd = Get("HMMISC01.USD");
    ASSERT_EQ(usd.size(), 16u);
    EXPECT_EQ(os::LoadU32(usd.data()), rec->samples.eventSectors[0]);
}

TEST_F(FileCardRecording, SampleFileThatStopsShort) {
    cardgen::FileRecordingOptions options;
    // The two counts part here: recordedSectors keeps the full length of 24, while the samples and
    // the file end after 10 sectors. The file thus shrinks from its prepared 64 KiB to 5120 bytes.
    options.faults.stopAfter = 10;
    const auto rec = cardgen::RecordFileCard(image_, cardgen::RegularRhythm(10000, 200, 750, 0, false), options);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->recordedSectors, 24u);  // 2000 frames of 85
    EXPECT_EQ(rec->samples.sectors, 10u);
    EXPECT_EQ(Get("HMHLTR01.SMP").size(), 10u * 512);
}

// The command records only onto a card the program hooked up, as a recorder would: recorded
// before, the card reads back with a failed control header and no start time.
TEST_F(FileCardRecording, CommandWantsACardThatWasHookedUp) {
    std::string image = image_.string();
    std::vector<std::string> args = {"record", "files", image, "--seconds", "2"};
    // Builds argv afresh on each call, so the same arguments can be run before and after the card
    // is hooked up.
    auto run = [&] {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return cardgen::RunRecordCommand(static_cast<int>(argv.size()), argv.data());
    };
    const std::vector<uint8_t> before = Get("HMHLTR01.SMP");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(Get("HMHLTR01.SMP"), before) << "a refused card is left as it was";
    std::vector<uint8_t> log = Get("HMHLTR01.LOG");
    ASSERT_EQ(log.size(), lf::kFileSize);
    // The tag goes into record 5, the slot named by the counter in the control header. It is the
    // only change between the refused run and the accepted one.
    os::StoreU32(log.data() + 5 * lf::kRecordSize + lf::kTag, lf::kRecordTag);
    Put("HMHLTR01.LOG", log);
    EXPECT_TRUE(cardgen::FileCardHookedUp(image_));
    EXPECT_EQ(run(), 0);
}

TEST_F(FileCardRecording, RefusesAnUnpreparedVolume) {
    // The control header is gone while LOG and SMP remain, so neither the slot nor the seed can be
    // found.
    ASSERT_TRUE(Shell("mdel -i " + image_.string() + " ::HMHLTR01.CEC"));
    EXPECT_FALSE(cardgen::RecordFileCard(image_, cardgen::RegularRhythm(1000, 200, 750, 0, false)));
}

}  // namespace
