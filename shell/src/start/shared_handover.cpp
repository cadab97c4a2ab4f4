/*
 * Runs the early command-line pass, reads the launcher's handover with what that pass found, and
 * releases the reservation a handover names.
 */
#include "shell/start/shared_handover.h"

namespace shell {

StartupHandover ReadSharedHandover(const std::vector<std::u16string>& args, ICommandSwitchTarget& target,
                                   const std::filesystem::path& programFolder) {
    StartupHandover out;
    // Has to come first: the read below needs its launchedByLauncher flag.
    out.earlyPass = RunEarlyPass(args, target);
    out.handover = os::ReadSharedHandover(out.earlyPass.launchedByLauncher, programFolder / os::kHandoverFileName);
    return out;
}

os::ReservationRelease ReleaseLauncherReservation(const os::SharedHandover& handover,
                                                  const std::function<void(const std::u16string&)>& box) {
    if (handover.address == 0) return os::ReservationRelease::Nothing;
    const os::ReservationRelease result = os::ReleaseLoaderReservation(handover);
    // The box is optional; calling an empty std::function would throw.
    if (result == os::ReservationRelease::Failed && box) box(kFreeReservationFailedText);
    return result;
}

}  // namespace shell
