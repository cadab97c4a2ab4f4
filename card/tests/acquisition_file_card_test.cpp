// The reading of a card with files: the sample file in each layout into the parts' files,
// the rate doubling, pace marks, parts, refusals, the thread's stop, and a real card path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "acquisition_test_support.h"
#include "card/acquisition_engine.h"
#include "card/card_file_reader.h"
#include "card/card_file_source.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/upsample_by_two.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "cardgen/recording.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"
#include "records/db/data_cache_manager.h"

namespace {

namespace fs = std::filesystem;
namespace ss = card::smp_sector;
using namespace card;
using acqtest::MemorySource;
using acqtest::ReadAll;
using acqtest::Read;
using acqtest::RecordingReport;
using acqtest::TempFolder;

// Takes the bytes in the machine's own order, so the comparisons hold where a stored sample's low
// byte comes first in memory. An odd last byte is dropped by the halving, which is why the tests
// check a file's size apart from its values.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> w(bytes.size() / 2);
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}



// `channels` and `formatCode` go into the job, while `layout` only tells the generator how to pack
// sectors. They may differ on purpose: {2, 0, Word3} is a two-channel record read from sectors
// that carry three.
struct Layout {
    int channels, formatCode;
    ss::SmpLayout layout;
};

cardgen::EncodedSectors SampleFile(ss::SmpLayout layout, uint32_t sectors, uint32_t rate = 200, bool paced = false,
                                   const cardgen::SectorFaults& faults = {}) {
    // Counting back from whole sectors leaves no half-filled last one. 600 Word3 sectors of 85
    // frames are 51,000 frames, or 255,000 ms at 200 Hz. The division is exact at the 100 and 200
    // Hz used here; a rate that does not divide 1000 could lose a frame.
    const uint64_t frames = uint64_t{sectors} * ss::Info(layout).framesPerSector;
    auto ecg = cardgen::RegularRhythm(static_cast<uint32_t>(frames * 1000 / rate), rate, 800, 4, paced);
    // The value 0x1234 is also the `checkSeed` that JobFor puts into the job, so change the two
    // together.
    return cardgen::EncodeSampleFile(ecg, layout, 0x1234, faults);
}

// Plans one part, "REC", over the whole sample file. The 24 hours exceed every recording made here
// (10,000 Word3 sectors last about 71 minutes), so `recordedSectors` sets the end. The file name
// is appended to `folder` as it stands, which must therefore end in a separator.
FileAcquisitionJob JobFor(const Layout& l, uint32_t sectors, const std::u16string& folder, uint32_t rate = 200) {
    FileAcquisitionJob job;
    job.recordChannels = l.channels;
    job.formatCode = l.formatCode;
    job.checkSeed = 0x1234;
    job.rate = rate;
    ReadingPlanInput in;
    // A fatal ASSERT compiles only in functions returning void, so a refused format is noted here
    // and the job is still returned.
    EXPECT_TRUE(FileCardPlanInput(l.channels, l.formatCode, in));
    // Set after the call above, so these values hold whatever that call has filled in.
    in.rate = rate;
    in.hoursToRead = 24;
    in.recordedSectors = sectors;
    job.plan = PlanReading(in);
    job.parts = {{u"REC", folder, 0}};
    return job;
}

// Builds the expected ".dat" order: one sample of each kept channel, then the next frame. {1, 2}
// and {3, 4} with `kept` 2 give 1, 3, 2, 4. The first channel sets the length, so there must be at
// least one channel, and no kept one may be shorter.
std::vector<uint16_t> Interleaved(const std::vector<std::vector<uint16_t>>& channels, uint32_t kept) {
    std::vector<uint16_t> out;
    for (size_t t = 0; t < channels[0].size(); ++t)
        for (uint32_t ch = 0; ch < kept; ++ch) out.push_back(channels[ch][t]);
    return out;
}

