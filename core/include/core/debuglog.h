// The debug log "FileDbg.txt" in the program folder: diagnostics of every subsystem, written
// as UTF-8 with CR LF line ends. It is cut to about its last 51200 bytes, from a line start,
// when it has grown to 102400 bytes or more at opening, so it never needs rotation.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "os/format.h"

inline constexpr char16_t kDebugLogName[] = u"FileDbg.txt";
inline constexpr uint64_t kDebugLogTrimAt = 102400;  // bytes; smaller logs are left alone
inline constexpr uint64_t kDebugLogKeep = 51200;

// Trims and opens the debug log of the program folder (or of `folder`) and writes its start
// line "Program Start!\t<local time>". A log that is open already is closed first. False
// when the file cannot be opened; the log then stays closed.
bool OpenDebugLog();
bool OpenDebugLog(const std::filesystem::path& folder);
// Writes the exit line and a line of dashes and closes the log; nothing when it is closed.
void CloseDebugLog();

// Formats with os::Format rules into the debug log ('\n' becomes CR LF) and flushes; the
// number of UTF-16 units formatted, or -1 when the log is not open. Safe from any thread:
// one call is one uninterrupted write.
int DebugPrintList(std::u16string_view format, std::initializer_list<os::FormatArg> args);

template <typename... A>
int DebugPrintf(std::u16string_view format, const A&... args) {
    return DebugPrintList(format, {os::FormatArg(args)...});
}
