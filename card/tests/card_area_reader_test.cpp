/*
 * Exercises the reader of an area card's sample window, on image files and on loop devices. SetUp
 * makes the card and marks the window's first and last sector; the tests then open a session
 * through an injected drive table, attach the reader, and check positions, lengths and error
 * codes. Attaching needs a session that has found its card, but reading afterwards must work
 * without it.
 */
#include "card/card_area_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "card/card_session.h"
#include "card_fixture.h"
#include "cardgen/fat16_writer.h"

using cardgen::CardKind;
using cardtest::Backing;
using cardtest::CardDrives;

namespace {

// Gives the error code of a thrown CFileException, or 0 when nothing was thrown. Other exceptions
// pass through and fail the test.
int OsErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CFileException& e) {
        return e.GetOsError();
    }
    return 0;
}

class SampleWindow : public ::testing::TestWithParam<std::tuple<CardKind, Backing>> {
protected:
    void SetUp() override {
        if (std::get<1>(GetParam()) != Backing::File && !cardtest::LoopUnavailableReason().empty())
            GTEST_SKIP() << "loop-device variant skipped: " << cardtest::LoopUnavailableReason();
        image_ = drives_.AddAreaCard('E', std::get<0>(GetParam()), {}, std::get<1>(GetParam()));
        ASSERT_FALSE(image_.empty());
        // Marks at the first and the last sector of the window, at their raw places.
        std::vector<uint8_t> mark(512, 0xA5);
        ASSERT_TRUE(cardgen::WriteAt(image_, card::kWholeCardWindowStart, mark));
        mark.assign(512, 0x5A);
        ASSERT_TRUE(cardgen::WriteAt(image_, card::kWholeCardWindowEnd - 512, mark));
    }
    CardDrives drives_;
    std::filesystem::path image_;
};

TEST_P(SampleWindow, ReadsTheWholeWindowInBlocksAndOutlivesTheSession) {
    card::CHCDACardReader reader;
    {
        // Table and session end with this block while the reader, declared outside it, goes on, so
        // the reads below show that it does not lean on the session.
        cardtest::InjectedDrives table({cardtest::Drive(u'E')});
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        ASSERT_TRUE(card::AttachCardReader(reader, s));
        EXPECT_EQ(reader.GetPosition(), 0u);
        EXPECT_EQ(reader.GetLength(), 0x26C00000u);
    }  // the session closes its own descriptor here

    std::vector<uint8_t> block(3072 * 512);
    ASSERT_EQ(reader.Read(block.data(), static_cast<uint32_t>(block.size())), block.size());
    EXPECT_TRUE(block[0] == 0xA5 && block[511] == 0xA5 && block[512] == 0)
        << "window position 0 is the window's first raw sector";
    // Reading the whole window costs seconds; one variant does, the others start near its end.
    uint32_t full = 1, n;
    if (std::get<0>(GetParam()) != CardKind::RawArea || std::get<1>(GetParam()) != Backing::File) {
        // Blocks 0 to 410 are skipped. The loop then reads 411 and 412, so full ends at the same
        // 413 as in the complete pass.
        full = 411;
        reader.Seek(int64_t{full} * 3072 * 512, CFile::begin);
    }
    while ((n = reader.Read(block.data(), static_cast<uint32_t>(block.size()))) == block.size()) ++full;
    // The window of 0x26C00000 bytes is 620 MiB and a block is 1.5 MiB: 413 blocks make 619.5 MiB,
    // and the last read gets the remaining 1024 sectors.
    EXPECT_EQ(full, 413u);
    EXPECT_EQ(n, 1024u * 512);
    EXPECT_EQ(block[n - 1], 0x5A);
    EXPECT_EQ(reader.Read(block.data(), 512), 0u);
}

TEST_P(SampleWindow, MisuseThrowsAndLeavesThePosition) {
    // Declared before the session so that it is destroyed after it.
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    card::CHCDACardReader reader;
    ASSERT_TRUE(card::AttachCardReader(reader, s));
    std::vector<uint8_t> buf(1024);
    ASSERT_EQ(reader.Read(buf.data(), 512), 512u);
    // 1000 is no multiple of the 512-byte sector, so the read is refused whole and the position
    // stays at 512.
    EXPECT_EQ(OsErrorOf([&] { reader.Read(buf.data(), 1000); }), card::kErrorInvalidParameter);
    EXPECT_EQ(reader.GetPosition(), 512u);
    // Three kinds of bad seek: off a sector border, before the start (512 - 1024 = -512), and from
    // an unknown origin.
    EXPECT_EQ(OsErrorOf([&] { reader.Seek(100, CFile::begin); }), card::kErrorInvalidParameter);
    EXPECT_EQ(OsErrorOf([&] { reader.Seek(-1024, CFile::current); }), card::kErrorInvalidParameter);
    EXPECT_EQ(OsErrorOf([&] { reader.Seek(0, 7); }), card::kErrorInvalidParameter);
    EXPECT_EQ(reader.GetPosition(), 512u);

    reader.Seek(0x26C00000, CFile::begin);  // the window end itself is allowed
    EXPECT_EQ(reader.Read(buf.data(), 512), 0u);
    // At the window's end a read simply gives 0 bytes, but a write has no room at all and throws.
    EXPECT_EQ(OsErrorOf([&] { reader.Write(buf.data(), 512); }), card::kErrorDiskFull);
    EXPECT_EQ(OsErrorOf([&] { reader.Seek(512, CFile::current); }), card::kErrorInvalidParameter);
    reader.Seek(-512, CFile::end);
    EXPECT_EQ(reader.GetPosition(), 0x26C00000u - 512);
    // The sector size is checked even though 100 bytes would fit into the 512 left.
    EXPECT_EQ(OsErrorOf([&] { reader.Write(buf.data(), 100); }), card::kErrorInvalidParameter);
    std::vector<uint8_t> two(1024, 0x77);
    reader.Write(two.data(), 1024);  // cut to the one sector left
    EXPECT_EQ(reader.GetPosition(), 0x26C00000u);
    reader.Seek(-512, CFile::end);
    ASSERT_EQ(reader.Read(buf.data(), 512), 512u);
    EXPECT_EQ(buf[0], 0x77);
}

INSTANTIATE_TEST_SUITE_P(Cards, SampleWindow,
                         ::testing::Combine(::testing::Values(CardKind::RawArea, CardKind::AreaImage),
                                            ::testing::Values(Backing::File, Backing::Loop)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == CardKind::RawArea ? "Raw" : "Image") +
                                    (std::get<1>(info.param) == Backing::File ? "File" : "Loop");
                         });

TEST(SampleWindowReader, NeedsAnOpenAreaSession) {
    // DetectCard is not called, so the session has no card to attach to and the reader must stay
    // closed.
    card::CardSession s;
    card::CHCDACardReader reader;
    EXPECT_FALSE(card::AttachCardReader(reader, s));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetLength(), 0u);
}

}  // namespace
