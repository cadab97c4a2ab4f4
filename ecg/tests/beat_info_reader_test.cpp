/*
 * Tests the beat table reader on small files built in memory, written to a temporary folder,
 * loaded, and often saved and read back byte by byte. Two builders supply the input: Legacy for
 * the 16-byte records and Current for the form with a header. The cases cover conversion between
 * forms, damaged files, merging, look-ups by position and time, saving and change notifications.
 * Two plain tests check the code tables and the sample count of a data layout.
 */
#include "ecg/beat_info_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "ecg/beat_codes.h"
#include "ecg/data_reader.h"
#include "ecg/ebt_format.h"
#include "os/bytes.h"
#include "os/text.h"
#include "records/record_info.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder. The process id in its name keeps test processes running side by
// side apart.
class BeatTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("ebt_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test may stop while the folder is still write-protected, and remove_all would then
        // fail, so the rights are restored first.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::u16string Path(const char* name) const { return os::FromUtf8((dir_ / name).string()); }
    std::u16string Write(const char* name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    std::vector<uint8_t> Read(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        // The empty braces make the end iterator. A file that cannot be opened reads as an empty
        // vector.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

// Builds 16-byte records without a header: code, template number, a 16-bit value, position and two
// words of fill. Templates count up from 1, so no two beats share one.
std::vector<uint8_t> Legacy(std::initializer_list<std::pair<uint8_t, uint32_t>> beats) {
    os::ByteWriter w;
    uint8_t tmpl = 1;
    for (auto [code, pos] : beats) {
        w.U8(code);
        w.U8(tmpl++);
        w.U16(0x1234);
        w.U32(pos);
        w.U32(0xFFFFFFFF);
        w.U32(0xFFFFFFFF);
    }
    return w.Buffer();
}

// Builds a 24-byte header and records of the given size. Sizes above 24 are padded with 0xEE, so a
// reader that steps by the wrong size meets conspicuous bytes; smaller sizes cut the encoded
// record short.
std::vector<uint8_t> Current(const std::vector<std::pair<uint8_t, uint32_t>>& beats, uint32_t recordSize = 24,
                             uint32_t kept = 0) {
    os::ByteWriter w;
    w.U32(ebt::kMagic);
    w.U32(ebt::kVersion);
    w.U32(recordSize);
    w.U32(kept);
    w.U64(0);
    for (auto [code, pos] : beats) {
        std::vector<uint8_t> rec(recordSize, 0xEE);
        BeatInfoRecord r;
        r.position = pos;
        r.code = code;
        r.labelMarker = 127;
        r.templateNo = 7;
        uint8_t full[24];
        EncodeBeatRecord(r, full);
        std::copy(full, full + std::min<uint32_t>(24, recordSize), rec.begin());
        w.Bytes(rec.data(), rec.size());
    }
    return w.Buffer();
}

}  // namespace

TEST(BeatCodes, TablesAgreeOnTheListedCodes) {
    using namespace beatcode;
    // Paced variants merge, marks step over the RR sequence, unknown codes are "other".
    EXPECT_EQ(BeatCodeMergeTable[kVP], kP);
    EXPECT_EQ(BeatCodeMergeTable[kSa], kSa);
    EXPECT_EQ(BeatClassTable[kF], kClassVentricular);
    EXPECT_EQ(BeatClassTable[kVa], kClass81);
    EXPECT_EQ(BeatClassTable[250], kClassOther);
    EXPECT_EQ(BeatCodeFlags[kU], 10);
    EXPECT_EQ(BeatCodeFlags[kX], 6);
    EXPECT_EQ(BeatCodeFlags[kPMark], 7);
    EXPECT_EQ(BeatCodeFlags[255], 0);
    // The subclass leads to the class through the second table: kVe gives 51, and 51 gives
    // kClassVentricular.
    EXPECT_EQ(BeatSubclassTable[kVe], 51);
    EXPECT_EQ(SubclassClassTable[51], kClassVentricular);
    EXPECT_EQ(SubclassClassTable[101], kClass89);
    EXPECT_EQ(SubclassClassTable[200], kClassOther);
    EXPECT_TRUE(IsSupraventricularCode(kAb));
    EXPECT_FALSE(IsSupraventricularCode(kN));
}

TEST_F(BeatTableTest, LegacyFilesConvertCodesAndHalveType1Positions) {
    auto bytes = Legacy({{33, 400}, {97, 800}, {48, 1200}, {249, 1600}, {244, 2000}, {31, 2400}, {32, 2800}, {7, 3200}});
    bytes.push_back(0x55);  // a trailing partial record is ignored
    const auto p0 = Write("t0.ebt", bytes);
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(p0, u"", 0, 3, 200.0f));
    ASSERT_EQ(r.GetBeatCount(), 8);
    // The expected codes stand in file order, so 33 becomes 5, 97 becomes 41 and 249 becomes 56.
    const uint8_t want[] = {5, 41, 32, 56, 179, 177, 68, 207};
    for (int i = 0; i < 8; ++i) {
        const auto& b = r.Beats()[static_cast<size_t>(i)];
        EXPECT_EQ(b.code, want[i]) << i;
        EXPECT_EQ(b.templateNo, i + 1);
        // The grouping marks the first beat of an all-"S" template (beat 2) with its class.
        EXPECT_EQ(b.labelMarker, i == 2 ? 32 : 127);
        EXPECT_EQ(b.st[0], 0xFFFF);
        EXPECT_EQ(b.sampleCount, 0);
        EXPECT_EQ(b.position, 400u * (i + 1));
    }
    // The same bytes loaded as type 1: the stored 800 of the second beat becomes 400.
    ASSERT_TRUE(r.LoadBeatTable(p0, u"", 1, 3, 200.0f));
    EXPECT_EQ(r.Beats()[1].position, 400u);

    // Saved back as type 1: doubled positions, legacy codes, -1 fill.
    ASSERT_TRUE(r.SaveBeatTable(true));
    const auto out = Read("t0.ebt");
    ASSERT_EQ(out.size(), 8u * 16);
    EXPECT_EQ(out[0], 33);       // "N"
    EXPECT_EQ(out[16], 97);      // "V"
    EXPECT_EQ(out[3 * 16], 249); // "U"
    // Byte 16 starts the second record and its position lies 4 bytes in; the 400 in memory is
    // written as 800 again.
    EXPECT_EQ(os::LoadU32(out.data() + 16 + 4), 800u);
    EXPECT_EQ(os::LoadU32(out.data() + 8), 0xFFFFFFFFu);
}

// The record count is the size divided by 16 and rounded down: 33 bytes hold two records with one
// byte left over.
TEST_F(BeatTableTest, LegacyFileOf33BytesHoldsTwoRecords) {
    auto bytes = Legacy({{33, 10}, {33, 20}});
    bytes.push_back(1);
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(Write("a.ebt", bytes), u"", 0, 1, 200.0f));
    EXPECT_EQ(r.GetBeatCount(), 2);
}

