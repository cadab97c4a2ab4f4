/*
 * Tests the engine that turns area card sectors into record files, mostly by comparing those files
 * with the samples the card generator started from. The helpers build a recording of a given
 * number of sectors and a matching job, and a memory source stands in for the device. Later tests
 * fail chosen steps through the job's fault hook, drive the reading thread through its state word,
 * and carry a week-long card through planning, reading and completion. Each run writes into a
 * temporary folder, so an empty folder proves that no files were left behind.
 */
#include "card/acquisition_engine.h"

#include <gtest/gtest.h>

#include "acquisition_test_support.h"
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "card/acquisition_parts.h"
#include "card/acquisition_records.h"
#include "card/area_sector_format.h"
#include "cardgen/recording.h"
#include "core/checksum.h"
#include "dsp/engine.h"
#include "os/bytes.h"
#include "records/db/holter_record_manager.h"
#include "records/record_info.h"

namespace {

namespace fs = std::filesystem;
namespace as = card::area_sector;
using namespace card;

using acqtest::MemorySource;
using acqtest::Read;
using acqtest::ReadAll;
using acqtest::RecordingReport;
using acqtest::TempFolder;



// The lead value must have a layout, since the result of the lookup is dereferenced unchecked.
const as::AreaLayoutInfo& InfoFor(int lead) { return as::Info(*as::LayoutForLeadValue(lead)); }

// A recording of exactly `sectors` area sectors.
cardgen::EncodedSectors Record(int lead, uint32_t sectors, const cardgen::SectorFaults& faults = {}) {
    // One sample lasts 5 ms, so a three-lead sector of 110 samples per channel covers 550 ms and
    // 10,000 sectors take 5,500,000 ms.
    const uint32_t ms = sectors * InfoFor(lead).samplesPerChannel * 5;  // 200 Hz
    return cardgen::EncodeAreaRecording(cardgen::RegularRhythm(ms, 200, 800, 5, false), lead, faults);
}

// Builds a job with one part called REC. The plan is made from the layout of the lead value, so
// its channel count and samples per sector agree with what Record encodes.
AreaAcquisitionJob JobFor(int lead, uint64_t sectors, const std::u16string& folder, int hours = 24) {
    AreaAcquisitionJob job;
    job.leadValue = lead;
    ReadingPlanInput in;
    in.hoursToRead = hours;
    in.channels = InfoFor(lead).channels;
    in.samplesPerSector = InfoFor(lead).SamplesPerSector();
    in.recordedSectors = static_cast<int64_t>(sectors);
    job.plan = PlanReading(in);
    job.parts = {{u"REC", folder, 0}};
    return job;
}

// Puts the generated samples in the order of the .dat file, one value per channel for each moment.
// No channel may be shorter than the given number of frames.
std::vector<uint16_t> Interleaved(const cardgen::GroundTruth& truth, uint64_t frames) {
    std::vector<uint16_t> out;
    for (uint64_t t = 0; t < frames; ++t)
        for (const auto& ch : truth.samples) out.push_back(ch[t]);
    return out;
}

// The expected counts are 10,000 sectors times the samples per channel in one sector: 110 for
// three leads, 320 for one and 41 for twelve. The whole card is 5,120,000 bytes, a little under 5
// MiB.
TEST(AcquisitionEngine, AreaCardOracleForEveryLeadCount) {
    struct Case {
        int lead;
        uint64_t samples;
    } cases[] = {{3, 1'100'000}, {1, 3'200'000}, {12, 410'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        const auto rec = Record(c.lead, 10000);
        ASSERT_EQ(rec.truth.sectors, 10000u);
        TempFolder dir;
        MemorySource source(rec.bytes);
        RecordingReport report;
        const auto out = Read(JobFor(c.lead, 10000, dir.Prefix()), source, report);
        EXPECT_EQ(out.resultCode, kAcqStored);
        EXPECT_TRUE(out.success);
        ASSERT_EQ(out.parts.size(), 1u);
        EXPECT_EQ(out.parts[0].samplesPerChannel, c.samples);
        const auto dat = ReadAll(dir.path / "REC.dat");
        const uint32_t channels = InfoFor(c.lead).channels;
        ASSERT_EQ(dat.size(), c.samples * channels * 2);
        const auto want = Interleaved(rec.truth, c.samples);
        EXPECT_EQ(std::memcmp(dat.data(), want.data(), dat.size()), 0);
        const auto beq = ReadAll(dir.path / "REC.beq");
        // The .beq file has a 64-byte header and then one byte per sector, which must equal the
        // side bytes the generator put on the card.
        ASSERT_EQ(beq.size(), 64u + 10000);
        EXPECT_TRUE(std::equal(beq.begin() + 64, beq.end(), rec.truth.sideBytes.begin()));
        EXPECT_EQ(report.ends, std::vector<int>{kAcqStored});
        EXPECT_EQ(report.finished, 1);
        EXPECT_EQ(report.progress.back(), 100.0f);
        // Repeated values are allowed, but the progress may never go backwards.
        EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
        // 1 MiB device reads.
        EXPECT_EQ(source.reads, 5);
    }
}

// Filters carry state from sample to sample, so a block boundary must leave no trace in the
// output. None of the block sizes divides 7000 sectors evenly: 64 leaves a last read of 24, and
// both 1024 and 6144 leave 856.
TEST(AcquisitionEngine, OutputDoesNotDependOnTheReadSize) {
    const auto rec = Record(3, 7000);
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters);
        std::vector<std::vector<uint8_t>> dats;
        for (size_t block : {64, 1024, 6144}) {
            TempFolder dir;
            MemorySource source(rec.bytes);
            RecordingReport report;
            auto job = JobFor(3, 7000, dir.Prefix());
            job.blockSectors = block;
            job.notch = filters ? 1 : 0;
            job.baseline = filters;
            const auto out = Read(job, source, report);
            ASSERT_EQ(out.resultCode, kAcqStored);
            // The baseline filter keeps the length.
            EXPECT_EQ(out.parts[0].samplesPerChannel, 770'000u);
            // Of the three lowest record flags, the notch and the baseline filter together set
            // 0x5; without filters none of them may be set.
            EXPECT_EQ(out.recordFlagsSet & 0x7u, filters ? 0x5u : 0u);
            dats.push_back(ReadAll(dir.path / "REC.dat"));
            EXPECT_EQ(dats.back().size(), 770'000u * 3 * 2);
        }
        EXPECT_EQ(dats[0], dats[1]);
        EXPECT_EQ(dats[0], dats[2]);
    }
}

// A twelve-lead reading with the 50 Hz notch and the baseline filter writes the same bytes it
// always wrote, whichever processor-specific filter code runs and however the reads fall.
TEST(AcquisitionEngine, FilteredRecordIsTheSameOnEveryFilterPath) {
    const auto rec = Record(12, 2000);
    for (auto path : {dsp::KernelPath::kPlain, dsp::KernelPath::kSse2, dsp::KernelPath::kAvx2, dsp::KernelPath::kAvx512}) {
        const dsp::ScopedKernelPath forced(path);
        // A processor that lacks this instruction set cannot run the path, so it is passed over
        // and not counted as a failure.
        if (!forced.ok()) continue;
        // The larger block takes all 2000 sectors in one read. The smaller one needs six full
        // reads and a last one of 2 sectors, so filter state must survive the boundaries.
        for (size_t block : {size_t{6144}, size_t{333}}) {
            SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", block " << block);
            TempFolder dir;
            MemorySource source(rec.bytes);
            RecordingReport report;
            auto job = JobFor(12, 2000, dir.Prefix());
            job.blockSectors = block;
            job.notch = 1;
            job.baseline = true;
            ASSERT_EQ(Read(job, source, report).resultCode, kAcqStored);
            const auto dat = ReadAll(dir.path / "REC.dat");
            // 2000 sectors of 41 samples for 8 stored channels at two bytes make 1,312,000 bytes.
            ASSERT_EQ(dat.size(), 2000u * 41 * 8 * 2);
            // The checksum pins the filtered bytes themselves. A change to the filters or to the
            // generated rhythm alters it, so a new value is right only if the change in output was
            // intended.
            EXPECT_EQ(Crc32Update(0, dat.data(), dat.size()), 0x25D8824Du);
        }
    }
}

TEST(AcquisitionEngine, SampleCountEqualsDatSizeAcrossParts) {
    // By duration with 1-hour parts (the patient's part length): 3 lead, 330 per sector.
    struct Case {
        // An hour is 6546 sectors, since 6545 sectors of 550 ms stop at 3599.75 seconds. Two hours
        // and 400 sectors make three parts, but a single sector over the hour does not get a part
        // of its own.
        uint32_t sectors;
        uint32_t parts;
    } cases[] = {{6546 * 2, 2}, {6546 * 2 + 400, 3}, {6546 + 1, 1}, {100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        const auto rec = Record(3, c.sectors);
        TempFolder dir;
        AreaAcquisitionJob job;
        ReadingPlanInput in;
        // -1 selects reading by duration, which makes the plan use defaultPartHours for the length
        // of a part.
        in.hoursToRead = -1;
        in.defaultPartHours = 1;
        in.recordedSectors = c.sectors;
        job.plan = PlanReading(in);
        ASSERT_EQ(job.plan.split.partCount, c.parts);
        // The parts are named P0, P1 and so on, and there must be as many as the plan has split
        // the reading into.
        for (uint32_t i = 0; i < c.parts; ++i) job.parts.push_back({u"P" + std::u16string(1, u'0' + i), dir.Prefix(), 0});
        MemorySource source(rec.bytes);
        RecordingReport report;
        const auto out = Read(job, source, report);
        ASSERT_EQ(out.resultCode, kAcqStored);
        ASSERT_EQ(out.parts.size(), c.parts);
        uint64_t total = 0;
        for (const auto& p : out.parts) {
            // Checks the reported sample count against the file itself: three channels of two
            // bytes for each sample.
            EXPECT_EQ(fs::file_size(dir.path / (ToPath(p.name).string() + ".dat")), p.samplesPerChannel * 3 * 2);
            total += p.samplesPerChannel;
        }
        EXPECT_EQ(total, job.plan.samplesToImport);
        // Parts follow each other without a gap: the second part starts with the truth's
        // samples right after the first part's.
        if (c.parts > 1) {
            const auto dat = ReadAll(dir.path / "P1.dat");
            // The length of the first part is also the index in the truth of the first sample of
            // the second part, because the parts share one continuous recording.
            const uint64_t first = out.parts[0].samplesPerChannel;
            EXPECT_EQ(dat[0] | dat[1] << 8, rec.truth.samples[0][first]);
        }
    }
}

// Covers an unsupported lead value, a card without recorded sectors and a sampling rate of 0. Each
// must end with its own code, reported once, and without a file.
TEST(AcquisitionEngine, RefusedCardsWriteNothing) {
    TempFolder dir;
    const std::vector<uint8_t> none;
    struct Case {
        int lead;
        uint64_t sectors;
        uint32_t rate;
        int code;
    } cases[] = {{2, 100, 200, kAcqUnsupported}, {3, 0, 200, kAcqNoData}, {3, 100, 0, kAcqUnsupported}};
    for (const auto& c : cases) {
        // The job is built with lead 3 in place of 2, because JobFor needs a layout to plan with;
        // the refused value is put in afterwards.
        auto job = JobFor(c.lead == 2 ? 3 : c.lead, c.sectors, dir.Prefix());
        job.leadValue = c.lead;
        job.rate = c.rate;
        MemorySource source(none);
        RecordingReport report;
        const auto out = Read(job, source, report);
        EXPECT_EQ(out.resultCode, c.code);
        EXPECT_FALSE(out.success);
        EXPECT_EQ(report.ends, std::vector<int>{c.code});
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

TEST(AcquisitionEngine, ReadErrorAsksWhetherToKeepWhatWasRead) {
    const auto rec = Record(3, 5000);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TempFolder dir;
        MemorySource source(rec.bytes);
        // The limit is a byte offset of 2048 sectors, exactly 1 MiB. The first device read
        // therefore succeeds whole and the next one fails.
        source.FailFrom(2048 * 512);
        RecordingReport report;
        report.keep = keep;
        const auto out = Read(JobFor(3, 5000, dir.Prefix()), source, report);
        EXPECT_EQ(report.asked, 1);
        // Kept: the records are made (the card is to be read again); dropped: a read error.
        EXPECT_EQ(out.resultCode, keep ? kAcqStored : kAcqReadError);
        EXPECT_EQ(out.keptAfterReadError, keep);
        EXPECT_EQ(out.success, keep);
        if (keep) {
            ASSERT_EQ(out.parts.size(), 1u);
            // What remains is the first read: 2048 sectors times 110, or 225,280 samples per
            // channel.
            EXPECT_EQ(out.parts[0].samplesPerChannel, 2048u * 110);
            EXPECT_EQ(fs::file_size(dir.path / "REC.dat"), 2048u * 110 * 3 * 2);
        } else {
            EXPECT_TRUE(out.parts.empty());
            EXPECT_TRUE(fs::is_empty(dir.path));
        }
    }
}

// Two one-hour parts are read and the second one's pace file fails to save. The result is a
// failure, yet the finished first part stays listed with its files, while the files of the second
// are removed.
TEST(AcquisitionEngine, FailedPartKeepsTheCompleteOnes) {
    const auto rec = Record(3, 6546 * 2);
    TempFolder dir;
    AreaAcquisitionJob job;
    ReadingPlanInput in;
    in.hoursToRead = -1;
    in.defaultPartHours = 1;
    in.recordedSectors = 6546 * 2;
    job.plan = PlanReading(in);
    job.parts = {{u"P0", dir.Prefix(), 0}, {u"P1", dir.Prefix(), 0}};
    job.paceMarks = true;
    int saves = 0;
    // Returning false makes a step fail. The counter moves on pace saves alone, because the first
    // comparison short-circuits for other steps: P0's save gives 1 and passes, P1's gives 2 and
    // fails.
    job.fault = [&](AcqStep s) { return s != AcqStep::PaceSave || ++saves < 2; };
    // Give the recording pace marks so the ".pac" save is reached.
    auto ecg = cardgen::RegularRhythm(6546 * 2 * 110 * 5, 200, 800, 0, true);
    const auto paced = cardgen::EncodeAreaRecording(ecg, 3);
    MemorySource source(paced.bytes);
    RecordingReport report;
    const auto out = Read(job, source, report);
    EXPECT_EQ(out.resultCode, kAcqFailed);
    ASSERT_EQ(out.parts.size(), 1u);
    EXPECT_EQ(out.parts[0].name, u"P0");
    EXPECT_TRUE(fs::exists(dir.path / "P0.dat"));
    EXPECT_TRUE(fs::exists(dir.path / "P0.pac"));
    EXPECT_FALSE(fs::exists(dir.path / "P1.dat"));
    EXPECT_FALSE(fs::exists(dir.path / "P1.beq"));
    (void)rec;
}

}  // namespace

namespace {

// Fails one particular call of one step. Before anything has been read the engine ends at once,
// without a question; once there is data it asks, and this report's answer drops it. No files may
// remain in either case.
TEST(AcquisitionEngine, FaultsAtTheReadingSteps) {
    const auto rec = Record(3, 3000);
    struct Case {
        AcqStep step;
        int failOnCall;  // 1-based
        int code;
        int asked;
        bool filesLeft;
    } cases[] = {
        {AcqStep::BlockRead, 1, kAcqFailed, 0, false},    // nothing read: no orphans
        {AcqStep::BlockRead, 2, kAcqReadError, 1, false}, // dropped after the question
        {AcqStep::Flush, 2, kAcqReadError, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step) * 10 + c.failOnCall);
        TempFolder dir;
        auto job = JobFor(3, 3000, dir.Prefix());
        // 3000 sectors are then read in blocks of 1024, 1024 and 952, so a second call of the step
        // does take place.
        job.blockSectors = 1024;
        int calls = 0;
        // Calls are counted for the chosen step only, and the hook returns false on exactly the
        // one with the given number.
        job.fault = [&](AcqStep s) { return s != c.step || ++calls != c.failOnCall; };
        MemorySource source(rec.bytes);
        RecordingReport report;
        const auto out = Read(job, source, report);
        EXPECT_EQ(out.resultCode, c.code);
        EXPECT_EQ(report.asked, c.asked);
        EXPECT_FALSE(out.success);
        EXPECT_EQ(report.ends.size(), 1u);
        EXPECT_EQ(!fs::is_empty(dir.path), c.filesLeft);
    }
}

// A source whose second read waits until the test opens the gate.
class GatedSource : public ISectorSource {
public:
    explicit GatedSource(const std::vector<uint8_t>& bytes) : inner_(bytes) {}
    std::optional<size_t> Read(void* out, size_t n) override {
        // The count goes up before the wait, so a test that sees 2 knows the thread is already
        // inside its second read. An open gate lets later reads through as well.
        if (reads.fetch_add(1) + 1 >= 2)
            while (!open) std::this_thread::yield();
        return inner_.Read(out, n);
    }
    std::atomic<int> reads{0};
    std::atomic<bool> open{false};

private:
    MemorySource inner_;
};

// Pauses, resumes and stops a reading thread. The gate holds the thread inside a device read, so
// each request is certain to arrive while the reading is still going on.
TEST(AcquisitionEngine, PauseResumeAndStopOnTheThread) {
    const auto rec = Record(3, 4000);
    TempFolder dir;
    auto job = JobFor(3, 4000, dir.Prefix());
    job.blockSectors = 64;
    ReadStateWord word;
    word.SetStopped();
    CardReadingContext context;
    RecordingReport report;
    AcquisitionThread thread;
    auto source = std::make_unique<GatedSource>(rec.bytes);
    // Ownership passes to the thread object, so the plain pointer is kept to work the gate; it is
    // last used before the join.
    GatedSource* gate = source.get();
    thread.Start(job, std::move(source), report, word, context);
    // Pause asked while the thread is inside a device read takes effect after it.
    while (gate->reads < 2) std::this_thread::yield();
    bool paused = false;
    // The pause call does not return until the thread has answered, and the thread is held at the
    // gate. It therefore needs a thread of its own, or the test would wait on itself.
    std::thread page([&] { paused = word.Control(ReadControl::Pause); });
    while (word.Get() != kReadPauseAsked) std::this_thread::yield();
    // Opened only after the request shows in the state word; opened earlier, the thread could run
    // on before it was asked to pause.
    gate->open = true;
    page.join();
    EXPECT_TRUE(paused);
    const int readsWhilePaused = gate->reads;
    EXPECT_EQ(word.Get(), kReadPaused);
    EXPECT_EQ(gate->reads, readsWhilePaused);
    // Resumed, the thread waits in its next read, so that it cannot have read the whole card
    // before the resume's answer is looked at (a test thread a loaded machine holds back).
    gate->open = false;
    EXPECT_TRUE(word.Control(ReadControl::Resume));
    paused = false;
    std::thread pageAgain([&] { paused = word.Control(ReadControl::Pause); });
    while (word.Get() != kReadPauseAsked) std::this_thread::yield();
    gate->open = true;
    pageAgain.join();
    EXPECT_TRUE(paused);
    // The stop is given to a paused thread, which must wake up, report kAcqStopped once and remove
    // its files without announcing a finished reading.
    EXPECT_TRUE(word.Control(ReadControl::Stop));
    thread.Join();
    EXPECT_EQ(word.Get(), kReadStopped);
    EXPECT_EQ(report.ends, std::vector<int>{kAcqStopped});
    EXPECT_EQ(report.finished, 0);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// Either outcome is allowed, but nothing in between: stopped with an empty folder, or stored with
// the complete file.
TEST(AcquisitionEngine, AStopRacingTheEndNeverHangsOrLosesARecord) {
    const auto rec = Record(3, 300);
    for (int run = 0; run < 40; ++run) {
        TempFolder dir;
        auto job = JobFor(3, 300, dir.Prefix());
        job.blockSectors = 64;
        ReadStateWord word;
        word.SetStopped();
        CardReadingContext context;
        RecordingReport report;
        AcquisitionThread thread;
        thread.Start(job, std::make_unique<MemorySource>(rec.bytes), report, word, context);
        // Each run yields longer before the stop, from 0 to 1950 times, so that the stop falls at
        // different points of the short reading.
        for (int spin = 0; spin < run * 50; ++spin) std::this_thread::yield();
        word.Control(ReadControl::Stop);
        thread.Join();
        ASSERT_EQ(report.ends.size(), 1u);
        if (report.ends[0] == kAcqStopped) {
            EXPECT_TRUE(fs::is_empty(dir.path));
        } else {
            EXPECT_EQ(report.ends[0], kAcqStored);
            ASSERT_EQ(thread.Outcome().parts.size(), 1u);
            // A record that is kept must be whole: 300 sectors of 330 values at two bytes, 198,000
            // bytes.
            EXPECT_EQ(fs::file_size(dir.path / "REC.dat"), 300u * 330 * 2);
        }
        EXPECT_EQ(word.Get(), kReadStopped);
    }
}

}  // namespace

namespace {

TEST(AcquisitionEngine, TheRecordsRateTimesItsFilesWhateverTheCardsOwnRate) {
    // A card whose own rate field says 500 Hz, read into a 200 Hz record: the side files are
    // timed by the record's rate, as its samples are.
    std::vector<uint8_t> info(512, 0);
    // The rate is stored low byte first: 500 is 0x1F4, so the bytes are 0xF4 and 0x01.
    info[114] = 500 & 0xFF;
    info[115] = 500 >> 8;
    info[118] = 1;  // one event record
    info[121] = '0';
    auto ecg = cardgen::RegularRhythm(100 * 110 * 5, 200, 800, 5, false);
    ecg.eventTimesMs = {20000};
    const auto rec = cardgen::EncodeAreaRecording(ecg, 3);
    ASSERT_EQ(rec.truth.eventSectors.size(), 1u);
    TempFolder dir;
    auto job = JobFor(3, rec.truth.sectors, dir.Prefix());
    job.cardInfo = info.data();
    MemorySource source(rec.bytes);
    RecordingReport report;
    ASSERT_EQ(Read(job, source, report).resultCode, kAcqStored);
    const auto beq = ReadAll(dir.path / "REC.beq");
    ASSERT_GE(beq.size(), 64u);
    // The sector duration in milliseconds, 110 samples times 5 ms. Had the card's 500 Hz been
    // used, it would be 220.
    EXPECT_EQ(beq[8] | beq[9] << 8, 550);  // 110 samples at 200 Hz
    const auto pef = ReadAll(dir.path / "REC.pef");
    // A 32-byte header and one event record of 12 bytes, whose first four bytes are the event's
    // time in milliseconds: its sector times 550.
    ASSERT_EQ(pef.size(), 32u + 12);
    EXPECT_EQ(os::LoadU32(pef.data() + 32), rec.truth.eventSectors[0] * 550);

    // A card of another format writes nothing.
    info[121] = '1';
    TempFolder other;
    job = JobFor(3, 100, other.Prefix());
    // The job has just been replaced, so the pointer must be set again. It points into info, which
    // has to outlive the read.
    job.cardInfo = info.data();
    const std::vector<uint8_t> none;
    MemorySource empty(none);
    EXPECT_EQ(Read(job, empty, report).resultCode, kAcqUnsupported);
    EXPECT_TRUE(fs::is_empty(other.path));
}

// One recorded hour played again and again: every sector carries its own check word, so a
// card of any length costs no more memory than the hour.
class RepeatedHour : public ISectorSource {
public:
    // Keeps a reference to the hour, so the vector must outlive the source; the byte count sets
    // the length of the pretended card.
    RepeatedHour(const std::vector<uint8_t>& hour, uint64_t bytes) : hour_(hour), left_(bytes) {}
    std::optional<size_t> Read(void* out, size_t n) override {
        auto* p = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < n && left_ > 0) {
            // The smallest of three limits: the room left in the caller's buffer, the rest of the
            // hour and the rest of the card. One read can thus run over the end of the hour and go
            // on from its start.
            const size_t k = static_cast<size_t>(std::min<uint64_t>({n - done, hour_.size() - at_, left_}));
            std::memcpy(p + done, hour_.data() + at_, k);
            done += k;
            left_ -= k;
            at_ = (at_ + k) % hour_.size();
        }
        // At the end of the card the count is short, and after that 0.
        return done;
    }

private:
    const std::vector<uint8_t>& hour_;
    uint64_t left_;
    size_t at_ = 0;
};

TEST(AcquisitionEngine, AWeekReadByDurationBecomesEveryPartAndTheCardIsMarkedLast) {
    // A one-lead area card of 168 hours, recording kind 9 (no length): 48-hour parts, the
    // last of them the remaining day.
    auto ecg = cardgen::RegularRhythm(3600 * 1000, 200, 800, 5, true);
    ecg.eventTimesMs = {1800 * 1000};
    const auto hour = cardgen::EncodeAreaRecording(ecg, 1);
    // A one-lead sector holds 320 samples, or 1.6 seconds, so an hour is exactly 2250 sectors and
    // the repetition has no partial sector.
    ASSERT_EQ(hour.truth.sectors, 2250u);
    // The week comes to 378,000 sectors, and an hour at 200 Hz to 720,000 samples.
    constexpr uint64_t kSectors = 2250ull * 168, kHourSamples = 720'000;
    std::vector<uint8_t> info(512, 0);
    // Large enough for the 168 events of the week, one in each repeated hour.
    info[118] = 255;  // event records to take
    info[121] = '0';
    TempFolder dir;
    AcquisitionPartsRequest request;
    request.reading.rate = 200;
    request.reading.channels = 1;
    request.reading.samplesPerSector = 320;
    request.reading.recordedSectors = kSectors;
    request.reading.hoursToRead = -1;
    request.channelCount = 1;
    request.recordingKind = 9;
    request.folder = dir.Prefix();
    request.recordName = u"WEEK";
    // The planner is given the whole card and decides on names and lengths itself; the job below
    // takes over both its plan and its parts.
    const auto planned = PlanAcquisitionParts(request);
    ASSERT_EQ(planned.parts.size(), 4u);

    AreaAcquisitionJob job;
    job.leadValue = 1;
    job.paceMarks = true;
    job.cardInfo = info.data();
    job.plan = planned.plan;
    job.parts = planned.parts;
    RepeatedHour source(hour.bytes, kSectors * 512);
    RecordingReport report;
    const auto out = Read(job, source, report);
    ASSERT_EQ(out.resultCode, kAcqStored);
    ASSERT_EQ(out.parts.size(), 4u);
    const uint64_t hours[] = {48, 48, 48, 24};
    uint64_t total = 0;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& part = out.parts[i];
        const fs::path base = dir.path / ToPath(part.name);
        EXPECT_EQ(part.samplesPerChannel, hours[i] * kHourSamples);
        EXPECT_EQ(fs::file_size(base.string() + ".dat"), part.samplesPerChannel * 2);
        // Each part starts on an hour of the card, so it begins with the hour's samples.
        std::ifstream dat(base.string() + ".dat", std::ios::binary);
        std::vector<uint16_t> head(1000);
        // The 2000 bytes are the 1000 samples of head. Reading just the start avoids loading a
        // file of 69,120,000 bytes for a 48-hour part.
        dat.read(reinterpret_cast<char*>(head.data()), 2000);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), hour.truth.samples[0].begin()));
        // Its side files count its own sectors, marks and events.
        const auto beq = ReadAll(base.string() + ".beq");
        ASSERT_GE(beq.size(), 64u);
        EXPECT_EQ(os::LoadU32(beq.data() + 12), hours[i] * 2250);
        EXPECT_EQ(beq.size(), 64 + hours[i] * 2250);
        // Each pace mark takes 8 bytes, and the hour's marks come back once for every hour in the
        // part.
        EXPECT_EQ(fs::file_size(base.string() + ".pac"), hours[i] * hour.truth.pace.size() * 8);
        const auto pef = ReadAll(base.string() + ".pef");
        ASSERT_GE(pef.size(), 32u);
        EXPECT_EQ(os::LoadU16(pef.data() + 8), hours[i]);
        // The last event of the part is examined: in a 24-hour part it is record 23, at byte 308.
        // Its time is the 23 hours before it plus its sector within the hour times 1600 ms,
        // counted from the start of the part and not of the card.
        EXPECT_EQ(os::LoadU32(pef.data() + 32 + 12 * (hours[i] - 1)),
                  (hours[i] - 1) * 3600 * 1000 + hour.truth.eventSectors[0] * 1600);
        total += part.samplesPerChannel;
    }
    EXPECT_EQ(total, kSectors * 320);

    RecordInfo record;
    record.Reset(nullptr, 1, 0);
    record.startTime = 1'700'000'000;
    CHolterRecordManager list;
    CompletionRequest req;
    req.record = &record;
    req.folder = dir.Prefix();
    req.recordName = planned.recordName;
    req.parts = out.parts;
    bool allSaved = false;
    // The callback looks for the .rif files at the moment it is called, which is how the order is
    // proved: a part saved after the marking would still be missing here.
    req.markCardRead = [&] {
        allSaved = true;
        for (const auto& p : out.parts) allSaved = allSaved && fs::exists(dir.path / (ToPath(p.name).string() + ".rif"));
        return true;
    };
    const auto done = CompleteAcquisition(list, req);
    ASSERT_TRUE(done.saved);
    EXPECT_TRUE(done.cardMarked);
    EXPECT_TRUE(allSaved) << "the card is marked only once every part's record is saved";
    ASSERT_EQ(done.rifPaths.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The saved records are loaded again, so the check covers what is on disk and not what the
        // completion holds in memory.
        RecordInfo part;
        ASSERT_TRUE(part.Load(done.rifPaths[i]));
        EXPECT_EQ(part.signal.sampleCount, hours[i] * kHourSamples);
        // Each start lies 48 hours, or 172,800 seconds, after the one before, so the last part
        // begins 518,400 seconds into the week although it is only 24 hours long.
        EXPECT_EQ(part.startTime, 1'700'000'000 + int64_t(i) * 48 * 3600);
    }
}

}  // namespace
