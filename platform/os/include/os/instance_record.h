// Which process runs the program's main window in this session: its pid and the creation id
// of that process, so that a record left by a process that died (or whose pid was reused)
// is recognised and never trusted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// The process's start time as 16 upper-case hexadecimal digits ("%08X%08X" of the high and
// low halves); false, leaving `id` as it was, when the process cannot be read.
bool FormatProcessCreationId(pid_t pid, std::string& id);
// Field 3 (state) and field 22 (start time in clock ticks after boot) of a /proc/<pid>/stat
// line. The command name before them may hold blanks and parentheses, so fields count from
// the last ')'. False when the line has no such fields.
bool ParseProcessStat(std::string_view stat, char& state, unsigned long long& start);
// The "%08X%08X" text of a 64-bit value, high half first.
std::string FormatCreationId(uint64_t value);

struct InstanceRecord {
    pid_t pid = 0;
    std::string creationId;
};

// The record file in the runtime folder.
std::filesystem::path InstanceRecordPath();

// Writes the record of this process (temporary file and rename, mode 0600).
bool WriteInstanceRecord(const std::filesystem::path& path);
// The record when it names a process that is still the one that wrote it; nothing for a
// missing, malformed or stale record.
std::optional<InstanceRecord> ReadLiveInstanceRecord(const std::filesystem::path& path);
// Removes the record only when it is this process's own.
void RemoveOwnInstanceRecord(const std::filesystem::path& path);

// The other processes of this user that run the executable `exe`.
std::vector<pid_t> OtherProcessesOf(const std::filesystem::path& exe);

}  // namespace os