TEST_F(BeatTableTest, HeaderlessFileReadsTwentyByteRecordsAndSavesTheCurrentForm) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < 5; ++i) {
        // The first word of the file is position 100 and not ebt::kMagic, so the table has to be
        // read without a header.
        os::StoreU32(bytes.data() + i * 20, static_cast<uint32_t>(100 * (i + 1)));
        bytes[i * 20 + 6] = 5;
        os::StoreU16(bytes.data() + i * 20 + 18, 0xABCD);  // flags and correction bytes
    }
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(Write("h.ebt", bytes), u"", 2, 3, 200.0f));
    ASSERT_EQ(r.GetBeatCount(), 5);
    EXPECT_EQ(r.Beats()[4].position, 500u);
    // As a signed byte 0xCD is -51, which shows that the correction keeps its sign.
    EXPECT_EQ(r.Beats()[4].timeCorrection, static_cast<int8_t>(0xCD));
    EXPECT_EQ(r.Beats()[4].extIndex, 0u);  // the four bytes past each record stay zero
    ASSERT_TRUE(r.SaveBeatTable(true));
    const auto out = Read("h.ebt");
    // The file grows from 100 to 144 bytes, as a header is added and each record goes from 20 to
    // 24 bytes.
    ASSERT_EQ(out.size(), 24u + 5 * 24);
    EXPECT_EQ(os::LoadU32(out.data()), ebt::kMagic);
    EXPECT_EQ(os::LoadU32(out.data() + 8), 24u);
    EXPECT_EQ(os::LoadU32(out.data() + 24 + 4 * 24), 500u);
}