// Each input sample stays at an even place and one value is inserted after it, normally the mean
// with the next sample. The last has no next one and goes on by half the step before it: 20, 30
// ends in 35, while 100, 0 would reach -50 and is held at 0. With `spike`, the 130 beside the peak
// lies a tenth of the way from 100 to 400, where plain interpolation gives 250.
TEST(UpsampleByTwo, DoublesTheRateKeepingSpikesSharp) {
    struct Case {
        std::vector<uint16_t> in;
        bool spike;
        std::vector<uint16_t> out;
    } cases[] = {
        {{10, 20, 30}, false, {10, 15, 20, 25, 30, 35}},
        {{5}, false, {5, 5}},
        {{100, 0}, false, {100, 50, 0, 0}},  // the continued step stops at 0
        // Two steep steps in a row: both neighbours of the peak lean to the outer samples.
        {{100, 400, 100, 100}, true, {100, 130, 400, 130, 100, 100, 100, 100}},
        {{100, 400, 100, 100}, false, {100, 250, 400, 250, 100, 100, 100, 100}},
        // One steep step alone is interpolated.
        {{100, 400, 420}, true, {100, 250, 400, 410, 420, 430}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> out(c.in.size() * 2);
        EXPECT_TRUE(UpsampleByTwo(c.in.data(), c.in.size(), out.data(), c.spike));
        EXPECT_EQ(out, c.out);
    }
}

TEST(UpsampleByTwo, ChunkedInputGivesTheSameOutput) {
    std::vector<uint16_t> in(500);
    // Every 37th sample is a lone peak of 3000 above values from 2000 to 2089, so both of its
    // sides are steep and the spike rule has work to do. The first peak is sample 0, which has no
    // left neighbour.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>(i % 37 == 0 ? 3000 : 2000 + (i * 7) % 90);
    for (bool spike : {false, true}) {
        std::vector<uint16_t> whole(in.size() * 2);
        UpsampleByTwo(in.data(), in.size(), whole.data(), spike);
        // Size 1 puts every neighbour in another chunk, 37 starts each chunk on a peak, and 499
        // leaves a single sample for the last push.
        for (size_t chunk : {1, 2, 3, 37, 64, 499}) {
            UpsamplerByTwo up(spike);
            // The four spare places let a few surplus samples land inside the buffer. Cutting it
            // to `w` below then makes a wrong count fail the comparison as well as a wrong value.
            std::vector<uint16_t> out(in.size() * 2 + 4);
            size_t w = 0;
            for (size_t at = 0; at < in.size(); at += chunk)
                w += up.Push(in.data() + at, std::min(chunk, in.size() - at), out.data() + w);
            // An inserted sample depends on samples after it, so the last ones stay held back
            // until Finish tells that no more input follows.
            w += up.Finish(out.data() + w);
            out.resize(w);
            EXPECT_EQ(out, whole) << spike << " " << chunk;
        }
    }
}

TEST(FileCardAcquisition, EveryLayoutGivesTheRecordersSamples) {
    struct Case {
        Layout l;
        // `kept` is the number of channels that reach the ".dat": a twelve-channel record stores
        // its first eight, the others as many as the job names.
        uint32_t sectors, kept;
    } cases[] = {
        {{3, 0, ss::SmpLayout::Word3}, 10000, 3},  // 850,000 frames, 5,100,000 bytes
        {{2, 0, ss::SmpLayout::Word3}, 600, 2},    // two channels of a three-channel card
        {{1, 0, ss::SmpLayout::Word3}, 600, 1},
        {{3, 3, ss::SmpLayout::Packed3}, 600, 3},
        {{12, 0, ss::SmpLayout::Word12}, 900, 8},
        {{12, 33, ss::SmpLayout::Packed12}, 900, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.l.layout) * 100 + c.l.channels);
        const auto smp = SampleFile(c.l.layout, c.sectors);
        ASSERT_EQ(smp.truth.sectors, c.sectors);
        TempFolder dir;
        MemorySource source(smp.bytes);
        RecordingReport report;
        const auto out = Read(JobFor(c.l, c.sectors, dir.Prefix()), source, report);
        ASSERT_EQ(out.resultCode, kAcqStored);
        ASSERT_EQ(out.parts.size(), 1u);
        const uint64_t frames = uint64_t{c.sectors} * ss::Info(c.l.layout).framesPerSector;
        EXPECT_EQ(out.parts[0].samplesPerChannel, frames);
        const auto dat = ReadAll(dir.path / "REC.dat");
        ASSERT_EQ(dat.size(), frames * c.kept * 2);
        // No filter or rate doubling is asked for, so the stored words must equal the generator's
        // samples exactly, in frame order.
        EXPECT_TRUE(Words(dat) == Interleaved(smp.truth.samples, c.kept));
        // Comparing the whole list also proves that the end was reported once only.
        EXPECT_EQ(report.ends, std::vector<int>{kAcqStored});
        EXPECT_EQ(report.progress.back(), 100.0f);
    }
}

