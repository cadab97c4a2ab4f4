// A hookup of a card that holds a recording of an earlier patient, already read, ended by
// SIGKILL at each write it makes to the card (its own and the card library's); then the card
// is read as the program reads it: as before (the earlier patient, the state "read") or as
// after (the new patient, ready to record), never ready to record under the earlier name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/pending_hookup.h"
#include "card_file_access.h"
#include "card_fixture.h"
#include "library_state.h"
#include "os/file_step.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "os_testing/kill_rounds.h"

using cardgen::CardKind;

namespace {

namespace fs = std::filesystem;

int g_killAt = 0, g_steps = 0;
void KillAtStep() {
    if (++g_steps == g_killAt) ::raise(SIGKILL);
}

void Hookup(const std::u16string& name, int32_t family) {
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    card::HookupData d;
    card::ResetHookupData(family, d);
    d.patient.texts[card::kTextName] = name;
    d.patientId = name;
    s.SetHookupData(d, 0);
    ASSERT_TRUE(card::WriteAllCardFiles(s));
}

struct Seen {
    int32_t state = -1;
    std::u16string patient;
};

Seen ReadBack() {
    Seen seen;
    card::CardSession s;
    if (!s.DetectCard() || !card::ReadAllCardFile(s) || !s.GetState(seen.state)) return seen;
    seen.patient = s.hookup.patient.texts[card::kTextName];
    return seen;
}

// The hookup of "Patient4", as the program makes it, in this process.
bool HookupPatient4(int32_t family) {
    card::CardSession s;
    bool ok = s.DetectCard();
    card::HookupData d;
    card::ResetHookupData(family, d);
    d.patient.texts[card::kTextName] = u"Patient4";
    d.patientId = u"Patient4";
    s.SetHookupData(d, 0);
    return ok && card::WriteAllCardFiles(s);
}

// The hookup of "Patient4" in a child killed at its n-th write (0: never); the writes passed
// when it was not killed.
int HookupInChild(int32_t family, int n) {
    os_testing::ForkedChild child([&] {
        g_killAt = n;
        os::SetFileStepHook(KillAtStep);
        plexmod::SetCardWriteHookForTesting([](uint64_t, size_t) {
            os::FileStep();
            return true;
        });
        const int steps = HookupPatient4(family) ? g_steps : -2;
        os_testing::ForkedChild::Report(std::to_string(steps));
        return 0;
    });
    return os_testing::NumberOfKilledOrDone(child, std::chrono::seconds(120));
}

struct Case {
    const char* what;
    CardKind kind;
    int32_t family;
};
constexpr Case kCases[] = {
    {"card with files", CardKind::Files, card::kFamilyThreeChannel},
    {"area card", CardKind::RawArea, card::kFamilyArea},
};

// A card of its own as drive E: Patient3 was hooked up, recorded and read.
class ReadCard {
public:
    explicit ReadCard(const Case& c) {
        image_ = c.kind == CardKind::Files ? drives_.AddFileCard('E') : drives_.AddAreaCard('E', c.kind);
        EXPECT_FALSE(image_.empty());
        table_.emplace(std::vector<os::DriveEntry>{cardtest::Drive(u'E')});
        Hookup(u"Patient3", c.family);
        card::CardSession s;
        EXPECT_TRUE(s.DetectCard());
        EXPECT_TRUE(s.MarkRecordRead());
    }

private:
    cardtest::CardDrives drives_;
    std::optional<cardtest::InjectedDrives> table_;
    fs::path image_;
};

// What the next reading finds: the card as before or as after, and nothing left pending.
void ExpectBeforeOrAfter(const Case& c) {
    const Seen seen = ReadBack();
    const bool asBefore = seen.patient == u"Patient3" && seen.state == 2;
    const bool asAfter = seen.patient == u"Patient4" && seen.state == 0;
    EXPECT_TRUE(asBefore || asAfter) << "state " << seen.state << ", patient " << os::ToUtf8(seen.patient);
    if (c.kind == CardKind::Files) EXPECT_FALSE(card::CardFileExists(u'E', card::kPendingHookupFile));
}

TEST(HookupKill, KilledAtEachCardWriteTheCardReadsAsBeforeOrAsAfter) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        int writes = 0;
        {
            ReadCard card(c);
            const Seen before = ReadBack();
            EXPECT_EQ(before.patient, u"Patient3");
            EXPECT_EQ(before.state, 2);
            writes = HookupInChild(c.family, 0);
            const Seen after = ReadBack();
            ASSERT_EQ(after.patient, u"Patient4");
            ASSERT_EQ(after.state, 0);
        }
        ASSERT_GE(writes, 3);
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
            ReadCard card(c);
            // The count of writes may differ by one between runs (the card's clock): a hookup
            // that ended before its n-th write counts as one killed after it.
            const int left = HookupInChild(c.family, n);
            EXPECT_TRUE(left == -1 || (left >= 0 && left < n)) << left;
            ExpectBeforeOrAfter(c);
            if (HasFailure()) return;
        }
    }
}

// Killed at random moments of the hookup rather than at its writes: in the middle of a write
// to the card image too.
TEST(HookupKill, KilledAtRandomMomentsTheCardReadsAsBeforeOrAsAfter) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::optional<ReadCard> card;
        card.emplace(c);
        const auto span = os_testing::TimeOnce([&] { HookupPatient4(c.family); });
        os_testing::KillRounds(
            os_testing::KillSeed(20261214), 8, span, [&](int) {
                card.reset();
                card.emplace(c);
            },
            [&] { HookupPatient4(c.family); }, [&](int) { ExpectBeforeOrAfter(c); });
        if (HasFailure()) return;
    }
}

// A pending hookup as the card stores it reads back whole; damaged or cut short, it is no
// pending hookup at all.
TEST(PendingHookup, RoundTripAndDamage) {
    card::PendingHookup p;
    p.markBefore = 7;
    p.timeBefore = 1'700'000'000;
    p.kind = 2;
    p.pacemakerMode = 1;
    p.speedCode = 2;
    p.patientBefore = "old patient";
    p.patient = std::string(3000, 'n');
    const auto bytes = card::PendingHookupToBytes(p);
    const std::string text(bytes.begin(), bytes.end());
    const auto back = card::PendingHookupFromBytes(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->markBefore, 7);
    EXPECT_EQ(back->timeBefore, 1'700'000'000);
    EXPECT_EQ(back->speedCode, 2);
    EXPECT_EQ(back->patientBefore, "old patient");
    EXPECT_EQ(back->patient, p.patient);
    for (size_t cut : {size_t{0}, size_t{4}, size_t{35}, text.size() - 1})
        EXPECT_FALSE(card::PendingHookupFromBytes(text.substr(0, cut))) << cut;
    std::string flipped = text;
    flipped[40] ^= 1;
    EXPECT_FALSE(card::PendingHookupFromBytes(flipped));
}

}  // namespace
