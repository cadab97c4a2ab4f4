/*
 * Checks the conversion of a card's side data into files beside a recording: event times to
 * ".pef", motion samples to ".acc" and status bytes to ".beq". The card's files are byte vectors
 * held in memory and built by small helpers; the tests convert them into a private folder that
 * SetUp makes and TearDown deletes. The results are read back and compared at fixed byte offsets
 * with numbers worked out by hand. Where a test converts more than once the order matters, because
 * files left by one run are examined or overwritten by the next.
 */
#include "card/aux_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "card/aux_file_format.h"
#include "card/event_record_format.h"
#include "card/motion_sector_format.h"
#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "sector_test_support.h"

namespace {

namespace fs = std::filesystem;
using Status = AuxConversionResult::Status;

// Card files held in memory; a file may be set to fail after some bytes.
class MemoryCardFiles : public ICardFileSource {
public:
    std::map<std::u16string, std::vector<uint8_t>> files;
    // The highest byte position a read may reach; a read ending exactly there still succeeds. The
    // value is copied into a file when it is opened, so set it before the conversion starts. The
    // default lets the test files be read whole.
    uint32_t failAfter = UINT32_MAX;

    // Looks the name up exactly as spelled, case included, and gives null for a file the card does
    // not have. Each call makes a separate file object with its own position, owned by the caller.
    std::unique_ptr<CFile> OpenCardFile(std::u16string_view name) override {
        auto it = files.find(std::u16string(name));
        if (it == files.end()) return nullptr;
        return std::make_unique<FailingFile>(it->second, failAfter);
    }

private:
    class FailingFile : public CMemFileExt {
    public:
        FailingFile(const std::vector<uint8_t>& bytes, uint32_t failAfter) : failAfter_(failAfter) {
            Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), u"", u"x");
        }
        // The limit is tested before any byte is handed out, so a request that crosses it fails as
        // a whole and leaves the position where it was, instead of giving a short read.
        uint32_t Read(void* buffer, uint32_t count) override {
            if (GetPosition() + count > failAfter_) throw CFileException(CFileException::hardIO, "read error", 5);
            return CMemFileExt::Read(buffer, count);
        }

    private:
        uint32_t failAfter_;
    };
};

class AuxFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = cardtest::MakeTempFolder("aux"); }
    void TearDown() override { fs::remove_all(dir_); }
    // Ends in a separator because the part name and extension are put straight after it: R1
    // becomes R1.pef inside the folder.
    std::u16string Prefix() const { return FromPath(dir_) + u"/"; }
    std::vector<uint8_t> Read(const char* name) const { return cardtest::ReadAll(dir_ / name); }
    // The motion conversion of a card with files into this folder.
    MotionConversionRequest MotionRequest(ICardFileSource& card, const std::vector<uint8_t>& log,
                                          std::vector<std::u16string> parts, bool writeBeq) const {
        // The request keeps pointers to the card and to the log bytes, so both must outlive it; a
        // temporary log passed here would leave logRecord dangling. The part length stays at its
        // default, and a test with several parts sets partLengthMs itself.
        MotionConversionRequest r;
        r.sourceKind = kAuxSourceFileCard;
        r.files = &card;
        r.logRecord = log.data();
        r.pathPrefix = Prefix();
        r.partNames = std::move(parts);
        r.writeBeq = writeBeq;
        return r;
    }
    fs::path dir_;
};

// Builds an expected header from the listed fields with zeros everywhere else, so comparing whole
// headers also proves that the bytes between the fields are zero. A field has to fit within size,
// since the copy does not grow the vector.
std::vector<uint8_t> HeaderBytes(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> fields, size_t size) {
    std::vector<uint8_t> h(size, 0);
    for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), h.begin() + at);
    return h;
}