TEST_F(BeatTableTest, StoredRecordSizesAndDamagedHeaders) {
    CECGBeatInfoReader r;
    // Larger records: the first 24 bytes of each; the kept header value survives a save.
    ASSERT_TRUE(r.LoadBeatTable(Write("32.ebt", Current({{5, 100}, {41, 300}}, 32, 0x5EED)), u"", 2, 3, 200));
    ASSERT_EQ(r.GetBeatCount(), 2);
    EXPECT_EQ(r.Beats()[1].code, 41);
    EXPECT_EQ(r.Beats()[1].templateNo, 7);
    ASSERT_TRUE(r.SaveBeatTable(true));
    EXPECT_EQ(os::LoadU32(Read("32.ebt").data() + 12), 0x5EEDu);
    // Saving drops the padding, so the file shrinks from 88 to 72 bytes.
    EXPECT_EQ(Read("32.ebt").size(), 24u + 2 * 24);

    // Record sizes without a count are refused, so a later save cannot empty the file.
    for (uint32_t size : {0u, 481u}) {
        auto bytes = Current({{5, 100}}, 24);
        os::StoreU32(bytes.data() + 8, size);
        EXPECT_FALSE(r.LoadBeatTable(Write("bad.ebt", bytes), u"", 2, 3, 200)) << size;
        // The table loaded before is gone after a refused load, so there is nothing left that
        // could be saved under the wrong path.
        EXPECT_FALSE(r.HasBeatTable());
        EXPECT_FALSE(r.SaveBeatTable(true));
    }
    // A header with no records and a file too short for one load as empty tables.
    ASSERT_TRUE(r.LoadBeatTable(Write("e.ebt", Current({})), u"", 2, 3, 200));
    EXPECT_EQ(r.GetBeatCount(), 0);
    // 23 bytes is one short of a header.
    ASSERT_TRUE(r.LoadBeatTable(Write("s.ebt", std::vector<uint8_t>(23, 1)), u"", 2, 3, 200));
    EXPECT_EQ(r.GetBeatCount(), 0);
    // A truncated last record is ignored; a missing file fails.
    auto cut = Current({{5, 100}, {5, 300}});
    // This leaves 67 bytes: 43 after the header, enough for one record of 24.
    cut.resize(cut.size() - 5);
    ASSERT_TRUE(r.LoadBeatTable(Write("cut.ebt", cut), u"", 2, 3, 200));
    EXPECT_EQ(r.GetBeatCount(), 1);
    EXPECT_FALSE(r.LoadBeatTable(Path("missing.ebt"), u"", 2, 3, 200));
    EXPECT_EQ(r.GetBeatCount(), 0);
}