TEST(FileCardAcquisition, OutputDoesNotDependOnTheReadSize) {
    // Filters on, and 100 Hz doubled to 200 Hz, where a chunk's last inserted samples wait
    // for the next chunk.
    struct Case {
        Layout l;
        uint32_t rate;
    } cases[] = {{{3, 0, ss::SmpLayout::Word3}, 200}, {{3, 3, ss::SmpLayout::Packed3}, 100},
                 {{12, 0, ss::SmpLayout::Word12}, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.l.layout));
        const uint32_t sectors = 2100;
        const auto smp = SampleFile(c.l.layout, sectors, c.rate, true);
        std::vector<std::vector<uint8_t>> dats, pacs;
        // 2099: the last read is one sector, shorter than the baseline filter's delay.
        for (size_t block : {64, 1024, 2099, 6144}) {
            TempFolder dir;
            MemorySource source(smp.bytes);
            RecordingReport report;
            auto job = JobFor(c.l, sectors, dir.Prefix(), c.rate);
            job.blockSectors = block;
            job.notch = 2;
            job.baseline = true;
            job.paceMarks = true;
            const auto out = Read(job, source, report);
            ASSERT_EQ(out.resultCode, kAcqStored);
            // The ".dat" size is checked against the sample count the reading itself reports,
            // which already includes the doubling at 100 Hz.
            const uint32_t kept = c.l.channels == 12 ? 8 : 3;
            dats.push_back(ReadAll(dir.path / "REC.dat"));
            EXPECT_EQ(dats.back().size(), out.parts[0].samplesPerChannel * kept * 2);
            pacs.push_back(ReadAll(dir.path / "REC.pac"));
            // The mask leaves other flags out of the comparison. The half-rate flag must be
            // present for 100 Hz and absent for 200 Hz, so it is compared and not just tested for
            // being set.
            EXPECT_EQ(out.recordFlagsSet & (kRecordFlagBaseline | kRecordFlagNotch60 | kRecordFlagHalfRate),
                      kRecordFlagBaseline | kRecordFlagNotch60 | (c.rate == 100 ? kRecordFlagHalfRate : 0));
        }
        // The reading in blocks of 64 is the reference for the three others.
        for (size_t i = 1; i < dats.size(); ++i) {
            EXPECT_EQ(dats[0], dats[i]);
            EXPECT_EQ(pacs[0], pacs[i]);
        }
    }
}

TEST(FileCardAcquisition, FiltersAsAnAreaCardWithTheSameSamples) {
    // 18,700 frames: 170 area sectors, 220 sample-file sectors. The baseline filter's delay
    // is dropped at the start and its end made up the same way in both readings.
    const uint32_t frames = 18700, areaSectors = 170, fileSectors = 220;
    // At 200 Hz a frame lasts 5 ms, so 93,500 ms give the 18,700 frames. The count fills whole
    // sectors in both formats: 170 of 110 frames and 220 of 85. Another length must be a multiple
    // of 1,870 frames, or one of the recordings ends inside a sector.
    const auto ecg = cardgen::RegularRhythm(frames * 5, 200, 800, 4, false);
    const auto area = cardgen::EncodeAreaRecording(ecg, 3);
    const auto smp = cardgen::EncodeSampleFile(ecg, ss::SmpLayout::Word3, 0x1234);
    ASSERT_EQ(area.truth.sectors, areaSectors);
    ASSERT_EQ(smp.truth.sectors, fileSectors);
    // Without equal input samples, the comparison of the two filtered files at the end would say
    // nothing about the filters.
    ASSERT_TRUE(area.truth.samples == smp.truth.samples);

    TempFolder areaDir, fileDir;
    {
        AreaAcquisitionJob job;
        job.leadValue = 3;
        ReadingPlanInput in;
        in.hoursToRead = 24;
        in.channels = 3;
        // Counts the samples of all three channels together, which makes 110 frames a sector.
        in.samplesPerSector = 330;
        in.recordedSectors = areaSectors;
        job.plan = PlanReading(in);
        job.parts = {{u"REC", areaDir.Prefix(), 0}};
        job.notch = 1;
        job.baseline = true;
        MemorySource source(area.bytes);
        RecordingReport report;
        ASSERT_EQ(Read(job, source, report).resultCode, kAcqStored);
    }
    auto job = JobFor({3, 0, ss::SmpLayout::Word3}, fileSectors, fileDir.Prefix());
    job.notch = 1;
    job.baseline = true;
    // Blocks of 7 sectors bring 595 frames at a time, and 220 sectors leave 3 for the last read,
    // so the filters must carry their state over many short blocks.
    job.blockSectors = 7;
    MemorySource source(smp.bytes);
    RecordingReport report;
    const auto out = Read(job, source, report);
    ASSERT_EQ(out.resultCode, kAcqStored);
    EXPECT_EQ(out.parts.at(0).samplesPerChannel, frames);
    const auto dat = ReadAll(fileDir.path / "REC.dat");
    EXPECT_EQ(dat.size(), size_t{frames} * 3 * 2);
    EXPECT_TRUE(dat == ReadAll(areaDir.path / "REC.dat"));
}