TEST_F(AuxFiles, HeadersMatchTheFormatNotes) {
    CMemFileExt beq, acc, pef;
    // The count 0x01020304 has four different bytes, so its place at offset 12 as 04 03 02 01
    // proves the low byte comes first. The float 2500.0 and the 64 at offset 28 are not passed in;
    // the writer supplies them.
    WriteAuxFileHeader(beq, 205, 0x01020304, 0x99, 0x88);
    EXPECT_EQ(std::vector<uint8_t>(beq.GetBufferPtr(), beq.GetBufferPtr() + beq.GetLength()),
              HeaderBytes({{0, {0x2A, 0x5F, 0xEE, 0xD9}},
                           {4, {0x01, 0x00, 0x01, 0x00}},
                           {8, {205, 0}},
                           {10, {0x99, 0x88}},
                           {12, {0x04, 0x03, 0x02, 0x01}},
                           {24, {0x00, 0x40, 0x1C, 0x45}},  // 2500.0f
                           {28, {64, 0, 0, 0}}},
                          64));
    // The last argument is where the summary starts: 64 header bytes and 120 samples of two bytes
    // give 64 + 240 = 304, which is 0x130 and so is stored as 30 01.
    WriteAccFileHeader(acc, 120, 25, 40, 1, 304);
    EXPECT_EQ(std::vector<uint8_t>(acc.GetBufferPtr(), acc.GetBufferPtr() + acc.GetLength()),
              HeaderBytes({{0, {0xEE, 0x66, 0x0A, 0xE0}},
                           {4, {0x01, 0x00, 0x01, 0x00}},
                           {8, {120, 0, 0, 0}},
                           {12, {25, 0}},
                           {14, {40, 0}},
                           {20, {1, 0}},
                           {24, {64, 0, 0, 0}},
                           {28, {0x30, 0x01, 0, 0}}},
                          64));
    // This header takes 32 bytes, half the size of the other two, which is why PefTimes looks for
    // the first record at offset 32.
    WritePefFileHeader(pef, 3);
    EXPECT_EQ(std::vector<uint8_t>(pef.GetBufferPtr(), pef.GetBufferPtr() + pef.GetLength()),
              HeaderBytes({{0, {0x66, 0x5D, 0x1C, 0x0B}}, {4, {0x01, 0x00, 0x01, 0x00}}, {8, {3, 0}}}, 32));
}

TEST_F(AuxFiles, AccSummaryTakesWholeTwoSecondRuns) {
    const std::u16string path = Prefix() + u"r.acc";
    CMemFileExt memory;
    uint32_t counter = 0;
    std::vector<int16_t> values(120);
    // Samples 0 to 49 hold 10, samples 50 to 99 rise from 100 to 198, and the last 20 hold 7. At
    // 25 Hz a two-second run is 50 samples, so the sevens fill no run and must leave no summary
    // value.
    for (int i = 0; i < 120; ++i) values[i] = static_cast<int16_t>(i < 50 ? 10 : i < 100 ? 2 * i : 7);
    // Splitting at 70 puts the border between the two calls inside the second run. Only the first
    // call passes true; the second adds to the same file and counter, which then reaches 120.
    ASSERT_EQ(AppendAccSamples(memory, values.data(), 70, counter, path, true), 1);
    ASSERT_EQ(AppendAccSamples(memory, values.data() + 70, 50, counter, path, false), 1);
    EXPECT_EQ(counter, 120u);
    ASSERT_TRUE(AddAccSummary(path, counter, 25, 40));
    const auto bytes = Read("r.acc");
    // 64 header bytes, 240 bytes of samples, a 32-byte summary header and two 16-bit means.
    ASSERT_EQ(bytes.size(), 64u + 240 + 32 + 4);
    EXPECT_EQ(os::LoadU32(bytes.data() + 8), 120u);
    EXPECT_EQ(os::LoadU16(bytes.data() + 14), 40);
    EXPECT_EQ(os::LoadU16(bytes.data() + 20), 1);
    EXPECT_EQ(os::LoadU32(bytes.data() + 28), 304u);
    const uint8_t* s = bytes.data() + 304;
    EXPECT_EQ(os::LoadU32(s), 32u);
    EXPECT_EQ(os::LoadU32(s + 4), 1u);
    // A run lasts 2000 ms, and the value count that follows is 120 / 50 rounded down to 2.
    EXPECT_EQ(os::LoadU32(s + 8), 2000u);
    EXPECT_EQ(os::LoadU32(s + 12), 2u);
    EXPECT_EQ(os::LoadU16(s + 32), 10);
    EXPECT_EQ(os::LoadU16(s + 34), 149);  // mean of 100..198, truncated
    // A rate of zero gives no run length to average over, and a missing file has nothing to add
    // to; both are refused with false.
    EXPECT_FALSE(AddAccSummary(path, 120, 0, 0));
    EXPECT_FALSE(AddAccSummary(Prefix() + u"missing.acc", 120, 25, 0));
}

