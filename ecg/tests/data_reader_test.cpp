/*
 * Checks how sample counts are worked out from a data file's size, how the data reader maps a file
 * over an address range it reserves beforehand, what messages it raises, and how the beat
 * extension reader derives its layout from header and file size. The fixture writes each input
 * file and returns the UTF-16 path the readers take. The message sink is state of the whole
 * process, so the tests that set one in this process clear it before the vector it captures goes
 * away. The address-space limit is lowered only in a forked child.
 */
#include "ecg/data_reader.h"

#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ecg/beat_info_ext_reader.h"
#include "ecg/ebi_format.h"
#include "os/bytes.h"
#include "os/text.h"
#include "os_testing/forked_child.h"

namespace fs = std::filesystem;

namespace {

// The process id in the directory name keeps test runs going on at the same time apart. Tests
// within one process reuse the name one after another, as TearDown removes the whole tree.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("dat_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary, so the file is flushed and closed at the end of that statement,
    // before a reader gets the path. An empty vector leaves an empty file.
    std::u16string Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return os::FromUtf8((dir_ / name).string());
    }
    // Only the first byte is written; the resize extends the file with bytes that read as zero, so
    // a file larger than the reserved range costs little to make.
    std::u16string Sparse(const char* name, uint64_t size) {
        std::ofstream(dir_ / name, std::ios::binary).put('\x5A');
        fs::resize_file(dir_ / name, size);
        return os::FromUtf8((dir_ / name).string());
    }
    fs::path dir_;
};

// The fields add up to 4 + 4 + 2 + 2 + 4 = 16 bytes, which is why the tests place entry data from
// offset 16.
std::vector<uint8_t> EbiHeader(uint32_t version, uint16_t entrySize, uint16_t mask) {
    os::ByteWriter w;
    w.U32(ebi::kMagic);
    w.U32(version);
    w.U16(entrySize);
    w.U16(mask);
    w.U32(0);
    return w.Buffer();
}

}  // namespace

