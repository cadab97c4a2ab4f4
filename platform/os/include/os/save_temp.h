// Temporary files of saves that write beside a file and rename over it. The temporary name
// carries the writer's process id ("<file>.tmp<pid>"), so that what a killed save left can
// be told from what a live process is still writing.
#pragma once

#include <filesystem>

namespace os {

// "<file>.tmp<pid of this process>".
std::filesystem::path SaveTempPath(const std::filesystem::path& file);

// Removes the temporary files that interrupted saves of `file` left beside it: those whose
// writer is no longer running. Another live process's file always stays. This process's
// own stays too (its next save truncates it) unless `atStart`: at the start of the program,
// before it saved anything, a file with its pid is one an earlier process of the same pid
// left.
void RemoveStaleSaveTemps(const std::filesystem::path& file, bool atStart = false);

}  // namespace os
