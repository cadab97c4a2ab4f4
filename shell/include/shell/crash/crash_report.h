// The crash report: the exception code a fatal signal stands for and the twelve report
// lines, formatted without allocation, locks or locale so that a signal handler may call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/crash/crash_state.h"

namespace shell::crash {

constexpr uint32_t kStackOverflowCode = 0xC00000FD;

// `siCode` is the signal's si_code; `stackGuardFault` when a SIGSEGV hit a thread's stack
// guard. 0 for a signal that is not a fault.
uint32_t ExceptionCodeFor(int signal, int siCode, bool stackGuardFault);

// Writes the report lines (CR LF ends) into `out`; the number of bytes, cut at `capacity`.
// `nowUtc` is the crash time, `lastError` the errno at the fault.
size_t FormatCrashReport(const CrashState& state, int64_t nowUtc, int lastError, char* out, size_t capacity);

}  // namespace shell::crash

namespace shell::crash {

// The dump's path up to its last '.' (in the file name) with `extension` (".Log", ".zip")
// into `out`; false when it does not fit.
bool PathBesideDump(const char* dumpPath, const char* extension, char* out, size_t capacity);

// Writes the report beside the dump (".Log"), never through a link; false
// when it cannot be created or written whole. Safe in a signal handler.
bool WriteCrashReport(const CrashState& state, const char* dumpPath, int64_t nowUtc, int lastError,
                      char* reportPath, size_t capacity);

}  // namespace shell::crash