TEST(FileCardAcquisition, HundredHertzIsStoredDoubledWithItsPaceMarks) {
    for (const Layout& l : {Layout{3, 3, ss::SmpLayout::Packed3}, Layout{3, 0, ss::SmpLayout::Word3}}) {
        SCOPED_TRACE(static_cast<int>(l.layout));
        const uint32_t sectors = 400;
        const auto smp = SampleFile(l.layout, sectors, 100, true);
        // With no pace marks in the recording, the check of the ".pac" below would pass on an
        // empty file.
        ASSERT_FALSE(smp.truth.pace.empty());
        TempFolder dir;
        MemorySource source(smp.bytes);
        RecordingReport report;
        auto job = JobFor(l, sectors, dir.Prefix(), 100);
        // Four reads for 400 sectors, so marks in the later blocks need the frames of the earlier
        // ones counted in.
        job.blockSectors = 100;
        job.paceMarks = true;
        const auto out = Read(job, source, report);
        ASSERT_EQ(out.resultCode, kAcqStored);
        EXPECT_TRUE(out.recordFlagsSet & kRecordFlagHalfRate);
        const uint64_t frames = uint64_t{sectors} * ss::Info(l.layout).framesPerSector;
        ASSERT_EQ(out.parts[0].samplesPerChannel, 2 * frames);
        std::vector<std::vector<uint16_t>> doubled(3, std::vector<uint16_t>(2 * frames));
        // The expected samples come from doubling each channel in one call with the spike rule on,
        // and the reading must match that across its block ends.
        for (int ch = 0; ch < 3; ++ch) UpsampleByTwo(smp.truth.samples[ch].data(), frames, doubled[ch].data(), true);
        EXPECT_TRUE(Words(ReadAll(dir.path / "REC.dat")) == Interleaved(doubled, 3));
        // Every layout's marks point at the doubled frames.
        const auto pac = ReadAll(dir.path / "REC.pac");
        // A mark takes 8 bytes, and its first four hold the frame number. Input frame n is stored
        // at 2n, so a mark at frame 150 must read 300.
        ASSERT_EQ(pac.size(), smp.truth.pace.size() * 8);
        for (size_t i = 0; i < smp.truth.pace.size(); ++i)
            EXPECT_EQ(os::LoadU32(pac.data() + i * 8), smp.truth.pace[i] * 2);
    }
}

// A recording planned by duration in parts of `hours`.
FileAcquisitionJob PartsJob(const Layout& l, uint32_t sectors, double hours, const std::u16string& folder) {
    // JobFor supplies the channels, format and seed; its one-part plan and its "REC" part are both
    // replaced below. The rate is left at JobFor's default of 200 Hz.
    FileAcquisitionJob job = JobFor(l, sectors, folder);
    ReadingPlanInput in;
    FileCardPlanInput(l.channels, l.formatCode, in);
    // With -1 in place of a number of hours, the plan is cut by `defaultPartHours`.
    in.hoursToRead = -1;
    in.defaultPartHours = static_cast<float>(hours);
    in.recordedSectors = sectors;
    job.plan = PlanReading(in);
    job.parts.clear();
    // One target for each planned part, named P0, P1 and so on. The name is a single character
    // counted up from '0', so it stays a digit for ten parts at most.
    for (uint32_t i = 0; i < job.plan.split.partCount; ++i)
        job.parts.push_back({u"P" + std::u16string(1, char16_t(u'0' + i)), folder, 0});
    return job;
}

