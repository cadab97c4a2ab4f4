// The program's own handler of fatal signals. It stands behind the support library's crash
// writer (installed after it, which writes its dump and then hands the signal on): it adds
// the state report beside the dump, starts a separate reporter process for everything that
// needs more than a signal handler may do (the zip, the log, the dialog, the restart) and
// ends the process.
#pragma once

#include <cstdint>

namespace shell::crash {

// What the handler asks of the crash writer, resolved before any fault: the module in which
// a thread faulted, and the path of the dump just written. Either may be null.
struct CrashWriterCalls {
    int32_t (*faultingModule)(int32_t threadId, char* out, uint32_t outSize) noexcept = nullptr;
    uint32_t (*lastDumpPath)(char16_t* out, uint32_t capacity) noexcept = nullptr;
};

// The reporter is `executable` started with kReporterSwitch, the dump path, the report
// path (either may be empty), the exception code ("%08X"), "1" or "0" for the dialog, and
// the crashed process's id.
inline constexpr char kReporterSwitch[] = "/CrashReport";

// Installs the handler (and an alternate stack for the calling thread). `dumpFolder` is
// where a report goes when the writer made no dump. False when a path does not fit.
bool InstallCrashHandler(const char* executable, const char* dumpFolder, const CrashWriterCalls& calls);
void UninstallCrashHandler();

// Gives the calling thread an alternate signal stack, so that a stack overflow on it can
// still be reported; every thread the program starts calls it first. Freed when the thread
// ends.
void EnsureThreadAltStack();

// A faulting module whose name contains this (any case) is an input method's: its fault is
// reported without the dialog.
bool IsInputMethodModule(const char* moduleName);

}  // namespace shell::crash
