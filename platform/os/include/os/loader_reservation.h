// The address range a launcher reserves in a new process before any of its code runs, so
// that the data reader can later map a data file of that size in one piece, and the
// hand-over file through which the launcher names that range to the process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace os {

constexpr uint64_t kLoaderReservationSize = 0x24400000;
constexpr uint64_t kLoaderReservationPreferredBase = 0x20000000;
constexpr char kHandoverFileName[] = "RQShared.ini";

// The hand-over names the process by its creation id (os/instance_record.h).

// Writes "UID", "PID" and "ADD" in section "Shared" of the hand-over file, keeping the rest
// of the file. The address is written in all its bits.
bool WriteReservationHandover(const std::filesystem::path& file, pid_t pid, uint64_t address);

struct SharedHandover {
    uint64_t address = 0;
    uint32_t pid = 0;
};
// The range named in the hand-over file, only when the process was started by the launcher
// and the file's UID is this process's creation id; zeros otherwise.
SharedHandover ReadSharedHandover(bool launchedByLauncher, const std::filesystem::path& file);

enum class ReservationRelease { Nothing, Freed, Failed };
// Frees the launcher's range when it was made for this process and /proc/self/maps shows a
// mapping that is exactly that range, inaccessible and backed by no file; anything else
// (another pid, a forged or stale address, a range that holds our own data) frees nothing.
// Failed when the exact range was found but could not be unmapped.
ReservationRelease ReleaseLoaderReservation(const SharedHandover& handover);

// True when /proc/<pid>/maps shows exactly [address, address + size) as one inaccessible
// anonymous mapping.
bool MapsShowReservation(pid_t pid, uint64_t address, uint64_t size);
// The same over the lines of a maps file.
bool MapsShowReservation(std::istream& maps, uint64_t address, uint64_t size);

}  // namespace os