TEST_F(BeatTableTest, MergeTurnsLeadingUOfLaterPartsIntoXAndShiftsPositions) {
    const auto a = Write("p1.ebt", Current({{56, 10}, {5, 100}, {5, 300}}));
    const auto b = Write("p2.ebt", Current({{56, 5}, {56, 50}, {56, 80}, {5, 200}, {56, 400}}));
    CECGBeatInfoReader r;
    // Each part comes with the offset added to its positions. The first part fills beats 0 to 2
    // and the second beats 3 to 7.
    ASSERT_TRUE(r.LoadBeatTables({{a, 0}, {b, 100000}}, 2, 3, 200));
    ASSERT_EQ(r.GetBeatCount(), 8);
    EXPECT_TRUE(r.IsMerged());
    EXPECT_EQ(r.Beats()[0].code, 56);  // the first part keeps its U
    for (int i : {3, 4, 5}) EXPECT_EQ(r.Beats()[static_cast<size_t>(i)].code, 179);
    // This U follows an ordinary beat in its part, so it is not a leading one and stays 56.
    EXPECT_EQ(r.Beats()[7].code, 56);
    EXPECT_EQ(r.Beats()[3].position, 100005u);
    EXPECT_EQ(r.Beats()[6].position, 100200u);
    EXPECT_FALSE(r.SaveBeatTable(true));  // a merged table has no file of its own

    // Parts of type 1 are refused even when there is only one.
    EXPECT_FALSE(r.LoadBeatTables({{a, 0}}, 1, 3, 200));
    // Only the last beat goes too far: 0xFFFFFF00 + 200 still fits in 32 bits, but + 400 does not.
    // One such beat fails the whole load.
    EXPECT_FALSE(r.LoadBeatTables({{a, 0}, {b, 0xFFFFFF00}}, 2, 3, 200));  // past 32 bits
    EXPECT_FALSE(r.LoadBeatTables({{a, 0}, {Path("none.ebt"), 10}}, 2, 3, 200));
    // After a failed merge no beats of the parts already read remain.
    EXPECT_EQ(r.GetBeatCount(), 0);
}

