// Cards that cardgen recorded, read in several parts: every part keeps the side files of its
// own stretch of the recording (events, motion, status bytes, pace marks), however the
// conversions that write them are ordered against the parts' reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "acquisition_test_support.h"
#include "card/acquisition_engine.h"
#include "card/card_area_reader.h"
#include "card/card_file_reader.h"
#include "card/card_file_source.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using acqtest::PrepareCard;
using acqtest::Read;
using acqtest::ReadAll;
using acqtest::RecordingReport;
using acqtest::TempFolder;

// The entry times of a ".pef" (milliseconds from its part's start); empty when there is none.
std::vector<uint32_t> PefTimes(const fs::path& p) {
    // The 32-byte header holds the entry count as 16 bits at offset 8, and 12-byte entries follow,
    // each starting with its 32-bit time.
    const auto bytes = ReadAll(p);
    std::vector<uint32_t> times;
    if (bytes.size() < 32) return times;
    const uint16_t n = os::LoadU16(bytes.data() + 8);
    EXPECT_EQ(bytes.size(), 32u + 12u * n) << p;
    // The size check above doesn't end the function, so the loop has its own bound: a count larger
    // than the file can hold yields fewer times, not a read past the end.
    for (size_t i = 0; i < n && 32 + 12 * i + 4 <= bytes.size(); ++i) times.push_back(os::LoadU32(bytes.data() + 32 + 12 * i));
    return times;
}

// The magnitude values of a ".acc".
std::vector<uint16_t> AccValues(const fs::path& p) {
    // The header is 64 bytes with a 32-bit value count at offset 8. A file that holds fewer values
    // than it claims gives a shorter vector, which then fails the caller's comparison.
    const auto bytes = ReadAll(p);
    std::vector<uint16_t> values;
    if (bytes.size() < 64) return values;
    const uint32_t n = os::LoadU32(bytes.data() + 8);
    for (size_t i = 0; i < n && 64 + 2 * i + 2 <= bytes.size(); ++i) values.push_back(os::LoadU16(bytes.data() + 64 + 2 * i));
    return values;
}

// The bytes after a ".beq" header, as many as the header says.
std::vector<uint8_t> BeqBytes(const fs::path& p) {
    const auto bytes = ReadAll(p);
    if (bytes.size() < 64) return {};
    // Offset 12 holds the number of bytes after the header. A mismatch is reported, but everything
    // up to the file's end is still returned.
    EXPECT_EQ(bytes.size(), 64u + os::LoadU32(bytes.data() + 12)) << p;
    return {bytes.begin() + 64, bytes.end()};
}

// Names the parts P0, P1 and so on, the names the tests build their paths from. The index is a
// single character, so the names stay digits for at most ten parts.
std::vector<AcquisitionPart> PartsOf(const ReadingPlan& plan, const std::u16string& folder) {
    std::vector<AcquisitionPart> parts;
    for (uint32_t i = 0; i < plan.split.partCount; ++i) parts.push_back({u"P" + std::u16string(1, char16_t(u'0' + i)), folder, 0});
    return parts;
}

