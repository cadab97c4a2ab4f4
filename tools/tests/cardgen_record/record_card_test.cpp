/*
 * Records synthetic ECGs onto a raw area card and compares what lies on the card with the ground
 * truth the recorder returns. The fixture prepares a sparse image with an information record,
 * RecordAreaCard or the command line writes to it, and the tests read the record back through
 * plexmod and the samples through SectorDecoder. The information record has to be there first,
 * since recording onto a card without one is refused.
 */
#include "cardgen/record_card.h"
#include "cardgen/record_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "card/card_area_reader.h"
#include "card/sector_decoder.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"

namespace {

namespace fs = std::filesystem;
namespace ci = plexmod::cardinfo;

class AreaCardRecording : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "cgcard_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        image_ = dir_ / "card.img";
        // A prepared raw card: sparse, with its information record in all copies.
        fd_ = ::open(image_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd_, 0);
        // Extends the empty file to 2,025,848,832 bytes without allocating them; the unwritten
        // parts read as zeros.
        ASSERT_EQ(::ftruncate(fd_, 0x78C00000), 0);
        uint8_t info[512] = {};
        // A recognisable value in a field the recording must not touch; the first test looks for
        // it again afterwards.
        os::StoreU32(info + ci::kCardValue, 0xFFFFFFFF);
        ASSERT_TRUE(plexmod::Bind<plexmod::ord::CardAreaWriteInfo>()(fd_, info, 0));
    }
    void TearDown() override {
        ::close(fd_);
        fs::remove_all(dir_);
    }
    fs::path dir_, image_;
    // Stays -1 if SetUp stops before the open, and close then merely fails with EBADF.
    int fd_ = -1;
};

TEST_F(AreaCardRecording, SectorsLandInTheWindowAndTheRecordSaysWhatWasRecorded) {
    cardgen::SyntheticEcg ecg = cardgen::RegularRhythm(6000, 200, 700, 3, false);
    ecg.eventTimesMs = {2500};
    cardgen::AreaRecordingOptions options;
    options.leadValue = 12;
    options.faults.badCheck = {3};
    options.motionFlag = true;
    const auto truth = cardgen::RecordAreaCard(image_, ecg, options);
    ASSERT_TRUE(truth);
    // 6000 ms at 200 Hz gives 1200 samples, and 1200 / 41 is 29.3, so a thirtieth, partly filled
    // sector is needed.
    ASSERT_EQ(truth->sectors, 30u);  // 1200 samples per channel, 41 per sector

    uint8_t info[512];
    ASSERT_TRUE(plexmod::Bind<plexmod::ord::CardAreaReadInfo>()(fd_, info, 0));
    EXPECT_EQ(os::LoadU32(info + ci::kRecordedLength), 30u);
    EXPECT_EQ(info[ci::kState], 1);
    EXPECT_EQ(os::LoadU16(info + ci::kSampleRate), 200);
    EXPECT_EQ(info[ci::kLeadValue], 12);
    EXPECT_EQ(info[ci::kRecorderType], '0');
    EXPECT_EQ(os::LoadU16(info + ci::kEventCount), 1);
    EXPECT_EQ(info[ci::kBatteryStart], ecg.startVoltage);
    EXPECT_EQ(os::LoadU32(info + ci::kRecordingFlags) & ci::kRecordingFlagMotion, ci::kRecordingFlagMotion);
    EXPECT_EQ(os::LoadU32(info + ci::kCardValue), 0xFFFFFFFFu);  // the rest is kept

    ChannelBufferSet buffers(8);
    CardReadingContext context;
    // 8 channels of 41 samples each make the 328.
    context.samplesPerSector = 328;
    SectorDecoder decoder(buffers, context);
    decoder.sideBytesOn = decoder.eventsOn = decoder.checkOn = true;
    // Reads through the descriptor opened in SetUp, so the recording has to go into the existing
    // file. A new file put at the same path would not show up here.
    ASSERT_EQ(::pread(fd_, buffers.ReadBuffer(), 30 * 512, card::kWholeCardWindowStart), 30 * 512);
    ASSERT_EQ(DecodeCardSectors(decoder, card::area_sector::AreaLayout::TwelveLead, buffers.ReadBuffer(), 30), 30u);
    // Each channel is compared over 30 * 41 = 1230 values although 1200 were recorded, so the
    // truth must also contain the 30 that fill up the last sector.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(std::vector<uint16_t>(buffers.Channel(ch), buffers.Channel(ch) + 30 * 41), truth->samples[ch]);
    // The one failure is sector 3, whose check was spoiled through badCheck. Its samples still
    // have to match, as the comparison above covers all 30 sectors.
    EXPECT_EQ(context.sectorsFailed, 1u);
    ASSERT_EQ(decoder.events.size(), 1u);
    EXPECT_EQ(decoder.events[0].sector, truth->eventSectors[0]);
}

TEST_F(AreaCardRecording, CommandLineRecordsAndWritesTheTruth) {
    const std::string image = image_.string(), truthFile = (dir_ / "t.truth").string();
    std::vector<std::string> args = {"record", "area", image, "--channels", "12", "--seconds", "6",
                                     "--events", "2500,4000", "--bad-check", "1", "--truth", truthFile};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must stay unchanged while the command
    // runs.
    for (auto& a : args) argv.push_back(a.data());
    ASSERT_EQ(cardgen::RunRecordCommand(static_cast<int>(argv.size()), argv.data()), 0);
    cardgen::GroundTruth truth;
    ASSERT_TRUE(cardgen::ReadGroundTruth(truthFile, truth));
    EXPECT_EQ(truth.sectors, 30u);
    EXPECT_EQ(truth.eventSectors.size(), 2u);
    EXPECT_EQ(truth.damagedSectors, std::vector<uint32_t>{1});

    // Three kinds of bad usage, each answered with 2: an unknown card kind, an option without its
    // value, and a list with an entry that is not a number.
    for (std::vector<std::string> bad : {std::vector<std::string>{"record", "tape", image},
                                         {"record", "area", image, "--channels"},
                                         {"record", "area", image, "--bad-check", "1,x"}}) {
        argv.clear();
        for (auto& a : bad) argv.push_back(a.data());
        EXPECT_EQ(cardgen::RunRecordCommand(static_cast<int>(argv.size()), argv.data()), 2) << bad.back();
    }
}

TEST_F(AreaCardRecording, RefusesACardWithoutItsRecord) {
    const fs::path blank = dir_ / "blank.img";
    { std::ofstream(blank) << ""; }
    // The grown file reads as zeros throughout, so it has the full card size but no information
    // record.
    fs::resize_file(blank, 0x78C00000);
    EXPECT_FALSE(cardgen::RecordAreaCard(blank, cardgen::RegularRhythm(1000, 200, 700, 0, false)));
}

}  // namespace
