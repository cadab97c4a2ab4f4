// The program's own command-line switches. The early pass runs before anything else of the
// program exists; the late one once the main window and the settings are there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// What the passes act on; the program implements it over the archive queue, the
// data-interface manager, the settings and the debug log.
class ICommandSwitchTarget {
public:
    virtual ~ICommandSwitchTarget() = default;
    virtual void QueueArchives(const std::vector<std::u16string>& paths) = 0;
    // Writes a fresh "InitES" value into "SetupInit.ini"; false when the write failed.
    virtual bool WriteSetupInitEs() = 0;
    // Holds the GDT polling until the hand-over of the pending file releases it.
    virtual void HoldPolling() = 0;
    virtual void SetEditStats(bool on) = 0;
    virtual void DebugLine(std::u16string_view line) = 0;
};

struct EarlyPassResult {
    bool launchedByLauncher = false;
    // The ".GDT" argument to hand over; only the first one given takes a polling hold.
    std::optional<std::u16string> pendingGdt;
    // Set when the process must end at once with this code.
    std::optional<int> exitCode;
};

// "/ESQ" ends the process with this code when "SetupInit.ini" was written, with 1 when not.
constexpr int kSetupWrittenExitCode = 255;
constexpr int kSetupFailedExitCode = 1;

// `args` without the program name.
EarlyPassResult RunEarlyPass(const std::vector<std::u16string>& args, ICommandSwitchTarget& target);
void RunLatePass(const std::vector<std::u16string>& args, ICommandSwitchTarget& target);

// Takes the pending ".GDT" argument (at most once).
std::optional<std::u16string> TakeGdtArgument(EarlyPassResult& pass);

}  // namespace shell