// Reads the same card once as a single part and then cut into four and two parts. Events and
// status bytes are compared with what the recorder reported, motion with slices of the single-part
// reading.
TEST(PartSideFiles, ACardWithFilesKeepsEveryPartsEventsAndMotion) {
    cardtest::CardDrives drives;
    cardgen::FileCardSpec spec;
    spec.sampleBytes = 256 * 1024;
    const fs::path image = drives.AddFileCard('E', spec);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    ASSERT_NO_FATAL_FAILURE(PrepareCard());
    // 172 sectors of 85 frames at 200 Hz (425 ms each): four parts of 43 sectors, or two of 86.
    auto ecg = cardgen::RegularRhythm(172 * 425, 200, 800, 4, true);
    ecg.eventTimesMs = {5000, 12000, 20000, 30000, 40000, 50000, 60000, 70000};
    cardgen::FileRecordingOptions options;
    options.motionBeq = true;
    const auto rec = cardgen::RecordFileCard(image, ecg, options);
    ASSERT_TRUE(rec);
    // The expected part boundaries below all rest on this length: 172 sectors of 425 ms are 73100
    // ms.
    ASSERT_EQ(rec->recordedSectors, 172u);

    CardRecord log{};
    CardDriveFileSource cardFiles(u'E');
    // With partHours 0 the plan input stays as RecordedCardJob filled it and the one part is
    // called ONE; otherwise the plan decides how many parts there are. The checks in here are
    // EXPECT, since gtest's fatal assertions need a function returning void.
    auto read = [&](float partHours, const fs::path& out) {
        FileAcquisitionJob job;
        ReadingPlanInput in;
        EXPECT_NO_FATAL_FAILURE(acqtest::RecordedCardJob(rec->seed, 3, cardFiles, log, job, in));
        if (partHours > 0) {
            in.hoursToRead = -1;
            in.defaultPartHours = partHours;
        }
        job.plan = PlanReading(in);
        job.parts = partHours > 0 ? PartsOf(job.plan, FromPath(out) + u"/") : std::vector<AcquisitionPart>{{u"ONE", FromPath(out) + u"/", 0}};
        auto reader = CardFileReader::Open(u'E', "HMHLTR01.SMP");
        EXPECT_TRUE(reader);
        CardFileSectorSource source(std::move(reader));
        RecordingReport report;
        const auto outcome = Read(job, source, report);
        EXPECT_EQ(outcome.resultCode, kAcqStored);
        return job;
    };
    // The motion of the whole recording, read as one part, is what the parts cut up.
    TempFolder whole;
    read(0, whole.path);
    const auto motion = AccValues(whole.path / "ONE.acc");
    // 73100 ms at 40 ms a value is about 1827 values. The lower limit also keeps the start of
    // every slice taken below inside the vector, the furthest being 54825 / 40 = 1370.
    ASSERT_GT(motion.size(), 1800u);

    // The hours don't fall on a sector boundary: 0.005 h is 18 s, or 42.4 sectors, and the part is
    // expected to have 43. Likewise 0.0101 h is 85.6 sectors, expected as 86.
    const struct {
        float hours;
        uint32_t parts, sectorsPerPart;
    } cases[] = {{0.005f, 4, 43}, {0.0101f, 2, 86}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        TempFolder dir;
        const auto job = read(c.hours, dir.path);
        ASSERT_EQ(job.parts.size(), c.parts);
        ASSERT_EQ(job.plan.split.sectorsPerPart, c.sectorsPerPart);
        const uint32_t lengthMs = c.sectorsPerPart * 425;
        constexpr uint32_t kMotionMs = 40, kMotionSectorMs = 4480;  // 25 Hz, 112 values a sector
        for (uint32_t j = 0; j < c.parts; ++j) {
            SCOPED_TRACE(j);
            const fs::path base = dir.path / ("P" + std::to_string(j));
            // Events in (start, end] of the part, timed from its start; the first part from 0.
            std::vector<uint32_t> events;
            // With four parts of 18275 ms, the event at 20000 falls into the second and is
            // expected at 1725. One exactly on a boundary would belong to the part that ends
            // there.
            for (uint32_t t : rec->samples.eventTimesMs)
                if ((j == 0 || t > j * lengthMs) && t <= (j + 1) * lengthMs) events.push_back(t - j * lengthMs);
            // Two or four events a part, so that a missing ".pef", which reads as an empty list,
            // can't pass as a match.
            ASSERT_EQ(events.size(), 8u / c.parts);
            EXPECT_EQ(PefTimes(base.string() + ".pef"), events);
            // The motion values whose time falls into the part, and the status bytes of its
            // motion sectors.
            const size_t from = size_t{j} * lengthMs / kMotionMs, to = size_t{j + 1} * lengthMs / kMotionMs;
            // Division rounds down, so neighbouring parts share no value and leave none out: of
            // four parts the first takes values 0 to 455, the second 456 to 912. The last end is
            // capped at what the whole reading gave.
            EXPECT_EQ(AccValues(base.string() + ".acc"),
                      std::vector<uint16_t>(motion.begin() + from, motion.begin() + std::min(to, motion.size())));
            // One status byte stands for 112 values of 40 ms, or 4480 ms. Four parts start at
            // bytes 0, 4, 8 and 12, and the last ends before byte 16.
            const size_t b0 = size_t{j} * lengthMs / kMotionSectorMs, b1 = size_t{j + 1} * lengthMs / kMotionSectorMs;
            EXPECT_EQ(BeqBytes(base.string() + ".beq"),
                      std::vector<uint8_t>(rec->motion.sideBytes.begin() + b0, rec->motion.sideBytes.begin() + b1));
            EXPECT_FALSE(ReadAll(base.string() + ".pac").empty());
        }
    }
}