TEST_F(BeatTableTest, IndexAndRangeRules) {
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(Write("i.ebt", Current({{5, 150}, {5, 420}})), u"", 2, 3, 200));
    // The slots cover 200 samples each here, so beats at 150 and 420 need three: 0 to 199, 200 to
    // 399 and 400 to 599.
    EXPECT_EQ(r.IndexSlotsAllocated(), 3u);
    EXPECT_EQ(r.IndexSlotsFilled(), 3u);
    int idx = -1;
    // The middle slot has no beat of its own and leads to the next one, beat 1.
    const int want[] = {0, 1, 1};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(r.BeatIndexAt(200 * k + 10, false, idx));
        EXPECT_EQ(idx, want[k]);
    }
    // Position 600 is the first past the last slot. Without clamping it fails; with true,
    // positions outside go to the first or last beat.
    EXPECT_FALSE(r.BeatIndexAt(600, false, idx));
    EXPECT_FALSE(r.BeatIndexAt(-1, false, idx));
    ASSERT_TRUE(r.BeatIndexAt(-1, true, idx));
    EXPECT_EQ(idx, 0);
    ASSERT_TRUE(r.BeatIndexAt(10000, true, idx));
    EXPECT_EQ(idx, 1);

    ASSERT_TRUE(r.LoadBeatTable(Write("g.ebt", Current({{5, 500}, {5, 1000}, {5, 1300}, {5, 2500}})), u"", 2, 3, 200));
    struct Case {
        int64_t from, to;
        bool ok;
        int first, last;
    } cases[] = {
        {1000, 1000, false, 0, 0}, {1000, 1400, true, 2, 2}, {999, 1000, true, 1, 1},
        {0, 100000, true, 0, 3},   {1301, 2499, false, 0, 0}, {-500, 10, false, 0, 0},
        {2500, 9000, false, 0, 0}, {-100, 600, true, 0, 0},  {1200, 2600, true, 2, 3},
    };
    for (const auto& c : cases) {
        int first = -1, last = -1;
        EXPECT_EQ(r.GetBeatRange(c.from, c.to, first, last), c.ok) << c.from << ".." << c.to;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.from << ".." << c.to;
            EXPECT_EQ(last, c.last) << c.from << ".." << c.to;
        }
    }
    // Times: 200 Hz, 5 ms per sample.
    int first = -1, last = -1;
    // 4000 ms is sample 800 and 7000 ms is sample 1400, which enclose the beats at 1000 and 1300.
    ASSERT_TRUE(r.FindRange(4000, 7000, first, last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
}

// One beat near the 32-bit limit would need about 21 million slots of 200 samples. The filled
// count reports them all, while the stored count must stay within 65536.
TEST_F(BeatTableTest, StrayHugePositionKeepsTheIndexBoundedAndLookUpsRight) {
    std::vector<std::pair<uint8_t, uint32_t>> beats;
    for (uint32_t i = 1; i <= 50; ++i) beats.push_back({5, i * 200});
    beats.push_back({5, 0xFFFFFFF0u});
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(Write("x.ebt", Current(beats)), u"", 2, 3, 200));
    EXPECT_GT(r.IndexSlotsFilled(), 20000000u);
    EXPECT_LE(r.IndexSlotsStored(), 65536u);
    int first = -1, last = -1;
    ASSERT_TRUE(r.GetBeatRange(0xFFFFFF00LL, 0xFFFFFFFFLL, first, last));
    EXPECT_EQ(first, 50);
    EXPECT_EQ(last, 50);
    // Ordinary look-ups still work beside the stray beat: after 300 and up to 700 lie the beats at
    // 400 and 600.
    ASSERT_TRUE(r.GetBeatRange(300, 700, first, last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    // A range inside the long gap must find nothing, and not the neighbour on either side.
    EXPECT_FALSE(r.GetBeatRange(2000000000LL, 2000001000LL, first, last));
}

TEST_F(BeatTableTest, SaveReplacesTheFileOrKeepsItWhole) {
    const auto p = Write("s.ebt", Current({{5, 100}, {41, 200}}));
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(p, u"", 2, 3, 200));
    EXPECT_TRUE(r.SaveBeatTable(false));  // nothing to save
    r.MutableBeats()[1].code = 5;
    // Without write permission on the folder no file can be created or renamed in it, so a save by
    // replacement has to fail.
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    if (::access(dir_.c_str(), W_OK) != 0) {  // not when the tests run as root
        EXPECT_FALSE(r.SaveBeatTable(true));
        EXPECT_TRUE(r.SaveNeeded());
        // The old file must be intact byte for byte after the failed save.
        EXPECT_EQ(Read("s.ebt"), Current({{5, 100}, {41, 200}}));
    }
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(r.SaveBeatTable(true));
    EXPECT_FALSE(r.SaveNeeded());
    CECGBeatInfoReader again;
    ASSERT_TRUE(again.LoadBeatTable(p, u"", 2, 3, 200));
    EXPECT_EQ(again.Beats()[1].code, 5);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename(), "s.ebt");  // no temporary file left behind
    // A vanished folder: the save fails and the table still wants saving.
    fs::create_directories(dir_ / "sub");
    // One record makes 24 + 24 = 48 bytes. The vector is a temporary, but it lives until the write
    // in the same statement is done.
    std::ofstream(dir_ / "sub" / "v.ebt", std::ios::binary).write(reinterpret_cast<const char*>(Current({{5, 1}}).data()), 48);
    ASSERT_TRUE(again.LoadBeatTable(Path("sub/v.ebt"), u"", 2, 3, 200));
    fs::remove_all(dir_ / "sub");
    EXPECT_FALSE(again.SaveBeatTable(true));
    EXPECT_TRUE(again.SaveNeeded());
}