TEST_F(AuxFiles, AreaBeqPeriodFollowsTheLayout) {
    struct Case { int channels; uint32_t spp; uint16_t period; };
    // The period is the time one sector covers at 200 Hz: 328 / 8 = 41 samples per channel last
    // 205 ms, 330 / 3 = 110 last 550 ms, and 320 / 1 last 1600 ms.
    for (const Case c : {Case{8, 328, 205}, Case{3, 330, 550}, Case{1, 320, 1600}}) {
        CardReadingContext context;
        context.samplesPerSector = c.spp;
        ChannelBufferSet buffers(c.channels);
        SectorDecoder decoder(buffers, context);
        decoder.sideBytesOn = true;
        decoder.sideByteCount = 3;
        const std::u16string path = Prefix() + u"a.beq";
        CMemFileExt memory;
        uint32_t counter = 0;
        const uint8_t bytes[3] = {1, 2, 3};
        // This creates the file that FinishBeqFile then completes, hence the order. The header's
        // 64 bytes and these three make the 67 expected below, with the last data byte at offset
        // 66.
        ASSERT_EQ(AppendBeqBytes(memory, counter, path, bytes, 3, true), 1);
        ASSERT_TRUE(FinishBeqFile(decoder, path, 200, c.channels, 0xA0, 0x90));
        const auto out = Read("a.beq");
        ASSERT_EQ(out.size(), 67u);
        EXPECT_EQ(os::LoadU16(out.data() + 8), c.period);
        EXPECT_EQ(out[10], 0xA0);
        EXPECT_EQ(os::LoadU32(out.data() + 12), 3u);
        EXPECT_EQ(out[66], 3);
        fs::remove(dir_ / "a.beq");
        EXPECT_FALSE(FinishBeqFile(decoder, path, 200, c.channels, 0, 0));  // the file must exist
    }
}

// Lays out eight-byte event records: the sector in 32 bits, its check value in 16, then two zero
// bytes. The check is stored as given, so a test can plant a wrong one.
std::vector<uint8_t> UsdRecords(std::initializer_list<std::pair<uint32_t, uint16_t>> records) {
    std::vector<uint8_t> bytes;
    for (const auto& [sector, check] : records) {
        uint8_t r[8] = {};
        os::StoreU32(r, sector);
        os::StoreU16(r + 4, check);
        bytes.insert(bytes.end(), r, r + 8);
    }
    return bytes;
}

// Collects the first field of each 12-byte record, the event time in ms, in file order. Input
// shorter than a header yields an empty list. Otherwise the length must match the count exactly,
// so bytes left over from a longer earlier file would show.
std::vector<uint32_t> PefTimes(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> times;
    if (bytes.size() < 32) return times;
    EXPECT_EQ(os::LoadU32(bytes.data()), card::pef::kMagic);
    const uint16_t n = os::LoadU16(bytes.data() + 8);
    EXPECT_EQ(bytes.size(), 32u + n * 12u);
    for (uint16_t i = 0; i < n; ++i) times.push_back(os::LoadU32(bytes.data() + 32 + i * 12));
    return times;
}

