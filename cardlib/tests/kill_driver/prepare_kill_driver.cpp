// Prepares a card as the program does, writing one byte to its standard output before each
// write it makes to the card, so that a test can end it with SIGKILL at any moment of it.
//   prepare_kill_driver <drive letter> <patient-file bytes> <recording kind> <unix time>
// The card is found through the drive map named by HW_DRIVE_MAP. Exit 0 when prepared.
#include <unistd.h>

#include <cstdlib>

#include "library_state.h"
#include "os/clock.h"
#include "program_preparation.h"

int main(int argc, char** argv) {
    if (argc != 5 || !argv[1][0]) return 2;
    static os::FixedClock clock(std::atoll(argv[4]));
    os::SetClock(&clock);
    plexmod::SetCardWriteHookForTesting([](uint64_t, size_t) {
        const char mark = 'w';
        return ::write(STDOUT_FILENO, &mark, 1) == 1;
    });
    const uint32_t drive = static_cast<unsigned char>(argv[1][0]);
    return cardtest::PrepareAsTheProgramDoes(drive, static_cast<size_t>(std::atol(argv[2])), std::atoi(argv[3])) ? 0 : 1;
}