TEST(FileCardAcquisition, PartsFollowEachOtherAndCountWhatTheirDatHolds) {
    const Layout l{3, 0, ss::SmpLayout::Word3};
    // 0.1-hour parts at 200 Hz: 72,000 frames, 848 sectors each.
    const uint32_t sectors = 848 * 2 + 300;
    const auto smp = SampleFile(l.layout, sectors, 200, true);
    for (bool baseline : {false, true}) {
        SCOPED_TRACE(baseline);
        // The same sample file read as one part: the parts must cut this very stream.
        std::vector<uint8_t> whole;
        {
            TempFolder one;
            auto job = JobFor(l, sectors, one.Prefix());
            job.baseline = baseline;
            MemorySource source(smp.bytes);
            RecordingReport report;
            ASSERT_EQ(Read(job, source, report).resultCode, kAcqStored);
            whole = ReadAll(one.path / "REC.dat");
        }
        TempFolder dir;
        auto job = PartsJob(l, sectors, 0.1, dir.Prefix());
        ASSERT_EQ(job.parts.size(), 3u);
        job.baseline = baseline;
        job.paceMarks = true;
        // Neither part end, at sector 848 or 1,696, is a multiple of 256, so a block of full size
        // would run across both.
        job.blockSectors = 256;
        MemorySource source(smp.bytes);
        RecordingReport report;
        const auto out = Read(job, source, report);
        ASSERT_EQ(out.resultCode, kAcqStored);
        ASSERT_EQ(out.parts.size(), 3u);
        uint64_t total = 0;
        std::vector<uint64_t> marks;
        std::vector<uint8_t> joined;
        for (const auto& p : out.parts) {
            const fs::path base = dir.path / ToPath(p.name);
            const auto dat = ReadAll(base.string() + ".dat");
            EXPECT_EQ(dat.size(), p.samplesPerChannel * 3 * 2);
            joined.insert(joined.end(), dat.begin(), dat.end());
            const auto pac = ReadAll(base.string() + ".pac");
            // The marks in a ".pac" count from the start of their own part. Adding the frames of
            // the parts before it gives the place in the recording, so `total` may grow only after
            // this loop.
            for (size_t i = 0; i < pac.size(); i += 8) marks.push_back(total + os::LoadU32(pac.data() + i));
            total += p.samplesPerChannel;
        }
        // Every sample read is stored, the filter's delayed end made up at the reading's end
        // only: no sample is lost or doubled at a part's end, and each mark, the last
        // second's too, stays on its sample.
        EXPECT_EQ(total, uint64_t{sectors} * 85);
        EXPECT_TRUE(joined == whole);
        EXPECT_EQ(marks, smp.truth.pace);
        // The baseline filter changes the values, so only the unfiltered reading can be compared
        // with the generator's samples. The first word of P1 is channel 0 of the frame that
        // follows P0's last.
        if (!baseline) {
            const auto second = Words(ReadAll(dir.path / "P1.dat"));
            EXPECT_EQ(second[0], smp.truth.samples[0][out.parts[0].samplesPerChannel]);
        }
    }
}