TEST_F(AuxFiles, EventFileOfACardWithFiles) {
    MemoryCardFiles card;
    // 0x00010002 with check 3 and key 0 is valid; a wrong check is skipped; the key is mixed in.
    card.files[kEventFileName] = UsdRecords({{0x00010002, 3}, {7, 8}, {10, 10 ^ 0x55}, {20, 20}});
    EventConversionRequest r;
    r.sourceKind = kAuxSourceFileCard;
    r.files = &card;
    r.recordLimit = 4;
    // The half millisecond has to survive until after the multiplication: sector 20 gives 20 *
    // 1120.5 = 22410, while a length cut to 1120 first would give 22400.
    r.msPerSector = 1120.5;
    r.pathPrefix = Prefix();
    r.partNames = {u"R1"};
    auto result = ConvertCardMiscFile(r);
    EXPECT_EQ(result.status, Status::Written);
    EXPECT_EQ(PefTimes(Read("R1.pef")), (std::vector<uint32_t>{static_cast<uint32_t>(0x00010002 * 1120.5), 22410}));
    // Only the record for sector 10 was made with this key, so now it alone passes, at 10 * 1120.5
    // = 11205, and R1.pef is replaced by a file with one event instead of two.
    r.key = 0x55;
    ConvertCardMiscFile(r);
    EXPECT_EQ(PefTimes(Read("R1.pef")), (std::vector<uint32_t>{11205}));
    // The record limit bounds what is read.
    r.key = 0;
    // Sector 20 also has a right check for key 0, but as the fourth record it lies beyond this
    // limit, so one time is left.
    r.recordLimit = 1;
    ConvertCardMiscFile(r);
    EXPECT_EQ(PefTimes(Read("R1.pef")).size(), 1u);
}

TEST_F(AuxFiles, EventsOfSeveralPartsGoToThePartTheirTimeFallsInto) {
    std::vector<EventSectorRecord> events;
    // The check is made with key 0, which matches the key the request is left with, so each event
    // is accepted and its time alone decides where it goes.
    auto add = [&](uint32_t s) { events.push_back({s, card::event_record::Check(s, 0)}); };
    // Parts of 10 sectors at 1000 ms: part 0 is 0..10000 ms, part 1 up to 20000, part 2 up to
    // 30000. Part 1 gets nothing; the event at sector 3 comes out of order after sector 25.
    for (uint32_t s : {2u, 10u, 25u, 3u, 31u}) add(s);
    EventConversionRequest r;
    r.sourceKind = kAuxSourceAreaCard;
    r.recordLimit = 100;
    r.msPerSector = 1000;
    r.pathPrefix = Prefix();
    r.sectorsPerPart = 10;
    r.partNames = {u"P0", u"P1", u"P2"};
    r.events = &events;
    auto result = ConvertCardMiscFile(r);
    EXPECT_EQ(result.status, Status::Written);
    // A part without events gets no file and is not counted, so three parts give two files.
    EXPECT_EQ(result.filesWritten, 2u);
    // Times count from the start of their part: sector 25 is 25000 ms, less 20000 gives 5000 in
    // P2. A time equal to a part's end still belongs to that part, so sector 10 stays in P0.
    // Sector 3 goes back to P0 after P2 was reached, and the times keep their order of arrival.
    EXPECT_EQ(PefTimes(Read("P0.pef")), (std::vector<uint32_t>{2000, 10000, 3000}));
    EXPECT_FALSE(fs::exists(dir_ / "P1.pef"));
    EXPECT_EQ(PefTimes(Read("P2.pef")), (std::vector<uint32_t>{5000}));  // sector 31 is beyond
}

TEST_F(AuxFiles, PefThatCannotBeSavedIsReportedNotThrown) {
    CardReadingContext context;
    context.samplesPerSector = 320;
    ChannelBufferSet buffers(1);
    SectorDecoder decoder(buffers, context);
    decoder.eventsOn = true;
    // Sector 4 with check 4 is valid under key 0. One channel of 320 samples at 200 Hz lasts 1600
    // ms per sector, so the event is due at 6400 ms.
    decoder.events.push_back({4, 4});
    uint8_t info[512] = {};
    os::StoreU16(info + plexmod::cardinfo::kEventCount, 5);
    // The folder does not exist, so saving fails and must come back as false. The decoder has to
    // keep its event through the failure, because the next call writes that same event.
    EXPECT_FALSE(WriteAreaEventFile(decoder, Prefix() + u"missing/", 200, 1, info, u"R"));
    ASSERT_TRUE(WriteAreaEventFile(decoder, Prefix(), 200, 1, info, u"R"));
    EXPECT_EQ(PefTimes(Read("R.pef")), (std::vector<uint32_t>{6400}));
    decoder.events.clear();
    EXPECT_TRUE(WriteAreaEventFile(decoder, Prefix(), 200, 1, info, u"E"));  // flag on, no file
    EXPECT_FALSE(fs::exists(dir_ / "E.pef"));
}