// Here the status bytes come one per ECG sector, and events are known only by their sector, so
// both are cut at sector numbers, not at times.
TEST(PartSideFiles, AnAreaCardKeepsEveryPartsEventsAndStatusBytes) {
    cardtest::CardDrives drives;
    const fs::path image = drives.AddAreaCard('E', cardgen::CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    ASSERT_NO_FATAL_FAILURE(PrepareCard());
    // 160 sectors of 110 frames at 200 Hz (550 ms each): four parts of 40 sectors, or two of 80.
    auto ecg = cardgen::RegularRhythm(160 * 550, 200, 800, 4, true);
    ecg.eventTimesMs = {5000, 15000, 25000, 35000, 50000, 60000, 70000, 80000};
    cardgen::AreaRecordingOptions options;
    options.motionFlag = true;
    const auto truth = cardgen::RecordAreaCard(image, ecg, options);
    ASSERT_TRUE(truth);
    ASSERT_EQ(truth->sectors, 160u);
    ASSERT_EQ(truth->eventSectors.size(), 8u);

    // As above, the part lengths come out as whole sectors: 0.006 h is 39.3 sectors of 550 ms,
    // expected as 40, and 0.0121 h is 79.2, expected as 80.
    const struct {
        float hours;
        uint32_t parts, sectorsPerPart;
    } cases[] = {{0.006f, 4, 40}, {0.0121f, 2, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CardRecord info{};
        ASSERT_TRUE(session.CopyCardInfoRecord(info.data()));
        CHCDACardReader reader;
        ASSERT_TRUE(AttachCardReader(reader, session));
        TempFolder dir;
        AreaAcquisitionJob job;
        job.paceMarks = true;
        job.motionData = true;
        // The job is given info's own buffer, so info has to outlive the reading.
        job.cardInfo = info.data();
        ReadingPlanInput in;
        in.hoursToRead = -1;
        in.defaultPartHours = c.hours;
        in.recordedSectors = session.GetRecordedLength();
        job.plan = PlanReading(in);
        job.parts = PartsOf(job.plan, dir.Prefix());
        ASSERT_EQ(job.parts.size(), c.parts);
        ASSERT_EQ(job.plan.split.sectorsPerPart, c.sectorsPerPart);
        CFileSectorSource source(reader);
        RecordingReport report;
        ASSERT_EQ(Read(job, source, report).resultCode, kAcqStored);
        for (uint32_t j = 0; j < c.parts; ++j) {
            SCOPED_TRACE(j);
            const fs::path base = dir.path / ("P" + std::to_string(j));
            const uint32_t first = j * c.sectorsPerPart, end = first + c.sectorsPerPart;
            std::vector<uint32_t> events;
            // An event's expected time is the start of its sector within the part: sector 45 lies
            // in the second of four parts and gives (45 - 40) * 550 = 2750 ms. Unlike on the file
            // card, a part's first sector belongs to it and its end does not.
            for (uint32_t s : truth->eventSectors)
                if (s >= first && s < end) events.push_back((s - first) * 550);
            ASSERT_EQ(events.size(), 8u / c.parts);
            EXPECT_EQ(PefTimes(base.string() + ".pef"), events);
            EXPECT_EQ(BeqBytes(base.string() + ".beq"),
                      std::vector<uint8_t>(truth->sideBytes.begin() + first, truth->sideBytes.begin() + end));
            // The pace marks are only checked to be there; their content isn't compared.
            EXPECT_FALSE(ReadAll(base.string() + ".pac").empty());
        }
    }
}

}  // namespace
