// What cardgen records decodes to exactly what it was made from.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "card/aux_file_format.h"
#include "card/aux_files.h"
#include "card/motion_sector_format.h"
#include "card/sector_decoder.h"
#include "card/smp_sector_decoder.h"
#include "cardgen/recording.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"

namespace {

namespace fs = std::filesystem;
namespace as = card::area_sector;
namespace ss = card::smp_sector;
using cardgen::EncodedSectors;
using cardgen::SectorFaults;
using cardgen::SyntheticEcg;

SyntheticEcg TestEcg(uint32_t rate) {
    // Ten seconds, paced, with spikes at awkward places (sector starts, sample 256) and three
    // event presses.
    SyntheticEcg ecg = cardgen::RegularRhythm(10000, rate, 800, 4, true);
    // At 200 samples a second, 0 and 5 ms fall on samples 0 and 1, and 1280 ms falls on sample 256
    // (1280 * 200 / 1000). At 100 samples a second, as in GroundTruthFile, the same 1280 ms is
    // sample 128.
    ecg.paceTimesMs.insert(ecg.paceTimesMs.end(), {0, 1280, 1500, 1600, 4400, 5});
    // The added times went in at the end and out of order (5 comes last), so the list is put back
    // into time order before it is encoded.
    std::sort(ecg.paceTimesMs.begin(), ecg.paceTimesMs.end());
    // 4321 ms lies between two samples at 200 a second (864.2), and 9990 ms is 10 ms before the
    // end of the recording.
    ecg.eventTimesMs = {1000, 4321, 9990};
    return ecg;
}

// One recording to encode and decode: its lead value, and the indexes of the sectors whose check
// is to be spoiled.
struct AreaCase {
    int leadValue;
    std::vector<uint32_t> damaged;
};

TEST(CardgenRoundTrip, AreaSectorsOfEveryLeadCount) {
    for (const AreaCase& c : {AreaCase{1, {}}, AreaCase{3, {2}}, AreaCase{12, {0, 7}}}) {
        SCOPED_TRACE(c.leadValue);
        const auto layout = *as::LayoutForLeadValue(c.leadValue);
        const auto& info = as::Info(layout);
        SectorFaults faults;
        faults.badCheck = c.damaged;
        EncodedSectors rec = cardgen::EncodeAreaRecording(TestEcg(200), c.leadValue, faults);
        // At least seven sectors mean at least two blocks of five, so the decoder has to carry its
        // state from one block to the next.
        ASSERT_GT(rec.truth.sectors, 6u);

        CardReadingContext context;
        context.samplesPerSector = info.SamplesPerSector();
        ChannelBufferSet buffers(static_cast<int>(info.channels));
        SectorDecoder decoder(buffers, context);
        // These are turned on together because side bytes, pace marks, events and the check
        // counters are all compared below.
        decoder.sideBytesOn = decoder.paceMarksOn = decoder.eventsOn = decoder.checkOn = true;
        // Blocks of 5 sectors, so marks and events cross block boundaries.
        std::vector<std::vector<uint16_t>> got(info.channels);
        for (uint32_t first = 0; first < rec.truth.sectors; first += 5) {
            // The last block may be short: 12 sectors would be read as 5, 5 and 2.
            const uint32_t n = std::min(5u, rec.truth.sectors - first);
            // The channel buffers are reused, so each block is written from their start and copied
            // out to `got` before the next one overwrites it.
            decoder.blockSampleIndex = 0;
            ASSERT_EQ(DecodeCardSectors(decoder, layout, rec.bytes.data() + size_t{first} * 512, n), n);
            for (uint32_t ch = 0; ch < info.channels; ++ch)
                got[ch].insert(got[ch].end(), buffers.Channel(static_cast<int>(ch)),
                               buffers.Channel(static_cast<int>(ch)) + n * info.samplesPerChannel);
            // The caller moves the part offset on, by 2560 bytes after a full block. Pace marks
            // and event sectors are compared as positions in the whole recording, so they must not
            // start again at zero with each block.
            decoder.partByteOffset += n * 512;
        }
        // A failed check does not drop a sector: the samples of the damaged ones are in `got` too
        // and must still match.
        EXPECT_EQ(got, rec.truth.samples);
        std::vector<uint64_t> pace;
        // The marks lie in a byte buffer as packed 8-byte values, hence the step of 8.
        for (uint64_t i = 0; i < decoder.paceMarks.GetLength(); i += 8)
            pace.push_back(os::LoadU64(decoder.paceMarks.GetBufferPtr() + i));
        EXPECT_EQ(pace, rec.truth.pace);
        // Two empty lists would also be equal. More than ten marks are asked for, which is more
        // than the six times TestEcg adds.
        EXPECT_GT(pace.size(), 10u);
        std::vector<uint32_t> events;
        for (const auto& e : decoder.events) events.push_back(e.sector);
        EXPECT_EQ(events, rec.truth.eventSectors);
        EXPECT_EQ(std::vector<uint8_t>(decoder.sideBytes.GetBufferPtr(),
                                       decoder.sideBytes.GetBufferPtr() + decoder.sideBytes.GetLength()),
                  rec.truth.sideBytes);
        EXPECT_EQ(context.sectorsChecked, rec.truth.sectors);
        EXPECT_EQ(context.sectorsFailed, c.damaged.size());
        // The failed state has to last: with lead value 3 the damaged sector 2 is in the first
        // block, and the good blocks after it must not clear the state.
        EXPECT_EQ(decoder.state, c.damaged.empty() ? SectorDecoder::kStateNoError : SectorDecoder::kStateCheckFailed);
    }
}

TEST(CardgenRoundTrip, AreaRecordingMadePieceByPieceIsTheSame) {
    const SyntheticEcg ecg = TestEcg(200);
    // Sector 4 has a spoiled check, no sector has a wrong channel, and UINT32_MAX stands for no
    // early stop.
    const SectorFaults faults{{4}, {}, UINT32_MAX};
    const EncodedSectors whole = cardgen::EncodeAreaRecording(ecg, 3, faults);
    const uint32_t sectors = cardgen::AreaRecordingSectors(ecg, 3, faults);
    ASSERT_EQ(sectors, whole.truth.sectors);
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> channel2;
    std::vector<uint64_t> pace;
    // Pieces of seven sectors are joined without any adjustment, so a piece must carry the same
    // bytes and the same recording-wide pace positions as that stretch of the whole. The last
    // piece may be shorter.
    for (uint32_t first = 0; first < sectors; first += 7) {
        const EncodedSectors piece = cardgen::EncodeAreaSectors(ecg, 3, faults, first, std::min(7u, sectors - first));
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
        channel2.insert(channel2.end(), piece.truth.samples[2].begin(), piece.truth.samples[2].end());
        pace.insert(pace.end(), piece.truth.pace.begin(), piece.truth.pace.end());
    }
    EXPECT_EQ(bytes, whole.bytes);
    EXPECT_EQ(channel2, whole.truth.samples[2]);
    EXPECT_EQ(pace, whole.truth.pace);
}

// One sample file to encode and decode. `seed` goes to both the encoder and the decoder's context,
// and `errorKind` is the error expected at the end, except for Word12, where the test asks for
// kCheckFailed.
struct SmpCase {
    ss::SmpLayout layout;
    uint16_t seed;
    SectorFaults faults;
    int errorKind;
};

TEST(CardgenRoundTrip, SampleFilesOfEveryLayout) {
    // The seeds include both ends of the 16-bit range, 0 and 65535. The Word12 file stops after 9
    // sectors, so it is read as blocks of 4, 4 and 1, with the damaged sector 1 in the first.
    const SmpCase cases[] = {
        {ss::SmpLayout::Word3, 7, {}, SmpErrorState::kNone},
        {ss::SmpLayout::Word3, 7, {{}, {3}, UINT32_MAX}, SmpErrorState::kWrongChannel},
        {ss::SmpLayout::Packed3, 0, {{4}, {}, UINT32_MAX}, SmpErrorState::kCheckFailed},
        {ss::SmpLayout::Word12, 300, {{1}, {}, 9}, SmpErrorState::kWrongChannel + 0},
        {ss::SmpLayout::Packed12, 65535, {}, SmpErrorState::kNone},
    };
    for (const SmpCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        const auto& info = ss::Info(c.layout);
        EncodedSectors rec = cardgen::EncodeSampleFile(TestEcg(200), c.layout, c.seed, c.faults);
        ASSERT_EQ(rec.bytes.size(), size_t{rec.truth.sectors} * 512);
        if (c.faults.stopAfter != UINT32_MAX) EXPECT_EQ(rec.truth.sectors, c.faults.stopAfter);

        CardReadingContext context;
        context.samplesPerSector = info.samplesPerSector;
        context.sectorCheckSeed = c.seed;
        // Here the decoder writes at a frame offset into full-length channels, so they get their
        // final size first. They must not be resized afterwards, because `channels` holds pointers
        // into them.
        std::vector<std::vector<uint16_t>> got(info.channels, std::vector<uint16_t>(rec.truth.sectors * info.framesPerSector));
        // Entries past the layout's channel count stay null. A layout with more than eight
        // channels would need a larger table.
        uint16_t* channels[8] = {};
        for (uint32_t ch = 0; ch < info.channels; ++ch) channels[ch] = got[ch].data();
        SmpErrorState errors;
        std::vector<uint64_t> pace;
        // Packed12 yields one extra byte per sector. For the other layouts the vector stays empty,
        // null is passed to the decoder, and the recorded side bytes are expected to be empty as
        // well.
        std::vector<uint8_t> extra(c.layout == ss::SmpLayout::Packed12 ? rec.truth.sectors : 0);
        // Blocks of 4 sectors, as a reading thread hands them over.
        for (uint32_t first = 0; first < rec.truth.sectors; first += 4) {
            const uint32_t n = std::min(4u, rec.truth.sectors - first);
            // The position is given anew with each call (the second block starts at byte 4 * 512 =
            // 2048), while `context`, `errors` and `pace` gather results over the whole file.
            DecodeSmpSectors(rec.bytes.data() + size_t{first} * 512, n, c.layout, channels, first * info.framesPerSector,
                             first * 512, context, errors, pace, extra.empty() ? nullptr : extra.data() + first);
        }
        EXPECT_EQ(got, rec.truth.samples);
        EXPECT_EQ(pace, rec.truth.pace);
        EXPECT_FALSE(pace.empty());
        EXPECT_EQ(extra, rec.truth.sideBytes);
        EXPECT_EQ(context.sectorsChecked, rec.truth.sectors);
        EXPECT_EQ(context.sectorsFailed, rec.truth.damagedSectors.size());
        // Word12 has no channel numbers: its damaged sector leaves the check-failed kind.
        EXPECT_EQ(errors.kind, c.layout == ss::SmpLayout::Word12 ? SmpErrorState::kCheckFailed : c.errorKind);
    }
}

// A card held in memory: the converters ask for a file by name and get one over the stored bytes,
// or null when the name is not in the map.
class MemoryCardFiles : public ICardFileSource {
public:
    std::map<std::u16string, std::vector<uint8_t>> files;
    std::unique_ptr<CFile> OpenCardFile(std::u16string_view name) override {
        auto it = files.find(std::u16string(name));
        if (it == files.end()) return nullptr;
        auto f = std::make_unique<CMemFileExt>();
        f->Attach(it->second.data(), static_cast<uint32_t>(it->second.size()), u"", u"x");
        return f;
    }
};

TEST(CardgenRoundTrip, MotionAndEventFilesBecomeTheSideFiles) {
    // mkdtemp writes the folder's final name over the X characters, so it needs this writable
    // string. A fresh folder keeps the output apart from that of other runs.
    std::string tmpl = (fs::path(::testing::TempDir()) / "cgrt_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    // The slash belongs to the prefix: prefix and part name are joined as they are, and "R"
    // becomes R.beq and R.pef inside the folder.
    const std::u16string prefix = FromPath(dir) + u"/";
    const SyntheticEcg ecg = TestEcg(200);
    const uint16_t seed = 0x1234;
    const EncodedSectors smp = cardgen::EncodeSampleFile(ecg, ss::SmpLayout::Packed3, seed);
    const EncodedSectors motion = cardgen::EncodeMotionFile(ecg);
    ASSERT_EQ(motion.truth.sectors, 3u);  // 250 values per axis at 25 Hz

    MemoryCardFiles card;
    card.files[card::motion_sector::kFileName] = motion.bytes;
    // The event file is made from sector numbers, not times. It is encoded with the same seed that
    // is later passed as the request's key.
    card.files[kEventFileName] = cardgen::EncodeEventFile(smp.truth.eventSectors, seed);
    // The log record is zero except for the two motion fields, the sector count and the rate.
    std::vector<uint8_t> log(512, 0);
    os::StoreU32(log.data() + plexmod::logfile::kMotionSectors, motion.truth.sectors);
    os::StoreU16(log.data() + plexmod::logfile::kMotionRate, ecg.motionRate);

    MotionConversionRequest m;
    m.sourceKind = kAuxSourceFileCard;
    m.files = &card;
    m.logRecord = log.data();
    m.pathPrefix = prefix;
    m.partNames = {u"R"};
    m.writeBeq = true;
    EXPECT_EQ(ConvertCardHolterFile(m).status, AuxConversionResult::Status::Written);
    std::ifstream beqFile(dir / "R.beq", std::ios::binary);
    std::vector<uint8_t> beq{std::istreambuf_iterator<char>(beqFile), {}};
    // The side file is a 64-byte header, which is not compared here, followed by the motion side
    // bytes.
    ASSERT_EQ(beq.size(), 64 + motion.truth.sideBytes.size());
    EXPECT_EQ(std::vector<uint8_t>(beq.begin() + 64, beq.end()), motion.truth.sideBytes);

    EventConversionRequest e;
    e.sourceKind = kAuxSourceFileCard;
    e.files = &card;
    e.key = seed;
    e.recordLimit = 16;
    // The length of one sector in milliseconds turns a sector number into a time. A sector of 100
    // frames at 200 frames a second, for example, would last 500 ms.
    e.msPerSector = ss::kPacked3.framesPerSector * 1000.0 / ecg.sampleRate;
    e.pathPrefix = prefix;
    e.partNames = {u"R"};
    EXPECT_EQ(ConvertCardMiscFile(e).status, AuxConversionResult::Status::Written);
    std::ifstream pefFile(dir / "R.pef", std::ios::binary);
    std::vector<uint8_t> pef{std::istreambuf_iterator<char>(pefFile), {}};
    // A 32-byte header and 12 bytes per event give 68 bytes for three events. The times are the
    // first four bytes of the records, at offsets 32, 44 and 56.
    ASSERT_EQ(pef.size(), 32 + 12 * smp.truth.eventTimesMs.size());
    for (size_t i = 0; i < smp.truth.eventTimesMs.size(); ++i)
        EXPECT_EQ(os::LoadU32(pef.data() + 32 + 12 * i), smp.truth.eventTimesMs[i]);
    EXPECT_EQ(smp.truth.eventTimesMs.size(), 3u);
    fs::remove_all(dir);
}

TEST(CardgenRoundTrip, GroundTruthFile) {
    const EncodedSectors rec = cardgen::EncodeAreaRecording(TestEcg(100), 3, {{1}, {}, UINT32_MAX});
    const fs::path path = fs::path(::testing::TempDir()) / "cgrt_truth.bin";
    ASSERT_TRUE(cardgen::WriteGroundTruth(path, rec.truth));
    cardgen::GroundTruth back;
    ASSERT_TRUE(cardgen::ReadGroundTruth(path, back));
    EXPECT_EQ(back.samples, rec.truth.samples);
    EXPECT_EQ(back.pace, rec.truth.pace);
    EXPECT_EQ(back.eventSectors, rec.truth.eventSectors);
    EXPECT_EQ(back.eventTimesMs, rec.truth.eventTimesMs);
    EXPECT_EQ(back.sideBytes, rec.truth.sideBytes);
    EXPECT_EQ(back.damagedSectors, std::vector<uint32_t>{1});
    // A file one byte short must be refused, so a truth file that was cut off is not taken for a
    // complete one.
    fs::resize_file(path, fs::file_size(path) - 1);
    EXPECT_FALSE(cardgen::ReadGroundTruth(path, back));
    fs::remove(path);
}

}  // namespace