TEST(FileCardAcquisition, ASampleFileEndingEarlyKeepsWhatItHolds) {
    const Layout l{3, 0, ss::SmpLayout::Word3};
    const uint32_t sectors = 848 * 2 + 300;
    for (bool baseline : {false, true}) {
        // The first part reads on by the filter's delay, 200 frames in 3 sectors.
        const uint32_t firstPart = 848 + (baseline ? 3 : 0);
        // Ends in the second of three parts, or exactly where it ends: the third gets nothing
        // and fails alone.
        for (uint32_t end : {firstPart + 400, firstPart + 848}) {
            SCOPED_TRACE(std::to_string(baseline) + " " + std::to_string(end));
            cardgen::SectorFaults faults;
            faults.stopAfter = end;
            const auto smp = SampleFile(l.layout, sectors, 200, false, faults);
            TempFolder dir;
            auto job = PartsJob(l, sectors, 0.1, dir.Prefix());
            job.baseline = baseline;
            MemorySource source(smp.bytes);
            RecordingReport report;
            const auto out = Read(job, source, report);
            // The result as a whole is a failure, yet `parts` still lists the two that were
            // stored. A caller has to look at both.
            EXPECT_EQ(out.resultCode, kAcqFailed);
            EXPECT_FALSE(out.success);
            ASSERT_EQ(out.parts.size(), 2u);
            // The part where the file ends holds the rest of it, with the filter's delayed
            // end: every frame the file holds is stored, its last second too.
            EXPECT_EQ(out.parts[0].samplesPerChannel + out.parts[1].samplesPerChannel, uint64_t{end} * 85);
            EXPECT_EQ(fs::file_size(dir.path / "P1.dat"), out.parts[1].samplesPerChannel * 6);
            EXPECT_FALSE(fs::exists(dir.path / "P2.dat"));
        }
    }
}

// Compares a reading that goes through the cache with a direct one of the same sample file, then
// makes the copy to the record folder fail and checks what is cleaned up.
TEST(FileCardAcquisition, ThroughTheImportCache) {
    const Layout l{3, 0, ss::SmpLayout::Word3};
    const uint32_t sectors = 848 * 2 + 300;
    const auto smp = SampleFile(l.layout, sectors, 200, true);
    TempFolder plain;
    {
        MemorySource source(smp.bytes);
        RecordingReport report;
        auto job = PartsJob(l, sectors, 0.1, plain.Prefix());
        job.paceMarks = true;
        ASSERT_EQ(Read(job, source, report).resultCode, kAcqStored);
    }
    for (bool copyFails : {false, true}) {
        SCOPED_TRACE(copyFails);
        TempFolder program, records;
        CRQDataCacheManager cache(program.Prefix());
        // The "sub" folder does not exist yet when the copy is to succeed, so the reading has to
        // create it.
        auto job = PartsJob(l, sectors, 0.1, records.Prefix() + u"sub/");
        job.paceMarks = true;
        job.cache = &cache;
        if (copyFails) {
            // A folder where the second part's ".dat" must go, which the copy cannot replace.
            fs::create_directories(records.path / "sub" / "P1.dat" / "x");
        }
        MemorySource source(smp.bytes);
        RecordingReport report;
        const auto out = Read(job, source, report);
        // Reading and copying count as one job for the report: a single end message, and progress
        // that never falls back when the copy takes over.
        EXPECT_EQ(report.ends.size(), 1u);
        EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
        if (!copyFails) {
            ASSERT_EQ(out.resultCode, kAcqStored);
            ASSERT_EQ(out.parts.size(), 3u);
            for (const char* name : {"P0", "P1", "P2"})
                for (const char* ext : {".dat", ".pac"}) {
                    const std::string file = std::string(name) + ext;
                    EXPECT_EQ(ReadAll(records.path / "sub" / file), ReadAll(plain.path / file)) << file;
                    // The local copy stays in the cache, registered.
                    CacheEntry entry;
                    // The cache is asked by the path in the record folder, not by that of its
                    // local copy.
                    EXPECT_TRUE(cache.Lookup(entry, FromPath(records.path / "sub" / file))) << file;
                }
            // Reading took the first half (its end at 99 % of it), the copy the rest.
            EXPECT_TRUE(std::any_of(report.progress.begin(), report.progress.end(),
                                    [](float p) { return p > 49.4f && p < 49.6f; }));
            // The entry before the last must already be above 99, so the copy reports its advance
            // up to the end and does not jump there from the middle.
            EXPECT_GT(report.progress[report.progress.size() - 2], 99.0f);
        } else {
            EXPECT_EQ(out.resultCode, kAcqCacheCopyFailed);
            EXPECT_FALSE(out.success);
            // Unlike a sample file that ends early, a failed copy leaves no part listed, not even
            // P0, which has nothing in its way.
            EXPECT_TRUE(out.parts.empty());
            // Nothing of the reading is left, in the record folder or in the cache; the
            // folder that was there before stays.
            std::vector<fs::path> left;
            for (const auto& e : fs::recursive_directory_iterator(records.path)) left.push_back(e.path());
            // A directory iterator gives its entries in no fixed order, so they are sorted before
            // the comparison.
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, (std::vector<fs::path>{records.path / "sub", records.path / "sub" / "P1.dat",
                                                    records.path / "sub" / "P1.dat" / "x"}));
            // Empty folders may stay in the cache; only a leftover file fails the test.
            for (const auto& e : fs::recursive_directory_iterator(program.path / "Cache"))
                EXPECT_FALSE(e.is_regular_file()) << e.path();
        }
    }
}

