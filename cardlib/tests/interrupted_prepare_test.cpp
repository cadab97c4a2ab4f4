// A preparation stopped before each of its writes, as a pulled card or a killed process would
// stop it, and one whose writes fail one at a time; the preparation after a stopped one leaves
// the card whole.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area_card.h"
#include "card_access.h"
#include "card_image.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "control_header.h"
#include "program_preparation.h"
#include "library_state.h"
#include "os/clock.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

using cardtest::CardFileSet;
using cardtest::Differing;
using cardtest::PrepareAsTheProgramDoes;

struct Stop {};

class InterruptedPreparation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        os::SetClock(&clock_);
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles(2, 64 * 1024, true));
        // Someone else's file in a folder: no preparation may take its clusters.
        ASSERT_TRUE(card.MakeFolder("NOTES"));
        ASSERT_TRUE(card.Put("NOTES/KEEP.TXT", cardtest::PatientBytes(1500)));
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
    // Runs `prepare` from `start` with the hook failing (or stopping at) write `at`; the
    // number of writes it made, or tried.
    size_t Run(const std::vector<uint8_t>& start, size_t at, bool stop, const std::function<bool()>& prepare,
               bool* result) {
        Restore(start);
        return Continue(at, stop, prepare, result);
    }
    // The same on the card as it is.
    size_t Continue(size_t at, bool stop, const std::function<bool()>& prepare, bool* result) {
        events_.Clear();
        size_t writes = 0;
        SetCardWriteHookForTesting([&](uint64_t offset, size_t length) {
            written_.emplace_back(offset, length);
            if (writes++ != at) return true;
            if (stop) throw Stop{};
            return false;
        });
        try {
            *result = prepare();
        } catch (const Stop&) {
            *result = false;
        }
        SetCardWriteHookForTesting(nullptr);
        return writes;
    }
    // Only what the runs since the last restore wrote is put back: the whole image each time
    // would be slow.
    void Restore(const std::vector<uint8_t>& start) {
        for (auto [offset, length] : written_) card.RestoreRange(start, offset, length);
        written_.clear();
    }

    // The library's part of a preparation, stopped and failed at each of its writes in turn.
    void StopAndFailAtEveryWrite(const char* phase, const std::vector<uint8_t>& start, uint8_t recreate) {
        card.SetRawBytes(start);
        written_.clear();
        const Record before = Header();
        auto prepare = [&] {
            CardPrepareRequest r{card.drive(), 0, -1, 0, 0, recreate, u"ID", 0, 0};
            return CardPrepare(&r) == 1;
        };
        bool result = false;
        const size_t writes = Run(start, SIZE_MAX, false, prepare, &result);
        ASSERT_TRUE(result) << phase;
        ASSERT_GT(writes, 3u) << phase;
        const Record after = Header();
        ASSERT_NE(before, after) << phase;
        for (size_t k = 0; k < writes; ++k) {
            Run(start, k, true, prepare, &result);
            EXPECT_FALSE(result) << phase << " stopped before write " << k;
            const Record seen = Header();
            EXPECT_TRUE(seen == before || seen == after) << phase << " stopped before write " << k;
            const std::string report = card.CheckReport();
            EXPECT_TRUE(cardtest::OnlyLostClustersOrDifferingFats(report)) << phase << " stopped before write " << k << "\n" << report;

            // The same write failing instead: said through the callback, and a success only
            // when the card holds the new header (the backup is the last step).
            Run(start, k, false, prepare, &result);
            EXPECT_EQ(events_.Codes(), std::vector<int32_t>{kEventSectorWrite}) << phase << " write " << k << " failed";
            const Record failed = Header();
            EXPECT_TRUE(failed == (result ? after : before) || (!result && failed == after))
                << phase << " write " << k << " failed";
        }
    }

    // A preparation as the program makes it, stopped at each of its writes in turn, then the
    // next one: a whole card whose files are what the next preparation writes after the
    // stopped one (its header on the card) or instead of it (not).
    // A recording in log slot `earlierSlot` (when given) must stay as it was.
    void NextPreparationMakesWhole(const char* phase, size_t stoppedPatient, size_t nextPatient,
                                   std::optional<size_t> earlierSlot = std::nullopt) {
        const std::vector<uint8_t> start = card.RawBytes();
        written_.clear();
        const CardFileSet startFiles = card.Files();
        const Record before = Header();
        auto stopped = [&] { return PrepareAsTheProgramDoes(card.drive(), stoppedPatient, 2); };
        auto next = [&] { return PrepareAsTheProgramDoes(card.drive(), nextPatient, 4); };
        bool result = false;
        Run(start, SIZE_MAX, false, next, &result);
        ASSERT_TRUE(result) << phase;
        const CardFileSet instead = card.Files();
        const size_t writes = Run(start, SIZE_MAX, false, stopped, &result);
        ASSERT_TRUE(result) << phase;
        const Record after = Header();
        Continue(SIZE_MAX, false, next, &result);
        ASSERT_TRUE(result) << phase;
        const CardFileSet afterwards = card.Files();
        ASSERT_NE(instead, afterwards) << phase;
        for (const char* untouched : {"NOTES/KEEP.TXT", "HMHLTR01.SMP", "HRSPF.DFT"})
            ASSERT_EQ(afterwards.at(untouched), startFiles.at(untouched)) << phase << " " << untouched;
        if (earlierSlot) {
            auto slot = [&](const CardFileSet& files) {
                const auto& log = files.at(logfile::kFileName);
                return std::vector<uint8_t>(log.begin() + *earlierSlot * logfile::kRecordSize,
                                            log.begin() + (*earlierSlot + 1) * logfile::kRecordSize);
            };
            ASSERT_EQ(slot(afterwards), slot(startFiles)) << phase;
            ASSERT_EQ(slot(instead), slot(startFiles)) << phase;
        }

        for (size_t k = 0; k < writes; ++k) {
            SCOPED_TRACE(std::string(phase) + ", stopped before write " + std::to_string(k));
            Run(start, k, true, stopped, &result);
            ASSERT_FALSE(result);
            const bool headerLanded = Header() == after;
            EXPECT_TRUE(headerLanded || Header() == before);

            Continue(SIZE_MAX, false, next, &result);
            EXPECT_TRUE(result);
            std::string report;
            EXPECT_TRUE(card.Consistent(&report)) << report;
            EXPECT_TRUE(card.FatCopiesEqual());
            EXPECT_EQ(Differing(card.Files(), headerLanded ? afterwards : instead), "");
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

// The first preparation of a card creates the backup and the patient file; the later one
// finds a recording in the earlier slot and writes a patient file that needs more clusters.
TEST_F(InterruptedPreparation, ThePreparationAfterAStoppedOneLeavesTheCardWhole) {
    NextPreparationMakesWhole("first preparation", 700, 1300);

    ASSERT_TRUE(PrepareAsTheProgramDoes(card.drive(), 700, 2));
    ASSERT_TRUE(cardtest::PutEarlierRecording(card.drive(), 0));
    NextPreparationMakesWhole("later preparation", 1300, 700, 0);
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
