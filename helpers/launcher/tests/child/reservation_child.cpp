// Started by the launcher tests: checks from inside that the range named in the hand-over
// file is reserved in this process, that a forged address frees nothing, and that the real
// one is freed. The exit code says which check failed.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "os/loader_reservation.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "first arg") != 0 || std::strcmp(argv[2], "/x") != 0 ||
        std::strcmp(argv[3], "/LD") != 0)
        return 10;
    const auto ini = std::filesystem::path(argv[0]).parent_path() / os::kHandoverFileName;
    const os::SharedHandover got = os::ReadSharedHandover(true, ini);
    if (got.pid != static_cast<uint32_t>(getpid())) return 11;
    if (got.address == 0) return 12;
    if (!os::MapsShowReservation(getpid(), got.address, os::kLoaderReservationSize)) return 13;
    if (os::ReleaseLoaderReservation({got.address + 0x10000, got.pid}) != os::ReservationRelease::Nothing) return 14;
    if (!os::MapsShowReservation(getpid(), got.address, os::kLoaderReservationSize)) return 15;
    if (os::ReleaseLoaderReservation(got) != os::ReservationRelease::Freed) return 16;
    if (os::MapsShowReservation(getpid(), got.address, os::kLoaderReservationSize)) return 17;
    return 0;
}