// Rebuilding what is derived from a table (its ST series) marks it for saving, though the
// table is as its file holds it: that save leaves the file as it is (in a colleague's record,
// the colleague's). A table changed since is written.
TEST_F(BeatTableTest, ASaveOfWhatTheFileHoldsLeavesTheFileAsItIs) {
    // A save that replaces the file gives it another inode, so an unchanged number shows that the
    // file was not replaced. A failed stat gives 0.
    auto inode = [&] {
        struct stat st {};
        return ::stat((dir_ / "same.ebt").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto p = Write("same.ebt", Current({{5, 100}, {5, 300}, {41, 500}}));
    CECGBeatInfoReader r;
    ASSERT_TRUE(r.LoadBeatTable(p, u"", 2, 3, 200));
    ASSERT_TRUE(r.SaveBeatTable(true));  // as the program writes it
    // Taken after a first save, so the comparison starts from bytes the reader has written itself.
    const ino_t first = inode();
    ASSERT_TRUE(r.LoadBeatTable(p, u"", 2, 3, 200));
    r.SetStChannels({1, 1, 1});
    // The reader is freshly loaded, so the series are rebuilt, and the notification sent by
    // BuildStSeries marks the table for saving.
    r.BuildStSeries();
    ASSERT_TRUE(r.SaveNeeded());
    EXPECT_TRUE(r.SaveBeatTable(false));
    EXPECT_FALSE(r.SaveNeeded());
    EXPECT_EQ(inode(), first);

    r.MutableBeats()[1].code = 41;
    // The changed code is announced here because the next save is called with false and so depends
    // on the table being marked.
    r.NotifyBeatChange(beatchange::kTemplates, true);
    ASSERT_TRUE(r.SaveBeatTable(false));
    EXPECT_NE(inode(), first);
    CECGBeatInfoReader again;
    ASSERT_TRUE(again.LoadBeatTable(p, u"", 2, 3, 200));
    EXPECT_EQ(again.Beats()[1].code, 41);
}

TEST_F(BeatTableTest, ChangeNotificationsReachTheOwner) {
    struct Seen {
        std::vector<int> codes;
    } seen;
    CECGBeatInfoReader r;
    // A lambda without captures is passed as the callback, so the list travels through the context
    // pointer.
    r.SetChangeCallback([](void* c, int code) { static_cast<Seen*>(c)->codes.push_back(code); }, &seen);
    ASSERT_TRUE(r.LoadBeatTable(Write("n.ebt", Current({{5, 100}})), u"", 2, 3, 200));
    EXPECT_TRUE(r.Edited());
    EXPECT_EQ(r.DataVersion(), -1);
    EXPECT_FALSE(r.SaveNeeded());
    // Only the calls below are to be checked, so anything received while loading is dropped.
    seen.codes.clear();
    const auto before = r.ChangeCounter();
    r.NotifyBeatChange(beatchange::kTemplates, false);
    EXPECT_TRUE(seen.codes.empty());
    r.NotifyBeatChange(beatchange::kTemplates, true);
    r.NotifyBeatChange(beatchange::kStSeries, false);  // always told
    r.NotifyBeatChange(beatchange::kStChannels, true);  // never told
    // 4 is kTemplates and 5 is kStSeries; the first and last calls leave no entry.
    EXPECT_EQ(seen.codes, (std::vector<int>{4, 5}));
    EXPECT_TRUE(r.SaveNeeded());
    EXPECT_TRUE(r.StatisticsStale());
    // All four notifications count, including the two that were not passed on to the owner.
    EXPECT_EQ(r.ChangeCounter(), before + 4);
}

TEST(DataLayout, TakesItsLayoutFromTheSignalDescription) {
    RecordSignalInfo info;
    info.leadSetFormat = 1;
    info.channelCount = 12;
    info.bitsPerSample = 12;
    DataLayout l;
    l.SetFromSignalInfo(16000, info, 0);
    // 16000 divided by 1000 samples is 16 per sample in this format; the 3-channel case below
    // takes 6, or two per channel.
    EXPECT_EQ(l.SampleCount(), 1000);
    info.leadSetFormat = 0;
    info.channelCount = 3;
    l.SetFromSignalInfo(6000, info, 0);
    EXPECT_EQ(l.SampleCount(), 1000);
    info.channelCount = 0x80000000u;  // does not fit: no sample count rather than a negative divisor
    l.SetFromSignalInfo(6000, info, 0);
    EXPECT_EQ(l.SampleCount(), -1);
}