TEST(FileCardAcquisition, RefusedReadingsWriteNothing) {
    const std::vector<uint8_t> none;
    struct Case {
        int channels;
        uint32_t rate, sectors;
        int code;
    } cases[] = {{4, 200, 100, kAcqUnsupported}, {8, 200, 100, kAcqUnsupported}, {3, 0, 100, kAcqUnsupported},
                 {3, 200, 0, kAcqNoData}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels * 1000 + c.rate + c.sectors);
        TempFolder dir;
        // The job is built with a valid format first, because JobFor expects its plan input to be
        // accepted. The channels and rate under test are put in afterwards, so the refusal has to
        // come from the job's own fields and not from the plan.
        auto job = JobFor({3, 0, ss::SmpLayout::Word3}, c.sectors, dir.Prefix());
        job.recordChannels = c.channels;
        job.rate = c.rate;
        MemorySource source(none);
        RecordingReport report;
        const auto out = Read(job, source, report);
        EXPECT_EQ(out.resultCode, c.code);
        EXPECT_EQ(report.ends, std::vector<int>{c.code});
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

TEST(FileCardAcquisition, ReadErrorsAndStops) {
    const Layout l{3, 0, ss::SmpLayout::Word3};
    const auto smp = SampleFile(l.layout, 3000);
    {
        // A failing first read leaves nothing; a later one asks and, dropped, leaves nothing.
        for (bool firstRead : {true, false}) {
            TempFolder dir;
            MemorySource source(smp.bytes);
            // The offset is the start of the second block, byte 524,288, so the first 1,024
            // sectors still arrive and the error hits a part already begun.
            if (!firstRead) source.FailFrom(size_t{1024} * 512);
            auto job = JobFor(l, 3000, dir.Prefix());
            job.blockSectors = 1024;
            // A fault hook returns true to let a step go on and false to make it fail.
            if (firstRead) job.fault = [](AcqStep s) { return s != AcqStep::BlockRead; };
            RecordingReport report;
            const auto out = Read(job, source, report);
            EXPECT_EQ(out.resultCode, firstRead ? kAcqFailed : kAcqReadError);
            EXPECT_EQ(report.asked, firstRead ? 0 : 1);
            EXPECT_TRUE(fs::is_empty(dir.path));
        }
    }
    {
        // A flush that fails mid-part is a read error; a ".pac" that cannot be saved fails the
        // part. Neither leaves a file.
        struct Case {
            AcqStep step;
            int failOnCall, code, asked;
        } cases[] = {{AcqStep::Flush, 2, kAcqReadError, 1}, {AcqStep::PaceSave, 1, kAcqFailed, 0}};
        const auto paced = SampleFile(l.layout, 3000, 200, true);
        for (const auto& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.step));
            TempFolder dir;
            MemorySource source(paced.bytes);
            auto job = JobFor(l, 3000, dir.Prefix());
            job.blockSectors = 1024;
            job.paceMarks = true;
            int calls = 0;
            // Other steps end the test at the first comparison, so `calls` counts only the step in
            // question. With `failOnCall` 2 the first flush passes, the second fails, and later
            // ones would pass again. The count starts anew for each case.
            job.fault = [&](AcqStep s) { return s != c.step || ++calls != c.failOnCall; };
            RecordingReport report;
            const auto out = Read(job, source, report);
            EXPECT_EQ(out.resultCode, c.code);
            EXPECT_EQ(report.asked, c.asked);
            EXPECT_TRUE(fs::is_empty(dir.path));
        }
    }
    {
        // Stopped on its thread: one end message, nothing left.
        TempFolder dir;
        auto job = JobFor(l, 3000, dir.Prefix());
        job.blockSectors = 64;
        // The word, context and report are declared before the thread object and so outlive it,
        // since locals are destroyed in reverse order.
        ReadStateWord word;
        word.SetStopped();
        CardReadingContext context;
        RecordingReport report;
        AcquisitionThread thread;
        thread.Start(job, std::make_unique<MemorySource>(smp.bytes), report, word, context);
        while (word.Get() != kReadRunning && report.ends.empty()) std::this_thread::yield();
        word.Control(ReadControl::Stop);
        thread.Join();
        ASSERT_EQ(report.ends.size(), 1u);
        // The reading may finish before the stop reaches it and then rightly keeps its files, so
        // the folder must be empty only if the end code says stopped. The state word has to return
        // to stopped either way.
        if (report.ends[0] == kAcqStopped) EXPECT_TRUE(fs::is_empty(dir.path));
        EXPECT_EQ(word.Get(), kReadStopped);
    }
}

