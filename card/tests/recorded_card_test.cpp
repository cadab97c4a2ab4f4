// Cards that cardgen prepared and recorded, read back the way the reading threads read them:
// the session, the sample window, the card-file reader and the side-file conversions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "card/aux_files.h"
#include "card/card_area_reader.h"
#include "card/card_file_reader.h"
#include "card/card_file_source.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/sector_decoder.h"
#include "card/smp_sector_decoder.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"
#include "os/text.h"

namespace {

namespace fs = std::filesystem;
namespace ss = card::smp_sector;
using cardgen::CardKind;

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

cardgen::SyntheticEcg Recording() {
    cardgen::SyntheticEcg ecg = cardgen::RegularRhythm(30000, 200, 800, 4, true);
    ecg.eventTimesMs = {1500, 12000, 29000};
    return ecg;
}

// Returns void because ASSERT_ macros leave the function they stand in; a failure here ends
// Prepare, not the calling test. The session is local, so recording and reading back start without
// it.
void Prepare() {
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    ASSERT_TRUE(card::PrepareCardInit(s, 2));
}

TEST(RecordedCard, AreaCardsReadBackThroughTheSampleWindow) {
    for (CardKind kind : {CardKind::RawArea, CardKind::AreaImage}) {
        SCOPED_TRACE(static_cast<int>(kind));
        cardtest::CardDrives drives;
        const fs::path image = drives.AddAreaCard('E', kind);
        ASSERT_FALSE(image.empty());
        // The table and the drive image must stay alive until the end of the round, because
        // Prepare and the later session both look for the card on drive E.
        cardtest::InjectedDrives table({cardtest::Drive(u'E')});
        Prepare();
        cardgen::AreaRecordingOptions options;
        options.leadValue = 3;
        // The decoder writes zeros for a sector whose check fails, so the sample comparison below
        // holds only because truth counts that sector's samples as zero too.
        options.faults.badCheck = {5};
        const auto truth = cardgen::RecordAreaCard(image, Recording(), options);
        ASSERT_TRUE(truth);

        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        int32_t state = -1;
        ASSERT_TRUE(s.GetState(state));
        EXPECT_EQ(state, 1);
        EXPECT_EQ(s.GetRecordedLength(), static_cast<int32_t>(truth->sectors));
        card::CHCDACardReader reader;
        ASSERT_TRUE(card::AttachCardReader(reader, s));

        CardReadingContext context;
        // 330 samples over three channels make 110 per channel and sector, the factor used when
        // the channels are compared.
        context.samplesPerSector = 330;
        ChannelBufferSet buffers(3);
        // The decoder works on these very buffers and this context, and the test reads results
        // from both, so they are declared first and outlive it.
        SectorDecoder decoder(buffers, context);
        decoder.sideBytesOn = decoder.paceMarksOn = decoder.eventsOn = decoder.checkOn = true;
        // Read counts bytes. One call fetches the whole recording, so it has to fit the read
        // buffer, and a short read shows as a smaller sector count.
        const uint32_t got = reader.Read(buffers.ReadBuffer(), truth->sectors * 512) / 512;
        ASSERT_EQ(got, truth->sectors);
        DecodeCardSectors(decoder, card::area_sector::AreaLayout::ThreeLead, buffers.ReadBuffer(), got);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(std::vector<uint16_t>(buffers.Channel(ch), buffers.Channel(ch) + got * 110), truth->samples[ch]);
        // The marks are a byte stream of 64-bit sample positions, so GetLength counts bytes and
        // the loop steps by 8.
        std::vector<uint64_t> pace;
        for (uint64_t i = 0; i < decoder.paceMarks.GetLength(); i += 8)
            pace.push_back(os::LoadU64(decoder.paceMarks.GetBufferPtr() + i));
        EXPECT_EQ(pace, truth->pace);
        std::vector<uint32_t> events;
        for (const auto& e : decoder.events) events.push_back(e.sector);
        EXPECT_EQ(events, truth->eventSectors);
        // The one sector recorded with a bad check, and no other.
        EXPECT_EQ(context.sectorsFailed, 1u);
    }
}

TEST(RecordedCard, CardWithFilesReadsBackThroughTheCardFileReader) {
    struct Case {
        uint16_t recorderType;
        bool twelveLead;
        int channels, formatCode;
        ss::SmpLayout layout;
        const char* sampleFile;
    };
    for (const Case c : {Case{33, true, 12, 33, ss::SmpLayout::Packed12, "HMHLTR02.SMP"},
                         Case{2, false, 3, 0, ss::SmpLayout::Word3, "HMHLTR01.SMP"}}) {
        SCOPED_TRACE(c.sampleFile);
        cardtest::CardDrives drives;
        cardgen::FileCardSpec spec;
        spec.recorderType = c.recorderType;
        spec.twelveLead = c.twelveLead;
        spec.sampleBytes = 256 * 1024;
        const fs::path image = drives.AddFileCard('E', spec);
        ASSERT_FALSE(image.empty());
        cardtest::InjectedDrives table({cardtest::Drive(u'E')});
        Prepare();
        cardgen::FileRecordingOptions options;
        options.channels = c.channels;
        options.formatCode = c.formatCode;
        // Exactly one source of side bytes is on in each case: the extra byte of the packed
        // sectors, or the motion file for Word3. The .beq file is written and compared in the
        // second case only.
        options.sectorBytes = c.layout == ss::SmpLayout::Packed12;
        options.motionBeq = !options.sectorBytes;
        const auto rec = cardgen::RecordFileCard(image, Recording(), options);
        ASSERT_TRUE(rec);

        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        EXPECT_EQ(s.GetRecordedLength(), static_cast<int32_t>(rec->recordedSectors));
        // The value this call returns is used as the seed of the sector checks, and later as the
        // key of the event file; with another seed the sectors would not pass.
        uint16_t seed = 0;
        ASSERT_TRUE(plexmod::Bind<plexmod::ord::CardGetRecordCount>()(u'E', &seed));
        EXPECT_EQ(seed, rec->seed);

        const auto& info = ss::Info(c.layout);
        CardReadingContext context;
        context.samplesPerSector = info.samplesPerSector;
        context.sectorCheckSeed = seed;
        ChannelBufferSet buffers(static_cast<int>(info.channels));
        auto file = card::CardFileReader::Open(u'E', c.sampleFile);
        ASSERT_TRUE(file);
        // Widened to size_t before multiplying, so a long recording cannot wrap in 32 bits.
        const auto bytes = file->Read(buffers.ReadBuffer(), size_t{rec->recordedSectors} * 512);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(*bytes, size_t{rec->recordedSectors} * 512);
        // Entries past the layout's channel count stay null: Word3 fills three of the eight.
        uint16_t* channels[8] = {};
        for (uint32_t ch = 0; ch < info.channels; ++ch) channels[ch] = buffers.Channel(static_cast<int>(ch));
        SmpErrorState errors;
        std::vector<uint64_t> pace;
        DecodeSmpSectors(buffers.ReadBuffer(), rec->recordedSectors, c.layout, channels, 0, 0, context, errors, pace, nullptr);
        for (uint32_t ch = 0; ch < info.channels; ++ch)
            EXPECT_EQ(std::vector<uint16_t>(channels[ch], channels[ch] + rec->recordedSectors * info.framesPerSector),
                      rec->samples.samples[ch]);
        EXPECT_EQ(pace, rec->samples.pace);
        EXPECT_EQ(context.sectorsFailed, 0u);

        // The motion and event files become the record's side files.
        const auto dir = drives.dir() / "record";
        fs::create_directories(dir);
        // The closing slash makes the part name a file in the folder: prefix plus R gives
        // record/R.acc, not recordR.acc.
        const std::u16string prefix = os::FromUtf8(dir.string()) + u"/";
        CardDriveFileSource files(u'E');
        card::CardRecord log{};
        ASSERT_TRUE(s.ReadLogRecord(log.data()));
        MotionConversionRequest m;
        m.sourceKind = kAuxSourceFileCard;
        m.files = &files;
        // Only a pointer is handed over, so log must outlive the conversion.
        m.logRecord = log.data();
        m.pathPrefix = prefix;
        m.partNames = {u"R"};
        m.writeBeq = options.motionBeq;
        EXPECT_EQ(ConvertCardHolterFile(m).status, AuxConversionResult::Status::Written);
        const auto acc = ReadAll(dir / "R.acc");
        // The size is checked first so that the load at offset 8 stays inside the data.
        ASSERT_GE(acc.size(), 64u);
        EXPECT_EQ(os::LoadU32(acc.data() + 8), rec->motion.sectors * 112);
        if (options.motionBeq) {
            const auto beq = ReadAll(dir / "R.beq");
            ASSERT_EQ(beq.size(), 64 + rec->motion.sideBytes.size());
            EXPECT_EQ(std::vector<uint8_t>(beq.begin() + 64, beq.end()), rec->motion.sideBytes);
        }
        EventConversionRequest e;
        e.sourceKind = kAuxSourceFileCard;
        e.files = &files;
        e.key = seed;
        e.recordLimit = os::LoadU16(log.data() + plexmod::logfile::kEventLimit);
        // Time per sector at 200 frames a second: the 85 frames of Word3 make 425 ms, the 39 of
        // Packed12 make 195 ms.
        e.msPerSector = info.framesPerSector * 1000.0 / 200;
        e.pathPrefix = prefix;
        e.partNames = {u"R"};
        EXPECT_EQ(ConvertCardMiscFile(e).status, AuxConversionResult::Status::Written);
        const auto pef = ReadAll(dir / "R.pef");
        // A 32-byte header, then 12 bytes per event starting with its time in ms; three events
        // make 68 bytes. Asserted before the loop, which would otherwise read past the end of a
        // short file.
        ASSERT_EQ(pef.size(), 32 + 12 * rec->samples.eventTimesMs.size());
        for (size_t i = 0; i < rec->samples.eventTimesMs.size(); ++i)
            EXPECT_EQ(os::LoadU32(pef.data() + 32 + 12 * i), rec->samples.eventTimesMs[i]);
    }
}

}  // namespace
