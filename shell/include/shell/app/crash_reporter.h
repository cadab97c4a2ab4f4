// The reporter process a crashed program starts: packs dump and report into one zip,
// writes the crash into the debug log, asks the user (unless the fault was an input
// method's) and, on OK, starts the program again once the crashed one has ended.
#pragma once

namespace shell::app {

// `argv` as the crash handler passes it (see shell/crash/crash_handler.h); the exit code.
int RunCrashReporter(int argc, char** argv);

}  // namespace shell::app