TEST(FileCardAcquisition, ARecordedCardGivesTheRecordAndItsSideFiles) {
    cardtest::CardDrives drives;
    cardgen::FileCardSpec spec;
    spec.recorderType = 33;
    spec.twelveLead = true;
    spec.sampleBytes = 1024 * 1024;
    const fs::path image = drives.AddFileCard('E', spec);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    // A fatal failure inside a helper ends only that helper. This wrapper ends the test too, so
    // nothing is recorded on a card that was not prepared.
    ASSERT_NO_FATAL_FAILURE(acqtest::PrepareCard());
    // 60 seconds at 200 Hz are 12,000 frames, which do not fill whole sectors of 39 (307.7). The
    // checks below therefore use the sector count that the recording returns.
    cardgen::SyntheticEcg ecg = cardgen::RegularRhythm(60000, 200, 800, 4, true);
    ecg.eventTimesMs = {1500, 42000};
    cardgen::FileRecordingOptions options;
    options.channels = 12;
    options.formatCode = 33;
    options.sectorBytes = true;
    const auto rec = cardgen::RecordFileCard(image, ecg, options);
    ASSERT_TRUE(rec);

    const fs::path out = drives.dir() / "records";
    CardRecord log{};
    FileAcquisitionJob job;
    CardDriveFileSource files(u'E');
    ReadingPlanInput in;
    // Fills the log record, the job and the plan input from the card's files, so the plan and the
    // part are set only after it.
    ASSERT_NO_FATAL_FAILURE(acqtest::RecordedCardJob(rec->seed, 12, files, log, job, in));
    job.plan = PlanReading(in);
    job.parts = {{u"REC", FromPath(out) + u"/", 0}};
    auto reader = CardFileReader::Open(u'E', "HMHLTR02.SMP");
    ASSERT_TRUE(reader);
    CardFileSectorSource source(std::move(reader));
    RecordingReport report;
    const auto outcome = Read(job, source, report);
    ASSERT_EQ(outcome.resultCode, kAcqStored);
    const uint64_t frames = uint64_t{rec->recordedSectors} * 39;
    EXPECT_EQ(outcome.parts.at(0).samplesPerChannel, frames);
    // Of the twelve recorded channels, the first eight are stored.
    EXPECT_TRUE(Words(ReadAll(out / "REC.dat")) == Interleaved(rec->samples.samples, 8));
    EXPECT_EQ(outcome.recordFlagsSet & (kRecordFlagMotion | kRecordFlagSideBytes | kRecordFlagEvents),
              kRecordFlagMotion | kRecordFlagSideBytes | kRecordFlagEvents);
    // The sector bytes follow the ".beq" header; the motion file gives the ".acc", the event
    // file the ".pef".
    const auto beq = ReadAll(out / "REC.beq");
    // One byte for each recorded sector follows a header of 64 bytes.
    ASSERT_EQ(beq.size(), 64 + size_t{rec->recordedSectors});
    EXPECT_EQ(std::vector<uint8_t>(beq.begin() + 64, beq.end()), rec->samples.sideBytes);
    EXPECT_TRUE(fs::exists(out / "REC.acc"));
    EXPECT_TRUE(fs::exists(out / "REC.pef"));
    EXPECT_EQ(ReadAll(out / "REC.pac").size(), rec->samples.pace.size() * 8);
}

}  // namespace
