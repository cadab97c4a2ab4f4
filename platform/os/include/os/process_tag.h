// The writer's mark in the names of files a process leaves beside others' work for a moment
// (save temporaries, requests moved aside): "<pid>-<host>". Folders are shared between
// workstations, and a process id says nothing about a process of another machine, so a file
// is judged dead only when its mark names this machine and a process that no longer runs here.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace os {

// This machine: 12 lower-case hexadecimal digits of a digest of its machine id and host name.
const std::string& HostTag();

// "<pid>-<host>"; this process on this machine unless told otherwise.
std::string ProcessTag(pid_t pid, std::string_view host = HostTag());
std::string ProcessTag();

enum class Writer {
    kThisProcess,
    kRunning,  // another process of this machine that still runs
    kGone,     // a process of this machine that no longer runs
    kUnknown,  // another machine's, or a mark without a host (earlier versions wrote those)
};

// What the mark `tag` ("<pid>-<host>", or a bare "<pid>") says of its writer; nothing when it
// is no mark at all.
std::optional<Writer> WriterOf(std::string_view tag);

}  // namespace os
