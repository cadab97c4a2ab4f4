// Where the program meets the objects of its neighbours at start-up: the registrations of
// the start-up sequence, the early command-line pass that runs inside it, and the few
// calls into parts that other pieces of the program own. Every such call of the start-up
// lives in startup_hooks.cpp, so wiring another part in touches one file.
#pragma once

#include <string>
#include <vector>

#include "shell/start/command_switches.h"

class ProgramSettings;

namespace shell {
class CMainFrame;
}

namespace shell::app {

// The command line without the program name; main stores it before anything else runs.
void SetCommandLine(int argc, char** argv);
const std::vector<std::u16string>& CommandLine();

// Registers the program's objects in their stages; main calls it once, before
// RunStartupSequence.
void RegisterStartupHooks();

// What the early pass found (it runs in the start-up sequence, right before the data
// reader is built). `exitCode` set: the process ends before any window.
EarlyPassResult& EarlyPass();

// The command-line switches acting on the program: the archive queue, the installer file,
// the data-interface manager's polling hold, the main frame's settings and the debug log.
class AppSwitchTarget : public ICommandSwitchTarget {
public:
    explicit AppSwitchTarget(ProgramSettings* settings = nullptr) : settings_(settings) {}
    void QueueArchives(const std::vector<std::u16string>& paths) override;
    bool WriteSetupInitEs() override;
    void HoldPolling() override;
    void SetEditStats(bool on) override;
    void DebugLine(std::u16string_view line) override;

private:
    ProgramSettings* settings_;
};

// The main frame's settings; null while the frame has none to offer.
ProgramSettings* MainFrameSettings(CMainFrame& frame);

// Debug lines of the time before the debug log is open; written once it is.
void QueueDebugLine(std::u16string_view line);
// Writes the queued lines when the log is open; with `openForThem` a closed log is opened
// for them and closed again (a process that ends before its start-up opened the log).
void FlushDebugLines(bool openForThem);

}  // namespace shell::app
