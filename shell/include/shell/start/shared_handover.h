// The first thing the program does at start: the early command-line pass, and the address
// range the launcher reserved in this process, which is let go right before the data
// reader reserves its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/loader_reservation.h"
#include "shell/start/command_switches.h"

namespace shell {

struct StartupHandover {
    EarlyPassResult earlyPass;
    os::SharedHandover handover;  // zeros unless the launcher started us ("/LD") and named us
};

// Runs the early pass over `args` (without the program name); only when it found "/LD" is
// the hand-over file in `programFolder` read.
StartupHandover ReadSharedHandover(const std::vector<std::u16string>& args, ICommandSwitchTarget& target,
                                   const std::filesystem::path& programFolder);

constexpr char16_t kFreeReservationFailedText[] = u"Free VirtualMemory Fail!";

// Frees the launcher's range when it is this process's; `box` shows the failure text when
// the range was there but could not be freed. Nothing happens without a hand-over.
os::ReservationRelease ReleaseLauncherReservation(const os::SharedHandover& handover,
                                                  const std::function<void(const std::u16string&)>& box);

}  // namespace shell