TEST(DataLayout, SampleCountsOfTheKnownLayouts) {
    // In format 0 a 12-bit value takes two bytes: 6000 / (3 * 2) = 1000, while at 8 bits 3000 / 3
    // = 1000. Format 1 spends 16 bytes on twelve channels, 16000 / 16 = 1000. An unknown format,
    // no channels or an odd bit width gives -1, not 0.
    struct Case {
        int64_t bytes;
        int32_t format, channels, bits;
        int64_t samples;
    } cases[] = {
        {6000, 0, 3, 12, 1000}, {16000, 1, 12, 12, 1000}, {6000, 2, 3, 12, -1},
        {3000, 0, 3, 8, 1000},  {6000, 0, 3, 16, 1000},   {6000, 0, 0, 12, -1},
        {6000, 0, 3, 10, -1},   // 3 GiB stays positive: byte counts are 64-bit
        {int64_t{3} << 30, 0, 3, 16, (int64_t{3} << 30) / 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataLayout::ComputeSampleCount(c.bytes, c.format, c.channels, c.bits), c.samples)
            << c.bytes << " " << c.format << " " << c.channels << " " << c.bits;
    DataLayout layout;
    layout.Set(6000, 0, 0, 3, 12);
    EXPECT_EQ(layout.SampleCount(), 1000);
    // A reset layout has 8 bits per sample, not 0, and counts 0 samples rather than reporting -1.
    layout.Reset();
    EXPECT_EQ(layout.BitsPerSample(), 8);
    EXPECT_EQ(layout.SampleCount(), 0);
}

TEST_F(DataFileTest, MapsOverTheReservationAndKeepsTheRestReserved) {
    CECGDataReader reader(true);
    ASSERT_TRUE(reader.ReservationMode());
    // Taken before the open, since mapping a file moves the reserved base.
    const void* range = reader.ReservedBase();
    ASSERT_NE(range, nullptr);
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(reader.Open(Write("a.dat", bytes)));
    // The file replaces the front of the reservation, so the view starts at the old base and what
    // remains reserved begins higher up and is smaller.
    EXPECT_EQ(reader.View(), range);
    EXPECT_TRUE(reader.WholeFileMapped());
    // 9999 * 7 = 69993, which is 105 modulo 256: a nonzero value, so the tail of the last page
    // really comes from the file.
    EXPECT_EQ(reader.View()[9999], static_cast<uint8_t>(9999 * 7));
    EXPECT_GT(reader.ReservedBase(), range);
    EXPECT_LT(reader.ReservedSize(), ecgdata::kReserveSize);
    reader.Close();
    EXPECT_EQ(reader.View(), nullptr);
    // Closing gives the full range back, ready for the next file.
    EXPECT_EQ(reader.ReservedSize(), ecgdata::kReserveSize);
}

TEST_F(DataFileTest, FilesBeyondTheRangeAreMappedWhole) {
    CECGDataReader reader(true);
    ASSERT_TRUE(reader.Open(Sparse("exact.dat", ecgdata::kReserveSize)));
    EXPECT_TRUE(reader.WholeFileMapped());
    EXPECT_FALSE(reader.WindowMode());
    // Opened without a Close in between: the reader lets go of the first file by itself. One byte
    // more than the range no longer fits, yet the file is still mapped in one piece.
    ASSERT_TRUE(reader.Open(Sparse("big.dat", ecgdata::kReserveSize + 1)));
    EXPECT_TRUE(reader.WholeFileMapped());
    EXPECT_EQ(reader.ViewSize(), ecgdata::kReserveSize + 1);
    EXPECT_EQ(reader.View()[0], 0x5A);
    EXPECT_EQ(reader.View()[ecgdata::kReserveSize], 0);  // beyond the old 64 MB window
    reader.Close();
    EXPECT_EQ(reader.ReservedSize(), ecgdata::kReserveSize);
}

TEST_F(DataFileTest, OpenFailuresCarryTheirCodes) {
    CECGDataReader reader(false);
    EXPECT_FALSE(reader.Open(os::FromUtf8((dir_ / "none.dat").string())));
    EXPECT_EQ(reader.GetLastError(), ecgdata::kErrorNotFound);

    const std::u16string held = Write("held.dat", std::vector<uint8_t>(100, 1));
    const int fd = ::open((dir_ / "held.dat").c_str(), O_RDWR);
    // A flock lock belongs to the open file description, not to the process, so this lock shuts
    // out the reader even though both are in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(reader.Open(held));
    EXPECT_EQ(reader.GetLastError(), ecgdata::kErrorInUse);
    ::close(fd);
    // Closing the only descriptor dropped the lock. A successful open also clears the earlier
    // error code.
    EXPECT_TRUE(reader.Open(held));
    EXPECT_EQ(reader.GetLastError(), 0);

    // This failure leaves code 0, so callers must go by the return value and not by the code
    // alone.
    EXPECT_FALSE(reader.Open(Write("empty.dat", {})));  // nothing to map
    EXPECT_EQ(reader.GetLastError(), 0);
}

TEST(LoaderHandover, OnlyThisProcessesReservationIsFreed) {
    std::vector<std::u16string> shown;
    ecgdata::SetReaderMessageSink([&](const std::u16string& t) { shown.push_back(t); });
    EXPECT_FALSE(ReleaseLoaderReservation({0, static_cast<uint32_t>(::getpid())}));
    // An address means something only in the process that reserved it, so another process id is
    // refused, as is a zero address with the right id. Both refusals are silent.
    EXPECT_FALSE(ReleaseLoaderReservation({0x7f0000000000, static_cast<uint32_t>(::getpid()) + 1}));
    EXPECT_TRUE(shown.empty());
    ecgdata::SetReaderMessageSink(nullptr);
}

// The reader speaks before the program can show a box: what it says is held for the box and
// handed over in order once one is set; a cleared sink holds again.
TEST(ReaderMessages, HeldUntilASinkTakesThem) {
    ecgdata::SetReaderMessageSink([](const std::u16string&) {});  // whatever earlier tests left
    // The sink that discards everything has drained the held messages; clearing it makes the
    // reader hold new ones from an empty start.
    ecgdata::SetReaderMessageSink(nullptr);
    std::vector<std::u16string> first, second;
    ecgdata::ShowReaderMessage(u"one");
    ecgdata::ShowReaderMessage(u"two");
    ecgdata::SetReaderMessageSink([&](const std::u16string& t) { first.push_back(t); });
    // The held messages arrive during the call that sets the sink, before any further message is
    // shown.
    EXPECT_EQ(first, (std::vector<std::u16string>{u"one", u"two"}));
    ecgdata::ShowReaderMessage(u"three");
    EXPECT_EQ(first.back(), u"three");
    ecgdata::SetReaderMessageSink(nullptr);
    ecgdata::ShowReaderMessage(u"four");
    ecgdata::SetReaderMessageSink([&](const std::u16string& t) { second.push_back(t); });
    // Messages already delivered are not repeated: the second sink gets only what came while none
    // was set.
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second, std::vector<std::u16string>{u"four"});
    ecgdata::SetReaderMessageSink(nullptr);
}

