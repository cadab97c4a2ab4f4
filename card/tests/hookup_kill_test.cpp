// A hookup of a card that holds a recording of an earlier patient, already read, ended by
// SIGKILL at each write it makes to the card (its own and the card library's); then the card
// is read as the program reads it: as before (the earlier patient, the state "read") or as
// after (the new patient, ready to record), never ready to record under the earlier name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/pending_hookup.h"
#include "card_file_access.h"
#include "card_fixture.h"
#include "library_state.h"
#include "os/file_step.h"
#include "os/text.h"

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

// The hookup of "Patient4" in a child killed at its n-th write (0: never); the writes passed
// when it was not killed.
int HookupInChild(int32_t family, int n) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        g_killAt = n;
        os::SetFileStepHook(KillAtStep);
        plexmod::SetCardWriteHookForTesting([](uint64_t, size_t) {
            os::FileStep();
            return true;
        });
        card::CardSession s;
        bool ok = s.DetectCard();
        card::HookupData d;
        card::ResetHookupData(family, d);
        d.patient.texts[card::kTextName] = u"Patient4";
        d.patientId = u"Patient4";
        s.SetHookupData(d, 0);
        ok = ok && card::WriteAllCardFiles(s);
        const int steps = ok ? g_steps : -2;
        (void)!::write(fds[1], &steps, sizeof steps);
        ::_exit(0);
    }
    ::close(fds[1]);
    int steps = -1, status = 0;
    if (::read(fds[0], &steps, sizeof steps) != static_cast<ssize_t>(sizeof steps)) steps = -1;
    ::close(fds[0]);
    ::waitpid(child, &status, 0);
    return steps;
}

TEST(HookupKill, KilledAtEachCardWriteTheCardReadsAsBeforeOrAsAfter) {
    struct Case {
        const char* what;
        CardKind kind;
        int32_t family;
    } cases[] = {
        {"card with files", CardKind::Files, card::kFamilyThreeChannel},
        {"area card", CardKind::RawArea, card::kFamilyArea},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each run on a card of its own: Patient3 was hooked up, recorded and read.
        auto run = [&](int n, Seen& seen) {
            cardtest::CardDrives drives;
            const fs::path image = c.kind == CardKind::Files ? drives.AddFileCard('E') : drives.AddAreaCard('E', c.kind);
            EXPECT_FALSE(image.empty());
            cardtest::InjectedDrives table({cardtest::Drive(u'E')});
            Hookup(u"Patient3", c.family);
            {
                card::CardSession s;
                EXPECT_TRUE(s.DetectCard());
                EXPECT_TRUE(s.MarkRecordRead());
            }
            const Seen before = ReadBack();
            EXPECT_EQ(before.patient, u"Patient3");
            EXPECT_EQ(before.state, 2);
            const int writes = HookupInChild(c.family, n);
            seen = ReadBack();
            // The reading settled it: nothing stays pending on a card with files.
            if (c.kind == CardKind::Files) EXPECT_FALSE(card::CardFileExists(u'E', card::kPendingHookupFile));
            return writes;
        };
        Seen after;
        const int writes = run(0, after);
        ASSERT_GE(writes, 3);
        ASSERT_EQ(after.patient, u"Patient4");
        ASSERT_EQ(after.state, 0);
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
            Seen seen;
            EXPECT_EQ(run(n, seen), -1);
            const bool asBefore = seen.patient == u"Patient3" && seen.state == 2;
            const bool asAfter = seen.patient == u"Patient4" && seen.state == 0;
            EXPECT_TRUE(asBefore || asAfter) << "state " << seen.state << ", patient " << os::ToUtf8(seen.patient);
            if (HasFailure()) return;
        }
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