// A motion file whose axes hold a slow ramp plus a square wave on X; status byte = sector.
std::vector<uint8_t> MotionFile(uint32_t sectors) {
    namespace ms = card::motion_sector;
    std::vector<uint8_t> bytes(sectors * ms::kSectorSize, 0);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* sector = bytes.data() + s * ms::kSectorSize;
        for (uint32_t g = 0; g < ms::kGroups; ++g) {
            // The number of the group's first sample, counted over the whole file: a sector holds
            // 112 samples and a nine-byte group packs two, so the wave runs on across sector
            // borders.
            const uint32_t t = s * 112 + g * 2;
            // Ten samples at 1748, then ten at 2348: a period of 20 samples, or 0.8 s at 25 Hz.
            auto x = [&](uint32_t i) { return uint16_t(2048 + ((i / 10) % 2 ? 300 : -300)); };
            // The three pairs hold two samples of three axes each, X first. The other two axes
            // stay at 2000 and 2100, so X alone brings movement.
            card::PackTwelveBitPair(x(t), 2000, sector + g * 9);
            card::PackTwelveBitPair(2100, x(t + 1), sector + g * 9 + 3);
            card::PackTwelveBitPair(2000, 2100, sector + g * 9 + 6);
        }
        sector[ms::kStatusByte] = static_cast<uint8_t>(s);
    }
    return bytes;
}

// A 512-byte log record that is zero but for the motion sector count, the sample rate and two
// battery bytes, which are expected at offsets 10 and 11 of the ".beq" header.
std::vector<uint8_t> LogRecord(uint32_t motionSectors, uint16_t rate) {
    std::vector<uint8_t> log(512, 0);
    os::StoreU32(log.data() + plexmod::logfile::kMotionSectors, motionSectors);
    os::StoreU16(log.data() + plexmod::logfile::kMotionRate, rate);
    log[plexmod::logfile::kBatteryStart] = 0xB0;
    log[plexmod::logfile::kBatteryEnd] = 0xA0;
    return log;
}

TEST_F(AuxFiles, MotionFileOfOnePart) {
    MemoryCardFiles card;
    card.files[card::motion_sector::kFileName] = MotionFile(5);
    const auto log = LogRecord(5, 25);
    MotionConversionRequest r = MotionRequest(card, log, {u"M"}, true);
    auto result = ConvertCardHolterFile(r);
    EXPECT_EQ(result.status, Status::Written);
    const auto acc = Read("M.acc");
    ASSERT_GE(acc.size(), 64u + 560 * 2);
    // Five sectors of 112 samples are 560; at two bytes each the summary starts at 64 + 1120 =
    // 1184.
    EXPECT_EQ(os::LoadU32(acc.data() + 8), 560u);
    EXPECT_EQ(os::LoadU16(acc.data() + 12), 25);
    EXPECT_EQ(os::LoadU16(acc.data() + 14), 0);
    EXPECT_EQ(os::LoadU32(acc.data() + 28), 64u + 560 * 2);
    EXPECT_EQ(os::LoadU32(acc.data() + 64 + 1120 + 12), 11u);  // 560 / 50 summary values
    // The filtered square wave of X dominates the magnitude: about 300 / 3 in mid-file.
    const int16_t mid = static_cast<int16_t>(os::LoadU16(acc.data() + 64 + 2 * 281));
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 140);
    const auto beq = Read("M.beq");
    ASSERT_EQ(beq.size(), 64u + 5);
    // 112 samples at 25 Hz last 4480 ms, and each sector contributes one status byte.
    EXPECT_EQ(os::LoadU16(beq.data() + 8), 4480);
    EXPECT_EQ(beq[10], 0xB0);
    EXPECT_EQ(beq[11], 0xA0);
    EXPECT_EQ(os::LoadU32(beq.data() + 12), 5u);
    EXPECT_EQ(std::vector<uint8_t>(beq.begin() + 64, beq.end()), (std::vector<uint8_t>{0, 1, 2, 3, 4}));

    // Without the flag no ".beq" is touched; other source kinds write nothing.
    fs::remove(dir_ / "M.acc");
    // The ".beq" looked at next is the one the first conversion left, which is why only the ".acc"
    // was removed.
    r.writeBeq = false;
    ConvertCardHolterFile(r);
    EXPECT_TRUE(fs::exists(dir_ / "M.beq"));
    r.sourceKind = kAuxSourceAreaCard;
    EXPECT_EQ(ConvertCardHolterFile(r).status, Status::Nothing);
}