// A process whose address space has no room for the range: the reader says so and maps
// without it.
TEST(ReaderMessages, ARangeThatCannotBeReservedIsSaid) {
    // The limit would hamper the rest of the test run, so it is set in a child and ends with it.
    // Exit codes 2, 3 and 4 tell a failed setup, a wrong message and a reader that still claims a
    // range apart.
    os_testing::ForkedChild child([] {
        std::vector<std::u16string> shown;
        ecgdata::SetReaderMessageSink([&](const std::u16string& t) { shown.push_back(t); });
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // The first field of statm is the total address space in pages. The limit allows 64 MiB
        // more than that for ordinary allocations.
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit{room, room};
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        CECGDataReader reader(true);
        if (shown != std::vector<std::u16string>{u"Reserve Address Fail!"}) return 3;
        return !reader.ReservationMode() && reader.ReservedSize() == 0 ? 0 : 4;
    });
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
}

TEST_F(DataFileTest, BeatExtensionFileFormats) {
    auto f1 = EbiHeader(ebi::kVersion3Channel, 8, 0x0007);
    // The beat count comes from the file size: 24016 - 16 = 24000 bytes, divided by 3 channels of
    // 8 bytes, is 1000. Mask 7 gives channels 0 to 2 a slot each.
    f1.resize(16 + 3 * 8 * 1000);
    CECGBeatInfoExtReader r;
    ASSERT_TRUE(r.Open(Write("a.ebi", f1)));
    EXPECT_EQ(r.Format(), 1);
    EXPECT_EQ(r.BeatCount(), 1000u);
    EXPECT_EQ(r.GetSlotCount(), 3);
    EXPECT_EQ(r.GetSlotOfChannel(2), 2);
    EXPECT_EQ(r.GetSlotOfChannel(3), -1);
    int code = 0;
    EXPECT_FALSE(r.GetChannelCode(0, 0, code));
    // The code is written even when the call returns false: it started at 0 and an all-zero entry
    // sets it to 1.
    EXPECT_EQ(code, 1);

    auto f2 = EbiHeader(ebi::kVersion12Lead, 16, 0);
    f2.resize(16 + 12 * 16 * 2);
    // Entries run beat by beat, twelve per beat: entry 1 * 12 + 5 = 17 starts at 16 + 272 = 288,
    // and the word set here lies 12 bytes into it, at 300.
    os::StoreU16(f2.data() + 16 + (1 * 12 + 5) * 16 + 12, 0x4000 | 0x0123);  // beat 1, channel 5
    os::StoreU16(f2.data() + 16 + 5 * 16 + 12, ebi::kNoLevel);
    ASSERT_TRUE(r.Open(Write("b.ebi", f2)));
    EXPECT_EQ(r.Format(), 2);
    EXPECT_EQ(r.BeatCount(), 2u);
    EXPECT_EQ(r.GetSlotOfChannel(5), 5);
    EXPECT_TRUE(r.GetChannelCode(1, 5, code));
    EXPECT_EQ(code, 2);
    // Beats count from 0, so with two beats index 2 is already past the end.
    EXPECT_FALSE(r.GetChannelCode(2, 5, code));
    const uint8_t* entries = r.GetEntries();
    ASSERT_NE(entries, nullptr);
    // The entries pointer starts after the header, so the offset here leaves out the 16 bytes
    // added when the word was stored.
    EXPECT_EQ(os::LoadU16(entries + 5 * 16 + 12), ebi::kNoLevel);
}

TEST_F(DataFileTest, DamagedBeatExtensionFilesAreRefused) {
    CECGBeatInfoExtReader r;
    auto good = EbiHeader(ebi::kVersion3Channel, 8, 1);
    // One byte short of a full header.
    std::vector<uint8_t> fifteen(good.begin(), good.begin() + 15);
    auto badMagic = good;
    badMagic[0] ^= 1;
    auto zeroEntry = EbiHeader(ebi::kVersion3Channel, 0, 7);
    // Only bits 12 to 15 are set, which name no channel.
    auto noChannels = EbiHeader(ebi::kVersion3Channel, 8, 0xF000);
    // One reader takes all four files in turn; a refused open must leave it closed, with no slots
    // and no format.
    for (const auto* bytes : {&fifteen, &badMagic, &zeroEntry, &noChannels}) {
        EXPECT_FALSE(r.Open(Write("bad.ebi", *bytes)));
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSlotCount(), 0);
        EXPECT_EQ(r.Format(), 0);
    }
}
