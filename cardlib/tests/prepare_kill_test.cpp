// A preparation in another process, ended by SIGKILL at moments the test does not choose
// exactly (it kills once the preparation has begun a given write, wherever it is by then):
// the next preparation leaves a whole card.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "card_image.h"
#include "os/clock.h"
#include "program_preparation.h"

extern char** environ;

namespace {

constexpr int64_t kNow = 1700000000;

// Starts the driver on drive E and kills it once it has announced `killAfter` writes (never
// when killAfter is negative); the number of writes it announced.
int RunDriver(size_t patientBytes, int32_t kind, long killAfter) {
    // The result is -1 when the pipe, the spawn or the wait fails, or when a driver left to finish
    // does not exit with 0.
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {HW_PREPARE_KILL_DRIVER, "E", std::to_string(patientBytes), std::to_string(kind),
                                     std::to_string(kNow)};
    // These pointers lead into the strings of args, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // One byte read is one write announced. The loops can meet end of file only because the parent
    // has closed its own write end; with killAfter 0 nothing is read before the kill.
    int seen = 0;
    char mark;
    while (spawned == 0 && (killAfter < 0 || seen < killAfter) && ::read(out[0], &mark, 1) == 1) ++seen;
    // The driver runs on until the signal lands, so bytes still in the pipe are counted too and
    // the result may exceed killAfter.
    if (spawned == 0 && killAfter >= 0) ::kill(pid, SIGKILL);
    while (spawned == 0 && ::read(out[0], &mark, 1) == 1) ++seen;
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (killAfter < 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return -1;
    return seen;
}

// Each phase builds two references from one starting image: `instead`, the next preparation alone,
// and `afterwards`, the next one after a driver run that finished. Three killed runs from the same
// image must then each end up equal to one of them, never to a mixture.
TEST(PreparationKill, KilledAtRandomMomentsTheNextPreparationLeavesTheCardWhole) {
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
    os::FixedClock clock(kNow);
    os::SetClock(&clock);
    cardtest::CardImage card('E', 2560);
    ASSERT_TRUE(card.ok());
    ASSERT_TRUE(card.MakeCardFiles(2, 64 * 1024, true));
    std::mt19937 random(48);
    struct Phase {
        const char* name;
        size_t killed, next;  // patient-file bytes
    };
    // The killed and the next preparation differ in patient-file size and in kind (2 and 4), so
    // leftovers of the killed one show up in the comparison.
    for (const Phase& phase : {Phase{"first preparation", 700, 1300}, Phase{"later preparation", 1300, 700}}) {
        SCOPED_TRACE(phase.name);
        const std::vector<uint8_t> start = card.RawBytes();
        ASSERT_TRUE(cardtest::PrepareAsTheProgramDoes(card.drive(), phase.next, 4));
        const auto instead = card.Files();
        card.SetRawBytes(start);
        const int writes = RunDriver(phase.killed, 2, -1);
        // This also catches the -1 of a failed run, and keeps the range 0 to writes - 1 below
        // valid.
        ASSERT_GT(writes, 10);
        ASSERT_TRUE(cardtest::PrepareAsTheProgramDoes(card.drive(), phase.next, 4));
        const auto afterwards = card.Files();

        for (int i = 0; i < 3; ++i) {
            card.SetRawBytes(start);
            const long killAfter = std::uniform_int_distribution<long>(0, writes - 1)(random);
            SCOPED_TRACE("killed after write " + std::to_string(killAfter) + " had begun");
            ASSERT_GE(RunDriver(phase.killed, 2, killAfter), killAfter);
            ASSERT_TRUE(cardtest::PrepareAsTheProgramDoes(card.drive(), phase.next, 4));
            std::string report;
            EXPECT_TRUE(card.Consistent(&report)) << report;
            EXPECT_TRUE(card.FatCopiesEqual());
            const auto files = card.Files();
            EXPECT_TRUE(cardtest::Differing(files, instead).empty() || cardtest::Differing(files, afterwards).empty())
                << "differing from what the next preparation writes after the killed one: "
                << cardtest::Differing(files, afterwards);
        }
        card.SetRawBytes(start);
        // The next phase starts from the card that this phase's killed preparation would have left
        // had it finished.
        ASSERT_TRUE(cardtest::PrepareAsTheProgramDoes(card.drive(), phase.killed, 2));
    }
    os::SetClock(nullptr);
}

}  // namespace
