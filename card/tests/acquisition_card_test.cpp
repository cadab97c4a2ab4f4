// The engine on a real card path: an area card image (and, as root, the same image behind a
// loop device) read through the session's sample window, then made into a record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "card/acquisition_engine.h"
#include "card/acquisition_records.h"
#include "card/card_area_reader.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "records/db/holter_record_manager.h"
#include "records/record_info.h"

namespace {

namespace fs = std::filesystem;
using cardtest::Backing;
using namespace card;

// Answers no to keeping data after a read error, so an incomplete read cannot pass as a stored
// record here.
struct NullReport : IAcquisitionReport {
    void OnProgress(float) override {}
    void OnReadingFinished() override {}
    bool AskKeepAfterReadError() override { return false; }
    void OnEnd(int c) override { code = c; }
    int code = -100;
};

class AreaCardAcquisition : public ::testing::TestWithParam<Backing> {};

// Follows one recording through the whole chain: written to a card image, detected and read by a
// session, compared with the generated samples, then completed as a record with the card marked as
// read.
TEST_P(AreaCardAcquisition, ReadsTheWindowIntoARecordAndMarksTheCardLast) {
    if (GetParam() != Backing::File && !cardtest::LoopUnavailableReason().empty())
        GTEST_SKIP() << "loop-device variant skipped: " << cardtest::LoopUnavailableReason();
    cardtest::CardDrives drives;
    // Behind a loop device the recorder's writes to the image are what the device reads.
    const fs::path image = drives.AddAreaCard('E', cardgen::CardKind::RawArea, {}, GetParam());
    ASSERT_FALSE(image.empty());
    // The length is chosen to fill exactly 3000 sectors: 110 samples per channel and sector at 5
    // ms each give 1,650,000 ms, or 330,000 samples per channel.
    const auto ecg = cardgen::RegularRhythm(3000 * 110 * 5, 200, 800, 4, false);
    const auto truth = cardgen::RecordAreaCard(image, ecg);
    ASSERT_TRUE(truth);
    ASSERT_EQ(truth->sectors, 3000u);
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CHCDACardReader reader;
    ASSERT_TRUE(AttachCardReader(reader, session));

    const fs::path out = drives.dir() / "records";
    fs::create_directories(out);
    AreaAcquisitionJob job;
    ReadingPlanInput in;
    // The length comes from the session's view of the card and not from the generator, so the plan
    // depends on what was really recorded there.
    in.recordedSectors = session.GetRecordedLength();
    job.plan = PlanReading(in);
    job.parts = {{u"REC", FromPath(out) + u"/", 0}};
    CFileSectorSource source(reader);
    NullReport report;
    ReadStateWord word;
    CardReadingContext context;
    AcquisitionOutcome outcome;
    RunAreaAcquisition(job, source, report, word, context, outcome);
    ASSERT_EQ(outcome.resultCode, kAcqStored);
    ASSERT_EQ(outcome.parts.at(0).samplesPerChannel, 330'000u);
    std::ifstream f(out / "REC.dat", std::ios::binary);
    std::vector<uint8_t> dat{std::istreambuf_iterator<char>(f), {}};
    // A frame is three channels of two bytes, hence 6 bytes and 1,980,000 in all.
    ASSERT_EQ(dat.size(), 330'000u * 6);
    // The file stores the channels interleaved, so the expected samples are put in the same order:
    // all the channels of one moment, then the next moment.
    std::vector<uint16_t> want;
    for (size_t t = 0; t < 330'000; ++t)
        for (const auto& ch : truth->samples) want.push_back(ch[t]);
    EXPECT_EQ(std::memcmp(dat.data(), want.data(), dat.size()), 0);

    RecordInfo record;
    record.Reset(nullptr, 3, 0);
    record.signal.sampleCount = 330'000;
    CHolterRecordManager list;
    CompletionRequest req;
    req.record = &record;
    req.folder = FromPath(out) + u"/";
    req.parts = outcome.parts;
    // Marking goes through the session that read the card; cardMarked below shows that the
    // callback was used and succeeded.
    req.markCardRead = [&] { return session.MarkRecordRead(); };
    const auto done = CompleteAcquisition(list, req);
    EXPECT_TRUE(done.saved);
    EXPECT_TRUE(done.cardMarked);
    EXPECT_TRUE(fs::exists(out / "REC.rif"));
}

// The plain file variant runs anywhere, while the loop variant is skipped with its reason where
// loop devices are unavailable.
INSTANTIATE_TEST_SUITE_P(Backings, AreaCardAcquisition, ::testing::Values(Backing::File, Backing::Loop));

}  // namespace
