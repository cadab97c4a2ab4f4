// The launcher's decisions: the association switches, the plain start and the start that
// reserves the data reader's address range in the new process before its code runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

// The association code the support library is given for the program.
constexpr uint32_t kAssociationCode = 287;

// The program beside the launcher.
std::string MainProgramPath();

enum class Switch { None, Register, Remove };
// The first argument that is "/AR" or "/RR" (any case, whole argument) decides.
Switch FindSwitch(const std::vector<std::string>& args);

struct ReservationStart {
    pid_t pid = -1;          // the started program; -1 when it could not be started
    bool traced = false;     // false: tracing was refused and the program started plainly
    uint64_t address = 0;    // the range reserved in it, 0 when none
    bool handoverWritten = false;
};
// Starts the program with the arguments followed by "/LD", stopped at its exec under
// tracing; reserves the range in it (at the preferred base, else anywhere), writes the
// hand-over file in the program's folder and releases it, whatever of that succeeded.
ReservationStart StartWithReservation(const std::string& programPath, const std::vector<std::string>& args);

// The whole launcher: `args` are its own arguments after the program name. 0 when the
// switch or the start succeeded, else 1.
int RunLauncher(const std::vector<std::string>& args, const std::string& programPath);

}  // namespace launcher
