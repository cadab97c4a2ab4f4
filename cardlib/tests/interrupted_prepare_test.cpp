// A preparation stopped before each of its writes, as a pulled card or a killed process would
// stop it, and one whose writes fail one at a time.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "area_card.h"
#include "card_image.h"
#include "cardlib/control_file_format.h"
#include "cardlib/plexmod_api.h"
#include "control_header.h"
#include "library_state.h"
#include "os/clock.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

struct Stop {};

// What fsck may say about a card whose preparation stopped: a file created for the first time
// can leave clusters that no directory entry reaches yet, and a FAT written to one copy only.
bool OnlyHarmlessFindings(const std::string& report) {
    static const std::regex harmless(
        "fsck\\.fat .*|Checking we can access the last sector of the filesystem|"
        "Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\)( in \\d+ chains?)?\\.|"
        "FATs differ but appear to be intact\\.|  Using first FAT\\.|"
        "Leaving filesystem unchanged\\.|: \\d+ files, \\d+/\\d+ clusters|");
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, harmless)) return false;
    return true;
}

class InterruptedPreparation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        os::SetClock(&clock_);
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles(2, 64 * 1024, true));
    }
    void TearDown() override {
        SetCardWriteHookForTesting(nullptr);
        os::SetClock(nullptr);
    }
    // The header as the accessors see it, without the bytes the repair step sets in memory
    // (link word, flags, check bytes).
    Record Header() {
        Record h{};
        EXPECT_TRUE(ReadControlHeaderOfDrive(card.drive(), h.data()));
        std::fill(h.begin() + cec::kLinkWord, h.begin() + cec::kFamilyTag, 0);
        return h;
    }
    // Runs the preparation from `start` with the hook failing (or stopping at) write `at`;
    // the number of writes it made, or tried.
    size_t Run(const std::vector<uint8_t>& start, uint8_t recreate, size_t at, bool stop, uint8_t* result) {
        // Only what the last run wrote is put back: the whole image each time would be slow.
        for (auto [offset, length] : written_) card.RestoreRange(start, offset, length);
        written_.clear();
        events_.Clear();
        size_t writes = 0;
        SetCardWriteHookForTesting([&](uint64_t offset, size_t length) {
            written_.emplace_back(offset, length);
            if (writes++ != at) return true;
            if (stop) throw Stop{};
            return false;
        });
        CardPrepareRequest r{card.drive(), 0, -1, 0, 0, recreate, u"ID", 0, 0};
        *result = CardPrepare(&r);
        SetCardWriteHookForTesting(nullptr);
        return writes;
    }
    // Every write of one preparation from `start`, stopped and failed in turn.
    void StopAndFailAtEveryWrite(const char* phase, const std::vector<uint8_t>& start, uint8_t recreate) {
        card.SetRawBytes(start);
        written_.clear();
        const Record before = Header();
        uint8_t result = 0;
        const size_t writes = Run(start, recreate, SIZE_MAX, false, &result);
        ASSERT_EQ(result, 1) << phase;
        ASSERT_GT(writes, 3u) << phase;
        const Record after = Header();
        ASSERT_NE(before, after) << phase;
        for (size_t k = 0; k < writes; ++k) {
            Run(start, recreate, k, true, &result);
            EXPECT_EQ(result, 0) << phase << " stopped before write " << k;
            const Record seen = Header();
            EXPECT_TRUE(seen == before || seen == after) << phase << " stopped before write " << k;
            const std::string report = card.CheckReport();
            EXPECT_TRUE(OnlyHarmlessFindings(report)) << phase << " stopped before write " << k << "\n" << report;

            // The same write failing instead: said through the callback, and a success only
            // when the card holds the new header (the backup is the last step).
            Run(start, recreate, k, false, &result);
            EXPECT_EQ(events_.Codes(), std::vector<int32_t>{kEventSectorWrite}) << phase << " write " << k << " failed";
            const Record failed = Header();
            EXPECT_TRUE(failed == (result ? after : before) || (!result && failed == after))
                << phase << " write " << k << " failed";
        }
    }

    std::vector<std::pair<uint64_t, size_t>> written_;
    cardtest::EventRecorder events_;
    os::FixedClock clock_{1700000000};
    CardImage card{'E', 2560};
};

}  // namespace

TEST_F(InterruptedPreparation, EveryWriteOfAFirstPreparation) {
    StopAndFailAtEveryWrite("first preparation", card.RawBytes(), 1);
}

TEST_F(InterruptedPreparation, EveryWriteOfARepeatPreparation) {
    CardPrepareRequest first{card.drive(), 0, -1, 0, 0, 1, nullptr, 0, 0};
    ASSERT_EQ(CardPrepare(&first), 1);
    StopAndFailAtEveryWrite("repeat preparation", card.RawBytes(), 0);
}

TEST_F(InterruptedPreparation, EveryWriterSaysWhenItsWriteFailed) {
    CardPrepareRequest first{card.drive(), 0, -1, 0, 0, 1, nullptr, 0, 0};
    ASSERT_EQ(CardPrepare(&first), 1);
    SetCardWriteHookForTesting([](uint64_t, size_t) { return false; });
    events_.Clear();
    EXPECT_EQ(CardSetLogState(card.drive(), 2), 0);
    EXPECT_EQ(events_.Codes(), std::vector<int32_t>{kEventSectorWrite});
    events_.Clear();
    EXPECT_EQ(CardWriteConfigFile(card.drive(), 2, 0, 0), 0);
    EXPECT_EQ(events_.Codes(), std::vector<int32_t>{kEventSectorWrite});
}