TEST_F(AuxFiles, MotionChunkSpanningSeveralShortPartsEndsEachOfThem) {
    // 25 Hz: 4480 ms per sector. A 3072-sector chunk lasts 3.8 hours; parts of 1000 sectors
    // end three times inside the first chunk and once in the second.
    const uint32_t sectors = 3500;
    MemoryCardFiles card;
    card.files[card::motion_sector::kFileName] = MotionFile(sectors);
    const auto log = LogRecord(sectors, 25);
    MotionConversionRequest r = MotionRequest(card, log, {u"A", u"B", u"C", u"D"}, true);
    // Parts A, B and C take sectors 0 to 2999, all within the first chunk. D takes the last 500:
    // 72 from the first chunk and 428 from the second.
    r.partLengthMs = 1000 * 4480.0;
    auto result = ConvertCardHolterFile(r);
    EXPECT_EQ(result.status, Status::Written);
    uint32_t totalValues = 0, totalBytes = 0;
    for (const char* name : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(name);
        const auto acc = Read((std::string(name) + ".acc").c_str());
        const auto beq = Read((std::string(name) + ".beq").c_str());
        ASSERT_GE(acc.size(), 64u);
        ASSERT_GE(beq.size(), 64u);
        const uint32_t values = os::LoadU32(acc.data() + 8), bytes = os::LoadU32(beq.data() + 12);
        EXPECT_EQ(bytes, std::string(name) == "D" ? 500u : 1000u);
        EXPECT_EQ(values, bytes * 112);
        // Status bytes keep the low eight bits of the sector number: B starts at sector 1000,
        // giving 232, C at 2000, giving 208, and D at 3000, giving 184.
        EXPECT_EQ(beq[64], static_cast<uint8_t>((name[0] - 'A') * 1000));  // the part's first sector
        EXPECT_EQ(os::LoadU16(acc.data() + 14), std::string(name) == "A" ? 0 : 40);
        totalValues += values;
        totalBytes += bytes;
    }
    // The sums prove that no sample or status byte is lost or written twice where a part ends:
    // 3500 * 112 = 392000 samples.
    EXPECT_EQ(totalValues, sectors * 112);
    EXPECT_EQ(totalBytes, sectors);
}

TEST_F(AuxFiles, MotionReadErrorFinishesWhatWasWritten) {
    MemoryCardFiles card;
    card.files[card::motion_sector::kFileName] = MotionFile(4000);
    // The first chunk ends at byte 1572864, within the limit, so it is converted; the next request
    // starts there and crosses it.
    card.failAfter = 3072 * 512 + 1;  // the second chunk fails
    const auto log = LogRecord(4000, 25);
    MotionConversionRequest r = MotionRequest(card, log, {u"F"}, false);
    auto result = ConvertCardHolterFile(r);
    EXPECT_EQ(result.status, Status::ReadFailed);
    EXPECT_FALSE(result.error.empty());
    const auto acc = Read("F.acc");
    ASSERT_GE(acc.size(), 64u);
    // The header must count what was saved before the error, 3072 * 112 = 344064 samples, so the
    // part is finished just as after a full reading.
    EXPECT_EQ(os::LoadU32(acc.data() + 8), 3072u * 112);
    EXPECT_EQ(os::LoadU16(acc.data() + 20), 1);
}

TEST_F(AuxFiles, DeleteAuxFilesRemovesTheThree) {
    // The ".dat" file shares the base name and must survive, so the deletion has to go by
    // extension and not by name alone.
    for (const char* ext : {".acc", ".beq", ".pef", ".dat"}) std::ofstream(dir_ / (std::string("R") + ext)) << "x";
    DeleteAuxFiles(u"R", Prefix());
    EXPECT_FALSE(fs::exists(dir_ / "R.acc"));
    EXPECT_FALSE(fs::exists(dir_ / "R.beq"));
    EXPECT_FALSE(fs::exists(dir_ / "R.pef"));
    EXPECT_TRUE(fs::exists(dir_ / "R.dat"));
}

}  // namespace
